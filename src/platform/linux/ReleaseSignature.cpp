// Ed25519 over OpenSSL. Ed25519 signs whole messages in one pass, so an image's block signs
// the image's digest rather than the image itself: a 256 MiB image is never held in memory.
#include "platform/linux/ReleaseSignature.h"

#include "common/Hex.h"
#include "platform/linux/OpenSslSha256.h"
#include "platform/linux/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace driftdeck::release {

namespace {

// Both magics are eight bytes with the length given explicitly; decode compares exactly the first
// eight bytes of a block with the one for the expected kind.
constexpr std::string_view imageMagic{"DDIMAGE1", 8};
constexpr std::string_view bundleMagic{"DDBUNDL1", 8};
// 1 << 20 is 1,048,576 bytes: each pread in digestOfPrefix reads at most one MiB, so memory stays
// flat however large the file is.
constexpr std::size_t chunkSize = 1 << 20;

// A block is decoded only against the magic of its own kind, so an image's trailing block is never
// accepted as a bundle's CodeSignature file, and the reverse.
std::string_view magic(Kind kind) {
    return kind == Kind::image ? imageMagic : bundleMagic;
}

// Freed by the unique_ptr on every return, including the early failures in verify and sign.
struct FreeMdContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, FreeMdContext>;

struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, FreeBio>;

} // namespace

// The layout is magic at 0, key identifier at 8 and signature at 40, 104 bytes in all; decode
// reads the same offsets back.
std::string encode(Kind kind, const SignatureBlock& block) {
    std::string bytes(magic(kind));
    bytes.append(reinterpret_cast<const char*>(block.keyId.data()), block.keyId.size());
    bytes.append(reinterpret_cast<const char*>(block.signature.data()), block.signature.size());
    return bytes;
}

// The length must be exactly blockSize (8 + 32 + 64 = 104): one byte more or less is none. The
// offsets 8 and 40 follow from the 8-byte magic and the 32-byte key identifier.
std::optional<SignatureBlock> decode(Kind kind, std::string_view bytes) {
    if (bytes.size() != blockSize || bytes.substr(0, 8) != magic(kind))
        return std::nullopt;
    SignatureBlock block;
    std::memcpy(block.keyId.data(), bytes.data() + 8, block.keyId.size());
    std::memcpy(block.signature.data(), bytes.data() + 40, block.signature.size());
    return block;
}

KeyId keyId(const PublicKey& key) {
    OpenSslSha256 sha;
    sha.update({reinterpret_cast<const char*>(key.data()), key.size()});
    return sha.finish();
}

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    return lowerHex(bytes, size);
}

// The text must be exactly 64 characters. Each pair puts its first digit in the high nibble, so
// "a0" gives 10 << 4 | 0 = 160. Any character for which hexValue is negative gives none.
std::optional<PublicKey> parsePublicKey(std::string_view text) {
    PublicKey key{};
    if (text.size() != key.size() * 2)
        return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) {
        int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        key[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return key;
}

// The message is the tag, one NUL byte, then the content. The NUL is appended separately because a
// string built from a C string stops before it. For a bundle with listing L this is "Driftdeck
// bundle v1", NUL, then L.
std::string signedMessage(Kind kind, std::string_view content) {
    std::string message(kind == Kind::image ? "Driftdeck disk image v1" : "Driftdeck bundle v1");
    message += '\0';
    message += content;
    return message;
}

// Gives false rather than throwing when OpenSSL rejects the key bytes or a context cannot be set
// up. There is no digest to name, and the whole message is checked in a single EVP_DigestVerify
// call.
bool verify(const PublicKey& key, std::string_view message, const Signature& signature) {
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
        EVP_PKEY_free);
    MdContext context(EVP_MD_CTX_new());
    if (!pkey || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

void PrivateKey::Free::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

PrivateKey PrivateKey::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        throw std::runtime_error("could not generate an Ed25519 key");
    return PrivateKey(key);
}

// The BIO is freed on every path. The key is freed by hand before the wrong-type throw because no
// PrivateKey owns it yet.
PrivateKey PrivateKey::load(const std::filesystem::path& pem) {
    Bio bio(BIO_new_file(pem.c_str(), "r"));
    if (!bio)
        throw std::runtime_error(pem.string() + ": cannot be read");
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (!key)
        throw std::runtime_error(pem.string() + ": not a PEM private key");
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        throw std::runtime_error(pem.string() + ": not an Ed25519 key");
    }
    return PrivateKey(key);
}

