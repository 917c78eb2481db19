// The checks read everything each time: an image is digested whole and a bundle's every file
// is listed, so an added, removed or altered file always fails, whatever the flags ask.
#include "platform/linux/Ed25519CodeSigning.h"

#include "platform/linux/AtomicFile.h"
#include "platform/linux/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace driftdeck {

namespace {

// Made only for a directory (bundle) or a regular file (image); the contents are read in
// checkValidity, not here.
struct PathCode : CodeSigning::StaticCode {
    PathCode(std::filesystem::path path, bool isBundle)
        : path(std::move(path)), isBundle(isBundle) {}
    std::filesystem::path path;
    bool isBundle;
};

// The quoted team name from a requirement string, looked up in trustedKeys_.
struct TeamRequirement : CodeSigning::Requirement {
    explicit TeamRequirement(std::string team) : team(std::move(team)) {}
    std::string team;
};

using Validity = CodeSigning::Validity;

// The block and the message it must sign; a missing block means unsigned, anything that
// cannot be read means invalid.
struct Signed {
    std::optional<release::SignatureBlock> block;
    std::string message;
    bool readable = true;

    static Signed unreadable() {
        Signed result;
        result.readable = false;
        return result;
    }
};

Signed readImage(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO or device, and fstat then rejects anything
    // that is not a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Signed::unreadable();
    auto size = static_cast<std::uint64_t>(st.st_size);
    Signed result;
    result.block = release::readImageBlock(fd.get(), size);
    // No block found means unsigned: the result stays readable with no block.
    if (!result.block)
        return result;
    // Only the bytes before the final block are digested, so the block is not part of what it
    // signs.
    auto digest = release::digestOfPrefix(fd.get(), size - release::blockSize);
    if (!digest)
        return Signed::unreadable();
    result.message = release::signedMessage(
        release::Kind::image,
        std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size()));
    return result;
}

Signed readBundle(const std::filesystem::path& path) {
    std::error_code ec;
    auto signatureFile = path / release::signatureFileName;
    // symlink_status means a dangling link counts as present, so it fails to read and comes out
    // invalid rather than unsigned.
    if (!std::filesystem::exists(std::filesystem::symlink_status(signatureFile, ec)))
        return {};
    auto bytes = readWholeFile(signatureFile, release::blockSize + 1);
    if (!bytes)
        return Signed::unreadable();
    Signed result;
    result.block = release::decode(release::Kind::bundle, *bytes);
    if (!result.block)
        return Signed::unreadable();
    std::string error;
    // The error text is not used; any failure to list the bundle counts as invalid.
    auto listing = release::bundleListing(path, error);
    if (!listing)
        return Signed::unreadable();
    result.message = release::signedMessage(release::Kind::bundle, *listing);
    return result;
}

} // namespace

std::unique_ptr<CodeSigning::StaticCode>
Ed25519CodeSigning::staticCode(const std::filesystem::path& path) const {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // A path that cannot be stat'ed, or is neither a directory nor a regular file, gives no code
    // object.
    if (ec)
        return nullptr;
    if (std::filesystem::is_directory(status))
        return std::make_unique<PathCode>(path, true);
    if (std::filesystem::is_regular_file(status))
        return std::make_unique<PathCode>(path, false);
    return nullptr;
}

std::unique_ptr<CodeSigning::Requirement>
Ed25519CodeSigning::requirement(const std::string& text) const {
    // Accepts only the prefix followed by a non-empty, double-quoted team with no quote or
    // backslash inside. Example: prefix plus "AB" in quotes gives team AB; prefix plus two quotes
    // alone is shorter than 3 characters and gives null.
    std::string_view rest(text), prefix(requirementPrefix);
    if (!rest.starts_with(prefix))
        return nullptr;
    rest.remove_prefix(prefix.size());
    if (rest.size() < 3 || rest.front() != '"' || rest.back() != '"')
        return nullptr;
    auto team = rest.substr(1, rest.size() - 2);
    if (team.find_first_of("\"\\") != std::string_view::npos)
        return nullptr;
    return std::make_unique<TeamRequirement>(std::string(team));
}

CodeSigning::Validity Ed25519CodeSigning::checkValidity(const StaticCode& code,
                                                        const Requirement& requirement,
                                                        unsigned /*flags*/) const {
    // Reference dynamic_casts throw std::bad_cast unless both objects came from this class's
    // staticCode() and requirement().
    const auto& pathCode = dynamic_cast<const PathCode&>(code);
    const auto& team = dynamic_cast<const TeamRequirement&>(requirement).team;
    auto found = pathCode.isBundle ? readBundle(pathCode.path) : readImage(pathCode.path);
    if (!found.readable)
        return Validity::invalid;
    if (!found.block)
        return Validity::notSigned;
    // An unknown team, or a block whose key id differs from the trusted key's, is invalid rather
    // than unsigned.
    auto key = trustedKeys_.find(team);
    if (key == trustedKeys_.end() || found.block->keyId != release::keyId(key->second))
        return Validity::invalid;
    return release::verify(key->second, found.message, found.block->signature) ? Validity::valid
                                                                               : Validity::invalid;
}

} // namespace driftdeck
