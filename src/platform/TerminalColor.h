// A colour as the terminal view takes it for its palette: 16-bit channels.
#pragma once

#include <cstdint>

namespace driftdeck {

struct TerminalColor {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    bool operator==(const TerminalColor&) const = default;
};

} // namespace driftdeck
