// The shipped program's network: the system's certificate store, no rerouting.
#include "shell/UpdateNetwork.h"

namespace driftdeck {

CurlUrlSession::Configuration updateNetwork(const std::filesystem::path& temporary) {
    return {temporary, std::nullopt, {}};
}

} // namespace driftdeck
