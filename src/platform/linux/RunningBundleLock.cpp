#include "platform/linux/RunningBundleLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace driftdeck {

namespace {

bool lock(int fd, int operation) {
    int result;
    do
        result = ::flock(fd, operation | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

RunningBundleLock::RunningBundleLock(const std::filesystem::path& bundle)
    : fd_(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

bool RunningBundleLock::holdAlone() {
    return fd_ && lock(fd_.get(), LOCK_EX);
}

// A folder that cannot be opened holds no lock and never will: nothing to retry.
bool RunningBundleLock::holdShared() {
    return !fd_ || lock(fd_.get(), LOCK_SH);
}

} // namespace driftdeck
