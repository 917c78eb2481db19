// Stand-ins for the desktop around the attention centre: which application is active, where
// the program is installed, and a notification service that records what it is asked.
#pragma once

#include "platform/Bundle.h"
#include "platform/Notifications.h"
#include "platform/Workspace.h"

#include <map>
#include <string>
#include <vector>

namespace driftdeck::test {

class FakeWorkspace : public Workspace {
public:
    bool isApplicationActive() const override { return active; }
    bool active = true;
};

class FakeBundle : public Bundle {
public:
    std::optional<std::filesystem::path> mainBundlePath() const override { return path; }
    std::optional<std::string> infoString(std::string_view key) const override {
        auto it = info.find(std::string(key));
        return it == info.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<std::filesystem::path> path = "/opt/Driftdeck.app";
    std::map<std::string, std::string> info;
};

class FakeNotifications : public Notifications {
public:
    void requestAuthorization(std::function<void(bool)> done) override {
        ++authorizationRequests;
        done(granted);
    }
    void post(const NotificationRequest& request) override { posted.push_back(request); }
    sigc::signal<void(const UserInfo&)>& signalClicked() override { return clicked; }

    int authorizationRequests = 0;
    bool granted = true;
    std::vector<NotificationRequest> posted;
    sigc::signal<void(const UserInfo&)> clicked;
};

} // namespace driftdeck::test
