/*
 * Computes SHA-256 through OpenSSL's EVP calls: the constructor allocates and initialises one
 * context, update feeds bytes in any number of pieces, and finish writes the digest.
 */
#include "platform/linux/OpenSslSha256.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace driftdeck {

void OpenSslSha256::Free::operator()(EVP_MD_CTX* context) const {
    EVP_MD_CTX_free(context);
}

OpenSslSha256::OpenSslSha256() : context_(EVP_MD_CTX_new()) {
    // Throwing here means any constructed object holds an initialised context.
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

void OpenSslSha256::update(std::string_view bytes) {
    EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

Sha256::Digest OpenSslSha256::finish() {
    Digest digest{};
    EVP_DigestFinal_ex(context_.get(), digest.data(), nullptr);
    return digest;
}

} // namespace driftdeck
