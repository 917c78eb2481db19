// The swap script as it runs after the application has quit: real shells, real bundles whose
// programs are small scripts, the real disk image tool, and stand-ins on the search path that
// record what the script asks of `sleep` and `logger` (and, for one test, stop it mid-way).
#include "fakes/Eventually.h"
#include "platform/ReleaseFixtures.h"
#include "platform/linux/DirectoryBundles.h"
#include "platform/linux/Ed25519CodeSigning.h"
#include "platform/linux/ExecutableBundle.h"
#include "update/AppInstaller.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace driftdeck {

namespace {

namespace fs = std::filesystem;
using test::eventually;

// What a bundle's program does once started (it always passes the installer's check).
enum class Program {
    staysUp, // takes the running bundle's lock and runs on
    exits,   // ends at once with status 1, as a program that cannot start
};

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class SwapScriptTest : public ::testing::Test {
protected:
    SwapScriptTest() {
        fs::create_directories(fakeBin);
        command("sleep", "echo \"$*\" >> '" + polls.string() +
                             "'\n[ -n \"$FAST_SLEEP\" ] || exec /bin/sleep \"$@\"");
        command("logger", "echo \"$*\" >> '" + logged.string() + "'");
    }
    ~SwapScriptTest() override {
        std::istringstream started(test::readFile(pids));
        for (int pid; started >> pid;)
            ::kill(pid, SIGKILL);
    }

    test::TempDir dir;
    fs::path applications = dir / "Applications";
    fs::path marker = dir / "started";
    fs::path pids = dir / "pids";
    fs::path polls = dir / "polls";
    fs::path logged = dir / "logged";
    fs::path fakeBin = dir / "fake-bin";
    fs::path current = applications / "Driftdeck.app";
    fs::path staged = applications / ".Driftdeck.app.update";
    fs::path backup = applications / ".Driftdeck.app.old";

    // A stand-in for a command the script finds on the search path.
    void command(const std::string& name, const std::string& body) {
        test::writeFile(fakeBin / name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(fakeBin / name, fs::perms::owner_all);
    }

    // A bundle whose program writes which one it is and where it was started from, then does
    // what `program` says; the disk image tool beside it is the real one.
    fs::path bundle(const fs::path& app, const std::string& which, Program program) {
        // Its output goes nowhere, as the script's does when the application starts it.
        std::string body = "#!/bin/sh\n[ \"$1\" = --check-install ] && exit 0\n"
                           "exec >/dev/null 2>&1\necho \"" +
                           which + " $0\" > '" + marker.string() + ".tmp'\n/bin/mv '" +
                           marker.string() + ".tmp' '" + marker.string() + "'\n";
        // Killed when the test ends; only programs that run on are, so no number is reused.
        body += program == Program::staysUp
                    ? "echo $$ >> '" + pids.string() +
                          "'\nexec 9<\"${0%/bin/driftdeck}\"\n/usr/bin/flock -s 9\n"
                          "exec /bin/sleep 600\n"
                    : "exit 1\n";
        test::makeBundle(app.parent_path(), app.filename(), test::infoJson("app.x", which), body);
        fs::create_symlink(DRIFTDECK_IMAGE_TOOL, app / "bin" / "driftdeck-image");
        return app;
    }
    void bundles(Program newProgram = Program::staysUp) {
        bundle(current, "old", Program::exits);
        bundle(staged, "new", newProgram);
    }

    std::vector<std::string> scriptCommand(int pid, bool fastSleep = false) const {
        std::vector<std::string> arguments{"PATH=" + fakeBin.string() + ":/usr/bin:/bin"};
        if (fastSleep)
            arguments.push_back("FAST_SLEEP=1");
        for (const auto& argument :
             {std::string("/bin/sh"), std::string("-c"), std::string(AppInstaller::swapScript),
              std::string("driftdeck-update"), std::to_string(pid), current.string(),
              staged.string(), backup.string()})
            arguments.push_back(argument);
        return arguments;
    }

    // Runs the script to its end; its exit status.
    int runScript(int pid, bool fastSleep = false) {
        return PosixProcesses().run("/usr/bin/env", scriptCommand(pid, fastSleep)).exitStatus;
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
    std::string program() const { return (current / "bin" / "driftdeck").string(); }
    std::string bundleVersion() const {
        return test::readFile(current / "Info.json") == test::infoJson("app.x", "new") ? "new"
                                                                                       : "old";
    }
    bool onlyTheBundleIsLeft() const {
        return test::listDirectory(applications) == std::set<std::string>{"Driftdeck.app"};
    }
};

} // namespace

TEST_F(SwapScriptTest, AProcessAlreadyGoneSwapsAtOnceAndKeepsTheOldBundleUntilTheNewOneIsUp) {
    bundles();
    EXPECT_EQ(runScript(endedProcess()), 0);
    EXPECT_EQ(started(), "new " + program() + "\n");
    EXPECT_EQ(bundleVersion(), "new");
    EXPECT_TRUE(onlyTheBundleIsLeft());
    EXPECT_EQ(test::readFile(logged), "");
}

TEST_F(SwapScriptTest, AnOldBackupIsReplaced) {
    bundles();
    bundle(backup, "older", Program::exits);
    EXPECT_EQ(runScript(endedProcess()), 0);
    EXPECT_EQ(started(), "new " + program() + "\n");
    EXPECT_TRUE(onlyTheBundleIsLeft());
}

TEST_F(SwapScriptTest, AZombieCountsAsGone) {
    // Ended, but its parent (this test) does not reap it yet: `kill -0` still finds it.
    pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0)
        ::_exit(0);
    ASSERT_TRUE(eventually([&] {
        return test::readFile("/proc/" + std::to_string(zombie) + "/stat").find(") Z ") !=
               std::string::npos;
    }));
    bundles();
    // Not waited for: a script that waited on the zombie in vain would hold the test for minutes.
    PosixProcesses().launch("/usr/bin/env", scriptCommand(zombie));
    EXPECT_EQ(started(), "new " + program() + "\n");
    EXPECT_TRUE(eventually([&] { return onlyTheBundleIsLeft(); }));
    EXPECT_EQ(bundleVersion(), "new");
    ::waitpid(zombie, nullptr, 0);
}

TEST_F(SwapScriptTest, AProcessThatNeverQuitsIsPolled600TimesEveryHalfSecondThenLeftAlone) {
    bundles();
    EXPECT_EQ(runScript(::getpid(), true), 1);
    std::string sleeps;
    for (int i = 0; i < 600; ++i)
        sleeps += "0.5\n";
    EXPECT_EQ(test::readFile(polls), sleeps);
    EXPECT_TRUE(onlyTheBundleIsLeft()) << "the staged copy is removed";
    EXPECT_EQ(bundleVersion(), "old");
    EXPECT_FALSE(fs::exists(marker)) << "nothing is started";
    EXPECT_EQ(test::readFile(logged),
              "-t driftdeck Driftdeck: update not installed: the running copy did not quit\n");
}

TEST_F(SwapScriptTest, ANewVersionThatDoesNotStartIsSwappedBackAndTheOldOneStarted) {
    bundles(Program::exits);
    EXPECT_EQ(runScript(endedProcess()), 1);
    ASSERT_TRUE(eventually([&] { return test::readFile(marker).starts_with("old"); }));
    EXPECT_EQ(started(), "old " + program() + "\n");
    EXPECT_EQ(bundleVersion(), "old");
    EXPECT_TRUE(onlyTheBundleIsLeft());
    EXPECT_EQ(test::readFile(logged),
              "-t driftdeck Driftdeck: update rolled back: the new version did not start\n");
}

TEST_F(SwapScriptTest, AStagedCopyThatCannotBeMovedLeavesTheOldBundleAndStartsIt) {
    bundles();
    fs::remove_all(staged);
    EXPECT_EQ(runScript(endedProcess()), 0);
    EXPECT_EQ(started(), "old " + program() + "\n");
    EXPECT_TRUE(onlyTheBundleIsLeft());
    EXPECT_TRUE(test::readFile(logged).starts_with(
        "-t driftdeck Driftdeck: update not installed: mv: cannot stat"))
        << test::readFile(logged);
}

TEST_F(SwapScriptTest, PathsWithSpacesQuotesAndDollarsAreTakenAsTheyAre) {
    applications = dir / "Apps 'single' \"double\" $HOME `x` \\";
    current = applications / "Driftdeck.app";
    staged = applications / ".Driftdeck.app.update";
    backup = applications / ".Driftdeck.app.old";
    bundles();
    EXPECT_EQ(runScript(endedProcess()), 0);
    EXPECT_EQ(started(), "new " + program() + "\n");
    EXPECT_EQ(bundleVersion(), "new");
    EXPECT_TRUE(onlyTheBundleIsLeft());
}

// Stopped for good before any one of the commands that move or start something, the script
// always leaves a whole bundle under the bundle's name, and the next start's clean-up leaves
// nothing else.
TEST_F(SwapScriptTest, KilledBeforeAnyStepItLeavesAWholeBundleAndTheNextStartCleansUp) {
    auto counter = dir / "steps";
    auto killAt = dir / "kill-at";
    // Each such command counts as a step; at the chosen one it kills the script's process
    // group, itself included.
    auto step = [&](const std::string& real) {
        return "n=$(($(cat '" + counter.string() + "') + 1)); echo $n > '" + counter.string() +
               "'\n[ $n -eq $(cat '" + killAt.string() + "') ] && kill -9 0\nexec " + real +
               " \"$@\"";
    };
    for (const char* name : {"rm", "mv", "setsid"})
        command(name, step(std::string("/usr/bin/") + name));

    bool completed = false;
    for (int k = 1; k < 20 && !completed; ++k) {
        SCOPED_TRACE("killed at step " + std::to_string(k));
        fs::remove_all(applications);
        fs::remove(marker);
        bundles();
        for (const auto& app : {current, staged}) {
            fs::remove(app / "bin" / "driftdeck-image");
            test::writeFile(app / "bin" / "driftdeck-image",
                            "#!/bin/sh\n" + step(DRIFTDECK_IMAGE_TOOL) + "\n");
            fs::permissions(app / "bin" / "driftdeck-image", fs::perms::owner_all);
        }
        test::writeFile(counter, "0");
        test::writeFile(killAt, std::to_string(k));

        // In a session of its own, so that the kill ends the script and nothing of the test.
        auto arguments = scriptCommand(endedProcess());
        arguments.insert(arguments.begin(), "/usr/bin/env");
        int status = PosixProcesses().run("/usr/bin/setsid", arguments).exitStatus;
        completed = status != 128 + SIGKILL;

        EXPECT_TRUE(fs::exists(current / "Info.json") && fs::exists(current / "bin" / "driftdeck"))
            << "no whole bundle under the bundle's name";
        AppInstaller::removeLeftovers(current);
        EXPECT_TRUE(onlyTheBundleIsLeft());
    }
    EXPECT_TRUE(completed) << "the script ran to its end once no step stopped it";
    EXPECT_EQ(bundleVersion(), "new");
}

TEST_F(SwapScriptTest, LaunchSwapWaitsForTheProcessThenSwaps) {
    bundles();
    Ed25519CodeSigning signing({});
    PosixProcesses processes;
    DirectoryBundles bundles;
    ExecutableBundle mainBundle(current / "bin" / "driftdeck");
    AppInstaller::Dependencies deps{signing,    processes, bundles, mainBundle,
                                    dir.path(), {},        {},      {}};

    // The script finds its commands as the application's environment says.
    const char* inherited = std::getenv("PATH");
    std::string path = inherited ? inherited : "/usr/bin:/bin";
    ::setenv("PATH", (fakeBin.string() + ":" + path).c_str(), 1);
    pid_t running = processes.launch("/bin/sleep", {"60"});
    int script = AppInstaller::launchSwap(deps, {staged, current}, running);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_GT(script, 0);
    EXPECT_EQ(::getsid(script), script); // a session of its own: it outlives us

    // While the process runs, the script polls and nothing moves.
    ASSERT_TRUE(eventually([&] { return lineCount(test::readFile(polls)) >= 2; }));
    EXPECT_TRUE(fs::exists(staged));
    EXPECT_EQ(bundleVersion(), "old");
    EXPECT_FALSE(fs::exists(marker));

    ::kill(running, SIGTERM);
    EXPECT_EQ(started(), "new " + program() + "\n");
    EXPECT_TRUE(eventually([&] { return onlyTheBundleIsLeft(); }));
    EXPECT_EQ(bundleVersion(), "new");
}

} // namespace driftdeck
