/*
 * Tests PosixProcesses against real /bin/sh scripts: run() waits for the tool and reports its exit
 * status and error output, and launch() starts a program and returns its pid. The checks cover
 * signal deaths, large error output, the child's input and inherited descriptors, a missing
 * executable and the launched program's session.
 */
#include "platform/linux/PosixProcesses.h"

#include "fakes/Eventually.h"
#include "fakes/TempDir.h"
#include "platform/FileFunctions.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace driftdeck {

namespace {

using test::eventually;

Processes::Outcome shell(const std::string& script) {
    return PosixProcesses().run("/bin/sh", {"-c", script});
}

} // namespace

TEST(PosixProcesses, RunReportsTheExitStatusAndOnlyTheErrorOutput) {
    auto outcome = shell("echo out; echo 'bad thing' >&2; exit 3");
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_EQ(outcome.standardError, "bad thing\n");
    EXPECT_EQ(shell("true").exitStatus, 0);
}

TEST(PosixProcesses, ATermSignalCountsAs128PlusTheSignal) {
    // The shell kills itself with signal 9, so the expected status is 128 + 9 = 137.
    EXPECT_EQ(shell("kill -9 $$").exitStatus, 128 + SIGKILL);
}

TEST(PosixProcesses, MuchErrorOutputIsReadWhileTheToolRuns) {
    // Four megabytes: far beyond a pipe's buffer, so an undrained pipe would block the tool.
    auto outcome = shell("head -c 4194304 /dev/zero | tr '\\0' x >&2; exit 1");
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardError.size(), 4194304u);
}

TEST(PosixProcesses, TheToolGetsNoInputAndNoDescriptorOfOurs) {
    int leaked = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    ASSERT_GE(leaked, 3);
    auto fd = std::to_string(leaked);
    // cat copies any input to standard error, and the test writes "leaked" if the descriptor
    // survived exec, so empty error output proves both.
    auto outcome = shell("cat >&2; [ -e /proc/self/fd/" + fd + " ] && echo leaked >&2; exit 0");
    ::close(leaked);
    EXPECT_EQ(outcome.standardError, "");
}

TEST(PosixProcesses, AMissingToolThrowsTheSystemError) {
    try {
        PosixProcesses().run("/nonexistent/tool", {});
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    EXPECT_THROW(PosixProcesses().launch("/nonexistent/program", {}), std::system_error);
}

TEST(PosixProcesses, ALaunchedProgramRunsInItsOwnSessionAndIsReaped) {
    test::TempDir dir;
    auto marker = dir / "session";
    pid_t pid = PosixProcesses().launch(
        "/bin/sh", {"-c", "ps -o sid= -p $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"", "sh", marker});
    // The script writes a .tmp file and renames it, so once the marker exists it holds the whole
    // session id.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
    // A session id equal to the pid means the program leads its own session.
    EXPECT_EQ(std::stoi(test::readFile(marker)), pid);
    // Gone entirely, not left as a zombie.
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
}

} // namespace driftdeck
