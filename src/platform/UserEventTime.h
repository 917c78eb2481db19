// The time of the user's input that the work now running answers, on the desktop's own clock
// (X server milliseconds). Activating a window with it satisfies focus-stealing prevention
// without asking the desktop for the current time. Main thread only.
#pragma once

#include <cstdint>

namespace driftdeck {

class UserEventTime {
public:
    // 0 when the running work answers no known input (a menu of another process, a command
    // line).
    static std::uint32_t current() { return current_; }

    // While it lives, `time` is the current one.
    class Scope {
    public:
        explicit Scope(std::uint32_t time) : previous_(current_) { current_ = time; }
        ~Scope() { current_ = previous_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::uint32_t previous_;
    };

private:
    static inline std::uint32_t current_ = 0;
};

} // namespace driftdeck
