// driftdeck-image: the disk image tool shipped in the bundle, for the installer.
//   attach -nobrowse -readonly -noautoopen -mountpoint M IMAGE
//     checks that IMAGE ends in a signature block and extracts the tar archive before it
//     into the empty folder M, which is then left without write permission.
//   detach -force M
//     removes an attached folder M with everything in it.
//   exchange A B
//     swaps the two folders A and B in one step, so that each name always holds a whole
//     folder: the update's swap script puts the new bundle in place with it.
// Whether the image is signed by the right key is the application's check, before (the
// download) and after (the copied bundle); this tool only refuses what is not an image and any
// archive entry that could reach outside M.
#include "platform/linux/ReleaseSignature.h"
#include "platform/linux/TreeRemoval.h"
#include "platform/linux/UniqueFd.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace driftdeck;

namespace {

struct Failure {
    std::string text;
};

// Reads the image's archive: exactly the bytes before its signature block.
struct BoundedReader {
    int fd;
    std::uint64_t remaining;
    std::vector<char> buffer = std::vector<char>(1 << 16);

    static la_ssize_t read(archive*, void* self, const void** data) {
        auto& reader = *static_cast<BoundedReader*>(self);
        auto want = std::min<std::uint64_t>(reader.buffer.size(), reader.remaining);
        ssize_t n;
        do
            n = ::read(reader.fd, reader.buffer.data(), static_cast<std::size_t>(want));
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return -1;
        reader.remaining -= static_cast<std::uint64_t>(n);
        *data = reader.buffer.data();
        return n;
    }
};

struct FreeRead {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct FreeWrite {
    void operator()(archive* a) const { archive_write_free(a); }
};

void extract(const fs::path& image, const fs::path& mountPoint) {
    UniqueFd fd(::open(image.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        throw Failure{image.string() + ": " + std::strerror(errno)};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Failure{image.string() + ": not a disk image"};
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (!release::readImageBlock(fd.get(), size))
        throw Failure{image.string() + ": not a disk image"};

    // Entries are written relative to the mount point, which the secure options keep them in.
    if (::chdir(mountPoint.c_str()) != 0)
        throw Failure{mountPoint.string() + ": " + std::strerror(errno)};
    BoundedReader reader{fd.get(), size - release::blockSize};
    std::unique_ptr<archive, FreeRead> in(archive_read_new());
    archive_read_support_format_tar(in.get());
    if (archive_read_open(in.get(), &reader, nullptr, &BoundedReader::read, nullptr) != ARCHIVE_OK)
        throw Failure{image.string() + ": " + archive_error_string(in.get())};

    std::unique_ptr<archive, FreeWrite> out(archive_write_disk_new());
    archive_write_disk_set_options(
        out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                       ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                       ARCHIVE_EXTRACT_NO_OVERWRITE);
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            throw Failure{image.string() + ": " + archive_error_string(in.get())};
        std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        auto type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) ||
            archive_entry_sparse_count(entry) > 0)
            throw Failure{name + ": only plain files and folders may be in a disk image"};
        if (name.empty() || name.front() == '/')
            throw Failure{name + ": not a relative path"};
        // Modes are ours, not the archive's: folders stay removable and nothing is set-id.
        bool executable = type == AE_IFDIR || (archive_entry_perm(entry) & 0111);
        archive_entry_set_perm(entry, executable ? 0755 : 0644);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            throw Failure{name + ": " + archive_error_string(out.get())};
        if (archive_entry_size(entry) > 0) {
            const void* block;
            size_t blockSize;
            la_int64_t offset;
            while ((status = archive_read_data_block(in.get(), &block, &blockSize, &offset)) ==
                   ARCHIVE_OK)
                if (archive_write_data_block(out.get(), block, blockSize, offset) < ARCHIVE_OK)
                    throw Failure{name + ": " + archive_error_string(out.get())};
            if (status != ARCHIVE_EOF)
                throw Failure{name + ": " + archive_error_string(in.get())};
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            throw Failure{name + ": " + archive_error_string(out.get())};
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        throw Failure{archive_error_string(out.get())};
}

int attach(const std::vector<std::string>& args) {
    fs::path mountPoint, image;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        if (arg == "-nobrowse" || arg == "-readonly" || arg == "-noautoopen")
            continue; // nothing to browse or open, and always read-only
        if (arg == "-mountpoint" && i + 1 < args.size())
            mountPoint = args[++i];
        else if (arg.starts_with("-"))
            throw Failure{"attach: unknown option " + arg};
        else if (image.empty())
            image = arg;
        else
            throw Failure{"attach: more than one image"};
    }
    if (mountPoint.empty() || image.empty())
        throw Failure{"attach: needs -mountpoint FOLDER and an image"};
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(mountPoint, ec)) || !fs::is_empty(mountPoint, ec))
        throw Failure{mountPoint.string() + ": not an empty folder"};
    // Both are used after the working folder moves into the mount point.
    image = fs::absolute(image);
    mountPoint = fs::absolute(mountPoint);
    try {
        extract(image, mountPoint);
    } catch (...) {
        TreeRemoval::removeContents(mountPoint);
        throw;
    }
    fs::permissions(mountPoint,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
    if (ec) {
        TreeRemoval::removeContents(mountPoint);
        throw Failure{mountPoint.string() + ": " + ec.message()};
    }
    return 0;
}

int detach(const std::vector<std::string>& args) {
    fs::path mountPoint;
    for (const auto& arg : args) {
        if (arg == "-force")
            continue;
        if (arg.starts_with("-"))
            throw Failure{"detach: unknown option " + arg};
        if (!mountPoint.empty())
            throw Failure{"detach: more than one folder"};
        mountPoint = arg;
    }
    if (mountPoint.empty())
        throw Failure{"detach: needs a folder"};
    // Only what attach left: a real folder without any write permission. This keeps a slip of
    // the caller from removing an ordinary folder.
    std::error_code ec;
    auto status = fs::symlink_status(mountPoint, ec);
    constexpr auto anyWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if (!fs::is_directory(status) || (status.permissions() & anyWrite) != fs::perms::none)
        throw Failure{mountPoint.string() + ": not an attached image"};
    if (!TreeRemoval::remove(mountPoint))
        throw Failure{mountPoint.string() + ": could not be removed"};
    return 0;
}

int exchange(const std::vector<std::string>& args) {
    if (args.size() != 2 || args[0].starts_with("-") || args[1].starts_with("-"))
        throw Failure{"exchange: needs two folders"};
    for (const auto& folder : args)
        if (std::error_code ec; !fs::is_directory(fs::symlink_status(folder, ec)))
            throw Failure{folder + ": not a folder"};
    if (::renameat2(AT_FDCWD, args[0].c_str(), AT_FDCWD, args[1].c_str(), RENAME_EXCHANGE) != 0)
        throw Failure{args[0] + ", " + args[1] + ": " + std::strerror(errno)};
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args.front() == "attach")
            return attach({args.begin() + 1, args.end()});
        if (!args.empty() && args.front() == "detach")
            return detach({args.begin() + 1, args.end()});
        if (!args.empty() && args.front() == "exchange")
            return exchange({args.begin() + 1, args.end()});
        std::cerr << "usage: driftdeck-image attach -nobrowse -readonly -noautoopen -mountpoint "
                     "FOLDER IMAGE\n       driftdeck-image detach -force FOLDER\n"
                     "       driftdeck-image exchange FOLDER FOLDER\n";
        return 2;
    } catch (const Failure& failure) {
        std::cerr << failure.text << "\n";
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
    }
    return 1;
}
