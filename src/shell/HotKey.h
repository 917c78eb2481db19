// The global shortcut that toggles the panel: registers one key combination at a time and
// hands every press of it to the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace driftdeck {

class HotKeyRegistrar;
class MainQueue;

class HotKey {
public:
    // Installs the press handler and keeps the action; registers nothing.
    HotKey(HotKeyRegistrar& registrar, MainQueue& mainQueue, std::function<void()> action);
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;
    ~HotKey();

    // Replaces the registered combination; true when the desktop accepted the new one.
    // The previous one is gone even when this fails.
    bool registerKey(std::int64_t keyCode, std::int64_t modifiers);

private:
    HotKeyRegistrar& registrar_;
    MainQueue& mainQueue_;
    // Shared with the queued presses only weakly, so none runs after this is gone.
    std::shared_ptr<const std::function<void()>> action_;
    bool registered_ = false;
};

} // namespace driftdeck
