// The update end-to-end test's network: its own certificate authority and its loopback server
// in place of the update host, both named by the test's environment. Only the test's build of
// the program links this; the shipped one reads no such variable.
#include "shell/UpdateNetwork.h"

#include <cstdlib>

namespace driftdeck {

CurlUrlSession::Configuration updateNetwork(const std::filesystem::path& temporary) {
    CurlUrlSession::Configuration configuration{temporary, std::nullopt, {}};
    if (const char* ca = std::getenv("DRIFTDECK_TEST_CA_FILE"))
        configuration.caFile = ca;
    if (const char* route = std::getenv("DRIFTDECK_TEST_CONNECT_TO"))
        configuration.connectTo.emplace_back(route);
    return configuration;
}

} // namespace driftdeck
