// With a tray host the status item's menu is shown by another process, so the press that
// opens it and the presses that choose from it reach the global press monitor as presses on
// another application. They are ours: this tells which presses belong to the menu.
#pragma once

#include <chrono>
#include <cmath>
#include <optional>

namespace driftdeck {

class StatusMenuPresses {
public:
    // The host's press reaches us over X and its word that the menu opens over D-Bus, in
    // either order and milliseconds apart; a press and an opening this close (seconds)
    // belong together. A press on a dock, where tray icons live, waits this long before it
    // counts as a click outside.
    static constexpr double grace = 0.25;

    // Now, in seconds on the monotonic clock the times here are read from.
    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // The host is about to show the menu, or shows it (`shown`: until closed() comes);
    // `time` in seconds on a monotonic clock.
    void opening(double time, bool shown) {
        lastOpening_ = time;
        open_ = open_ || shown;
    }
    // The host closed the menu, or went away.
    void closed() { open_ = false; }

    bool isOpen() const { return open_; }

    // Whether the press at `time` went to the menu, as far as is known now: the menu is open,
    // or it opened within the grace period before or after the press.
    bool claims(double time) const {
        return open_ || (lastOpening_ && std::abs(*lastOpening_ - time) <= grace);
    }

private:
    std::optional<double> lastOpening_;
    bool open_ = false;
};

} // namespace driftdeck
