// The bundle around the running executable: <something>.app/bin/driftdeck.
#pragma once

#include "platform/Bundle.h"

namespace driftdeck {

class ExecutableBundle : public Bundle {
public:
    // `executable` is the running program's path (/proc/self/exe in the application).
    explicit ExecutableBundle(std::filesystem::path executable);
    std::optional<std::filesystem::path> mainBundlePath() const override { return bundle_; }

private:
    std::optional<std::filesystem::path> bundle_;
};

} // namespace driftdeck
