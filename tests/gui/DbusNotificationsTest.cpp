// DbusNotifications against a notification server on a private bus: authorisation, what a post
// carries, clicks, and that a missing or silent server never blocks or floods the log.
#include "platform/linux/DbusNotifications.h"

#include "common/Subscription.h"
#include "fakes/FakePlatform.h"
#include "gui/FakeNotificationServer.h"
#include "gui/MainLoop.h"
#include "gui/PrivateSessionBus.h"
#include "platform/linux/ApplicationId.h"

#include <chrono>
#include <functional>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace driftdeck {
namespace {

using test::FakeNotificationServer;
using test::RecordingLog;
using test::runMainLoopUntil;

// The longest time any single wait in these tests may take before it counts as a failure.
constexpr std::chrono::seconds patience(20);

class DbusNotificationsTest : public testing::Test {
protected:
    // The private bus is in place before anything asks for the session bus.
    void SetUp() override {
        // Each test gets a fresh private bus, and the test is skipped when one cannot be set up.
        bus_.emplace();
        if (!bus_->failure().empty())
            GTEST_SKIP() << bus_->failure();
    }
    // Objects created in a test body are already destroyed by this point, so the bus outlives
    // every client and server that used it.
    void TearDown() override { bus_.reset(); }

    // The session id goes both into the thread identifier and into `userInfo`, where a click hands
    // it back.
    static NotificationRequest
    request(std::string session = "6F9619FF-8B86-D011-B42D-00C04FC964FF") {
        NotificationRequest request;
        request.identifier = "A1B2C3D4-0000-4000-8000-000000000001";
        request.title = "zsh · ~ needs you";
        request.body = "The program rang the terminal bell.";
        request.threadIdentifier = session;
        request.userInfo = {{"session", session}};
        return request;
    }

    // Whether authorisation was granted, once the answer arrived.
    static std::optional<bool> authorization(DbusNotifications& notifications) {
        // This stays empty when no answer arrives within `patience`, which lets tests tell "never
        // answered" apart from a refusal.
        std::optional<bool> granted;
        notifications.requestAuthorization([&granted](bool answer) { granted = answer; });
        runMainLoopUntil([&granted] { return granted.has_value(); }, patience);
        return granted;
    }

    void expectPostArrives(bool bodyMarkup);

