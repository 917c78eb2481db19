// The keyboard's idle time on X11: XInput2 raw key presses on the root window reach us
// whichever window has the focus, and are stamped on the monotonic clock as they arrive.
#pragma once

#include "platform/InputIdle.h"

#include <atomic>
#include <cstdint>
#include <gdk/gdk.h>

namespace driftdeck {

class X11InputIdle : public InputIdle {
public:
    // On the main thread, once GTK is up. Without XInput2 no press is ever seen.
    X11InputIdle();
    ~X11InputIdle() override;
    X11InputIdle(const X11InputIdle&) = delete;
    X11InputIdle& operator=(const X11InputIdle&) = delete;

    double secondsSinceLastKeyPress() const override;

private:
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent* event, gpointer data);

    int opcode_ = -1;
    bool watching_ = false;
    // Monotonic microseconds of the last press; 0, the clock's origin, until one is seen.
    std::atomic<std::int64_t> lastPress_{0};
};

} // namespace driftdeck
