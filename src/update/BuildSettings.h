// The two values fixed when the program is built: the update host and the maker's code-signing
// team identifier. The product's values come from CMake cache variables (checked when CMake
// configures); tests link their own (see tests/CMakeLists.txt), so one build serves both.
#pragma once

#include <string_view>

namespace driftdeck::BuildSettings {

// One lower-case host name: the manifest's address and every origin check use it.
extern const std::string_view updateHost;
// Ten characters naming the key that signs releases.
extern const std::string_view teamIdentifier;
// That team's Ed25519 public key: 64 hexadecimal digits.
extern const std::string_view signingPublicKey;

} // namespace driftdeck::BuildSettings
