/*
 * Tests Preferences, which decodes a JSON document from a user-defaults store into Values and
 * publishes every assignment to values. On a real change it saves the encoded document first, then
 * applies appearance and the login item. Each test builds a fresh Preferences through the
 * fixture's load, which plants the stored bytes and zeroes the write counter and call log, so only
 * effects after construction are seen. The defaults, appearance and login-item fakes share one
 * CallLog, so tests can assert the order of "save", "appearance" and "register"/"unregister".
 * Other tests check that decoding falls back field by field, that data which does not read whole
 * is kept aside, and that stored bytes stay untouched until a change is saved.
 */
#include "sessions/Preferences.h"

#include "fakes/FakePlatform.h"
#include "fakes/Fixtures.h"
#include "fakes/TempDir.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace driftdeck {
namespace {

using test::CallLog;
using Values = Preferences::Values;

// Every golden document comes from the "preferences" fixture set, so tests compare byte for byte
// against files rather than inline strings.
std::string fixture(const std::string& name) {
    return test::readFixture("preferences", name);
}

// Records saves into the shared call log so ordering against the side effects shows.
class RecordingDefaults : public test::MemoryUserDefaults {
public:
    explicit RecordingDefaults(CallLog& calls) : calls_(calls) {}
    // Appends "save" before delegating, so a save lands in the same sequence as the appearance and
    // login-item calls; the base class's result and storage are passed through unchanged.
    bool setData(std::string_view key, std::string_view bytes) override {
        calls_.push_back("save");
        return MemoryUserDefaults::setData(key, bytes);
    }

private:
    CallLog& calls_;
};

class PreferencesTest : public testing::Test {
protected:
    // Seeds the stored document only when one is given, so a bare load() reads whatever defaults
    // already holds, including a document saved by an earlier load in the same test
    // (ResolvedWorkingDirectory relies on this across its loop).
    std::unique_ptr<Preferences> load(std::optional<std::string> stored = std::nullopt) {
        if (stored)
            defaults.values[std::string(Preferences::key)] = *stored;
        // Zeroed after seeding and before construction, so writes and calls count only what the
        // new Preferences and later assignments do; planting through values does not pass through
        // setData.
        defaults.writes = 0;
        calls.clear();
        return std::make_unique<Preferences>(
            Preferences::Dependencies{defaults, appearance, loginItem, log, paths});
    }
    // Raw bytes under Preferences::key, or nullopt when nothing is stored, for exact comparison
    // with fixtures or encode().
    std::optional<std::string> stored() { return defaults.data(Preferences::key); }

