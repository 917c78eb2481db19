// The bundle lock as flock(2) on the bundle folder, which `flock -n -E 3 9 9<FOLDER` tests from
// a shell. The descriptor is closed on exec, so no program we start keeps the lock.
#pragma once

#include "platform/BundleLock.h"
#include "platform/linux/UniqueFd.h"

#include <filesystem>

namespace driftdeck {

class RunningBundleLock : public BundleLock {
public:
    explicit RunningBundleLock(const std::filesystem::path& bundle);
    bool holdAlone() override;
    bool holdShared() override;

private:
    UniqueFd fd_;
};

} // namespace driftdeck
