#include "platform/linux/TerminalEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

namespace driftdeck {
namespace {

using testing::ElementsAre;

auto lookupIn(const std::map<std::string, std::string>& environment) {
    return [&environment](const char* name) -> const char* {
        auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    };
}

TEST(TerminalEnvironment, EverySessionVariableInItsPlaceAndNothingElse) {
    std::map<std::string, std::string> environment{
        {"PATH", "/usr/bin"},
        {"SSH_AUTH_SOCK", "/run/agent"},
        {"HOME", "/home/ada"},
        {"DISPLAY", ":1"},
        {"LOGNAME", "ada"},
        {"USER", "ada"},
        {"LC_TYPE", "UTF-8"},
        {"XAUTHORITY", "/home/ada/.Xauthority"},
        {"WAYLAND_DISPLAY", "wayland-0"},
        {"XDG_RUNTIME_DIR", "/run/user/1000"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
        {"LD_PRELOAD", "/evil.so"},
        {"SHELL", "/bin/bash"},
    };
    EXPECT_THAT(terminalBaseEnvironment("xterm-256color", true, lookupIn(environment)),
                ElementsAre("TERM=xterm-256color", "COLORTERM=truecolor", "LANG=en_US.UTF-8",
                            "LOGNAME=ada", "USER=ada", "DISPLAY=:1", "LC_TYPE=UTF-8",
                            "HOME=/home/ada", "XAUTHORITY=/home/ada/.Xauthority",
                            "WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/run/user/1000",
                            "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                            "SSH_AUTH_SOCK=/run/agent"));
}

TEST(TerminalEnvironment, UnsetVariablesAreLeftOutAndEmptyOnesKept) {
    std::map<std::string, std::string> environment{{"HOME", "/root"}, {"DISPLAY", ""}};
    EXPECT_THAT(terminalBaseEnvironment("xterm", false, lookupIn(environment)),
                ElementsAre("TERM=xterm", "LANG=en_US.UTF-8", "DISPLAY=", "HOME=/root"));
}

} // namespace
} // namespace driftdeck
