// The bundle around the running executable: <something>.app/bin/driftdeck.
#pragma once

#include "platform/Bundle.h"

#include <map>

namespace driftdeck {

class ExecutableBundle : public Bundle {
public:
    // `executable` is the running program's path (/proc/self/exe in the application).
    explicit ExecutableBundle(std::filesystem::path executable);
    std::optional<std::filesystem::path> mainBundlePath() const override { return bundle_; }
    std::optional<std::string> infoString(std::string_view key) const override;

private:
    std::optional<std::filesystem::path> bundle_;
    // The string values of Info.json, read once.
    std::map<std::string, std::string, std::less<>> info_;
};

} // namespace driftdeck
