// Everything is reached through descriptors of the folders above it, so an entry swapped for a
// link while we work cannot lead the removal anywhere else.
#include "platform/linux/TreeRemoval.h"

#include "platform/linux/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace driftdeck::TreeRemoval {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Declared ahead because removeEntries and removeAt call each other, one level per nested folder.
bool removeAt(int parent, const char* name);

// The names in the folder open as `fd`, read before anything in it is removed.
std::optional<std::vector<std::string>> namesIn(int fd) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate and the caller's descriptor stays open.
    int listing = ::dup(fd);
    if (listing < 0)
        return std::nullopt;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing));
    // Without a DIR the duplicate has no owner yet, so it is closed here.
    if (!dir) {
        ::close(listing);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

// Empties the folder open as `fd` (one of ours), giving it its write permission back first.
bool removeEntries(int fd) {
    struct stat st {};
    // Only folders whose owner is our effective user are emptied.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())
        return false;
    // Listing and unlinking need the owner's read, write and search bits, so chmod runs only when
    // one is missing (0555 becomes 0755).
    if ((st.st_mode & S_IRWXU) != S_IRWXU && ::fchmod(fd, st.st_mode | S_IRWXU) != 0)
        return false;
    auto names = namesIn(fd);
    if (!names)
        return false;
    bool removed = true;
    for (const auto& name : *names)
        removed = removeAt(fd, name.c_str()) && removed;
    return removed;
}

bool removeAt(int parent, const char* name) {
    // A link or a non-folder fails to open here instead of being followed.
    UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // ENOTDIR or ELOOP means the entry itself is unlinked. ENOENT means it is already gone and
        // counts as removed, and any other error fails.
        if (errno != ENOTDIR && errno != ELOOP)
            return errno == ENOENT;
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    }
    bool emptied = removeEntries(fd.get());
    fd.reset();
    // A folder is removed only after all of its entries are.
    return emptied && (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

UniqueFd openFolder(const std::filesystem::path& folder) {
    return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

bool remove(const std::filesystem::path& path) {
    // A bare name such as "cache" is looked up in the current folder.
    auto parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    UniqueFd fd = openFolder(parent);
    return fd && removeAt(fd.get(), path.filename().c_str());
}

bool removeContents(const std::filesystem::path& folder) {
    UniqueFd fd = openFolder(folder);
    return fd && removeEntries(fd.get());
}

void removeOwnEntries(const std::filesystem::path& folder,
                      const std::vector<std::string_view>& prefixes) {
    UniqueFd fd = openFolder(folder);
    // A folder that cannot be opened or listed leaves everything in place.
    auto names = fd ? namesIn(fd.get()) : std::nullopt;
    if (!names)
        return;
    for (const auto& name : *names) {
        bool ours = std::any_of(prefixes.begin(), prefixes.end(),
                                [&](std::string_view prefix) { return name.starts_with(prefix); });
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW checks the owner of the entry itself, a link included. Failures are
        // ignored and the next entry is tried.
        if (ours && ::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_uid == ::geteuid())
            removeAt(fd.get(), name.c_str());
    }
}

} // namespace driftdeck::TreeRemoval
