// driftdeck-sign: the release tool that signs bundles and disk images.
//   keygen KEY.pem              makes a new Ed25519 key (mode 0600), prints its public key
//   public-key KEY.pem          prints the public key: the value of the build setting
//   bundle KEY.pem APP          writes APP/CodeSignature over the listing of APP's files
//   image KEY.pem FILE          appends the signature block to the archive FILE
//   verify PUBLIC-KEY PATH      says whether an image or bundle is signed by that key
#include "platform/linux/Ed25519CodeSigning.h"
#include "platform/linux/ReleaseSignature.h"
#include "platform/linux/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace driftdeck;

namespace {

// Loops because write may take only part of the bytes. A call cut short by a signal (EINTR) is
// retried. Any other failure throws, with `name` and the errno text.
void writeAll(int fd, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(name + ": " + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// O_EXCL makes the open fail when the path already exists, so an existing file is never replaced.
// The fsync and close results are both checked, so an error that shows up only after writing still
// throws. As with any open, the process umask can narrow `mode`.
void writeNewFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd)
        throw std::runtime_error(path.string() + ": " + std::strerror(errno));
    writeAll(fd.get(), bytes, path.string());
    if (::fsync(fd.get()) != 0 || fd.close() != 0)
        throw std::runtime_error(path.string() + ": " + std::strerror(errno));
}

// The block pairs the signer's key id with a signature over signedMessage(kind, content). The kind
// is therefore part of what is signed, not only the content.
release::SignatureBlock signBlock(const release::PrivateKey& key, release::Kind kind,
                                  std::string_view content) {
    return {release::keyId(key.publicKey()), key.sign(release::signedMessage(kind, content))};
}

// The key file is written before anything is printed. If KEY.pem already exists, the run stops
// with an error and prints no public key.
int keygen(const std::filesystem::path& out) {
    auto key = release::PrivateKey::generate();
    writeNewFile(out, key.pem(), 0600);
    std::cout << release::hex(key.publicKey()) << "\n";
    return 0;
}

int signBundle(const release::PrivateKey& key, const std::filesystem::path& app) {
    // The old signature file is deleted first, and any error (such as the file not existing) is
    // discarded through `ec`. This is needed because writeNewFile refuses a path that exists. The
    // deletion also happens before the listing of APP is taken.
    auto signatureFile = app / release::signatureFileName;
    std::error_code ec;
    std::filesystem::remove(signatureFile, ec);
    std::string error;
    auto listing = release::bundleListing(app, error);
    // On failure, bundleListing returns nothing and puts its reason in `error`.
    if (!listing)
        throw std::runtime_error(app.string() + ": " + error);
    writeNewFile(
        signatureFile,
        release::encode(release::Kind::bundle, signBlock(key, release::Kind::bundle, *listing)),
        0644);
    return 0;
}

int signImage(const release::PrivateKey& key, const std::filesystem::path& file) {
    // The archive is opened read-write without O_TRUNC, so its contents stay as they are and the
    // block is added after them.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        throw std::runtime_error(file.string() + ": " + std::strerror(errno));
    auto size = static_cast<std::uint64_t>(st.st_size);
    // An archive that already carries a block is refused, so signing twice never appends a second
    // block.
    if (release::readImageBlock(fd.get(), size))
        throw std::runtime_error(file.string() + ": already signed");
    // The digest covers the first `size` bytes, which is the whole file as found. It is taken
    // before anything is appended.
    auto digest = release::digestOfPrefix(fd.get(), size);
    if (!digest)
        throw std::runtime_error(file.string() + ": cannot be read");
    auto block =
        signBlock(key, release::Kind::image,
                  std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size()));
    // The reads above may have moved the file offset. Seeking to the end makes the block land
    // after the signed bytes rather than over them.
    if (::lseek(fd.get(), 0, SEEK_END) < 0)
        throw std::runtime_error(file.string() + ": " + std::strerror(errno));
    writeAll(fd.get(), release::encode(release::Kind::image, block), file.string());
    if (::fsync(fd.get()) != 0 || fd.close() != 0)
        throw std::runtime_error(file.string() + ": " + std::strerror(errno));
    return 0;
}

// Builds a checker that knows exactly one key, the given one, under the name "release", and a
// requirement naming that key. Only a signature made with that key can be judged valid. Exit
// status: 0 when valid, 1 otherwise.
int verify(const std::string& publicKey, const std::filesystem::path& path) {
    auto key = release::parsePublicKey(publicKey);
    if (!key)
        throw std::runtime_error("not a public key (64 hexadecimal digits): " + publicKey);
    Ed25519CodeSigning signing({{"release", *key}});
    auto code = signing.staticCode(path);
    if (!code)
        throw std::runtime_error(path.string() + ": cannot be read");
    auto requirement =
        signing.requirement(std::string(Ed25519CodeSigning::requirementPrefix) + "\"release\"");
    // `invalid` breaks out of the switch to the shared message below. Any value not listed lands
    // there too.
    switch (signing.checkValidity(*code, *requirement, CodeSigning::defaultFlags)) {
    case CodeSigning::Validity::valid:
        std::cout << path.string() << ": signed by " << publicKey << "\n";
        return 0;
    case CodeSigning::Validity::notSigned:
        std::cout << path.string() << ": not signed\n";
        return 1;
    case CodeSigning::Validity::invalid:
        break;
    }
    std::cout << path.string() << ": altered, or signed by another key\n";
    return 1;
}

// Returns 2, which tells a wrong command line apart from the 1 used for failures and for unsigned
// or altered input.
int usage() {
    std::cerr << "usage: driftdeck-sign keygen KEY.pem\n"
                 "       driftdeck-sign public-key KEY.pem\n"
                 "       driftdeck-sign bundle KEY.pem APP\n"
                 "       driftdeck-sign image KEY.pem FILE\n"
                 "       driftdeck-sign verify PUBLIC-KEY PATH\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // argv[0], the program name, is dropped. Each command is matched by its word and its exact
    // argument count, and anything else gets the usage text. Any exception thrown by a command is
    // printed and turns into exit status 1.
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "keygen")
            return keygen(args[1]);
        if (args.size() == 2 && args[0] == "public-key") {
            // Prints the public key as hexadecimal, the same form that verify's PUBLIC-KEY
            // argument is parsed from.
            std::cout << release::hex(release::PrivateKey::load(args[1]).publicKey()) << "\n";
            return 0;
        }
        if (args.size() == 3 && args[0] == "bundle")
            return signBundle(release::PrivateKey::load(args[1]), args[2]);
        if (args.size() == 3 && args[0] == "image")
            return signImage(release::PrivateKey::load(args[1]), args[2]);
        if (args.size() == 3 && args[0] == "verify")
            return verify(args[1], args[2]);
        return usage();
    } catch (const std::exception& error) {
        std::cerr << "driftdeck-sign: " << error.what() << "\n";
        return 1;
    }
}
