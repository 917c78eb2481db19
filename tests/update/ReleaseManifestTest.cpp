/*
 * Checks how a release manifest is read and judged. Decode first reads every field, and any shape,
 * type or address-syntax error comes out as a json::exception. Only a manifest read in full is
 * then checked, in a fixed order, for its address, checksum, size and version, each failure being
 * an UpdateError carrying one sentence. Version strings are split into components and compared by
 * isNewer, and the running version is read through a bundle set with useRunningBundle, which is
 * global state that the last test restores.
 */
#include "update/ReleaseManifest.h"

#include "fakes/FakeDesktop.h"
#include "update/BuildSettings.h"
#include "update/UpdateError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace driftdeck {
namespace {

using nlohmann::json;

// Sixty-four lower-case hex digits, a checksum shape that decode accepts.
const std::string digest(64, 'a');

// A valid manifest on the tests' update host, changed by `edit`.
std::string manifestText(const std::function<void(json&)>& edit = {}) {
    json object = {
        {"version", "1.2.3"}, {"build", "42"},
        {"sha256", digest},   {"sizeBytes", 1048576},
        {"size", "1 MB"},     {"url", "https://localhost/driftdeck/1.2.3/Driftdeck-1.2.3.dmg"}};
    // Edits run on the valid baseline, so each case differs from an accepted manifest only where
    // it says.
    if (edit)
        edit(object);
    return object.dump();
}

// What decode says: "ok", "decoder" for the decoder's own error, or the refusal text.
std::string verdict(const std::string& text) {
    try {
        ReleaseManifest::decode(text);
        return "ok";
    } catch (const UpdateError& error) {
        // Refusals are UpdateError; json::exception is caught separately so that a read failure
        // never passes for a refusal, and any other exception still fails the test.
        return error.text();
    } catch (const json::exception&) {
        return "decoder";
    }
}

TEST(ReleaseManifest, TestsRunAgainstTheirOwnUpdateHost) {
    EXPECT_EQ(BuildSettings::updateHost, "localhost");
    EXPECT_EQ(ReleaseManifest::endpoint().text(),
              "https://localhost/driftdeck/latest/release.json");
    // The same address comes back on each call: the endpoint is built once and returned by
    // reference.
    EXPECT_EQ(&ReleaseManifest::endpoint(), &ReleaseManifest::endpoint()); // made once
}

TEST(ReleaseManifest, DecodesEveryFieldInOrder) {
    auto m = ReleaseManifest::decode(manifestText());
    EXPECT_EQ(m.version, "1.2.3");
    EXPECT_EQ(m.build, "42");
    EXPECT_EQ(m.sha256, digest);
    EXPECT_EQ(m.sizeBytes, 1048576);
    EXPECT_EQ(m.size, "1 MB");
    EXPECT_EQ(m.url.text(), "https://localhost/driftdeck/1.2.3/Driftdeck-1.2.3.dmg");
    EXPECT_EQ(m, ReleaseManifest::decode(manifestText()));
    // Equality covers fields such as build, so one changed value makes two manifests unequal.
    EXPECT_NE(m, ReleaseManifest::decode(manifestText([](json& j) { j["build"] = "43"; })));
}

TEST(ReleaseManifest, DecoderErrorsComeFirstAndUnchanged) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Each case must end in the decoder's error: 2.0 fails because sizeBytes must be a JSON
    // integer, 18446744073709551615 does not fit the signed 64-bit field, and keys match
    // case-sensitively, so Version leaves version missing.
    for (const auto& [name, text] : {
             Case{"not JSON", "<html>not found</html>"},
             Case{"empty", ""},
             Case{"array", "[]"},
             Case{"truncated", manifestText().substr(0, 40)},
             Case{"no build", manifestText([](json& j) { j.erase("build"); })},
             Case{"null size", manifestText([](json& j) { j["size"] = nullptr; })},
             Case{"fractional sizeBytes", manifestText([](json& j) { j["sizeBytes"] = 1.5; })},
             Case{"integral float sizeBytes", manifestText([](json& j) { j["sizeBytes"] = 2.0; })},
             Case{"quoted sizeBytes", manifestText([](json& j) { j["sizeBytes"] = "12"; })},
             Case{"sizeBytes beyond 64 bits",
                  manifestText([](json& j) { j["sizeBytes"] = 18446744073709551615ull; })},
             Case{"numeric version", manifestText([](json& j) { j["version"] = 1; })},
             Case{"url with a space",
                  manifestText([](json& j) { j["url"] = "https://local host/x"; })},
             Case{"url with a backslash",
                  manifestText([](json& j) { j["url"] = "https://localhost\\@evil.example/x"; })},
             Case{"empty url", manifestText([](json& j) { j["url"] = ""; })},
             Case{"key in other case", manifestText([](json& j) {
                      j["Version"] = j["version"];
                      j.erase("version");
                  })},
             // Wrong in every later step as well: the decoder still decides.
             Case{"everything wrong", manifestText([](json& j) {
                      j["url"] = "http://elsewhere.example/x";
                      j["sha256"] = "ABC";
                      // A quoted 0 is a string, so reading sizeBytes throws before the wrong
                      // address could be refused.
                      j["sizeBytes"] = "0";
                  })},
         }) {
        EXPECT_EQ(verdict(text), "decoder") << name;
    }
}

