// The global shortcut as an X key grab on the root window of the default GDK display, for
// the combination with every lock-modifier variant, so Caps Lock and Num Lock do not hide it.
#pragma once

#include "platform/HotKeyRegistrar.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace driftdeck {

class X11HotKeyRegistrar : public HotKeyRegistrar {
public:
    // Without an X11 display (another GDK backend) every registration is refused.
    X11HotKeyRegistrar();
    X11HotKeyRegistrar(const X11HotKeyRegistrar&) = delete;
    X11HotKeyRegistrar& operator=(const X11HotKeyRegistrar&) = delete;
    // Releases the grab and stops watching for presses.
    ~X11HotKeyRegistrar() override;

    bool registerKey(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
    void unregisterKey() override;
    void setPressedHandler(std::function<void(std::uint32_t)> handler) override;
    std::optional<RecordedKey> recordedKey(std::uint32_t nativeKeyCode,
                                           std::uint32_t nativeState) const override;

    // The mapping itself: the X key code that produces the virtual key code's key on the
    // current keyboard (none when it has no such key or the code is not one we know), and
    // the X modifier mask of Carbon modifier bits (command is Super, on Mod4).
    std::optional<unsigned> xKeyCode(std::uint32_t virtualKeyCode) const;
    static unsigned xModifiers(std::uint32_t carbonModifiers);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace driftdeck
