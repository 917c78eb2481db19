// XDG base directories with the rule that relative values are ignored, the password
// database as the fallback for home, and GLib for the user's special folders.
#include "platform/linux/XdgPaths.h"

#include <cerrno>
#include <cstdlib>
#include <glib.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace driftdeck {

namespace {

// The variable's value when it is set to an absolute path.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

// The home directory from the password database: by name, or the current user's.
std::optional<std::string> passwordHome(const std::string* name) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int error = name ? ::getpwnam_r(name->c_str(), &entry, buffer.data(), buffer.size(), &found)
                         : ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found || !found->pw_dir)
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

} // namespace

std::filesystem::path XdgPaths::home() const {
    if (auto home = absoluteVariable("HOME"))
        return *home;
    return passwordHome(nullptr).value_or("/");
}

std::string XdgPaths::expandTilde(const std::string& path) const {
    if (path.empty() || path.front() != '~')
        return path;
    std::size_t slash = path.find('/');
    std::string name = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    if (name.empty()) {
        std::string base = home().string();
        if (!rest.empty() && !base.empty() && base.back() == '/')
            base.pop_back(); // home "/" must not give "//x"
        return base + rest;
    }
    if (auto userHome = passwordHome(&name))
        return *userHome + rest;
    return path;
}

std::filesystem::path XdgPaths::preferences() const {
    return absoluteVariable("XDG_CONFIG_HOME").value_or(home() / ".config") / "driftdeck";
}

std::optional<std::filesystem::path> XdgPaths::applicationSupport() const {
    return absoluteVariable("XDG_DATA_HOME").value_or(home() / ".local" / "share") / "Driftdeck";
}

std::optional<std::filesystem::path> XdgPaths::downloads() const {
    const gchar* directory = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!directory)
        return std::nullopt;
    return std::filesystem::path(directory);
}

std::filesystem::path XdgPaths::temporary() const {
    return g_get_tmp_dir();
}

} // namespace driftdeck
