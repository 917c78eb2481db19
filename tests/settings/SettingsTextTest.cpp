/*
 * Checks the text shown in the settings: widths, opacities and font sizes truncated to whole
 * numbers, a dash for values with no whole form, the shortcut caption, modifier symbols turned
 * into desktop names, and the harness and capitalization helpers.
 */
#include "settings/SettingsText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace driftdeck {
namespace {

using namespace SettingsText;

// Values are truncated, not rounded: 779.9 shows as 779, and -0.5 truncates to 0.
TEST(SettingsText, WidthTruncatesToWholePoints) {
    EXPECT_EQ(width(760), "760 pt");
    EXPECT_EQ(width(420), "420 pt");
    EXPECT_EQ(width(1400), "1400 pt");
    EXPECT_EQ(width(779.9), "779 pt");
    EXPECT_EQ(width(-0.5), "0 pt");
}

// Anything from 1 upward reads Solid. Below that the percentage is truncated, so 0.57, whose
// double times 100 lands just under 57, shows as 56%.
TEST(SettingsText, OpacityIsSolidFromOneAndOtherwiseATruncatedPercentage) {
    struct Case {
        double value;
        const char* text;
    };
    for (Case c : {Case{1.0, "Solid"}, Case{1.5, "Solid"}, Case{0.35, "35%"}, Case{0.62, "62%"},
                   Case{0.57, "56%"}, Case{0.999, "99%"}})
        EXPECT_EQ(opacity(c.value), c.text) << c.value;
}

TEST(SettingsText, FontSize) {
    EXPECT_EQ(fontSize(13), "Size: 13 pt");
    EXPECT_EQ(fontSize(13.75), "Size: 13 pt");
}

// Values edited by hand into the stored settings still get a text.
TEST(SettingsText, ValuesWithoutAWholeNumberFormGetAText) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    // NaN and the infinities get a dash in place of the number, while a huge finite value still
    // prints its digits.
    EXPECT_EQ(width(nan), "— pt");
    EXPECT_EQ(width(inf), "— pt");
    EXPECT_EQ(fontSize(-inf), "Size: — pt");
    EXPECT_EQ(opacity(nan), "—%");
    EXPECT_EQ(width(1e300).substr(0, 3), "100");
}

TEST(SettingsText, CaptionFromItsFourParts) {
    EXPECT_EQ(caption("⌃⌥Space", PanelEdge::left),
              "Ctrl+Alt+Space toggles the panel. Swipe in from the left edge of the touchpad to "
              "open it, and back to close it.");
    EXPECT_EQ(caption("⇧⌘K", PanelEdge::right),
              "Shift+Super+K toggles the panel. Swipe in from the right edge of the touchpad to "
              "open it, and back to close it.");
}

// Only leading modifier symbols are mapped, each followed by a plus. A symbol after the key, as in
// A⌃, is left as it is.
TEST(SettingsText, ShortcutLabelsInTheDesktopsModifierNames) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    for (Case c : {Case{"⌃⌥Space", "Ctrl+Alt+Space"}, Case{"⇧⌘A", "Shift+Super+A"},
                   Case{"⌃⌥⇧⌘F1", "Ctrl+Alt+Shift+Super+F1"}, Case{"F1", "F1"},
                   Case{"⌃Key 200", "Ctrl+Key 200"}, Case{"⌥←", "Alt+←"}, Case{"⌃", "Ctrl"},
                   Case{"", ""}, Case{"A⌃", "A⌃"}})
        EXPECT_EQ(shortcut(c.stored), c.shown) << c.stored;
}

// An empty command reads as the login shell. Capitalizing raises only the first letter and leaves
// an empty string empty.
TEST(SettingsText, HarnessCommandAndCapitalizedNames) {
    EXPECT_EQ(harnessCommand(""), "login shell");
    EXPECT_EQ(harnessCommand("aider --model sonnet"), "aider --model sonnet");
    EXPECT_EQ(capitalized("system"), "System");
    EXPECT_EQ(capitalized("sideBySide"), "SideBySide");
    EXPECT_EQ(capitalized(""), "");
}

} // namespace
} // namespace driftdeck