    RecordingLog log;

private:
    std::optional<test::PrivateSessionBus> bus_;
};

TEST_F(DbusNotificationsTest, AuthorisationIsGrantedByAServerWithActions) {
    FakeNotificationServer server;
    ASSERT_EQ(server.start(), "");
    DbusNotifications notifications(log);
    EXPECT_EQ(authorization(notifications), true);
    // The capabilities are asked for only once per adapter.
    EXPECT_EQ(server.capabilityRequests(), 1);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(DbusNotificationsTest, AuthorisationIsRefusedByAServerWithoutActions) {
    // This capability list leaves out "actions", and a server without actions is refused.
    FakeNotificationServer server({"body", "body-markup", "sound"});
    ASSERT_EQ(server.start(), "");
    DbusNotifications notifications(log);
    EXPECT_EQ(authorization(notifications), false);
    EXPECT_TRUE(log.lines.empty()) << "a server without actions is no failure";
}

TEST_F(DbusNotificationsTest, AuthorisationIsRefusedWithoutAServer) {
    DbusNotifications notifications(log);
    EXPECT_EQ(authorization(notifications), false);
    // A missing server is logged, as a single line with a fixed prefix.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("Driftdeck: notifications are unavailable: "))
        << log.lines[0];
}

TEST_F(DbusNotificationsTest, AuthorisationIsRefusedWithoutASessionBus) {
    // The session bus address points at a path that does not exist, so connecting fails before any
    // server could be asked.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/driftdeck-bus", TRUE);
    DbusNotifications notifications(log);
    EXPECT_EQ(authorization(notifications), false);
    EXPECT_EQ(log.lines.size(), 1u);
}

// Whether a post arrives with its texts, hints and default action.
void DbusNotificationsTest::expectPostArrives(bool bodyMarkup) {
    // Whether "body-markup" is in the list decides whether the body is escaped; the title is never
    // escaped.
    FakeNotificationServer server(
        bodyMarkup ? std::vector<std::string>{"actions", "body", "body-markup", "sound"}
                   : std::vector<std::string>{"actions", "body", "sound"});
    ASSERT_EQ(server.start(), "");
    DbusNotifications notifications(log);

    // Posted before the capabilities are known: it waits for them.
    NotificationRequest sent = request();
    // Markup characters are placed in both texts: the summary has to keep them literally, while
    // the body is turned into entities only for a server that reads markup, so "The <b>bell</b> &
    // more" becomes "The &lt;b&gt;bell&lt;/b&gt; &amp; more".
    sent.title = "<b>Tom & Jerry</b> needs you";
    sent.body = "The <b>bell</b> & more";
    notifications.post(sent);
    ASSERT_TRUE(runMainLoopUntil([&] { return server.notifications().size() == 1; }, patience));

    const auto& received = server.notifications()[0];
    EXPECT_EQ(received.appName, "Driftdeck");
    EXPECT_EQ(received.replacesId, 0u);
    EXPECT_EQ(received.appIcon, "utilities-terminal");
    EXPECT_EQ(received.summary, "<b>Tom & Jerry</b> needs you") << "the summary is plain text";
    EXPECT_EQ(received.body,
              bodyMarkup ? "The &lt;b&gt;bell&lt;/b&gt; &amp; more" : "The <b>bell</b> & more");
    // Actions are sent as key and label pairs: the key "default" with the label "Open".
    EXPECT_EQ(received.actions, (std::vector<std::string>{"default", "Open"}));
    EXPECT_EQ(received.hints, (std::map<std::string, std::string>{
                                  {"category", "im.received"},
                                  {"desktop-entry", applicationId},
                                  {"sound-name", "message-new-instant"},
                              }));
    // An expire timeout of -1 leaves the display time to the server.
    EXPECT_EQ(received.expireTimeout, -1);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(DbusNotificationsTest, APostArrivesWithTheBodyEscapedForAServerThatReadsMarkup) {
    expectPostArrives(true);
}

TEST_F(DbusNotificationsTest, APostArrivesWithTheBodyAsItIsForAServerOfPlainText) {
    expectPostArrives(false);
}

TEST_F(DbusNotificationsTest, TheSoundHintFollowsTheRequestAndTheServer) {
    // This server has no "sound" capability.
    FakeNotificationServer server({"actions", "body"});
    ASSERT_EQ(server.start(), "");
    DbusNotifications notifications(log);

    NotificationRequest silent = request();
    silent.sound = false;
    // The default request asks for sound but is sent no sound name, because the server cannot play
    // one; the silent request is sent "suppress-sound" instead.
    notifications.post(request());
    notifications.post(silent);
    ASSERT_TRUE(runMainLoopUntil([&] { return server.notifications().size() == 2; }, patience));
    EXPECT_FALSE(server.notifications()[0].hints.contains("sound-name"))
        << "a server without sounds is not sent one";
    EXPECT_EQ(server.notifications()[1].hints.at("suppress-sound"), "true");
}

TEST_F(DbusNotificationsTest, TextThatIsNotUtf8ArrivesRepaired) {
    FakeNotificationServer server;
    ASSERT_EQ(server.start(), "");
    DbusNotifications notifications(log);
    NotificationRequest sent = request();
    // The explicit length keeps the embedded NUL; as the expectation shows, both it and the
    // invalid byte arrive as U+FFFD.
    sent.title = std::string("bad \xff title\0end", 15);
    notifications.post(sent);
    ASSERT_TRUE(runMainLoopUntil([&] { return server.notifications().size() == 1; }, patience));
    EXPECT_EQ(server.notifications()[0].summary, "bad \uFFFD title\uFFFDend");
}

TEST_F(DbusNotificationsTest, TheDefaultActionOfAPostedNotificationIsAClick) {
    FakeNotificationServer server;
    ASSERT_EQ(server.start(), "");
    DbusNotifications notifications(log);
    std::vector<UserInfo> clicks;
    // The subscription ends with this scope, so no click is recorded into `clicks` after the test.
    ScopedConnection counting(sigc::connection(notifications.signalClicked().connect(
        [&clicks](const UserInfo& userInfo) { clicks.push_back(userInfo); })));

    notifications.post(request("11111111-1111-4111-8111-111111111111"));
    notifications.post(request("22222222-2222-4222-8222-222222222222"));
    ASSERT_TRUE(runMainLoopUntil([&] { return server.notifications().size() == 2; }, patience));
    // The answer comes after the Notify replies on the same connection, so the ids are known.
    ASSERT_EQ(authorization(notifications), true);
    guint32 first = server.notifications()[0].id;
    guint32 second = server.notifications()[1].id;

    // Of these five, only the last one is expected to count as a click: a non-default action, an
    // id that is not ours, and a "default" on a notification that has already been closed are all
    // ignored.
    server.invokeAction(first, "snooze");
    server.invokeAction(second + 100, "default"); // another application's notification
    server.close(first, 2);
    server.invokeAction(first, "default");
    server.invokeAction(second, "default");
    // Signals arrive in order: once the last click is in, every earlier one was handled.
    ASSERT_TRUE(runMainLoopUntil([&] { return !clicks.empty(); }, patience));
    // Draining the loop lets any extra click still in flight arrive before the count is checked.
    test::drainMainLoop();
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], (UserInfo{{"session", "22222222-2222-4222-8222-222222222222"}}));
}

TEST_F(DbusNotificationsTest, WithoutAServerPostsFailQuietlyWithOneLogLine) {
    DbusNotifications notifications(log);
    // Three rounds of four posts each give twelve failed posts, and together they must still write
    // only one log line.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i)
            notifications.post(request());
        // Joins the attempt the posts started, so its answer means they were dropped.
        EXPECT_EQ(authorization(notifications), false);
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("Driftdeck: notifications are unavailable: "))
        << log.lines[0];
}

