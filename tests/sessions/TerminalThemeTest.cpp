/*
 * Pins the built-in dark and light terminal themes: their sixteen-colour palette widened to 16-bit
 * channels, which of their colours are opaque, and that every channel is an exact 8-bit fraction.
 */
#include "sessions/TerminalTheme.h"

#include <gtest/gtest.h>

namespace driftdeck {
namespace {

// Multiplying an 8-bit channel by 257 maps 0 to 0 and 255 to 65535 exactly. For example, 0x2B
// times 257 is 11051.
TEST(TerminalTheme, DarkPaletteWidensEachChannelBy257) {
    auto colors = TerminalTheme::dark().terminalColors();
    ASSERT_EQ(colors.size(), 16u);
    EXPECT_EQ(colors.front(), (TerminalColor{11051, 12079, 14392})); // 2B2F38
    EXPECT_EQ(colors.back(), (TerminalColor{65535, 65535, 65535}));
    EXPECT_EQ(TerminalTheme::light().terminalColors()[15],
              (TerminalColor{0x1B * 257, 0x1C * 257, 0x20 * 257}));
}

// Colours are produced entry by entry from the palette, so an empty palette gives an empty list
// rather than a fixed sixteen.
TEST(TerminalTheme, EmptyPaletteGivesNoColours) {
    TerminalTheme theme = TerminalTheme::dark();
    theme.palette.clear();
    EXPECT_TRUE(theme.terminalColors().empty());
}

TEST(TerminalTheme, OnlyTheSelectionIsTranslucent) {
    for (const auto* theme : {&TerminalTheme::dark(), &TerminalTheme::light()}) {
        EXPECT_EQ(theme->background.alpha, 1.0);
        EXPECT_EQ(theme->foreground.alpha, 1.0);
        EXPECT_EQ(theme->cursor.alpha, 1.0);
    }
    EXPECT_EQ(TerminalTheme::dark().selection, Color::hex(0x3A4150, 0.8));
    EXPECT_EQ(TerminalTheme::light().selection, Color::hex(0xCFD8E8, 0.9));
}

TEST(TerminalTheme, ColoursAreExactEightBitFractions) {
    const auto& dark = TerminalTheme::dark();
    EXPECT_DOUBLE_EQ(dark.background.red, 0x16 / 255.0);
    EXPECT_DOUBLE_EQ(dark.background.green, 0x18 / 255.0);
    EXPECT_DOUBLE_EQ(dark.background.blue, 0x1D / 255.0);
    EXPECT_EQ(TerminalTheme::light().foreground, Color::hex(0x2B2D33));
    EXPECT_EQ(TerminalTheme::light().palette[0], 0x2B2D33u) << "light black is the text colour";
}

} // namespace
} // namespace driftdeck
