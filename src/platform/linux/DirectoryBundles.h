// Bundles as folders: a bundle at any path is a folder, its information the string values of
// its Info.json.
#pragma once

#include "platform/BundleFiles.h"

#include <functional>
#include <map>
#include <string>

namespace driftdeck {

// The string values of the bundle's Info.json; empty when it has none that can be read.
std::map<std::string, std::string, std::less<>> readBundleInfo(const std::filesystem::path& bundle);

class DirectoryBundles : public BundleFiles {
public:
    std::unique_ptr<Bundle> open(const std::filesystem::path& path) const override;
    // What access(2) says, so a read-only file system counts as well as permissions.
    bool isWritable(const std::filesystem::path& folder) const override;
};

} // namespace driftdeck
