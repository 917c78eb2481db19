// How long the keyboard has been idle, across every application on the display.
#pragma once

namespace driftdeck {

class InputIdle {
public:
    virtual ~InputIdle() = default;
    // Seconds since the last key press anywhere, on the monotonic clock; safe from any thread.
    virtual double secondsSinceLastKeyPress() const = 0;
};

} // namespace driftdeck
