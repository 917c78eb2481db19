// X11 touchpads report smooth scrolls without gesture phases: the first scroll of a device
// after a pause is taken as the start of a new gesture.
#pragma once

#include <optional>

namespace driftdeck {

class ScrollGestureStart {
public:
    // Fingers lifted and put down again leave a gap well over this; the events of one
    // movement come every 5–20 ms.
    static constexpr double pause = 0.15;

    // Whether a scroll at `time` (seconds on a monotonic clock) begins a gesture; remembers it.
    bool begins(double time) {
        bool began = !last_ || time - *last_ > pause || time < *last_;
        last_ = time;
        return began;
    }

private:
    std::optional<double> last_;
};

} // namespace driftdeck
