// The requirement every release signature must meet, for the downloaded disk image and for the
// application inside it: signed with the key of the maker's team.
#pragma once

#include "update/BuildSettings.h"

#include <string>

namespace driftdeck {

inline std::string signingRequirement() {
    return "anchor apple generic and certificate leaf[subject.OU] = \"" +
           std::string(BuildSettings::teamIdentifier) + "\"";
}

} // namespace driftdeck
