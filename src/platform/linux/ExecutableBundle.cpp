// An installed bundle keeps the program in its bin folder and its information in Info.json;
// a build tree has no bundle.
#include "platform/linux/ExecutableBundle.h"

#include "platform/linux/AtomicFile.h"

#include <nlohmann/json.hpp>

namespace driftdeck {

ExecutableBundle::ExecutableBundle(std::filesystem::path executable) {
    auto bin = executable.parent_path();
    if (bin.filename() == "bin" && bin.parent_path().extension() == ".app")
        bundle_ = bin.parent_path();
    if (!bundle_)
        return;
    auto text = readWholeFile(*bundle_ / "Info.json", 1 << 20);
    if (!text)
        return;
    auto info = nlohmann::json::parse(*text, nullptr, false);
    if (!info.is_object())
        return;
    for (const auto& [key, value] : info.items())
        if (value.is_string())
            info_.emplace(key, value.get<std::string>());
}

std::optional<std::string> ExecutableBundle::infoString(std::string_view key) const {
    auto it = info_.find(key);
    if (it == info_.end())
        return std::nullopt;
    return it->second;
}

} // namespace driftdeck
