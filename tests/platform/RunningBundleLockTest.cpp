// The running bundle's lock as the swap script sees it, and what the first copy of a bundle to
// run removes at start.
#include "platform/linux/RunningBundleLock.h"

#include "fakes/FakeMainQueue.h"
#include "fakes/TempDir.h"
#include "platform/FileFunctions.h"
#include "platform/linux/PosixProcesses.h"
#include "platform/linux/TreeRemoval.h"
#include "platform/linux/UniqueFd.h"
#include "shell/StartupRecovery.h"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

namespace driftdeck {
namespace {

namespace fs = std::filesystem;

class RunningBundleLockTest : public ::testing::Test {
protected:
    RunningBundleLockTest() { fs::create_directories(bundle); }

    // The swap script's test: whether some program holds the bundle's lock.
    bool scriptSeesItHeld() const {
        return PosixProcesses()
                   .run("/bin/sh", {"-c", "flock -n -E 3 9 9<\"$0\"", bundle.string()})
                   .exitStatus == 3;
    }
    // Another copy of the bundle, or the script's test, holding the lock as `operation` says.
    UniqueFd heldElsewhere(int operation) const {
        UniqueFd fd(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_EQ(::flock(fd.get(), operation | LOCK_NB), 0);
        return fd;
    }
    std::unique_ptr<StartupRecovery> start() {
        return std::make_unique<StartupRecovery>(queue, std::make_unique<RunningBundleLock>(bundle),
                                                 [this] { ++removals; });
    }

    test::TempDir dir;
    fs::path bundle = dir / "Driftdeck.app";
    test::FakeClock clock;
    test::FakeMainQueue queue{clock};
    std::atomic<int> removals = 0;
};

} // namespace

TEST_F(RunningBundleLockTest, TheOnlyCopyRemovesLeftoversThenHoldsTheLockShared) {
    EXPECT_FALSE(scriptSeesItHeld());
    auto recovery = start();
    EXPECT_TRUE(scriptSeesItHeld()) << "up from the end of the launch";
    ASSERT_TRUE(queue.runUntil([&] { return recovery->isShared(); }));
    EXPECT_EQ(removals, 1);
    EXPECT_TRUE(scriptSeesItHeld());
    // Shared: a second copy can run beside it, and is not alone.
    auto second = heldElsewhere(LOCK_SH);
    recovery.reset();
    EXPECT_TRUE(scriptSeesItHeld());
    second.reset();
    EXPECT_FALSE(scriptSeesItHeld()) << "released when the program ends";
}

TEST_F(RunningBundleLockTest, WhileAnotherCopyRunsNothingIsRemoved) {
    auto other = heldElsewhere(LOCK_SH);
    auto recovery = start();
    EXPECT_TRUE(recovery->isShared());
    queue.runPending();
    EXPECT_EQ(removals, 0);
}

TEST_F(RunningBundleLockTest, ALockHeldExclusivelyForAMomentIsTakenOnALaterTry) {
    auto script = heldElsewhere(LOCK_EX);
    auto recovery = start();
    EXPECT_FALSE(recovery->isShared());
    queue.advance(1);
    EXPECT_FALSE(recovery->isShared());
    script.reset();
    queue.advance(1);
    EXPECT_TRUE(recovery->isShared());
    EXPECT_EQ(removals, 0);
}

TEST_F(RunningBundleLockTest, OurOwnEntriesAreRemovedEvenWithoutWritePermissionAndNothingElse) {
    auto temporary = dir / "tmp";
    auto outside = dir / "outside";
    fs::create_directories(temporary);
    fs::create_directories(outside / "keep");
    // A transfer cut short, a mount point holding an extracted bundle without write
    // permission, and what is not ours to remove.
    test::writeFile(temporary / "driftdeck-download-Ab12Cd", "part of an image");
    auto mountPoint = temporary / "driftdeck-update-0b6f3c1e-9d2a-4e8b-a1f0-3c5d7e9b2a41";
    fs::create_directories(mountPoint / "Driftdeck.app" / "bin");
    test::writeFile(mountPoint / "Driftdeck.app" / "bin" / "driftdeck", "");
    fs::permissions(mountPoint, fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directory_symlink(outside, temporary / "driftdeck-update-link");
    test::writeFile(temporary / "driftdeck-https-x", "another program's");

    TreeRemoval::removeOwnEntries(temporary, {"driftdeck-update-", "driftdeck-download-"});
    EXPECT_EQ(test::listDirectory(temporary), std::set<std::string>{"driftdeck-https-x"});
    EXPECT_TRUE(fs::is_directory(outside / "keep")) << "a link is removed, not followed";
}

} // namespace driftdeck