TEST(ReleaseManifest, RefusalsInOrder) {
    // The refusal names the build's update host, which is localhost in tests.
    const std::string elsewhere = "the manifest points somewhere other than localhost";
    const std::string checksum = "the manifest's checksum is not a SHA-256";
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        std::string expected;
    };
    // Each helper returns an edit that sets one field to the given value.
    auto url = [](const char* text) { return [text](json& j) { j["url"] = text; }; };
    auto sha = [](std::string text) { return [text](json& j) { j["sha256"] = text; }; };
    auto bytes = [](std::int64_t n) { return [n](json& j) { j["sizeBytes"] = n; }; };
    auto version = [](const char* text) { return [text](json& j) { j["version"] = text; }; };
    const std::vector<Case> cases = {
        {"extra key", [](json& j) { j["notes"] = "hello"; }, "ok"},
        {"http", url("http://localhost/x.dmg"), elsewhere},
        {"other host", url("https://updates.example.com/x.dmg"), elsewhere},
        {"host as prefix", url("https://localhost.example.com/x.dmg"), elsewhere},
        {"host as suffix", url("https://evillocalhost/x.dmg"), elsewhere},
        {"host in user info", url("https://localhost@example.com/x.dmg"), elsewhere},
        {"upper-case host", url("https://LOCALHOST/x.dmg"), "ok"},
        {"host with port", url("https://localhost:8443/x.dmg"), "ok"},
        {"upper-case scheme", url("HTTPS://localhost/x.dmg"), elsewhere},
        {"relative", url("/driftdeck/x.dmg"), elsewhere},
        {"no host", url("https:/x.dmg"), elsewhere},
        {"file", url("file:///tmp/x.dmg"), elsewhere},
        {"63 digits", sha(std::string(63, 'a')), checksum},
        {"65 digits", sha(std::string(65, 'a')), checksum},
        {"one upper-case letter", sha(std::string(63, 'a') + "A"), checksum},
        {"letter beyond f", sha(std::string(63, 'a') + "g"), checksum},
        {"all digits", sha(std::string(64, '0')), "ok"},
        {"zero bytes", bytes(0), "the manifest describes a 0-byte download"},
        {"negative", bytes(-5), "the manifest describes a -5-byte download"},
        {"one too many", bytes(268435457), "the manifest describes a 268435457-byte download"},
        {"one byte", bytes(1), "ok"},
        {"256 MiB", bytes(268435456), "ok"},
        {"five components", version("1.2.3.4.5"), "\u201c1.2.3.4.5\u201d is not a version number"},
        {"empty middle", version("1..2"), "\u201c1..2\u201d is not a version number"},
        {"empty", version(""), "\u201c\u201d is not a version number"},
        {"four components", version("1.2.3.4"), "ok"},
        {"address, digest and size wrong",
         [](json& j) {
             // With the address wrong as well as the digest and size, the address refusal wins, so
             // the address is checked first.
             j["url"] = "http://elsewhere.example/x";
             j["sha256"] = "ABC";
             j["sizeBytes"] = 0;
         },
         elsewhere},
        {"digest, size and version wrong",
         [](json& j) {
             // With the address right, the checksum refusal comes before the size and version
             // ones.
             j["sha256"] = "ABC";
             j["sizeBytes"] = 0;
             j["version"] = "x";
         },
         checksum},
        {"size and version wrong",
         [](json& j) {
             // Size is checked before version.
             j["sizeBytes"] = 0;
             j["version"] = "x";
         },
         "the manifest describes a 0-byte download"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verdict(manifestText(c.edit)), c.expected) << c.name;
}

