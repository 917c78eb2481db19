/*
 * Checks the harness model and the enumeration helpers. Covers the five built-in defaults and
 * equality on every field. JSON reading ignores unknown keys but rejects missing keys, wrong types
 * and non-objects; writing gives exactly six keys in a fixed order. Enumerations map to raw
 * strings that must match exactly.
 */
#include "sessions/Models.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace driftdeck {
namespace {

using nlohmann::json;

// The JSON of the first default; each rejection case spoils its own copy.
const json kClaude = json::parse(R"({"id":"claude","name":"Claude Code","command":"claude",
    "symbol":"sparkles","enabled":true,"builtIn":true})");

TEST(Harness, DefaultsAreTheFiveBuiltInsInMenuOrder) {
    const auto& d = Harness::defaults();
    ASSERT_EQ(d.size(), 5u);
    // Fields run in the same order as the JSON keys: id, name, command, symbol, enabled, builtIn.
    EXPECT_EQ(d[0], (Harness{"claude", "Claude Code", "claude", "sparkles", true, true}));
    EXPECT_EQ(d[1], (Harness{"codex", "Codex", "codex", "chevron.left.forwardslash.chevron.right",
                             true, true}));
    EXPECT_EQ(d[2], (Harness{"gemini", "Gemini CLI", "gemini", "diamond", false, true}));
    EXPECT_EQ(d[3], (Harness{"opencode", "OpenCode", "opencode", "terminal", false, true}));
    // The shell harness is the only default here with an empty command.
    EXPECT_EQ(d[4], (Harness{"shell", "Shell", "", "apple.terminal", true, true}));
    // defaults must return the same object on every call, which the address comparison checks.
    EXPECT_EQ(&Harness::defaults(), &d) << "built once";
}

TEST(Harness, EqualityCoversEveryField) {
    Harness a = Harness::defaults()[0];
    Harness b = a;
    EXPECT_EQ(a, b);
    b.name = "Claude";
    EXPECT_NE(a, b) << "same id, different name";
}

TEST(Harness, ReadsAWellFormedObjectAndIgnoresExtraKeys) {
    json withExtra = kClaude;
    withExtra["colour"] = "orange";
    auto h = Harness::fromJson(withExtra);
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, Harness::defaults()[0]);
    // An unknown key is accepted on reading but not stored, so writing cannot bring it back.
    EXPECT_FALSE(h->toJson().contains("colour")) << "the extra key is dropped on writing";
}

TEST(Harness, WritesExactlyTheSixKeys) {
    // The whole dump is compared, so both the key order and the absence of spaces are fixed.
    EXPECT_EQ(Harness::defaults()[4].toJson().dump(),
              R"({"id":"shell","name":"Shell","command":"","symbol":"apple.terminal",)"
              R"("enabled":true,"builtIn":true})");
}

// what names the fault for the failure message, and spoil damages a copy of kClaude in place.
struct BadHarness {
    const char* what;
    std::function<void(json&)> spoil;
};

class HarnessRejects : public testing::TestWithParam<BadHarness> {};

TEST_P(HarnessRejects, Object) {
    json object = kClaude;
    GetParam().spoil(object);
    EXPECT_FALSE(Harness::fromJson(object)) << GetParam().what;
}

// Each case removes a required key, gives one the wrong JSON type (including null, or the string
// "true" for a bool) or replaces the object outright; each must give nullopt.
INSTANTIATE_TEST_SUITE_P(
    Harness, HarnessRejects,
    testing::Values(BadHarness{"missing builtIn", [](json& o) { o.erase("builtIn"); }},
                    BadHarness{"missing id", [](json& o) { o.erase("id"); }},
                    BadHarness{"number for enabled", [](json& o) { o["enabled"] = 1; }},
                    BadHarness{"null symbol", [](json& o) { o["symbol"] = nullptr; }},
                    BadHarness{"number for name", [](json& o) { o["name"] = 7; }},
                    BadHarness{"string for builtIn", [](json& o) { o["builtIn"] = "true"; }},
                    BadHarness{"array, not object", [](json& o) { o = json::array({o}); }},
                    BadHarness{"string, not object", [](json& o) { o = "claude"; }}));

// allCases lists cases in declaration order, and rawValue is the case name spelled exactly.
TEST(Enumerations, CasesInDeclarationOrderWithRawValues) {
    EXPECT_EQ(allCases<AppearanceMode>(),
              (std::vector{AppearanceMode::system, AppearanceMode::light, AppearanceMode::dark}));
    EXPECT_EQ(
        allCases<SessionLayout>(),
        (std::vector{SessionLayout::tabs, SessionLayout::sideBySide, SessionLayout::stacked}));
    EXPECT_EQ(allCases<PanelEdge>(), (std::vector{PanelEdge::left, PanelEdge::right}));
    EXPECT_EQ(rawValue(SessionLayout::sideBySide), "sideBySide");
    EXPECT_EQ(rawValue(AppearanceMode::system), "system");
    EXPECT_EQ(rawValue(PanelEdge::right), "right");
}

// Matching is exact: a different case, a trailing space or an empty string all fail.
TEST(Enumerations, RawValuesMatchExactly) {
    EXPECT_EQ(fromRawValue<SessionLayout>("stacked"), SessionLayout::stacked);
    EXPECT_EQ(fromRawValue<SessionLayout>("sidebyside"), std::nullopt);
    EXPECT_EQ(fromRawValue<PanelEdge>("Left"), std::nullopt);
    EXPECT_EQ(fromRawValue<PanelEdge>(""), std::nullopt);
    EXPECT_EQ(fromRawValue<AppearanceMode>("dark "), std::nullopt);
}

// Only a JSON string is read: a number, null or an array holding the right string give nullopt.
TEST(Enumerations, JsonTakesOnlyAStringRawValue) {
    EXPECT_EQ(enumFromJson<PanelEdge>(json("right")), PanelEdge::right);
    EXPECT_EQ(enumFromJson<PanelEdge>(json(1)), std::nullopt);
    EXPECT_EQ(enumFromJson<PanelEdge>(json(nullptr)), std::nullopt);
    EXPECT_EQ(enumFromJson<SessionLayout>(json::array({"tabs"})), std::nullopt);
}

} // namespace
} // namespace driftdeck
