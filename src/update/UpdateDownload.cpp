// Where the download goes and what it must be. A file is checked in the order that costs
// least first: its size while it is read, its digest, then its signature.
#include "update/UpdateDownload.h"

#include "common/Hex.h"
#include "platform/CodeSigning.h"
#include "platform/Paths.h"
#include "update/ReleaseManifest.h"
#include "update/SigningRequirement.h"

#include <fstream>
#include <vector>

namespace driftdeck {

namespace fs = std::filesystem;

namespace {

// Renames, or copies and removes the source where the two lie on different file systems.
void moveFile(const fs::path& from, const fs::path& to) {
    // The error_code overloads let a cross-device failure be told apart instead of thrown.
    std::error_code error;
    fs::rename(from, to, error);
    // Any other outcome is final: success returns, other errors throw.
    if (error != std::errc::cross_device_link) {
        if (error)
            throw fs::filesystem_error("cannot move the download", from, to, error);
        return;
    }
    // overwrite_existing replaces a file at the target; after a failed copy any partial target is
    // removed before throwing.
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error)) {
        std::error_code ignored;
        fs::remove(to, ignored);
        throw fs::filesystem_error("cannot move the download", from, to, error);
    }
    // The source's removal reports into error, which is not checked, so a leftover source does not
    // fail the move.
    fs::remove(from, error);
}

} // namespace

fs::path UpdateDownload::destination(const Paths& paths, const ReleaseManifest& manifest) {
    // Version "2.1" gives "Driftdeck-2.1.dmg" in Downloads, or in the temporary folder when
    // downloads() has no value.
    return paths.downloads().value_or(paths.temporary()) /
           ("Driftdeck-" + manifest.version + ".dmg");
}

fs::path UpdateDownload::place(const Paths& paths, const fs::path& downloaded,
                               const ReleaseManifest& manifest) {
    auto target = destination(paths, manifest);
    std::error_code ignored;
    // Clears an older image of the same name; its errors, like those of create_directories, are
    // ignored, and only moveFile reports a failure.
    fs::remove(target, ignored);
    // A Downloads folder the desktop names need not exist yet on a new account.
    fs::create_directories(target.parent_path(), ignored);
    moveFile(downloaded, target);
    return target;
}

std::optional<std::string> UpdateDownload::verify(const Verification& verification,
                                                  const fs::path& file,
                                                  const ReleaseManifest& manifest) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "the download could not be read back";
    auto digest = verification.sha256();
    std::vector<char> chunk(chunkSize);
    std::int64_t total = 0;
    // Size is counted before each chunk is digested, so a file larger than announced stops within
    // one chunk past the limit instead of being hashed whole.
    for (;;) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        auto length = in.gcount();
        if (length <= 0)
            break;
        total += length;
        if (total > manifest.sizeBytes)
            return "the download is larger than it said";
        digest->update({chunk.data(), static_cast<std::size_t>(length)});
        // A short last read sets failbit with eof, yet gcount still holds its bytes, so they are
        // digested before the loop ends: 2.5 MiB reads as 1, 1 and 0.5 MiB.
        if (!in)
            break;
    }
    // A file shorter than announced is reported even when every byte read so far matched.
    if (total != manifest.sizeBytes)
        return "the download is incomplete";
    auto sum = digest->finish();
    if (lowerHex(sum.data(), sum.size()) != manifest.sha256)
        return "the download does not match its checksum";
    return signatureComplaint(verification.codeSigning, file);
}

std::optional<std::string> UpdateDownload::signatureComplaint(const CodeSigning& codeSigning,
                                                              const fs::path& file) {
    auto code = codeSigning.staticCode(file);
    if (!code)
        return "the download is not a signed disk image";
    auto requirement = codeSigning.requirement(signingRequirement());
    if (!requirement)
        return "the signing requirement could not be read";
    // invalid leaves the switch for the final message, as does any value the switch does not list.
    switch (codeSigning.checkValidity(*code, *requirement, CodeSigning::defaultFlags)) {
    case CodeSigning::Validity::valid:
        return std::nullopt;
    case CodeSigning::Validity::notSigned:
        return "the download is not signed";
    case CodeSigning::Validity::invalid:
        break;
    }
    return "the download is not signed by Cobaltry";
}

} // namespace driftdeck
