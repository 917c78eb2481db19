/*
 * Holds the dark and light themes as function-local statics, built on first use and returned by
 * reference, so each call yields the same instance. Also turns a theme's 0xRRGGBB palette into
 * terminal colours with 16-bit channels.
 */
#include "sessions/TerminalTheme.h"

namespace driftdeck {

const TerminalTheme& TerminalTheme::dark() {
    static const TerminalTheme theme{
        Color::hex(0x16181D),
        Color::hex(0xD7DAE0),
        Color::hex(0xD97757),
        Color::hex(0x3A4150, 0.8),
        {0x2B2F38, 0xE06C75, 0x98C379, 0xE5C07B, 0x61AFEF, 0xC678DD, 0x56B6C2, 0xABB2BF, 0x5C6370,
         0xF0868F, 0xB0D98F, 0xF0D090, 0x7DC0FF, 0xD895EA, 0x72CCD8, 0xFFFFFF},
    };
    return theme;
}

const TerminalTheme& TerminalTheme::light() {
    static const TerminalTheme theme{
        Color::hex(0xFBFAF7),
        Color::hex(0x2B2D33),
        Color::hex(0xC4562F),
        Color::hex(0xCFD8E8, 0.9),
        {0x2B2D33, 0xC72E3A, 0x2E7D32, 0x9A6700, 0x1F5FBF, 0x8E3FB0, 0x007C89, 0x9AA0AA, 0x6B7078,
         0xD9444F, 0x3F9444, 0xB58100, 0x3377D6, 0xA253C4, 0x1397A5, 0x1B1C20},
    };
    return theme;
}

std::vector<TerminalColor> TerminalTheme::terminalColors() const {
    std::vector<TerminalColor> colors;
    colors.reserve(palette.size());
    // Multiplying by 257 maps 0–255 exactly onto 0–65535. For example, 0xFF becomes 65535 and 0x80
    // becomes 32896.
    for (std::uint32_t v : palette)
        colors.push_back({static_cast<std::uint16_t>(((v >> 16) & 0xFF) * 257),
                          static_cast<std::uint16_t>(((v >> 8) & 0xFF) * 257),
                          static_cast<std::uint16_t>((v & 0xFF) * 257)});
    return colors;
}

} // namespace driftdeck
