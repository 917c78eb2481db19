// The base list, in its fixed order.
#include "platform/linux/TerminalEnvironment.h"

namespace driftdeck {

std::vector<std::string>
terminalBaseEnvironment(std::string_view terminalName, bool trueColor,
                        const std::function<const char*(const char*)>& lookup) {
    std::vector<std::string> out{"TERM=" + std::string(terminalName)};
    if (trueColor)
        out.emplace_back("COLORTERM=truecolor");
    out.emplace_back("LANG=en_US.UTF-8");
    // The desktop session's variables follow HOME: without them a child reaches no session
    // bus, no X authority and no ssh agent (agents' sign-in flows need them).
    for (const char* name :
         {"LOGNAME", "USER", "DISPLAY", "LC_TYPE", "HOME", "XAUTHORITY", "WAYLAND_DISPLAY",
          "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK"})
        if (const char* value = lookup(name))
            out.push_back(std::string(name) + "=" + value);
    return out;
}

} // namespace driftdeck
