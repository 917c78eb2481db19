// Temp-file-and-rename writes with the syncs that make them survive a crash or power loss.
#include "platform/linux/AtomicFile.h"

#include "platform/linux/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace driftdeck {

namespace {

// The generic category's text for an errno value, which is what writeFileAtomically answers on
// failure.
std::string describe(int error) {
    return std::generic_category().message(error);
}

// mkdir -p with mode 0700 for every directory it creates (user data stays private).
bool makeDirectories(const std::filesystem::path& directory) {
    // A path with no directory part lives in the current directory, which needs no creating.
    if (directory.empty())
        return true;
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        // An existing non-directory is reported as ENOTDIR so the caller's describe(errno) names
        // the problem.
        errno = ENOTDIR;
        return false;
    }
    // Only a missing entry is created; any other stat failure, such as EACCES, stops here.
    if (errno != ENOENT)
        return false;
    // The root's parent is itself, which ends the recursion; "a/b/c" creates a, then a/b, then
    // a/b/c.
    if (directory.parent_path() != directory && !makeDirectories(directory.parent_path()))
        return false;
    // EEXIST counts as success because another process may create the folder between the stat and
    // the mkdir.
    return ::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may store fewer bytes than asked, so the loop continues from where it stopped.
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

int fsyncRetrying(int fd) {
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view bytes, mode_t mode) {
    std::filesystem::path directory = path.parent_path();
    if (!makeDirectories(directory))
        return describe(errno);

    // The temporary sits beside the target so the rename stays within one filesystem; mkostemp
    // rewrites the X's in place, hence the writable buffer.
    std::string temporary = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
    UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file)
        return describe(errno);

    auto fail = [&temporary](int error) -> std::optional<std::string> {
        ::unlink(temporary.c_str());
        return describe(error);
    };
    // The bytes are synced before the rename, so the target's name never points at a partly
    // written file.
    if (::fchmod(file.get(), mode) != 0 || !writeAll(file.get(), bytes) ||
        fsyncRetrying(file.get()) != 0 || file.close() != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);

    // The rename is durable only once the directory entry is on disk.
    UniqueFd directoryFd(
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The target already holds the new bytes here, so a failure is reported without unlinking
    // anything.
    if (!directoryFd || fsyncRetrying(directoryFd.get()) != 0)
        return describe(errno);
    return std::nullopt;
}

StoredFile readStoredFile(const std::filesystem::path& path, std::size_t limit) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return {errno == ENOENT ? StoredFile::State::absent : StoredFile::State::unreadable, {}};
    StoredFile unreadable{StoredFile::State::unreadable, {}};
    struct stat info {};
    // The size is checked before any read, so an oversized file is refused without being read.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > limit)
        return unreadable;

    StoredFile stored{StoredFile::State::read, {}};
    stored.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return unreadable;
        }
        // A zero count is end of file.
        if (count == 0)
            return stored;
        // The file may grow while it is read.
        if (stored.bytes.size() + static_cast<std::size_t>(count) > limit)
            return unreadable;
        stored.bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t limit) {
    StoredFile stored = readStoredFile(path, limit);
    // Absent and unreadable files both become none here.
    if (stored.state != StoredFile::State::read)
        return std::nullopt;
    return std::move(stored.bytes);
}

} // namespace driftdeck
