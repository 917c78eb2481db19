// Makes a directory read-only to this process for a scope, also when the tests run as root
// (as CI does): root writes through permission bits, so for the scope the process takes an
// unprivileged effective user, for all its threads.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace driftdeck::test {

class ReadOnlyDirectory {
public:
    explicit ReadOnlyDirectory(std::filesystem::path directory) : directory_(std::move(directory)) {
        struct stat own {};
        if (::stat(directory_.c_str(), &own) == 0)
            mode_ = own.st_mode & 07777;
        ::chmod(directory_.c_str(), 0555);
        if (::geteuid() != 0)
            return;
        // The unprivileged user, still in root's groups, must reach the directory through its
        // parents.
        constexpr mode_t search = S_IXGRP | S_IXOTH;
        for (auto parent = directory_.parent_path(); parent != parent.parent_path();
             parent = parent.parent_path()) {
            struct stat info {};
            if (::stat(parent.c_str(), &info) == 0 && (info.st_mode & search) != search &&
                ::chmod(parent.c_str(), (info.st_mode & 07777) | search) == 0)
                searchable_.push_back({parent, info.st_mode & 07777});
        }
        const passwd* nobody = ::getpwnam("nobody");
        // glibc changes the effective user of every thread; the saved root user brings it back.
        switched_ = ::seteuid(nobody ? nobody->pw_uid : 65534) == 0;
    }
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;
    ~ReadOnlyDirectory() {
        if (switched_ && ::seteuid(0) != 0)
            std::abort(); // the rest of the run would be another user's
        for (const auto& [parent, mode] : searchable_)
            ::chmod(parent.c_str(), mode);
        ::chmod(directory_.c_str(), mode_);
    }

    // Whether creating an entry in the directory now fails, tried for real.
    bool holds() const {
        auto probe = directory_ / ".read-only-probe";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return errno == EACCES;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

private:
    std::filesystem::path directory_;
    mode_t mode_ = 0700;
    std::vector<std::pair<std::filesystem::path, mode_t>> searchable_;
    bool switched_ = false;
};

} // namespace driftdeck::test
