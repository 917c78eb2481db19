/*
 * Any existing directory opens as a bundle: its path is the main bundle path, and its info strings
 * are read once from Info.json when it is opened. readBundleInfo keeps only the top-level string
 * values and returns an empty map when the file cannot be read within 1 << 20 bytes or is not a
 * JSON object.
 */
#include "platform/linux/DirectoryBundles.h"

#include "platform/linux/AtomicFile.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace driftdeck {

namespace {

class FolderBundle : public Bundle {
public:
    explicit FolderBundle(std::filesystem::path path)
        : path_(std::move(path)), info_(readBundleInfo(path_)) {}
    // Info is captured in the constructor, so later edits to Info.json are not seen by this
    // object.
    std::optional<std::filesystem::path> mainBundlePath() const override { return path_; }
    std::optional<std::string> infoString(std::string_view key) const override {
        auto it = info_.find(key);
        return it == info_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

private:
    std::filesystem::path path_;
    std::map<std::string, std::string, std::less<>> info_;
};

} // namespace

std::map<std::string, std::string, std::less<>>
readBundleInfo(const std::filesystem::path& bundle) {
    std::map<std::string, std::string, std::less<>> strings;
    auto text = readWholeFile(bundle / "Info.json", 1 << 20);
    if (!text)
        return strings;
    // With exceptions off, malformed text parses to a discarded value, which is not an object, so
    // bad JSON gives an empty map.
    auto info = nlohmann::json::parse(*text, nullptr, false);
    if (!info.is_object())
        return strings;
    // Numbers, booleans, arrays and nested objects are skipped. Example: {"a":"x","b":1} gives
    // only a → x.
    for (const auto& [key, value] : info.items())
        if (value.is_string())
            strings.emplace(key, value.get<std::string>());
    return strings;
}

std::unique_ptr<Bundle> DirectoryBundles::open(const std::filesystem::path& path) const {
    std::error_code ec;
    // An error from is_directory, such as a missing path, counts as not a directory and gives
    // null.
    if (!std::filesystem::is_directory(path, ec))
        return nullptr;
    return std::make_unique<FolderBundle>(path);
}

bool DirectoryBundles::isWritable(const std::filesystem::path& folder) const {
    return ::access(folder.c_str(), W_OK) == 0;
}

} // namespace driftdeck
