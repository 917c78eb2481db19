// How the program reaches the update host. The product trusts the system's certificates and
// connects where the host's name leads; a test build links its own answer instead, so no
// setting of the shipped program can redirect its updates.
#pragma once

#include "platform/linux/CurlUrlSession.h"

#include <filesystem>

namespace driftdeck {

// `temporary`: where downloads wait until they are checked.
CurlUrlSession::Configuration updateNetwork(const std::filesystem::path& temporary);

} // namespace driftdeck
