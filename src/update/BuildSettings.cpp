// Compiled once per set of values: the product's and the tests'.
#include "update/BuildSettings.h"

#if !defined(DRIFTDECK_UPDATE_HOST) || !defined(DRIFTDECK_TEAM_IDENTIFIER) ||                      \
    !defined(DRIFTDECK_SIGNING_PUBLIC_KEY)
#error "the build settings are defined by CMake"
#endif

namespace driftdeck::BuildSettings {

const std::string_view updateHost = DRIFTDECK_UPDATE_HOST;
const std::string_view teamIdentifier = DRIFTDECK_TEAM_IDENTIFIER;
const std::string_view signingPublicKey = DRIFTDECK_SIGNING_PUBLIC_KEY;

} // namespace driftdeck::BuildSettings
