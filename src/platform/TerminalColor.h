// Colours as the terminal view takes them: 16-bit palette entries and sRGB values with alpha.
#pragma once

#include <cstdint>

namespace driftdeck {

struct TerminalColor {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    bool operator==(const TerminalColor&) const = default;
};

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

} // namespace driftdeck
