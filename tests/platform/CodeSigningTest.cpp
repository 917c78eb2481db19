/*
 * Exercises Ed25519CodeSigning, which accepts a requirement naming a team and checks a bundle or a
 * disk image against the public key registered for that team. The fixture makes two keys, but only
 * maker's is registered, for TESTTEAM01. signedBundle builds and signs a small bundle, and
 * signedImage archives that bundle and signs the archive. check runs the three steps in the order
 * the API needs: staticCode for the path, requirement for the text, then checkValidity with every
 * check flag. Each test changes one thing and expects valid, notSigned or invalid.
 */
#include "platform/ReleaseFixtures.h"
#include "platform/linux/Ed25519CodeSigning.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace driftdeck {

namespace {

namespace fs = std::filesystem;
using Validity = CodeSigning::Validity;

const std::string team = "TESTTEAM01";
// The form that requirement accepts: a fixed prefix, then the team in double quotes.
const std::string requirementText =
    "anchor apple generic and certificate leaf[subject.OU] = \"" + team + "\"";

class CodeSigningTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Members initialise in declaration order, so dir exists before the keys are written into it,
    // and the keys exist before signing reads maker's public key.
    test::TestKey maker = test::makeTestKey(dir.path(), "maker");
    test::TestKey stranger = test::makeTestKey(dir.path(), "stranger");
    // The team table holds only maker's key, so a stranger signature matches no team.
    Ed25519CodeSigning signing{{{team, maker.publicKey}}};

    // If either the path or the text cannot be parsed, the test fails and check answers invalid
    // rather than calling checkValidity.
    Validity check(const fs::path& path, const std::string& text = requirementText) {
        auto code = signing.staticCode(path);
        auto requirement = signing.requirement(text);
        EXPECT_TRUE(code && requirement) << path;
        if (!code || !requirement)
            return Validity::invalid;
        return signing.checkValidity(*code, *requirement,
                                     CodeSigning::checkAllArchitectures |
                                         CodeSigning::checkNestedCode |
                                         CodeSigning::strictValidate);
    }

    // The icon gives a file in a nested folder for the remove and rename cases. It is written
    // before signing so the signature covers it.
    fs::path signedBundle() {
        auto app = test::makeBundle(dir.path(), "Driftdeck.app", test::infoJson("app.x", "1.0"));
        fs::create_directories(app / "share" / "icons");
        test::writeFile(app / "share" / "icons" / "driftdeck.png", "png");
        test::signBundle(maker, app);
        return app;
    }

    // Builds a fresh signed bundle at dir/Driftdeck.app, archives it into Driftdeck-1.0.dmg, and
    // signs the archive with the given key. The bundle's own signature does not depend on that
    // key.
    fs::path signedImage(const test::TestKey& key) {
        auto app = signedBundle();
        auto image = dir / "Driftdeck-1.0.dmg";
        test::tarFolder(image, dir.path(), {"Driftdeck.app"});
        test::signImage(key, image);
        return image;
    }
};

} // namespace

// Both texts in the one form are accepted, whatever the team. Anything else is rejected: empty
// text, a missing or unbalanced quote, an empty or quoted-inside team, a doubled space, or an
// added clause.
TEST_F(CodeSigningTest, RequirementsAreReadOnlyInTheirOneForm) {
    EXPECT_TRUE(signing.requirement(requirementText));
    EXPECT_TRUE(
        signing.requirement(std::string(Ed25519CodeSigning::requirementPrefix) + "\"OTHERTEAM9\""));
    for (const char* text : {
             "",
             "anchor apple generic",
             "anchor apple generic and certificate leaf[subject.OU] = TESTTEAM01",
             "anchor apple generic and certificate leaf[subject.OU] = \"TESTTEAM01",
             "anchor apple generic and certificate leaf[subject.OU] = \"\"",
             "anchor apple generic and certificate leaf[subject.OU] = \"TEST\"TEAM\"",
             "anchor apple generic and certificate leaf[subject.OU]  = \"TESTTEAM01\"",
             "anchor apple generic and certificate leaf[subject.OU] = \"TESTTEAM01\" or true",
         })
        EXPECT_FALSE(signing.requirement(text)) << text;
}

// Neither a missing path nor a FIFO yields static code; a real bundle does.
TEST_F(CodeSigningTest, StaticCodeNeedsSomethingToRead) {
    EXPECT_FALSE(signing.staticCode(dir / "missing"));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(signing.staticCode(dir / "fifo"));
    EXPECT_TRUE(signing.staticCode(signedBundle()));
}

