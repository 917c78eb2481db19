// Desktop notifications through the freedesktop Notifications service on the session bus.
// Every call is asynchronous, so a missing or stuck notification server never holds up the
// main loop. Use on the main thread.
#pragma once

#include "platform/Log.h"
#include "platform/Notifications.h"

#include <memory>
#include <string>

namespace driftdeck {

class DbusNotifications : public Notifications {
public:
    explicit DbusNotifications(Log& log, std::string applicationName = "Driftdeck");
    ~DbusNotifications() override;
    DbusNotifications(const DbusNotifications&) = delete;
    DbusNotifications& operator=(const DbusNotifications&) = delete;

    // Granted when the server answers and supports actions (a click needs them).
    void requestAuthorization(std::function<void(bool granted)> done) override;
    void post(const NotificationRequest& request) override;
    sigc::signal<void(const UserInfo&)>& signalClicked() override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace driftdeck
