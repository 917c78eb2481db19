// SHA-256 with OpenSSL's EVP interface.
#pragma once

#include "platform/Sha256.h"

#include <openssl/types.h>

namespace driftdeck {

class OpenSslSha256 : public Sha256 {
public:
    OpenSslSha256();
    void update(std::string_view bytes) override;
    Digest finish() override;

    // Hands the object out through the Sha256 interface; a constructor exception reaches the
    // caller.
    static std::unique_ptr<Sha256> make() { return std::make_unique<OpenSslSha256>(); }

private:
    // Deleter so the context is released with EVP_MD_CTX_free when the object goes.
    struct Free {
        void operator()(EVP_MD_CTX* context) const;
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
};

} // namespace driftdeck
