// Touchpads through evdev: positions as shares of the axis ranges, an empty list where no
// touchpad exists and the absent source where nodes cannot be read, as on machines without
// the input group, also through the edge-swipe monitor, whose fallback then runs alone and
// which says so once.
#include "platform/linux/EvdevMultitouch.h"

#include "fakes/FakeApplication.h"
#include "fakes/TempDir.h"
#include "shell/EdgeSwipeMonitor.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace driftdeck {
namespace {

TEST(EvdevMultitouch, PositionsAreSharesOfTheAxisRange) {
    struct Case {
        int value, minimum, maximum;
        float expected;
    };
    const Case cases[] = {
        {0, 0, 1000, 0.0f},      {500, 0, 1000, 0.5f},   {1000, 0, 1000, 1.0f},
        {-3000, -3000, 3000, 0}, {0, -3000, 3000, 0.5f}, {1200, 0, 1000, 1.0f},
        {-1, 0, 1000, 0.0f},     {7, 7, 7, 0.0f},        {5, 9, 1, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(EvdevMultitouch::normalised(c.value, c.minimum, c.maximum), c.expected)
            << c.value << " in " << c.minimum << "…" << c.maximum;
}

// Runs `answer` in a child process that may read only what any user may (the tests may run
// as root, who reads every node) and gives back its answer, 0…254.
int withoutRoot(const std::function<int()>& answer) {
    const pid_t child = fork();
    if (child == 0) {
        const uid_t nobody = 65534;
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
             setresuid(nobody, nobody, nobody) != 0))
            _exit(255);
        _exit(answer());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A folder any user may list, with an input node only its owner may open.
struct UnreadableNode {
    UnreadableNode() {
        std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
        std::ofstream(folder / "event4") << "";
        std::filesystem::permissions(folder / "event4", std::filesystem::perms::none);
    }
    test::TempDir folder;
};

// Without a touchpad the source is there with an empty list; where nodes cannot be read, it
// cannot tell and is absent.
TEST(EvdevMultitouch, NoTouchpadIsAnEmptyListAndUnreadableNodesAnAbsentSource) {
    test::TempDir folder;
    auto emptyList = [](EvdevMultitouch& multitouch) {
        auto list = multitouch.createDeviceList();
        return list && list->empty();
    };
    EvdevMultitouch missing(folder / "missing");
    EXPECT_TRUE(missing.load()) << "no input folder at all";
    EXPECT_TRUE(emptyList(missing));

    // Nodes that are not input devices, and one that is not named like an event node.
    std::ofstream(folder / "event0") << "not a device";
    ASSERT_EQ(mkfifo((folder / "event1").c_str(), 0600), 0);
    std::ofstream(folder / "mouse0") << "";
    EvdevMultitouch noTouchpad(folder.path());
    EXPECT_TRUE(noTouchpad.load());
    EXPECT_TRUE(emptyList(noTouchpad));

    UnreadableNode unreadable;
    EvdevMultitouch refused(unreadable.folder.path());
    EXPECT_EQ(withoutRoot([&] { return refused.load() ? 1 : 0; }), 0);
    std::filesystem::create_directory(folder / "closed");
    std::filesystem::permissions(folder / "closed", std::filesystem::perms::none);
    EvdevMultitouch unlisted(folder / "closed");
    EXPECT_EQ(withoutRoot([&] { return unlisted.load() ? 1 : 0; }), 0);
}

// The monitor on the real evdev source, with the rest fake.
class AbsentTouchpadTest : public testing::Test, protected test::FakeApplication {
protected:
    AbsentTouchpadTest() {
        screens.list = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}};
        shareController();
    }
    // Starts the monitor as often as one session of settings changes did.
    void startEleven(EdgeSwipeMonitor& monitor) {
        for (int i = 0; i < 11; ++i)
            monitor.start();
    }
    int swipes = 0;
    EdgeSwipeMonitor::Dependencies dependencies(EvdevMultitouch& evdev) {
        return {evdev, monitors, screens, inputIdle, world.queue, world.log};
    }
};

TEST_F(AbsentTouchpadTest, NoTouchpadLogsNothingAndTheFallbackWorks) {
    test::TempDir folder;
    EvdevMultitouch evdev(folder.path());
    EdgeSwipeMonitor monitor(dependencies(evdev), [this] { ++swipes; });
    startEleven(monitor);
    EXPECT_THAT(world.log.lines, testing::IsEmpty());
    EXPECT_FALSE(monitor.usingTrackpadEdge());

    screens.mouse = {2, 500};
    monitors.globalScroll(test::scrollEvent(-81, 0, ScrollEvent::Phase::began));
    world.queue.runPending();
    EXPECT_EQ(swipes, 1);
}

TEST_F(AbsentTouchpadTest, UnreadableTouchpadsAreLoggedOncePerRun) {
    const std::string line = "Driftdeck: touchpads cannot be read; using scroll-at-edge fallback "
                             "only";
    UnreadableNode unreadable;
    EvdevMultitouch evdev(unreadable.folder.path());
    EdgeSwipeMonitor monitor(dependencies(evdev), [this] { ++swipes; });
    // The number of lines, or 100 for a line that says something else.
    EXPECT_EQ(withoutRoot([&] {
                  startEleven(monitor);
                  return std::all_of(world.log.lines.begin(), world.log.lines.end(),
                                     [&](const std::string& l) { return l == line; })
                             ? static_cast<int>(world.log.lines.size())
                             : 100;
              }),
              1);
}

} // namespace
} // namespace driftdeck