    // FakePaths is built on this directory, so "~" in the working-directory tests resolves to it.
    test::TempDir home;
    CallLog calls;
    // Declared after calls, so the CallLog it holds a reference to is already constructed when
    // members initialise in declaration order.
    RecordingDefaults defaults{calls};
    // Passing &calls puts appearance and login-item effects into the same log as
    // RecordingDefaults' "save".
    test::FakeAppearance appearance{&calls};
    test::FakeLoginItem loginItem{&calls};
    test::RecordingLog log;
    test::FakePaths paths{home.path()};
};

// Checks both directions: encoding the defaults must match the golden bytes exactly, and decoding
// them must give back the defaults, so any change to a default value or to the encoded format
// breaks this test.
TEST_F(PreferencesTest, DefaultsEncodeAsTheCompactDocumentOfAllTwentyKeys) {
    // The golden file was checked field by field against the settings table.
    EXPECT_EQ(Values{}.encode(), fixture("defaults-encoded.json"));
    EXPECT_EQ(Values::decode(fixture("defaults-encoded.json")), Values{});
}

TEST_F(PreferencesTest, ReadsEveryStoredFieldAndIgnoresUnknownKeys) {
    // custom.json carries keys Values does not know (the "futureSetting" and "colour" text checked
    // later), which decoding is expected to skip.
    auto prefs = load(fixture("custom.json"));
    const Values& v = prefs->values.get();
    ASSERT_EQ(v.harnesses.size(), 2u);
    // Harnesses keep the stored order, and built-in harnesses missing from the document are not
    // added back.
    EXPECT_EQ(v.harnesses[0].id, "shell") << "stored order, built-ins not merged back";
    EXPECT_EQ(v.harnesses[1], (Harness{"7B0C2A52-1C8A-4E55-9F0E-2B1C3D4E5F60", "Aider",
                                       "aider --no-git", "hammer", true, false}));
    EXPECT_EQ(v.startupHarnessIDs.size(), 2u);
    EXPECT_EQ(v.appearance, AppearanceMode::dark);
    EXPECT_EQ(v.layout, SessionLayout::sideBySide);
    EXPECT_EQ(v.edge, PanelEdge::right);
    EXPECT_EQ(v.panelWidth, 900.5);
    EXPECT_EQ(v.fontName, "DejaVu Sans Mono");
    EXPECT_EQ(v.fontSize, 15);
    EXPECT_EQ(v.workingDirectory, "~/code");
    EXPECT_FALSE(v.swipeEnabled);
    EXPECT_EQ(v.swipeDistance, 120);
    EXPECT_FALSE(v.hideOnClickOutside);
    EXPECT_TRUE(v.launchAtLogin);
    // A whole number written with a zero fraction is accepted as an integer field.
    EXPECT_EQ(v.hotKeyCode, 50) << "an integral number written with a fraction";
    EXPECT_EQ(v.hotKeyModifiers, 4352);
    EXPECT_EQ(v.hotKeyLabel, "⌃⌘`");
    EXPECT_FALSE(v.notifyEnabled);
    EXPECT_FALSE(v.askFolderForNewSession);
    EXPECT_EQ(v.lastSessionFolder, "/tmp");
    EXPECT_EQ(v.surfaceOpacity, 0.8);
}

TEST_F(PreferencesTest, EveryWrongTypeFallsBackToItsOwnDefaultOnly) {
    EXPECT_EQ(load(fixture("wrong-types.json"))->values.get(), Values{});

    auto prefs = load(fixture("no-harnesses.json"));
    Values expected;
    expected.layout = SessionLayout::stacked;
    expected.edge = PanelEdge::right;
    expected.fontSize = 11;
    expected.notifyEnabled = false;
    EXPECT_EQ(prefs->values.get(), expected);
}

// One bad harness entry drops the whole stored list back to Harness::defaults(), while other
// fields such as layout still decode. The stored bytes remain until a save replaces them.
TEST_F(PreferencesTest, OneUnreadableHarnessKeepsTheWholeDefaultCatalogue) {
    auto prefs = load(fixture("harness-missing-symbol.json"));
    EXPECT_EQ(prefs->values->harnesses, Harness::defaults()) << "the custom harness is gone too";
    EXPECT_EQ(prefs->values->layout, SessionLayout::stacked);
    EXPECT_EQ(stored(), fixture("harness-missing-symbol.json")) << "until the next change";
}

// Stored data that loses anything when read is kept aside before the first save replaces it.
TEST_F(PreferencesTest, DataThatDoesNotReadWholeIsKeptAside) {
    // true marks inputs that lose data when read: wrong types, an unreadable harness, a number
    // given as a string, a non-integral hotKeyCode. false marks inputs that read whole: unknown
    // keys, a null fontName and an opacity of 7, which the Lenient cases show is clamped, not
    // rejected.
    const std::pair<std::string, bool> cases[] = {
        {fixture("wrong-types.json"), true},
        {fixture("harness-missing-symbol.json"), true},
        {R"({"surfaceOpacity":"0.5"})", true},
        {R"({"hotKeyCode":49.5})", true},
        {fixture("custom.json"), false},
        {fixture("no-harnesses.json"), false},
        {R"({"fontName":null,"surfaceOpacity":7})", false},
        {R"({"unknown":[1,2]})", false},
    };
    for (const auto& [bytes, kept] : cases) {
        // defaults lives for the whole test, so its record of kept-aside keys is cleared before
        // each case.
        defaults.keptAside.clear();
        auto prefs = load(bytes);
        // The first 60 bytes of the input label a failure so the case can be found.
        EXPECT_EQ(defaults.keptAside.size(), kept ? 1u : 0u) << bytes.substr(0, 60);
    }
}

// One decoding case: the stored JSON plus how the defaults must change to give the expected
// Values.
struct Lenient {
    const char* json;
    std::function<void(Values&)> expect; // turns the defaults into the expected values
};

class PreferencesLenient : public PreferencesTest, public testing::WithParamInterface<Lenient> {};

// Starts from the defaults and applies the case's edit, so an empty edit means the field must fall
// back to its default.
TEST_P(PreferencesLenient, Field) {
    Values expected;
    GetParam().expect(expected);
    EXPECT_EQ(load(std::string(GetParam().json))->values.get(), expected) << GetParam().json;
}

// Opacity is clamped: 0.1 and -5e300 become 0.35, 2 becomes 1.0, and a string falls back.
// hotKeyCode takes -3 but rejects 50.5, 2^64-1 and 1e300. Empty arrays are accepted as given, but
// an array with one wrong-typed element falls back whole. A null fontName does not stop fontSize
// from reading. With a duplicated key, the last value wins.
INSTANTIATE_TEST_SUITE_P(
    Preferences, PreferencesLenient,
    testing::Values(
        Lenient{R"({"surfaceOpacity":0.1})", [](Values& v) { v.surfaceOpacity = 0.35; }},
        Lenient{R"({"surfaceOpacity":2})", [](Values& v) { v.surfaceOpacity = 1.0; }},
        Lenient{R"({"surfaceOpacity":"0.5"})", [](Values&) {}},
        Lenient{R"({"surfaceOpacity":-5e300})", [](Values& v) { v.surfaceOpacity = 0.35; }},
        Lenient{R"({"appearance":"sepia"})", [](Values&) {}},
        Lenient{R"({"hotKeyCode":50.5})", [](Values&) {}},
        Lenient{R"({"hotKeyCode":-3})", [](Values& v) { v.hotKeyCode = -3; }},
        Lenient{R"({"hotKeyCode":18446744073709551615})", [](Values&) {}},
        Lenient{R"({"hotKeyCode":1e300})", [](Values&) {}},
        Lenient{R"({"panelWidth":800})", [](Values& v) { v.panelWidth = 800; }},
        Lenient{R"({"startupHarnessIDs":[]})", [](Values& v) { v.startupHarnessIDs.clear(); }},
        Lenient{R"({"startupHarnessIDs":["shell",3]})", [](Values&) {}},
        Lenient{R"({"harnesses":[]})", [](Values& v) { v.harnesses.clear(); }},
        Lenient{R"({"fontName":null,"fontSize":12})", [](Values& v) { v.fontSize = 12; }},
        Lenient{R"({"edge":"left","edge":"right"})",
                [](Values& v) { v.edge = PanelEdge::right; }}));

class PreferencesUnreadable : public PreferencesTest,
                              public testing::WithParamInterface<const char*> {};

// Documents that are not a JSON object at all (a top-level array, non-JSON text, a truncated
// document, empty input) give full defaults. They write nothing, leave the bytes as they were,
// keep the key aside once and apply nothing.
TEST_P(PreferencesUnreadable, GivesAllDefaultsAndLeavesTheDataAlone) {
    std::string bytes = fixture(GetParam());
    auto prefs = load(bytes);
    EXPECT_EQ(prefs->values.get(), Values{});
    EXPECT_EQ(defaults.writes, 0);
    EXPECT_EQ(stored(), bytes);
    EXPECT_EQ(defaults.keptAside, std::vector<std::string>{std::string(Preferences::key)});
    EXPECT_TRUE(calls.empty()) << "loading applies nothing";
}

INSTANTIATE_TEST_SUITE_P(Preferences, PreferencesUnreadable,
                         testing::Values("array.json", "not-json.txt", "truncated.json",
                                         "empty.txt"));

// custom.json sets launchAtLogin and a dark appearance, yet construction neither saves nor calls
// the login item or appearance.
TEST_F(PreferencesTest, LoadingWritesNothingAndAppliesNothing) {
    auto prefs = load(fixture("custom.json"));
    EXPECT_EQ(defaults.writes, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(stored(), fixture("custom.json"));
}

// dropFirst skips the value delivered on subscribing, so published counts only the assignment: an
// equal Values is still published once, but equality suppresses the save and side effects.
TEST_F(PreferencesTest, AnEqualAssignmentIsPublishedButNotSavedOrApplied) {
    auto prefs = load();
    int published = 0;
    auto sub = prefs->values.stream().dropFirst().sink([&](const Values&) { ++published; });
    prefs->values = Values{};
    EXPECT_EQ(published, 1);
    EXPECT_EQ(defaults.writes, 0);
    EXPECT_TRUE(calls.empty());
}

// The first change touches both settings, giving save, appearance, register. The second touches
// only launchAtLogin and adds save, unregister, with no appearance call, so each effect runs only
// when its own setting changed.
TEST_F(PreferencesTest, AChangeSavesOnceThenAppliesAppearanceThenLoginItem) {
    auto prefs = load();
    Values v = prefs->values.get();
    v.appearance = AppearanceMode::dark;
    v.launchAtLogin = true;
    prefs->values = v;
    EXPECT_EQ(calls, (CallLog{"save", "appearance", "register"}));
    EXPECT_EQ(appearance.applied, std::vector{Appearance::Name::dark});

    v.launchAtLogin = false;
    prefs->values = v;
    EXPECT_EQ(calls, (CallLog{"save", "appearance", "register", "save", "unregister"}));
}

// One change gives exactly one write, whose bytes equal encode() and decode back to the same
// Values.
TEST_F(PreferencesTest, AChangeStoresTheEncodedValues) {
    auto prefs = load();
    Values v = prefs->values.get();
    v.panelWidth = 800;
    prefs->values = v;
    EXPECT_EQ(defaults.writes, 1);
    EXPECT_EQ(stored(), v.encode());
    EXPECT_EQ(Values::decode(*stored()), v) << "round trip";
}

// Saving re-encodes from Values, so unknown keys and extra harness fields from the loaded document
// are not carried into the new bytes.
TEST_F(PreferencesTest, AChangeDropsUnknownKeysAndHarnessExtras) {
    auto prefs = load(fixture("custom.json"));
    Values v = prefs->values.get();
    v.fontSize = 16;
    prefs->values = v;
    EXPECT_THAT(*stored(), testing::Not(testing::HasSubstr("futureSetting")));
    EXPECT_THAT(*stored(), testing::Not(testing::HasSubstr("colour")));
    EXPECT_EQ(Values::decode(*stored()), v);
}

// A NaN width and then a name with a byte that is never valid UTF-8 both fail to encode. Neither
// writes, the original bytes stay stored, and memory keeps the assigned values.
TEST_F(PreferencesTest, UnencodableValuesWriteNothingAndStayInMemory) {
    auto prefs = load(fixture("custom.json"));
    Values v = prefs->values.get();
    v.panelWidth = std::nan("");
    prefs->values = v;
    v = prefs->values.get();
    v.panelWidth = 700;
    v.harnesses[0].name = "bad \xff text";
    prefs->values = v;
    EXPECT_EQ(defaults.writes, 0);
    EXPECT_EQ(stored(), fixture("custom.json"));
    EXPECT_EQ(prefs->values->harnesses[0].name, "bad \xff text");
}

// The login-item failure text is logged once with a fixed prefix. Because the save precedes the
// login-item call, both memory and storage keep launchAtLogin true.
TEST_F(PreferencesTest, LoginItemFailureIsLoggedOnceAndTheSettingKept) {
    auto prefs = load();
    loginItem.failure = "Permission denied";
    Values v = prefs->values.get();
    v.launchAtLogin = true;
    prefs->values = v;
    EXPECT_EQ(log.lines, std::vector<std::string>{"Driftdeck: launch-at-login failed: "
                                                  "Permission denied"});
    EXPECT_TRUE(prefs->values->launchAtLogin);
    EXPECT_EQ(Values::decode(*stored())->launchAtLogin, true);
}

// The first mode of allCases equals the current one, so assigning it applies nothing and only the
// explicit call records none. Each of the other two modes records twice: once from the change and
// once from the explicit call.
TEST_F(PreferencesTest, ApplyAppearanceMapsEachMode) {
    auto prefs = load();
    for (auto mode : allCases<AppearanceMode>()) {
        Values v = prefs->values.get();
        v.appearance = mode;
        prefs->values = v;
        prefs->applyAppearance();
    }
    using N = Appearance::Name;
    // The two changes apply once themselves; the explicit calls apply every mode.
    EXPECT_EQ(appearance.applied, (std::vector{N::none, N::light, N::light, N::dark, N::dark}));
    // isDark reports the platform's appearance flag, not the stored mode.
    appearance.dark = true;
    EXPECT_TRUE(prefs->isDark());
}

// Lookup by id is case-sensitive and finds disabled harnesses; enabledHarnesses leaves disabled
// ones such as gemini out.
TEST_F(PreferencesTest, HarnessLookUps) {
    auto prefs = load();
    EXPECT_EQ(prefs->harness("gemini")->name, "Gemini CLI") << "found although disabled";
    EXPECT_FALSE(prefs->harness("Gemini"));
    std::vector<std::string> ids;
    for (const auto& h : prefs->enabledHarnesses())
        ids.push_back(h.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"claude", "codex", "shell"}));
}

