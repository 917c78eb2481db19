// The two fixed colour sets shared by the terminals and the panel around them.
#pragma once

#include "platform/TerminalColor.h"

#include <cstdint>
#include <vector>

namespace driftdeck {

// An sRGB colour with components in 0…1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // From 0xRRGGBB; each channel is the 8-bit value divided by 255.
    static constexpr Color hex(std::uint32_t rgb, double alpha = 1.0) {
        return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                alpha};
    }
    Color withAlpha(double a) const { return {red, green, blue, a}; }
    bool operator==(const Color&) const = default;
};

struct TerminalTheme {
    Color background;
    Color foreground;
    Color cursor;
    Color selection;
    std::vector<std::uint32_t> palette; // 0xRRGGBB, normal 0–7 then bright 8–15

    static const TerminalTheme& dark();
    static const TerminalTheme& light();

    // The palette with 16-bit channels (each 8-bit channel × 257).
    std::vector<TerminalColor> terminalColors() const;
};

} // namespace driftdeck
