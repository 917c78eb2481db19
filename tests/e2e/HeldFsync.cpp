// A slow disk, for the end-to-end tests: preloaded into the program under test, it holds every
// fsync() of a regular file under $DRIFTDECK_TEST_FSYNC_UNDER while the file
// $DRIFTDECK_TEST_FSYNC_HOLD exists, and creates "$DRIFTDECK_TEST_FSYNC_HOLD.held" once one
// is held. A write is then pending for as long as the test wants, and whether the program
// waits for it before it ends shows in what reaches the disk.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The regular file behind `fd`, if it lies under `folder`.
bool isRegularFileUnder(int fd, std::string_view folder) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    char path[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    return length > 0 && std::string_view(path, static_cast<std::size_t>(length))
                             .starts_with(std::string(folder) + "/");
}

void holdIfAsked(int fd) {
    const char* hold = std::getenv("DRIFTDECK_TEST_FSYNC_HOLD");
    const char* under = std::getenv("DRIFTDECK_TEST_FSYNC_UNDER");
    if (!hold || !under || !exists(hold) || !isRegularFileUnder(fd, under))
        return;
    int saved = errno;
    ::close(::open((std::string(hold) + ".held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    while (exists(hold))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    errno = saved;
}

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    static auto real = next<int (*)(int)>("fsync");
    holdIfAsked(fd);
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static auto real = next<int (*)(int)>("fdatasync");
    holdIfAsked(fd);
    return real(fd);
}
