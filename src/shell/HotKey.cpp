// Presses arrive inside the desktop's event dispatch; the action always runs on a later
// turn of the main loop, never inside it.
#include "shell/HotKey.h"

#include "platform/HotKeyRegistrar.h"
#include "platform/MainQueue.h"
#include "platform/UserEventTime.h"

#include <limits>

namespace driftdeck {

namespace {

bool fitsUnsigned32(std::int64_t value) {
    return value >= 0 && value <= std::numeric_limits<std::uint32_t>::max();
}

} // namespace

HotKey::HotKey(HotKeyRegistrar& registrar, MainQueue& mainQueue, std::function<void()> action)
    : registrar_(registrar), mainQueue_(mainQueue),
      action_(std::make_shared<const std::function<void()>>(std::move(action))) {
    registrar_.setPressedHandler([this](std::uint32_t eventTime) {
        mainQueue_.async([action = std::weak_ptr(action_), eventTime] {
            // A window the action activates answers this press.
            UserEventTime::Scope press(eventTime);
            if (auto alive = action.lock(); alive && *alive)
                (*alive)();
        });
    });
}

HotKey::~HotKey() {
    if (registered_)
        registrar_.unregisterKey();
    registrar_.setPressedHandler({});
}

bool HotKey::registerKey(std::int64_t keyCode, std::int64_t modifiers) {
    if (registered_)
        registrar_.unregisterKey();
    registered_ = false;
    if (!fitsUnsigned32(keyCode) || !fitsUnsigned32(modifiers))
        return false;
    registered_ = registrar_.registerKey(static_cast<std::uint32_t>(keyCode),
                                         static_cast<std::uint32_t>(modifiers));
    return registered_;
}

} // namespace driftdeck