TEST_F(DbusNotificationsTest, AServerThatAppearsLaterIsUsed) {
    DbusNotifications notifications(log);
    notifications.post(request());
    // With no server yet, the first post fails and is logged.
    EXPECT_EQ(authorization(notifications), false);

    FakeNotificationServer server;
    ASSERT_EQ(server.start(), "");
    notifications.post(request());
    EXPECT_TRUE(runMainLoopUntil([&] { return server.notifications().size() == 1; }, patience));
    // A later server is found and used; the one log line is from the earlier failure.
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(DbusNotificationsTest, TheServerAlsoRunsOnAConnectionItIsGiven) {
    // This is the process's shared session bus connection; the server runs on it, and the
    // notifications adapter is also created in this process.
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(connection, nullptr);
    {
        FakeNotificationServer server;
        // The server is kept in an inner scope so that it gives up the connection before the
        // reference taken here is dropped.
        ASSERT_EQ(server.start(connection), "");
        DbusNotifications notifications(log);
        notifications.post(request());
        EXPECT_TRUE(runMainLoopUntil([&] { return server.notifications().size() == 1; }, patience));
    }
    g_object_unref(connection);
}

// Counts the turns of the main loop through a 10 ms timeout, posting on some of them.
class Ticker {
public:
    explicit Ticker(std::function<void(int)> onTick) : onTick_(std::move(onTick)) {
        // The source is added to the default main context, so it fires only while tests turn the
        // loop.
        source_ = g_timeout_add(10, &Ticker::tick, this);
    }
    // Removing the source means `tick` never runs after the ticker is gone.
    ~Ticker() { g_source_remove(source_); }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    int ticks() const { return ticks_; }

private:
    // The tick count starts at 1 and goes up by one on every firing; the source keeps firing until
    // it is removed.
    static gboolean tick(gpointer self) {
        auto* ticker = static_cast<Ticker*>(self);
        ticker->onTick_(++ticker->ticks_);
        return G_SOURCE_CONTINUE;
    }

    std::function<void(int)> onTick_;
    int ticks_ = 0;
    guint source_ = 0;
};

TEST_F(DbusNotificationsTest, ASilentServerNeverHoldsUpTheMainLoop) {
    FakeNotificationServer server;
    ASSERT_EQ(server.start(), "");
    auto notifications = std::make_unique<DbusNotifications>(log);
    ASSERT_EQ(authorization(*notifications), true);
    // Authorisation is already granted at this point, so the posts that follow reach the server
    // and are held there unanswered.
    server.setAnswering(false);

    // Liveness, not timing: about a second of turns while the posts stay unanswered.
    Ticker ticker([&](int tick) {
        // With `tick % 25 == 1` the ticker posts on ticks 1, 26, 51 and 76, which is four posts in
        // the first hundred ticks, matching the four held calls waited for below; the null check
        // matters because the ticker keeps running after the adapter has been reset.
        if (notifications && tick % 25 == 1)
            notifications->post(request());
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return ticker.ticks() >= 100; }, patience))
        << "the main loop stopped turning while notifications were pending";
    EXPECT_TRUE(runMainLoopUntil([&] { return server.heldCalls() >= 4; }, patience));

    // Destroyed with the calls in flight; the late replies then reach nobody.
    std::optional<bool> lateAnswer;
    // This question is asked just before the adapter is destroyed, and its callback must never
    // run.
    notifications->requestAuthorization([&lateAnswer](bool granted) { lateAnswer = granted; });
    notifications.reset();
    // The server answers only after the adapter is gone, so every late reply has nobody to reach.
    server.setAnswering(true);
    int before = ticker.ticks();
    // Twenty more ticks give the late replies time to arrive and be dropped.
    EXPECT_TRUE(runMainLoopUntil([&] { return ticker.ticks() >= before + 20; }, patience));
    EXPECT_FALSE(lateAnswer.has_value());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(DbusNotificationsTest, AServerThatNeverAnswersAtAllBlocksNothing) {
    FakeNotificationServer server;
    ASSERT_EQ(server.start(), "");
    // The server is silent from the start, so the capabilities are never learned.
    server.setAnswering(false);
    auto notifications = std::make_unique<DbusNotifications>(log);

    std::optional<bool> granted;
    notifications->requestAuthorization([&granted](bool answer) { granted = answer; });
    Ticker ticker([&](int tick) {
        if (notifications && tick % 25 == 1)
            notifications->post(request());
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return ticker.ticks() >= 100; }, patience))
        << "the main loop stopped turning while the server was silent";
    EXPECT_FALSE(granted.has_value());
    // Posts wait for the capabilities, so while the server is silent none of them is sent.
    EXPECT_EQ(server.notifications().size(), 0u) << "posts wait for the capabilities";

    notifications.reset();
    int before = ticker.ticks();
    EXPECT_TRUE(runMainLoopUntil([&] { return ticker.ticks() >= before + 20; }, patience));
    EXPECT_FALSE(granted.has_value());
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
} // namespace driftdeck
