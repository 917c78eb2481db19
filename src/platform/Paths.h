// Where the user's folders are: home, preferences, application data, downloads, temporary.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace driftdeck {

class Paths {
public:
    virtual ~Paths() = default;

    virtual std::filesystem::path home() const = 0;
    // Standard tilde expansion: "~" and "~/x" use home(), "~name/x" that user's home;
    // anything else, or an unknown user, is returned unchanged.
    virtual std::string expandTilde(const std::string& path) const = 0;
    // Folder holding one file per user-defaults key.
    virtual std::filesystem::path preferences() const = 0;
    // The application's own data folder; none when the system names no data folder.
    virtual std::optional<std::filesystem::path> applicationSupport() const = 0;
    virtual std::optional<std::filesystem::path> downloads() const = 0;
    virtual std::filesystem::path temporary() const = 0;
};

} // namespace driftdeck
