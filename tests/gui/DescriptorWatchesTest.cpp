// Descriptors watched through one shared set on the real GLib main loop: a turn polls one
// descriptor for all of them, one-shot and lasting watches, removal at any moment, and a
// descriptor the kernel's set refuses.
#include "platform/linux/DescriptorWatches.h"

#include "gui/LoopDescriptors.h"
#include "gui/MainLoop.h"

#include <array>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>
#include <vector>

namespace driftdeck {
namespace {

using test::runMainLoopUntil;

struct Pipe {
    Pipe() {
        std::array<int, 2> fds{};
        EXPECT_EQ(pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK), 0);
        read = UniqueFd(fds[0]);
        write = UniqueFd(fds[1]);
    }
    void fill() const { EXPECT_EQ(::write(write.get(), "x", 1), 1); }
    // Whether anyone still holds the read end.
    bool readEndOpen() const {
        // A pipe without readers reports an error to its writer.
        pollfd out{write.get(), POLLOUT, 0};
        return poll(&out, 1, 0) >= 0 && !(out.revents & POLLERR);
    }
    UniqueFd read;
    UniqueFd write;
};

UniqueFd duplicate(const UniqueFd& fd) {
    return UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
}

// A few turns of the loop with nothing left to do.
void settle() {
    runMainLoopUntil([] { return false; }, std::chrono::milliseconds(100));
}

class DescriptorWatchesTest : public testing::Test {
protected:
    ~DescriptorWatchesTest() override {
        for (auto id : ids)
            watches.remove(id);
        test::drainMainLoop();
    }
    DescriptorWatches::Id watch(const UniqueFd& fd, bool oneShot, int& reports, bool keep = true) {
        auto id = watches.add(duplicate(fd), EPOLLIN, oneShot, [&reports, keep](std::uint32_t) {
            ++reports;
            return keep;
        });
        ids.push_back(id);
        return id;
    }

    DescriptorWatches& watches = DescriptorWatches::onMainContext();
    std::vector<DescriptorWatches::Id> ids;
};

TEST_F(DescriptorWatchesTest, ATurnPollsOneDescriptorForAllOfThem) {
    Pipe first;
    int reports = 0;
    watch(first.read, true, reports);
    std::size_t withOne = test::polledDescriptors();

    std::vector<Pipe> pipes(50);
    std::vector<int> counts(pipes.size());
    for (std::size_t i = 0; i < pipes.size(); ++i)
        watch(pipes[i].read, true, counts[i]);
    EXPECT_EQ(test::polledDescriptors(), withOne);

    // And each still reports on its own.
    pipes[17].fill();
    pipes[42].fill();
    ASSERT_TRUE(runMainLoopUntil([&] { return counts[17] == 1 && counts[42] == 1; }));
    settle();
    for (std::size_t i = 0; i < pipes.size(); ++i)
        EXPECT_EQ(counts[i], i == 17 || i == 42 ? 1 : 0) << i;
}

// One-shot: once, then not again while the bytes still wait, until rearmed. Lasting: on every
// turn the descriptor is ready, until its callback declines, which closes the descriptor.
TEST_F(DescriptorWatchesTest, OneShotWaitsForRearmAndALastingWatchEndsWhenItsCallbackDeclines) {
    Pipe once;
    int onceReports = 0;
    auto id = watch(once.read, true, onceReports);
    once.fill();
    ASSERT_TRUE(runMainLoopUntil([&] { return onceReports == 1; }));
    settle();
    EXPECT_EQ(onceReports, 1);
    watches.rearm(id);
    ASSERT_TRUE(runMainLoopUntil([&] { return onceReports == 2; }));

    Pipe lasting;
    int lastingReports = 0;
    bool keep = true;
    ids.push_back(watches.add(duplicate(lasting.read), EPOLLIN, false, [&](std::uint32_t) {
        ++lastingReports;
        return keep;
    }));
    lasting.read.reset(); // the watch's duplicate is the only reader left
    lasting.fill();
    ASSERT_TRUE(runMainLoopUntil([&] { return lastingReports >= 3; }));
    keep = false;
    int ended = 0;
    ASSERT_TRUE(runMainLoopUntil([&] {
        ended = lastingReports;
        return !lasting.readEndOpen();
    }));
    settle();
    EXPECT_EQ(lastingReports, ended);
}

TEST_F(DescriptorWatchesTest, AWatchRemovedByAnotherInTheSameTurnReportsNothing) {
    std::array<Pipe, 2> pipes;
    std::array<int, 2> reports{};
    std::array<DescriptorWatches::Id, 2> id{};
    for (std::size_t i : {0u, 1u}) {
        id[i] = watches.add(duplicate(pipes[i].read), EPOLLIN, true, [&, i](std::uint32_t) {
            ++reports[i];
            watches.remove(id[1 - i]);
            return true;
        });
        ids.push_back(id[i]);
        pipes[i].read.reset();
        pipes[i].fill();
    }
    // Both are ready in one turn: whichever reports first removes the other.
    ASSERT_TRUE(runMainLoopUntil([&] { return reports[0] + reports[1] > 0; }));
    settle();
    EXPECT_EQ(reports[0] + reports[1], 1);
    std::size_t removed = reports[0] ? 1 : 0;
    EXPECT_FALSE(pipes[removed].readEndOpen());
    EXPECT_TRUE(pipes[1 - removed].readEndOpen());
}

// epoll refuses regular files, which are always ready: such a descriptor is watched on its own
// by the loop, with the same behaviour.
TEST_F(DescriptorWatchesTest, ADescriptorTheSetRefusesIsWatchedAloneAlike) {
    UniqueFd file(open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file);
    int reports = 0;
    std::size_t before = test::polledDescriptors();
    auto id = watch(file, true, reports);
    EXPECT_EQ(test::polledDescriptors(), before + 1);
    ASSERT_TRUE(runMainLoopUntil([&] { return reports == 1; }));
    settle();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(test::polledDescriptors(), before) << "a one-shot watch waits unpolled";
    watches.rearm(id);
    ASSERT_TRUE(runMainLoopUntil([&] { return reports == 2; }));
    watches.rearm(id);
    watches.remove(id);
    settle();
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(test::polledDescriptors(), before);
}

} // namespace
} // namespace driftdeck
