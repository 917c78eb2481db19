/*
 * Checks how ExecutableBundle finds its bundle from an executable path and reads strings from that
 * bundle's Info.json. A path counts as a bundle only when the executable sits in bin directly
 * inside a folder ending in .app, compared case-sensitively. A read gives no value for a missing
 * key, a non-string value, a file that is not a JSON object, or a path outside any bundle.
 */
#include "platform/linux/ExecutableBundle.h"

#include "fakes/TempDir.h"

#include <fstream>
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
        // For every case, isApplicationBundle agrees with whether mainBundlePath found a folder.
        ExecutableBundle b(executable);
        EXPECT_EQ(b.mainBundlePath(), bundle) << executable;
        EXPECT_EQ(b.isApplicationBundle(), bundle.has_value()) << executable;
    }
}

TEST(ExecutableBundle, ReadsTheStringsOfItsInformation) {
    test::TempDir dir;
    auto bundle = dir.path() / "Driftdeck.app";
    std::filesystem::create_directories(bundle / "bin");
    auto write = [&](const std::string& text) { std::ofstream(bundle / "Info.json") << text; };

    write(R"({"CFBundleIdentifier": "app.driftdeck.Driftdeck",
              "CFBundleShortVersionString": "1.2.3", "Build": 7})");
    ExecutableBundle installed(bundle / "bin" / "driftdeck");
    EXPECT_EQ(installed.infoString("CFBundleShortVersionString"), "1.2.3");
    EXPECT_EQ(installed.infoString("CFBundleIdentifier"), "app.driftdeck.Driftdeck");
    EXPECT_EQ(installed.infoString("Build"), std::nullopt); // not a string
    EXPECT_EQ(installed.infoString("Missing"), std::nullopt);

    // A new object is made for each broken text, so each case reads the file as it now stands.
    for (const char* broken : {"not json", "[\"1.2.3\"]", ""}) {
        write(broken);
        EXPECT_EQ(
            ExecutableBundle(bundle / "bin" / "driftdeck").infoString("CFBundleShortVersionString"),
            std::nullopt)
            << broken;
    }
    // An executable outside any .app folder has no Info.json to read, so every key is absent.
    EXPECT_EQ(ExecutableBundle(dir.path() / "build" / "driftdeck").infoString("CFBundleIdentifier"),
              std::nullopt);
}

} // namespace driftdeck
