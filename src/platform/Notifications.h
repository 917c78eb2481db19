// Desktop notifications: asking once whether they can be shown, posting one, and the click
// coming back with the notification's user info. Nothing here ever blocks the main loop.
#pragma once

#include <functional>
#include <map>
#include <sigc++/signal.h>
#include <string>

namespace driftdeck {

using UserInfo = std::map<std::string, std::string>;

struct NotificationRequest {
    std::string identifier;       // fresh per notification
    std::string title;            // plain text
    std::string body;             // plain text; the adapter escapes it where servers read markup
    bool sound = true;            // the desktop's default notification sound
    std::string threadIdentifier; // groups the notifications of one session
    UserInfo userInfo;
    bool operator==(const NotificationRequest&) const = default;
};

class Notifications {
public:
    virtual ~Notifications() = default;
    // The answer arrives later on the main loop: whether notifications can be shown.
    virtual void requestAuthorization(std::function<void(bool granted)> done) = 0;
    // Delivered at once when possible; a failure is dropped.
    virtual void post(const NotificationRequest& request) = 0;
    // A click on a notification (its default action), on the main loop.
    virtual sigc::signal<void(const UserInfo&)>& signalClicked() = 0;
};

} // namespace driftdeck
