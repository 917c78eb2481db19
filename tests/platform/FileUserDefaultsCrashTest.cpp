// A writer killed at arbitrary moments never leaves a torn or missing value behind: the key
// always reads back whole as one of the values that were written.
#include "fakes/FakePlatform.h"
#include "fakes/TempDir.h"
#include "platform/linux/FileUserDefaults.h"

#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace driftdeck {
namespace {

constexpr const char* key = "driftdeck.arrangement.v1";

[[noreturn]] void writeForever(const std::filesystem::path& directory, const std::string& a,
                               const std::string& b) {
    test::RecordingLog log;
    FileUserDefaults defaults(directory, log);
    for (;;) {
        // Each value goes to disk before the next: every write is a chance to be killed.
        if (!defaults.setData(key, a))
            ::_exit(2);
        defaults.flush();
        if (!defaults.setData(key, b))
            ::_exit(2);
        defaults.flush();
    }
}

TEST(FileUserDefaultsCrash, AKilledWriterLeavesAWholeValue) {
    test::TempDir temp;
    const std::filesystem::path directory = temp / "driftdeck";
    // The largest values a read accepts: the longest writes to be killed in.
    const std::string a(FileUserDefaults::maximumValueSize, 'A');
    const std::string b(FileUserDefaults::maximumValueSize, 'B');
    test::RecordingLog log;
    std::mt19937 random(20261216); // fixed: the same kill moments on every run
    std::uniform_int_distribution<int> pause(0, 30000);

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            writeForever(directory, a, b);
        // Made after the fork: a child forked while the store's writer thread held a lock
        // could wait for that lock forever.
        FileUserDefaults reader(directory, log);

        if (round == 0) {
            // A safety bound only: the first value normally lands within milliseconds.
            auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!reader.data(key) && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Reads racing the writer see whole values too.
        auto during = reader.data(key);
        ASSERT_TRUE(during);
        EXPECT_TRUE(*during == a || *during == b) << "torn value of " << during->size() << " bytes";

        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself with status " << status;

        auto after = reader.data(key);
        ASSERT_TRUE(after) << "the value disappeared";
        EXPECT_TRUE(*after == a || *after == b) << "torn value of " << after->size() << " bytes";
    }
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
} // namespace driftdeck
