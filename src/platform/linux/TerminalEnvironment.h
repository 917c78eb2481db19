// The environment a terminal's child starts from: the terminal's own variables and the few
// that connect it to the user's desktop session, taken from ours. Nothing else is inherited.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace driftdeck {

// Whether `name` is a locale this system has installed, with UTF-8 as its character set.
bool isInstalledUtf8Locale(const char* name);

// `lookup` reads one variable of our environment (null when unset); getenv in the program.
// The child always gets a UTF-8 locale that exists: the user's LANG when it is one, else
// en_US.UTF-8 when installed, else C.UTF-8; the user's LC_* variables that name one follow,
// and LANGUAGE is passed through.
std::vector<std::string> terminalBaseEnvironment(
    std::string_view terminalName, bool trueColor,
    const std::function<const char*(const char*)>& lookup,
    const std::function<bool(const char*)>& isUtf8Locale = isInstalledUtf8Locale);

} // namespace driftdeck
