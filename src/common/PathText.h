// Path arithmetic on text, as the user sees paths: no file system access.
#pragma once

#include <string>
#include <string_view>

namespace driftdeck {

// The last component, ignoring trailing slashes; "/" for the root and "" for "".
inline std::string lastPathComponent(std::string_view path) {
    if (path.empty())
        return {};
    auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return "/";
    path = path.substr(0, end + 1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace driftdeck
