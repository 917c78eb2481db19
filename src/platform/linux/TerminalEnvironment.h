// The environment a terminal's child starts from: the terminal's own variables and the few
// that connect it to the user's desktop session, taken from ours. Nothing else is inherited.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace driftdeck {

// `lookup` reads one variable of our environment (null when unset); getenv in the program.
std::vector<std::string>
terminalBaseEnvironment(std::string_view terminalName, bool trueColor,
                        const std::function<const char*(const char*)>& lookup);

} // namespace driftdeck
