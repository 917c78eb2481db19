#include "fakes/Eventually.h"
#include "platform/ReleaseFixtures.h"
#include "platform/linux/DirectoryBundles.h"
#include "platform/linux/Ed25519CodeSigning.h"
#include "platform/linux/ExecutableBundle.h"
#include "update/AppInstaller.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace driftdeck {

namespace {

namespace fs = std::filesystem;
using test::eventually;

class SwapScriptTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path marker = dir / "started";
    fs::path current = bundle(dir / "Applications", "Driftdeck.app", "old");
    fs::path staged = bundle(dir / "Applications", ".Driftdeck.app.update", "new");
    fs::path backup = dir / "Applications" / ".Driftdeck.app.old";
    fs::path fakeBin = dir / "fake-bin";

    // A bundle whose program says which one it is and where it was started from.
    fs::path bundle(const fs::path& folder, const std::string& name, const std::string& which) {
        return test::makeBundle(folder, name, "{}",
                                "#!/bin/sh\necho \"" + which + " $0\" > \"" + marker.string() +
                                    ".tmp\"; mv \"" + marker.string() + ".tmp\" \"" +
                                    marker.string() + "\"\n");
    }

    // Runs the script to its end, with a `sleep` that returns at once: the 600 polls of a
    // process that never quits then take no time, and the script stays exactly the product's.
    int runScript(int pid) {
        fs::create_directories(fakeBin);
        fs::create_symlink("/bin/true", fakeBin / "sleep");
        return PosixProcesses()
            .run("/usr/bin/env", {"PATH=" + fakeBin.string() + ":/usr/bin:/bin", "/bin/sh", "-c",
                                  std::string(AppInstaller::swapScript), "driftdeck-update",
                                  std::to_string(pid), current, staged, backup})
            .exitStatus;
    }

    // A process identifier that no process has any more.
    static int endedProcess() {
        pid_t pid = PosixProcesses().launch("/bin/true", {});
        EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));
        return pid;
    }

    std::string started() {
        EXPECT_TRUE(eventually([&] { return fs::exists(marker); })) << "no program started";
        return test::readFile(marker);
    }
};

} // namespace

TEST_F(SwapScriptTest, IsEighteenLinesWithoutAFinalLineBreak) {
    std::string_view script = AppInstaller::swapScript;
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 17);
    EXPECT_NE(script.back(), '\n');
    EXPECT_TRUE(script.starts_with("pid=$1; app=$2; staged=$3; backup=$4\ni=0\n"));
    EXPECT_TRUE(script.ends_with("\nfi\nsetsid -f \"$app/bin/driftdeck\""));
}

TEST_F(SwapScriptTest, AProcessAlreadyGoneSwapsAtOnceAndStartsTheNewProgram) {
    EXPECT_EQ(runScript(endedProcess()), 0);
    EXPECT_EQ(started(), "new " + (current / "bin" / "driftdeck").string() + "\n");
    EXPECT_EQ(test::listDirectory(dir / "Applications"), std::set<std::string>{"Driftdeck.app"});
}

TEST_F(SwapScriptTest, AnOldBackupIsReplaced) {
    bundle(dir / "Applications", ".Driftdeck.app.old", "older");
    EXPECT_EQ(runScript(endedProcess()), 0);
    EXPECT_EQ(started(), "new " + (current / "bin" / "driftdeck").string() + "\n");
    EXPECT_EQ(test::listDirectory(dir / "Applications"), std::set<std::string>{"Driftdeck.app"});
}

TEST_F(SwapScriptTest, AProcessThatNeverQuitsTimesOutAndLeavesTheBundleAlone) {
    EXPECT_EQ(runScript(::getpid()), 1);
    EXPECT_EQ(test::listDirectory(dir / "Applications"), std::set<std::string>{"Driftdeck.app"});
    EXPECT_NE(test::readFile(current / "bin" / "driftdeck").find("old"), std::string::npos);
    EXPECT_FALSE(fs::exists(marker)); // the script has ended without starting anything
}

TEST_F(SwapScriptTest, AFailingSecondMoveRollsBackAndStartsTheOldProgram) {
    // The staged copy cannot be moved into place when it has vanished.
    fs::remove_all(staged);
    EXPECT_EQ(runScript(endedProcess()), 0);
    EXPECT_EQ(started(), "old " + (current / "bin" / "driftdeck").string() + "\n");
    EXPECT_EQ(test::listDirectory(dir / "Applications"), std::set<std::string>{"Driftdeck.app"});
}

TEST_F(SwapScriptTest, LaunchSwapWaitsForTheProcessThenSwaps) {
    Ed25519CodeSigning signing({});
    PosixProcesses processes;
    DirectoryBundles bundles;
    ExecutableBundle mainBundle(current / "bin" / "driftdeck");
    AppInstaller::Dependencies deps{signing,    processes, bundles, mainBundle,
                                    dir.path(), {},        {},      {}};

    pid_t running = processes.launch("/bin/sleep", {"60"});
    int script = AppInstaller::launchSwap(deps, {staged, current}, running);
    EXPECT_GT(script, 0);
    EXPECT_EQ(::getsid(script), script); // a session of its own: it outlives us
    // While the process runs nothing moves.
    EXPECT_TRUE(fs::exists(staged));
    ::kill(running, SIGTERM);
    EXPECT_EQ(started(), "new " + (current / "bin" / "driftdeck").string() + "\n");
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(backup));
}

} // namespace driftdeck
