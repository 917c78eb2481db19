// Starting the desktop's own programs: found on the search path and started detached.
#include "platform/linux/X11Workspace.h"

#include "fakes/TempDir.h"
#include "gui/MainLoop.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace driftdeck {
namespace {

TEST(X11Workspace, LaunchesInstalledProgramsOnly) {
    X11Workspace workspace;
    EXPECT_TRUE(workspace.isInstalled("sh"));
    EXPECT_FALSE(workspace.isInstalled("driftdeck-no-such-program"));
    EXPECT_FALSE(workspace.launch({"driftdeck-no-such-program"}));
    EXPECT_FALSE(workspace.launch({}));

    test::TempDir folder;
    auto mark = folder / "ran";
    ASSERT_TRUE(workspace.launch({"sh", "-c", "echo ran > \"$0\"", mark.string()}));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return std::filesystem::exists(mark); }));
}

} // namespace
} // namespace driftdeck
