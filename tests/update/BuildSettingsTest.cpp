// Linked with the product's values, not the tests'.
#include "update/BuildSettings.h"

#include "update/ReleaseManifest.h"

#include <gtest/gtest.h>

namespace driftdeck {

TEST(BuildSettings, TheProductsUpdateHostFormsTheManifestAddress) {
    const Url& endpoint = ReleaseManifest::endpoint();
    EXPECT_EQ(endpoint.scheme(), "https");
    EXPECT_EQ(endpoint.host(), std::string(BuildSettings::updateHost));
    // The product's host must differ from the localhost that the test build uses, so a release
    // cannot ship pointed at the test host.
    EXPECT_NE(BuildSettings::updateHost, "localhost");
    EXPECT_EQ(BuildSettings::teamIdentifier.size(), 10u);
    // The key is 64 hex digits in either case, so it is 32 bytes once decoded.
    EXPECT_EQ(BuildSettings::signingPublicKey.size(), 64u);
    EXPECT_EQ(BuildSettings::signingPublicKey.find_first_not_of("0123456789abcdefABCDEF"),
              std::string_view::npos);
}

} // namespace driftdeck
