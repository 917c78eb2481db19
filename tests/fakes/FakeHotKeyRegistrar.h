// A desktop that grants or refuses shortcuts as the test says, records what was asked of it,
// and lets the test press the registered shortcut.
#pragma once

#include "platform/HotKeyRegistrar.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace driftdeck::test {

class FakeHotKeyRegistrar : public HotKeyRegistrar {
public:
    using Combination = std::pair<std::uint32_t, std::uint32_t>; // key code, modifiers

    bool registerKey(std::uint32_t keyCode, std::uint32_t carbonModifiers) override {
        calls.push_back("register " + std::to_string(keyCode) + " " +
                        std::to_string(carbonModifiers));
        if (registered || refused.contains({keyCode, carbonModifiers}))
            return false; // a second registration on top of one is refused, like a taken key
        registered = Combination{keyCode, carbonModifiers};
        return true;
    }
    void unregisterKey() override {
        calls.push_back("unregister");
        registered.reset();
    }
    void setPressedHandler(std::function<void(std::uint32_t)> handler) override {
        pressed = std::move(handler);
    }
    std::optional<RecordedKey> recordedKey(std::uint32_t, std::uint32_t) const override {
        return std::nullopt;
    }

    // What the desktop does on a press: calls the handler while a shortcut is registered.
    void press(std::uint32_t eventTime = 0) {
        if (registered && pressed)
            pressed(eventTime);
    }

    std::set<Combination> refused;
    std::optional<Combination> registered;
    std::function<void(std::uint32_t)> pressed;
    std::vector<std::string> calls;
};

} // namespace driftdeck::test