TEST_F(PreferencesTest, ResolvedWorkingDirectory) {
    std::filesystem::create_directories(home / "code");
    std::ofstream(home / "notes.txt") << "x";
    const std::string h = home.path().string();
    struct Case {
        std::string workingDirectory;
        std::string expected;
    };
    // Only an existing directory is used: "~" and a leading "~/" expand against home, while empty,
    // missing, file and relative entries all resolve to home itself.
    for (const auto& c : std::vector<Case>{{"", h},
                                           {"~", h},
                                           {"~/code", h + "/code"},
                                           {"~/missing", h},
                                           {h + "/code", h + "/code"},
                                           {h + "/notes.txt", h},
                                           {"relative/path", h}}) {
        auto prefs = load();
        Values v = prefs->values.get();
        v.workingDirectory = c.workingDirectory;
        prefs->values = v;
        EXPECT_EQ(prefs->resolvedWorkingDirectory(), c.expected) << c.workingDirectory;
    }
}

// An existing lastSessionFolder wins; once it is removed, the chooser falls back to
// resolvedWorkingDirectory.
TEST_F(PreferencesTest, ChooserStartFolder) {
    std::filesystem::create_directories(home / "code");
    std::filesystem::create_directories(home / "last");
    auto prefs = load();
    Values v = prefs->values.get();
    v.workingDirectory = "~/code";
    v.lastSessionFolder = (home / "last").string();
    prefs->values = v;
    EXPECT_EQ(prefs->chooserStartFolder(), (home / "last").string());

    // remove succeeds because the directory is empty.
    std::filesystem::remove(home / "last");
    EXPECT_EQ(prefs->chooserStartFolder(), (home / "code").string()) << "deleted: fall back";

    v.workingDirectory = "";
    v.lastSessionFolder = "~/last";
    // Recreated so the final fallback cannot be caused by absence: "~/last" is taken literally, is
    // not a directory, and the empty workingDirectory then resolves to home.
    std::filesystem::create_directories(home / "last");
    prefs->values = v;
    EXPECT_EQ(prefs->chooserStartFolder(), home.path().string())
        << "the last folder is used as stored, without tilde expansion";
}

} // namespace
} // namespace driftdeck
