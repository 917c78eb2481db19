// Code signing on Linux: a disk image carries a signature block at its end and a bundle a
// CodeSignature file over the listing of its files; both are Ed25519 signatures whose key the
// requirement's team identifier selects from the keys this build trusts.
#pragma once

#include "platform/CodeSigning.h"
#include "platform/linux/ReleaseSignature.h"

#include <map>

namespace driftdeck {

class Ed25519CodeSigning : public CodeSigning {
public:
    // The one requirement form understood: the prefix below followed by a team identifier in
    // straight double quotes.
    static constexpr const char* requirementPrefix =
        "anchor apple generic and certificate leaf[subject.OU] = ";

    // Team identifier → the public key of that team's releases.
    explicit Ed25519CodeSigning(std::map<std::string, release::PublicKey> trustedKeys)
        : trustedKeys_(std::move(trustedKeys)) {}

    std::unique_ptr<StaticCode> staticCode(const std::filesystem::path& path) const override;
    std::unique_ptr<Requirement> requirement(const std::string& text) const override;
    Validity checkValidity(const StaticCode& code, const Requirement& requirement,
                           unsigned flags) const override;

private:
    std::map<std::string, release::PublicKey> trustedKeys_;
};

} // namespace driftdeck
