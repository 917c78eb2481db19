// The desktop's touchpad settings: which program runs on which desktop, and none when no
// settings program is installed.
#include "shell/NotificationCenterGesture.h"

#include "fakes/FakeDesktop.h"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

namespace driftdeck {
namespace {

using Command = std::optional<std::vector<std::string>>;

TEST(NotificationCenterGesture, NoSystemSwipeOnX11) {
    // isEnabled reports false here: the test expects no desktop-provided swipe to the notification
    // centre.
    EXPECT_FALSE(NotificationCenterGesture::isEnabled());
}

TEST(NotificationCenterGesture, TheCurrentDesktopsSettingsComeFirst) {
    struct Case {
        const char* desktop;
        std::set<std::string> installed;
        Command expected;
    };
    const std::vector<std::string> gnome{"gnome-control-center", "mouse"};
    const std::vector<std::string> kde{"systemsettings", "kcm_touchpad"};
    const std::vector<std::string> xfce{"xfce4-mouse-settings"};
    const std::set<std::string> all{"gnome-control-center", "systemsettings",
                                    "xfce4-mouse-settings"};
    // Each case gives a desktop name, the installed programs and the expected command: the named
    // desktop's own settings win when installed ("ubuntu:GNOME" shows that a colon-separated entry
    // counts), KDE falls back to systemsettings5, otherwise another installed program is used with
    // GNOME's ahead when several are, and none when nothing is installed.
    const std::vector<Case> cases = {
        {"GNOME", all, gnome},
        {"ubuntu:GNOME", all, gnome},
        {"KDE", all, kde},
        {"XFCE", all, xfce},
        {"KDE", {"systemsettings5"}, std::vector<std::string>{"systemsettings5", "kcm_touchpad"}},
        {"XFCE", {"gnome-control-center"}, gnome},
        {"", {"xfce4-mouse-settings"}, xfce},
        {"openbox", all, gnome},
        {"GNOMEISH", {"gnome-control-center", "xfce4-mouse-settings"}, gnome},
        {"XFCE", {}, std::nullopt},
    };
    // The lambda stands in for the lookup of installed programs, answering from the case's set.
    for (const auto& c : cases)
        EXPECT_EQ(NotificationCenterGesture::trackpadSettingsCommand(
                      c.desktop, [&](const std::string& p) { return c.installed.contains(p); }),
                  c.expected)
            << c.desktop;
}

// Answers installed programs from its own set and records each launch instead of running it;
// launch always reports success.
class LaunchingWorkspace : public test::FakeWorkspace {
public:
    bool isInstalled(const std::string& program) const override {
        return installed.contains(program);
    }
    bool launch(const std::vector<std::string>& argv) override {
        launched.push_back(argv);
        return true;
    }
    std::set<std::string> installed;
    std::vector<std::vector<std::string>> launched;
};

TEST(NotificationCenterGesture, OpeningRunsTheInstalledSettingsOrNothing) {
    // openTrackpadSettings takes the desktop from XDG_CURRENT_DESKTOP, so the test sets it for
    // these calls and unsets it at the end.
    setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    LaunchingWorkspace workspace;
    NotificationCenterGesture::openTrackpadSettings(workspace);
    // Nothing installed means no command, so nothing is launched.
    EXPECT_TRUE(workspace.launched.empty());
    workspace.installed = {"gnome-control-center", "xfce4-mouse-settings"};
    NotificationCenterGesture::openTrackpadSettings(workspace);
    // With both installed, the XFCE desktop gets its own settings, launched once.
    EXPECT_THAT(workspace.launched,
                testing::ElementsAre(std::vector<std::string>{"xfce4-mouse-settings"}));
    unsetenv("XDG_CURRENT_DESKTOP");
}

} // namespace
} // namespace driftdeck
