#include "platform/linux/ExecutableBundle.h"

#include <gtest/gtest.h>

namespace driftdeck {

TEST(ExecutableBundle, OnlyAnAppFolderAroundBinIsABundle) {
    struct Case {
        const char* executable;
        std::optional<std::filesystem::path> bundle;
    };
    for (const auto& [executable, bundle] : {
             Case{"/opt/Driftdeck.app/bin/driftdeck", "/opt/Driftdeck.app"},
             Case{"/home/ada/Apps/Driftdeck.app/bin/driftdeck", "/home/ada/Apps/Driftdeck.app"},
             Case{"/home/ada/driftdeck/build/src/driftdeck", std::nullopt},
             Case{"/opt/Driftdeck.app/driftdeck", std::nullopt},
             Case{"/opt/Driftdeck.APP/bin/driftdeck", std::nullopt}, // the test is exact
             Case{"/usr/bin/driftdeck", std::nullopt},
         }) {
        ExecutableBundle b(executable);
        EXPECT_EQ(b.mainBundlePath(), bundle) << executable;
        EXPECT_EQ(b.isApplicationBundle(), bundle.has_value()) << executable;
    }
}

} // namespace driftdeck
