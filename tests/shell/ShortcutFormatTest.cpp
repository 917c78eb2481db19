// Shortcut labels and Carbon masks: the name table, the fixed symbol order, upper-casing and
// the "Key" fallback.
#include "shell/ShortcutFormat.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace driftdeck {
namespace {

struct LabelCase {
    const char* name;
    // The key code is looked up in the name table first; the table alone maps 49 to Space and 122
    // to F1.
    std::int64_t keyCode;
    // The modifier mask uses the bit values checked below: control 0x1000, option 0x800, shift
    // 0x200 and command 0x100.
    std::int64_t modifiers;
    // Typed text, upper-cased when the key code has no table name; absent text falls back to "Key
    // " plus the code.
    std::optional<std::string> characters;
    std::string expected;
};

void PrintTo(const LabelCase& c, std::ostream* out) {
    *out << c.name;
}

class ShortcutLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(ShortcutLabel, IsAsExpected) {
    const LabelCase& c = GetParam();
    EXPECT_EQ(ShortcutFormat::label(c.keyCode, c.modifiers, c.characters), c.expected);
}

// Code 49 with text " " still reads Space, so the table beats the characters. 0x300 prints ⇧⌘ in
// the fixed order ⌃⌥⇧⌘. Empty text with no table entry gives the symbols alone. Upper-casing
// covers Latin, Greek and Cyrillic, with ß becoming SS and dotless ı becoming I. Other scripts and
// malformed or overlong byte sequences pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutLabel,
    testing::Values(
        LabelCase{"NameTableWinsOverCharacters", 49, 6144, " ", "⌃⌥Space"},
        LabelCase{"SymbolsInFixedOrder", 0, 0x300, "a", "⇧⌘A"},
        LabelCase{"KeyNumberWithoutCharacters", 200, 0x1000, std::nullopt, "⌃Key 200"},
        LabelCase{"NamedKeyWithoutSymbols", 122, 0, std::nullopt, "F1"},
        LabelCase{"AllFourSymbols", 17, 0x1B00, "t", "⌃⌥⇧⌘T"},
        LabelCase{"OtherBitsAddNoSymbol", 17, 0x1000 | 0x400 | 0x1, "t", "⌃T"},
        LabelCase{"EmptyCharactersAppendNothing", 0, 0x1000, "", "⌃"},
        LabelCase{"Return", 36, 0, "\r", "Return"}, LabelCase{"Tab", 48, 0, std::nullopt, "Tab"},
        LabelCase{"Delete", 51, 0, std::nullopt, "Delete"},
        LabelCase{"ArrowLeft", 123, 0, std::nullopt, "←"},
        LabelCase{"ArrowRight", 124, 0, std::nullopt, "→"},
        LabelCase{"ArrowDown", 125, 0, std::nullopt, "↓"},
        LabelCase{"ArrowUp", 126, 0x800, std::nullopt, "⌥↑"},
        LabelCase{"F2", 120, 0, std::nullopt, "F2"}, LabelCase{"F3", 99, 0, std::nullopt, "F3"},
        LabelCase{"F4", 118, 0, std::nullopt, "F4"}, LabelCase{"F5", 96, 0, std::nullopt, "F5"},
        LabelCase{"F6", 97, 0, std::nullopt, "F6"}, LabelCase{"F7", 98, 0, std::nullopt, "F7"},
        LabelCase{"F8", 100, 0, std::nullopt, "F8"}, LabelCase{"F9", 101, 0, std::nullopt, "F9"},
        LabelCase{"F10", 109, 0, std::nullopt, "F10"},
        LabelCase{"F11", 103, 0, std::nullopt, "F11"},
        LabelCase{"F12", 111, 0, std::nullopt, "F12"},
        LabelCase{"KeyZeroWithoutCharacters", 0, 0, std::nullopt, "Key 0"},
        LabelCase{"DigitsAndPunctuationStay", 18, 0x1000, "1", "⌃1"},
        LabelCase{"PunctuationStays", 43, 0x800, ",", "⌥,"},
        LabelCase{"LatinOneLetter", 41, 0x1000, "é", "⌃É"},
        LabelCase{"SharpSExpands", 27, 0x1000, "ß", "⌃SS"},
        LabelCase{"YWithDiaeresis", 16, 0x1000, "ÿ", "⌃Ÿ"},
        LabelCase{"LatinExtendedOddCapitals", 37, 0x1000, "łĺž", "⌃ŁĹŽ"},
        LabelCase{"LatinExtendedEvenCapitals", 37, 0x1000, "āőŋ", "⌃ĀŐŊ"},
        LabelCase{"CapitalsStay", 0, 0x1000, "AÉŁ", "⌃AÉŁ"},
        LabelCase{"DotlessI", 34, 0x1000, "ı", "⌃I"}, LabelCase{"Greek", 0, 0x1000, "αςώ", "⌃ΑΣΏ"},
        LabelCase{"Cyrillic", 0, 0x1000, "жё", "⌃ЖЁ"},
        LabelCase{"DivisionSignStays", 0, 0x1000, "÷", "⌃÷"},
        LabelCase{"OtherScriptsStay", 0, 0x1000, "の€", "⌃の€"},
        LabelCase{"MalformedBytesStay", 0, 0x1000, "a\xC3(\xFF", "⌃A\xC3(\xFF"},
        LabelCase{"OverlongEncodingIsNotALetter", 0, 0x1000, "\xC1\xA1", "⌃\xC1\xA1"}),
    [](const testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

TEST(ShortcutFormatTest, CarbonModifiersIgnoreLockFunctionAndKeypadFlags) {
    using enum Modifier;
    // Control plus option gives 0x1800, which is 6144, and caps lock adds nothing; caps lock,
    // function and numeric pad never set a bit.
    EXPECT_EQ(ShortcutFormat::carbonModifiers({control, option, capsLock}), 6144);
    EXPECT_EQ(ShortcutFormat::carbonModifiers({}), 0);
    EXPECT_EQ(ShortcutFormat::carbonModifiers({control}), 0x1000);
    EXPECT_EQ(ShortcutFormat::carbonModifiers({option}), 0x800);
    EXPECT_EQ(ShortcutFormat::carbonModifiers({shift}), 0x200);
    EXPECT_EQ(ShortcutFormat::carbonModifiers({command}), 0x100);
    EXPECT_EQ(ShortcutFormat::carbonModifiers({control, option, shift, command}), 0x1B00);
    EXPECT_EQ(ShortcutFormat::carbonModifiers({capsLock, function, numericPad}), 0);
}

TEST(ShortcutFormatTest, TheDefaultShortcutsLabel) {
    // Chaining carbonModifiers into label with no characters shows that the default shortcut's
    // ⌃⌥Space comes from the modifier symbols plus the name table alone.
    EXPECT_EQ(ShortcutFormat::label(
                  49, ShortcutFormat::carbonModifiers({Modifier::control, Modifier::option}),
                  std::nullopt),
              "⌃⌥Space");
}

} // namespace
} // namespace driftdeck
