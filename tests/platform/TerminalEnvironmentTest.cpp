/*
 * terminalBaseEnvironment builds the "NAME=value" list a terminal child starts with. It takes a
 * TERM value, a flag that adds COLORTERM, a name lookup that answers nullptr for unset names, and
 * optionally a check of which UTF-8 locales are installed. The tests drive it with lookups over a
 * std::map and a fixed set of installed locales, and check exact contents and order. Only the
 * listed session variables pass through, and LANG is always an installed UTF-8 locale. The last
 * test starts a real shell with the result to show the locale takes effect.
 */
#include "platform/linux/TerminalEnvironment.h"

#include <array>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace driftdeck {
namespace {

using testing::ElementsAre;

// The lambda keeps a reference to the map, so the map must outlive every call. The pointers it
// returns point into the map's strings, while a missing name yields nullptr rather than an empty
// string.
auto lookupIn(const std::map<std::string, std::string>& environment) {
    return [&environment](const char* name) -> const char* {
        auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    };
}

// A system with en_US.UTF-8, de_DE.UTF-8 and C.UTF-8 installed (and the non-UTF-8 de_DE).
bool installed(const char* name) {
    // Only the three suffixed names count, so a LANG of plain de_DE is rejected even though that
    // locale is described as present.
    static const std::set<std::string> utf8 = {"en_US.UTF-8", "de_DE.UTF-8", "C.UTF-8"};
    return utf8.contains(name);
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
    // PATH, LD_PRELOAD and SHELL are set but missing from the expectation, and ElementsAre checks
    // order as well as contents. COLORTERM=truecolor appears because the second argument is true.
    EXPECT_THAT(terminalBaseEnvironment("xterm-256color", true, lookupIn(environment), installed),
                ElementsAre("TERM=xterm-256color", "COLORTERM=truecolor", "LANG=en_US.UTF-8",
                            "LOGNAME=ada", "USER=ada", "DISPLAY=:1", "LC_TYPE=UTF-8",
                            "HOME=/home/ada", "XAUTHORITY=/home/ada/.Xauthority",
                            "WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/run/user/1000",
                            "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                            "SSH_AUTH_SOCK=/run/agent"));
}

TEST(TerminalEnvironment, UnsetVariablesAreLeftOutAndEmptyOnesKept) {
    std::map<std::string, std::string> environment{{"HOME", "/root"}, {"DISPLAY", ""}};
    // With the flag false there is no COLORTERM. An empty DISPLAY still yields "DISPLAY=", an
    // unset name yields nothing, and the missing LANG falls back to en_US.UTF-8.
    EXPECT_THAT(terminalBaseEnvironment("xterm", false, lookupIn(environment), installed),
                ElementsAre("TERM=xterm", "LANG=en_US.UTF-8", "DISPLAY=", "HOME=/root"));
}

TEST(TerminalEnvironment, TheLocaleIsAnInstalledUtf8One) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::function<bool(const char*)> isUtf8;
        std::vector<std::string> expected; // the locale entries, between COLORTERM and HOME
    };
    // only() builds a locale check from a given set, so a case can pretend a different system.
    // only({}) treats no locale as installed.
    auto only = [](std::set<std::string> names) {
        return [names](const char* name) { return names.contains(name); };
    };
    // LANG is kept when installed and otherwise replaced by en_US.UTF-8, or by C.UTF-8 when that
    // is not installed either. The last case shows C.UTF-8 even when the check accepts nothing.
    // LC_ values follow the same check: the plain LC_ALL and the uninstalled LC_MESSAGES are
    // dropped. LANGUAGE passes unchecked, even when empty.
    const Case cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, installed, {"LANG=de_DE.UTF-8"}},
        {{{"LANG", "de_DE"}}, installed, {"LANG=en_US.UTF-8"}},
        {{{"LANG", "fr_FR.UTF-8"}}, installed, {"LANG=en_US.UTF-8"}},
        {{}, installed, {"LANG=en_US.UTF-8"}},
        {{{"LANG", "en_US.UTF-8"}}, only({"C.UTF-8"}), {"LANG=C.UTF-8"}},
        {{{"LANG", "de_DE.UTF-8"},
          {"LC_TIME", "en_US.UTF-8"},
          {"LC_ALL", "de_DE"},
          {"LC_MESSAGES", "fr_FR.UTF-8"},
          {"LANGUAGE", "de:en"}},
         installed,
         {"LANG=de_DE.UTF-8", "LC_TIME=en_US.UTF-8", "LANGUAGE=de:en"}},
        {{{"LANGUAGE", ""}}, only({}), {"LANG=C.UTF-8", "LANGUAGE="}},
    };
    for (const Case& c : cases) {
        auto environment = c.environment;
        // HOME is added to every case so it comes last. Slicing from index 2 skips TERM and
        // COLORTERM, and end() - 1 drops HOME, leaving exactly the locale entries.
        environment["HOME"] = "/home/ada";
        auto out = terminalBaseEnvironment("xterm", true, lookupIn(environment), c.isUtf8);
        std::vector<std::string> locale(out.begin() + 2, out.end() - 1);
        EXPECT_EQ(locale, c.expected) << testing::PrintToString(c.environment);
        EXPECT_EQ(out.back(), "HOME=/home/ada");
    }
}

TEST(TerminalEnvironment, InstalledUtf8LocalesAreRecognised) {
    // Unlike the cases above, this asks the running system.
    EXPECT_TRUE(isInstalledUtf8Locale("C.UTF-8")); // every glibc system has it
    EXPECT_FALSE(isInstalledUtf8Locale("C"));
    EXPECT_FALSE(isInstalledUtf8Locale("xx_NOWHERE.UTF-8"));
    EXPECT_FALSE(isInstalledUtf8Locale(""));
    EXPECT_FALSE(isInstalledUtf8Locale(nullptr));
}

// A child started with the environment counts "ä" as one character, whatever locale this
// process was given.
TEST(TerminalEnvironment, AChildCountsCharactersInUtf8) {
    for (const char* lang : {"en_US.UTF-8", "xx_NOWHERE.UTF-8", "C"}) {
        std::map<std::string, std::string> environment{{"LANG", lang}};
        // The locale check is left to its default, so the real system decides. Even an uninstalled
        // name or plain C must give the child a UTF-8 locale.
        auto entries = terminalBaseEnvironment("xterm", true, lookupIn(environment));
        entries.emplace_back("PATH=/usr/bin:/bin");
        // envp points into the strings of entries, so entries must not change or grow until
        // execve. The trailing nullptr ends the array.
        std::vector<char*> envp;
        for (auto& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child only redirects stdout into the pipe and execs. _exit(127) ends it without
        // running test code if execve fails.
        if (child == 0) {
            ::dup2(pipeFds[1], 1);
            ::close(pipeFds[0]);
            const char* argv[] = {"/bin/sh", "-c", "printf '\\303\\244' | wc -m", nullptr};
            ::execve("/bin/sh", const_cast<char**>(argv), envp.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        std::array<char, 64> buffer{};
        std::string output;
        ssize_t count;
        // The parent closed its write end first, so read returns 0 once the child's copy closes.
        // Otherwise this loop would block.
        while ((count = ::read(pipeFds[0], buffer.data(), buffer.size())) > 0)
            output.append(buffer.data(), static_cast<std::size_t>(count));
        ::close(pipeFds[0]);
        int status = 0;
        // Reaping before comparing ensures the child has finished. wc -m counts characters by the
        // locale it was given, so a non-UTF-8 locale would report 2.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(output, "1\n") << "LANG=" << lang;
    }
}

} // namespace
} // namespace driftdeck
