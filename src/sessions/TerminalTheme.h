// The two fixed colour sets shared by the terminals and the panel around them.
#pragma once

#include "platform/TerminalColor.h"

#include <cstdint>
#include <vector>

namespace driftdeck {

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
