// Where the running program is installed: an installed bundle is a directory ending in
// ".app" that holds bin/driftdeck; a build tree is no bundle.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace driftdeck {

class Bundle {
public:
    virtual ~Bundle() = default;
    // The bundle directory around the executable; none when the executable is in no bundle.
    virtual std::optional<std::filesystem::path> mainBundlePath() const = 0;
    // A string value of the bundle's information (Info.json); none when the key is absent or
    // not a string, or the program is in no bundle.
    virtual std::optional<std::string> infoString(std::string_view key) const = 0;

    // Notifications and updates are only for installed bundles.
    bool isApplicationBundle() const {
        auto path = mainBundlePath();
        return path && path->extension() == ".app";
    }
};

} // namespace driftdeck
