// Touchpads through evdev: positions as shares of the axis ranges, and the absent source
// where no touchpad can be read, as on machines without the input group, also through the
// edge-swipe monitor, whose fallback then runs alone.
#include "platform/linux/EvdevMultitouch.h"

#include "fakes/FakeApplication.h"
#include "fakes/TempDir.h"
#include "shell/EdgeSwipeMonitor.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST(EvdevMultitouch, NothingReadableIsAnAbsentSource) {
    test::TempDir folder;
    EXPECT_FALSE(EvdevMultitouch(folder / "missing").load());

    // Nodes that are not input devices, and one that is not named like an event node.
    std::ofstream(folder / "event0") << "not a device";
    ASSERT_EQ(mkfifo((folder / "event1").c_str(), 0600), 0);
    std::ofstream(folder / "mouse0") << "";
    EvdevMultitouch multitouch(folder.path());
    EXPECT_FALSE(multitouch.load());
    auto list = multitouch.createDeviceList();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
}

// The monitor on the real evdev source over a folder without touchpads, with the rest fake.
class AbsentTouchpadTest : public testing::Test, protected test::FakeApplication {
protected:
    AbsentTouchpadTest() {
        screens.list = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}};
        shareController();
    }
    test::TempDir folder;
    EvdevMultitouch evdev{folder.path()};
    int swipes = 0;
    EdgeSwipeMonitor monitor{{evdev, monitors, screens, inputIdle, world.queue, world.log},
                             [this] { ++swipes; }};
};

TEST_F(AbsentTouchpadTest, LogsOncePerStartAndTheFallbackWorks) {
    const std::string line =
        "Driftdeck: MultitouchSupport unavailable; using scroll-at-edge fallback only";
    monitor.start();
    EXPECT_THAT(world.log.lines, testing::ElementsAre(line));
    monitor.start();
    EXPECT_THAT(world.log.lines, testing::ElementsAre(line, line));
    EXPECT_FALSE(monitor.usingTrackpadEdge());

    screens.mouse = {2, 500};
    monitors.globalScroll(test::scrollEvent(-81, 0, ScrollEvent::Phase::began));
    world.queue.runPending();
    EXPECT_EQ(swipes, 1);
}

} // namespace
} // namespace driftdeck
