// The base list, in its fixed order.
#include "platform/linux/TerminalEnvironment.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace driftdeck {

bool isInstalledUtf8Locale(const char* name) {
    if (!name || !*name)
        return false;
    locale_t locale = ::newlocale(LC_CTYPE_MASK, name, nullptr);
    if (!locale)
        return false;
    const char* codeset = ::nl_langinfo_l(CODESET, locale);
    bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
}

std::vector<std::string>
terminalBaseEnvironment(std::string_view terminalName, bool trueColor,
                        const std::function<const char*(const char*)>& lookup,
                        const std::function<bool(const char*)>& isUtf8Locale) {
    std::vector<std::string> out{"TERM=" + std::string(terminalName)};
    if (trueColor)
        out.emplace_back("COLORTERM=truecolor");

    // A locale the system lacks leaves programs in ASCII ("ä" counts as two characters).
    const char* lang = lookup("LANG");
    if (lang && isUtf8Locale(lang))
        out.push_back(std::string("LANG=") + lang);
    else if (isUtf8Locale("en_US.UTF-8"))
        out.emplace_back("LANG=en_US.UTF-8");
    else
        out.emplace_back("LANG=C.UTF-8");
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE",
                             "LC_MONETARY", "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS",
                             "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
        if (const char* value = lookup(name); value && isUtf8Locale(value))
            out.push_back(std::string(name) + "=" + value);
    if (const char* languages = lookup("LANGUAGE"))
        out.push_back(std::string("LANGUAGE=") + languages);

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
