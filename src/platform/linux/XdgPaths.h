// The user's folders after the XDG base directory rules, read from the environment each time.
#pragma once

#include "platform/Paths.h"

namespace driftdeck {

class XdgPaths : public Paths {
public:
    std::filesystem::path home() const override;
    std::string expandTilde(const std::string& path) const override;
    std::filesystem::path preferences() const override;
    std::optional<std::filesystem::path> applicationSupport() const override;
    std::optional<std::filesystem::path> downloads() const override;
    std::filesystem::path temporary() const override;
};

} // namespace driftdeck
