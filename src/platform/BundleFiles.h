// Bundles on disk as the installer meets them: a bundle opened at any path, and whether a
// folder lets us put a new bundle into it.
#pragma once

#include "platform/Bundle.h"

#include <filesystem>
#include <memory>

namespace driftdeck {

class BundleFiles {
public:
    virtual ~BundleFiles() = default;
    // The bundle at `path`; none when no bundle folder is there.
    virtual std::unique_ptr<Bundle> open(const std::filesystem::path& path) const = 0;
    // Whether we may add and remove entries in `folder`.
    virtual bool isWritable(const std::filesystem::path& folder) const = 0;
};

} // namespace driftdeck