TEST(ReleaseManifest, RefusalIsOneSentenceComparedByText) {
    // A refusal's what() is exactly its sentence, and two refusals are equal when their sentences
    // are.
    auto a = UpdateError::refused("the download is incomplete");
    EXPECT_STREQ(a.what(), "the download is incomplete");
    EXPECT_EQ(a, UpdateError::refused("the download is incomplete"));
    EXPECT_FALSE(a == UpdateError::refused("the download is not signed"));
}

TEST(ReleaseManifest, Components) {
    using V = std::vector<std::int64_t>;
    struct Case {
        const char* text;
        std::optional<V> expected;
    };
    // Components are one to four dot-separated runs of ASCII digits, and each value must fit a
    // signed 64-bit integer and not be negative. A leading + is allowed, -0 reads as 0 while -1
    // and 1.-2 fail, 007 gives 7, whitespace fails, and 9223372036854775808 is one too many.
    for (const auto& [text, expected] : {
             Case{"1", V{1}},
             Case{"1.2.3.4", V{1, 2, 3, 4}},
             Case{"1.2.3.4.5", std::nullopt},
             Case{"", std::nullopt},
             Case{"1..2", std::nullopt},
             Case{"1.", std::nullopt},
             Case{".1", std::nullopt},
             Case{"+1.2", V{1, 2}},
             Case{"-0", V{0}},
             Case{"-1", std::nullopt},
             Case{"1.-2", std::nullopt},
             Case{"+-1", std::nullopt},
             Case{"+", std::nullopt},
             Case{" 1", std::nullopt},
             Case{"1a", std::nullopt},
             Case{"1.2 ", std::nullopt},
             Case{"\u0661", std::nullopt}, // an Arabic-Indic digit is not ASCII
             Case{"007.010", V{7, 10}},
             Case{"9223372036854775807", V{9223372036854775807}},
             Case{"9223372036854775808", std::nullopt},
             Case{"-9223372036854775808", std::nullopt},
             Case{"99999999999999999999999", std::nullopt},
         }) {
        EXPECT_EQ(ReleaseManifest::components(text), expected) << '"' << text << '"';
    }
}

TEST(ReleaseManifest, IsNewer) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Missing trailing components count as zero, so neither 1.2 nor 1.2.0 is newer than the other,
    // and 1.10 beats 1.9 because 10 > 9 numerically; if either side fails to parse, the answer is
    // false.
    for (const auto& [candidate, current, newer] : {
             Case{"1.10", "1.9", true},
             Case{"1.9", "1.10", false},
             Case{"2", "1.9.9", true},
             Case{"1.2", "1.2.0", false},
             Case{"1.2.0", "1.2", false},
             Case{"1.2.0.1", "1.2", true},
             Case{"1.2.3", "1.2.3", false},
             Case{"1.0", "x", false},
             Case{"x", "0", false},
             Case{"", "0", false},
             Case{"0.0.1", "0", true},
             Case{"0", "0", false},
         }) {
        EXPECT_EQ(ReleaseManifest::isNewer(candidate, current), newer)
            << candidate << " vs " << current;
    }
}

TEST(ReleaseManifest, RunningVersionComesFromTheBundle) {
    test::FakeBundle bundle;
    ReleaseManifest::useRunningBundle(nullptr);
    // With no bundle the running version is "0", so any real release such as 0.0.1 counts as
    // newer.
    EXPECT_EQ(ReleaseManifest::runningVersion(), "0");
    ReleaseManifest::useRunningBundle(&bundle);
    // A bundle without CFBundleShortVersionString also gives "0".
    EXPECT_EQ(ReleaseManifest::runningVersion(), "0");
    EXPECT_TRUE(ReleaseManifest::isNewer("0.0.1", ReleaseManifest::runningVersion()));
    bundle.info["CFBundleShortVersionString"] = "1.4.2";
    // The version is read afresh on each call, so a later change to the bundle shows.
    EXPECT_EQ(ReleaseManifest::runningVersion(), "1.4.2");
    // Cleared again so that no later test sees a pointer to this local bundle once it is
    // destroyed.
    ReleaseManifest::useRunningBundle(nullptr);
}

} // namespace
} // namespace driftdeck
