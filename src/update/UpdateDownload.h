// The downloaded disk image's place and its checks: where it goes, moving it there, and
// whether it is exactly the file the manifest announced, signed by the maker. Free of shared
// state: the checker runs them in background tasks with copies of the path and the manifest.
#pragma once

#include "platform/Sha256.h"

#include <filesystem>
#include <optional>
#include <string>

namespace driftdeck {

class CodeSigning;
class Paths;
struct ReleaseManifest;

struct UpdateDownload {
    // Read and digested in chunks of this many bytes; the file is never read whole.
    static constexpr std::size_t chunkSize = 1'048'576;

    // What the checks work with.
    struct Verification {
        const CodeSigning& codeSigning;
        Sha256Maker sha256;
    };

    // "Driftdeck-<version>.dmg" in the Downloads folder, or the temporary folder without one.
    static std::filesystem::path destination(const Paths& paths, const ReleaseManifest& manifest);

    // Moves the downloaded file to its destination, replacing an older file of that name;
    // throws std::filesystem::filesystem_error when the move fails.
    static std::filesystem::path place(const Paths& paths, const std::filesystem::path& downloaded,
                                       const ReleaseManifest& manifest);

    // Why the placed file is not the announced image (size, digest, signature, in that order);
    // none when it is.
    static std::optional<std::string> verify(const Verification& verification,
                                             const std::filesystem::path& file,
                                             const ReleaseManifest& manifest);

    // Why the file is not a disk image signed as the signing requirement demands; none when it
    // is.
    static std::optional<std::string> signatureComplaint(const CodeSigning& codeSigning,
                                                         const std::filesystem::path& file);
};

} // namespace driftdeck