// Writes the key unencrypted (no cipher, no passphrase) to a memory BIO. BIO_get_mem_data points
// into that BIO, so the bytes are copied into the string before the BIO is freed.
std::string PrivateKey::pem() const {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("could not write the key");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// `size` goes in as the buffer's capacity and comes back as the length written; anything other
// than 32 is an error.
PublicKey PrivateKey::publicKey() const {
    PublicKey key{};
    std::size_t size = key.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), key.data(), &size) != 1 || size != key.size())
        throw std::runtime_error("could not read the public key");
    return key;
}

// An Ed25519 signature that does not come back as exactly 64 bytes counts as a failure, as a
// failed call does.
Signature PrivateKey::sign(std::string_view message) const {
    Signature signature{};
    std::size_t size = signature.size();
    MdContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        size != signature.size())
        throw std::runtime_error("could not sign");
    return signature;
}

// pread leaves the descriptor's offset alone, and a short read just moves `offset` on by `n`. A
// length of 2.5 MiB reads 1 MiB, 1 MiB, then 0.5 MiB. A file that ends early reads 0 bytes before
// `offset` reaches `length`, which gives none. A length of 0 hashes empty input without reading.
std::optional<std::array<std::uint8_t, 32>> digestOfPrefix(int fd, std::uint64_t length) {
    OpenSslSha256 sha;
    std::vector<char> chunk(chunkSize);
    std::uint64_t offset = 0;
    while (offset < length) {
        auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - offset));
        ssize_t n = ::pread(fd, chunk.data(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        sha.update({chunk.data(), static_cast<std::size_t>(n)});
        offset += static_cast<std::uint64_t>(n);
    }
    return sha.finish();
}

// The block is the last 104 bytes: an image of 1000 bytes is read from offset 896. A short read
// carries on from `got`.
std::optional<SignatureBlock> readImageBlock(int fd, std::uint64_t size) {
    if (size < blockSize)
        return std::nullopt;
    std::string bytes(blockSize, '\0');
    std::size_t got = 0;
    while (got < blockSize) {
        ssize_t n = ::pread(fd, bytes.data() + got, blockSize - got,
                            static_cast<off_t>(size - blockSize + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return decode(Kind::image, bytes);
}

// symlink_status does not follow links, so a link is refused instead of being listed as its
// target. Only the top-level CodeSignature is left out, because the comparison is against the
// whole relative path. An iteration error stops the loop and is reported after it.
std::optional<std::string> bundleListing(const std::filesystem::path& bundle, std::string& error) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(bundle, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        auto relative = it->path().lexically_relative(bundle).string();
        if (relative.find('\n') != std::string::npos) {
            error = "a file name holds a line break";
            return std::nullopt;
        }
        auto status = it->symlink_status(ec);
        if (ec)
            break;
        if (fs::is_directory(status))
            continue;
        if (!fs::is_regular_file(status)) {
            error = relative + " is not a regular file";
            return std::nullopt;
        }
        if (relative != signatureFileName)
            files.emplace_back(std::move(relative), it->path());
    }
    if (ec) {
        error = ec.message();
        return std::nullopt;
    }
    // The pairs sort by relative path first. A path appears once per walk, so the full paths never
    // decide the order.
    std::sort(files.begin(), files.end());
    std::string listing;
    for (const auto& [relative, path] : files) {
        // The checks are made again on the opened descriptor, since the entry may have changed
        // after the walk. O_NOFOLLOW refuses a link. O_NONBLOCK keeps a FIFO from blocking the
        // open, and S_ISREG then rejects it. A file that shrinks below its fstat size makes
        // digestOfPrefix return none.
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat st {};
        std::optional<std::array<std::uint8_t, 32>> digest;
        if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
            digest = digestOfPrefix(fd.get(), static_cast<std::uint64_t>(st.st_size));
        if (!digest) {
            error = relative + " cannot be read";
            return std::nullopt;
        }
        // 64 hex digits, two spaces, then the path, which is the line form sha256sum reads.
        listing += hex(*digest) + "  " + relative + "\n";
    }
    return listing;
}

} // namespace driftdeck::release
