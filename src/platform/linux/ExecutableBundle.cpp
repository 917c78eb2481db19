// An installed bundle keeps the program in its bin folder and its information in Info.json;
// a build tree has no bundle.
#include "platform/linux/ExecutableBundle.h"

#include "platform/linux/DirectoryBundles.h"

namespace driftdeck {

ExecutableBundle::ExecutableBundle(std::filesystem::path executable) {
    auto bin = executable.parent_path();
    if (bin.filename() == "bin" && bin.parent_path().extension() == ".app")
        bundle_ = bin.parent_path();
    if (bundle_)
        info_ = readBundleInfo(*bundle_);
}

std::optional<std::string> ExecutableBundle::infoString(std::string_view key) const {
    auto it = info_.find(key);
    if (it == info_.end())
        return std::nullopt;
    return it->second;
}

} // namespace driftdeck
