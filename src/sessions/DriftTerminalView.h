// The session's terminal view: the platform view plus a relay that hands each bell to
// whoever the session installed, from whatever thread the terminal parses output on.
#pragma once

#include "platform/TerminalView.h"

#include <functional>
#include <memory>
#include <mutex>

namespace driftdeck {

class BellRelay {
public:
    // Replaces any earlier handler.
    void install(std::function<void()> handler) {
        std::lock_guard guard(lock_);
        handler_ = std::move(handler);
    }

    // Copies the handler under the lock and calls it outside, so a handler may reinstall.
    void ring() const {
        std::function<void()> handler;
        {
            std::lock_guard guard(lock_);
            handler = handler_;
        }
        if (handler)
            handler();
    }

private:
    mutable std::mutex lock_;
    std::function<void()> handler_;
};

class DriftTerminalView {
public:
    // The relay exists before the view can ring.
    explicit DriftTerminalView(std::unique_ptr<TerminalView> view)
        : bellRelay_(std::make_shared<BellRelay>()), view_(std::move(view)) {
        view_->setBellHook([relay = bellRelay_] { relay->ring(); });
    }

    BellRelay& bellRelay() { return *bellRelay_; }
    TerminalView& view() { return *view_; }
    const TerminalView& view() const { return *view_; }
    TerminalView* operator->() { return view_.get(); }
    const TerminalView* operator->() const { return view_.get(); }

private:
    // Shared with the view's hook, which may still be running while the view goes away.
    std::shared_ptr<BellRelay> bellRelay_;
    std::unique_ptr<TerminalView> view_;
};

} // namespace driftdeck
