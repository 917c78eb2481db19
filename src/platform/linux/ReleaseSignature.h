// The signatures on Driftdeck's releases. A signature block (a magic, the signer's key
// identifier, an Ed25519 signature) ends every disk image and is the whole CodeSignature file
// of a bundle. Shared by the verifier in the application and the release tools.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <openssl/types.h>
#include <optional>
#include <string>
#include <string_view>

namespace driftdeck::release {

using PublicKey = std::array<std::uint8_t, 32>;
using KeyId = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// What a block signs. An image's block signs a tag and the SHA-256 of every byte before the
// block; a bundle's signs a tag and the bundle's listing. The tags keep one from passing for
// the other.
enum class Kind { image, bundle };

struct SignatureBlock {
    KeyId keyId{};
    Signature signature{};
};

inline constexpr std::size_t blockSize = 8 + 32 + 64;
inline constexpr const char* signatureFileName = "CodeSignature";

std::string encode(Kind kind, const SignatureBlock& block);
// None when `bytes` is not a block of that kind: wrong length or magic.
std::optional<SignatureBlock> decode(Kind kind, std::string_view bytes);

// The identifier of a key: the SHA-256 of its 32 raw bytes.
KeyId keyId(const PublicKey& key);
std::string hex(const std::uint8_t* bytes, std::size_t size);
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes) {
    return hex(bytes.data(), N);
}
// 64 hexadecimal digits of the raw key, either case; none for anything else.
std::optional<PublicKey> parsePublicKey(std::string_view text);

std::string signedMessage(Kind kind, std::string_view content);
bool verify(const PublicKey& key, std::string_view message, const Signature& signature);

// An Ed25519 private key of a release signer.
class PrivateKey {
public:
    static PrivateKey generate();
    // Reads a PEM private key; throws std::runtime_error naming the file when it cannot.
    static PrivateKey load(const std::filesystem::path& pem);

    std::string pem() const;
    PublicKey publicKey() const;
    Signature sign(std::string_view message) const;

private:
    struct Free {
        void operator()(EVP_PKEY* key) const;
    };
    explicit PrivateKey(EVP_PKEY* key) : key_(key) {}
    std::unique_ptr<EVP_PKEY, Free> key_;
};

// The SHA-256 of the first `length` bytes of `fd`, read in 1 MiB chunks with pread; none on
// a read error or a file shorter than that.
std::optional<std::array<std::uint8_t, 32>> digestOfPrefix(int fd, std::uint64_t length);

// The block at the end of an image of `size` bytes; none when it carries none.
std::optional<SignatureBlock> readImageBlock(int fd, std::uint64_t size);

// The bundle's canonical listing: one line "<sha256>  <relative path>\n" for every regular
// file but the top-level CodeSignature, sorted by the bytes of the path (the form sha256sum
// reads). None, with `error` set, when the bundle holds what a listing cannot describe
// faithfully: a symbolic link, a special file, a name with a line break, an unreadable file.
std::optional<std::string> bundleListing(const std::filesystem::path& bundle, std::string& error);

} // namespace driftdeck::release