// Each case alters a freshly signed bundle in one way. Everything except an empty folder makes the
// bundle invalid, and removing the signature makes it notSigned.
TEST_F(CodeSigningTest, ABundleSignedByTheMakerIsValidAndEveryChangeBreaksIt) {
    struct Case {
        const char* change;
        std::function<void(const fs::path& app)> apply;
        Validity expected;
    };
    const std::vector<Case> cases{
        {"none", [](const fs::path&) {}, Validity::valid},
        {"no signature", [](const fs::path& app) { fs::remove(app / "CodeSignature"); },
         Validity::notSigned},
        {"a file altered", [](const fs::path& app) { test::writeFile(app / "Info.json", "{}"); },
         Validity::invalid},
        {"a file added", [](const fs::path& app) { test::writeFile(app / "bin" / "extra", ""); },
         Validity::invalid},
        {"a file removed",
         [](const fs::path& app) { fs::remove(app / "share" / "icons" / "driftdeck.png"); },
         Validity::invalid},
        {"a file renamed",
         [](const fs::path& app) {
             fs::rename(app / "share" / "icons" / "driftdeck.png", app / "share" / "icons" / "x");
         },
         Validity::invalid},
        {"a symbolic link added",
         [](const fs::path& app) { fs::create_symlink("/bin/sh", app / "bin" / "sh"); },
         Validity::invalid},
        {"the program replaced by a link",
         [](const fs::path& app) {
             fs::remove(app / "bin" / "driftdeck");
             fs::create_symlink("/bin/sh", app / "bin" / "driftdeck");
         },
         Validity::invalid},
        {"a signature of garbage",
         [](const fs::path& app) { test::writeFile(app / "CodeSignature", "garbage"); },
         Validity::invalid},
        {"an empty folder added", // folders carry no code; the listing names files only
         [](const fs::path& app) { fs::create_directory(app / "empty"); }, Validity::valid},
    };
    for (const auto& c : cases) {
        // signedBundle always builds at the same path, so the previous case's bundle is removed
        // first.
        fs::remove_all(dir / "Driftdeck.app");
        auto app = signedBundle();
        c.apply(app);
        EXPECT_EQ(check(app), c.expected) << c.change;
    }
}

// Signing again replaces the signature. The stranger's signature is invalid, maker's signature
// restores validity, and a requirement naming another team fails even with maker's signature.
TEST_F(CodeSigningTest, ABundleSignedByAnotherKeyOrForAnotherTeamIsInvalid) {
    auto app = signedBundle();
    test::signBundle(stranger, app);
    EXPECT_EQ(check(app), Validity::invalid);
    test::signBundle(maker, app);
    EXPECT_EQ(check(app), Validity::valid);
    EXPECT_EQ(check(app, std::string(Ed25519CodeSigning::requirementPrefix) + "\"OTHERTEAM9\""),
              Validity::invalid);
}

TEST_F(CodeSigningTest, ImagesSignedByTheMakerAreValid) {
    EXPECT_EQ(check(signedImage(maker)), Validity::valid);
}

// A signed image is the archive followed by a block of release::blockSize bytes at the end. A
// changed length means no block is found, so the result is notSigned: the archive alone, an empty
// file, one byte short, or one byte extra. A changed byte with the length kept is invalid.
TEST_F(CodeSigningTest, ImagesWithoutABlockAreUnsignedAndChangedOnesInvalid) {
    auto image = signedImage(maker);
    auto bytes = test::readFile(image);
    struct Case {
        const char* name;
        std::string content;
        Validity expected;
    };
    auto flipped = bytes;
    // Byte 100 lies in the archive part, before the appended block.
    flipped[100] ^= 1;
    auto otherKeyId = bytes;
    // Offset 8 into the block, the byte this test's case names as part of the key identifier.
    otherKeyId[bytes.size() - release::blockSize + 8] ^= 1;
    auto badSignature = bytes;
    // The last byte of the block.
    badSignature.back() ^= 1;
    for (const auto& c : std::vector<Case>{
             {"signed", bytes, Validity::valid},
             {"the archive alone", bytes.substr(0, bytes.size() - release::blockSize),
              Validity::notSigned},
             {"empty", "", Validity::notSigned},
             {"a block cut short", bytes.substr(0, bytes.size() - 1), Validity::notSigned},
             {"a byte of the archive changed", flipped, Validity::invalid},
             {"another key identifier", otherKeyId, Validity::invalid},
             {"a changed signature", badSignature, Validity::invalid},
             {"a byte appended", bytes + "x", Validity::notSigned},
         }) {
        // Every case is written to the same file, so each check reads only that case's content.
        test::writeFile(dir / "case.dmg", c.content);
        EXPECT_EQ(check(dir / "case.dmg"), c.expected) << c.name;
    }
}

TEST_F(CodeSigningTest, AnImageSignedByAnotherKeyIsInvalid) {
    EXPECT_EQ(check(signedImage(stranger)), Validity::invalid);
}

// A bundle's listing appended to an archive is not read as an image block, so the image counts as
// unsigned, not invalid.
TEST_F(CodeSigningTest, ABundleSignatureDoesNotPassForAnImageSignature) {
    // The same key signed both; the block of one kind is no block of the other.
    auto app = signedBundle();
    auto listing = test::readFile(app / "CodeSignature");
    test::tarFolder(dir / "image.dmg", dir.path(), {"Driftdeck.app"});
    test::writeFile(dir / "image.dmg", test::readFile(dir / "image.dmg") + listing);
    EXPECT_EQ(check(dir / "image.dmg"), Validity::notSigned);
}

// Runs the release tool with "verify", a key in hex and the image. It exits 0 for maker's key and
// 1 for the stranger's.
TEST_F(CodeSigningTest, TheReleaseToolVerifiesWithAPublicKey) {
    auto image = signedImage(maker);
    auto verify = [&](const test::TestKey& key) {
        return PosixProcesses()
            .run(DRIFTDECK_SIGN_TOOL, {"verify", release::hex(key.publicKey), image})
            .exitStatus;
    };
    EXPECT_EQ(verify(maker), 0);
    EXPECT_EQ(verify(stranger), 1);
}

} // namespace driftdeck
