// The update checker against a real HTTPS server on 127.0.0.1, with the tests' update host
// ("localhost") and a fake clock for the stale rules.
#include "update/AppUpdateChecker.h"

#include "fakes/FakeDesktop.h"
#include "fakes/FakeMainQueue.h"
#include "fakes/FakePlatform.h"
#include "fakes/TempDir.h"
#include "platform/linux/CurlUrlSession.h"
#include "platform/linux/PosixFiles.h"
#include "support/LocalHttpsServer.h"
#include "update/UpdateError.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <thread>

namespace driftdeck {
namespace {

using test::LocalHttpsServer;
using State = AppUpdateChecker::State;
using namespace std::chrono_literals;

// The path the checker must ask for; compared against what the server recorded.
const char* const endpointPath = "/driftdeck/latest/release.json";

// Odd spacing, an extra key and non-ASCII text, so that a re-encoded copy would differ.
std::string manifestBody(const std::string& version, const std::string& host = "localhost") {
    // The sha256 is 64 copies of 'c', and sizeBytes 5,242,880 is 5 × 1,048,576. The url's host can
    // be changed to build a manifest that points elsewhere.
    return "{\n  \"version\": \"" + version + "\", \"build\": \"b7\",\n\t\"sha256\": \"" +
           std::string(64, 'c') + "\", \"sizeBytes\": 5242880, \"size\": \"5\u00a0MB\", " +
           "\"url\": \"https://" + host + "/driftdeck/" + version + "/Driftdeck-" + version +
           ".dmg\", \"notes\": \"caf\u00e9\"}\n";
}

// Reads the whole file as bytes; a missing file yields an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class AppUpdateCheckerTest : public ::testing::Test {
protected:
    // The running bundle reports 1.0.0, so a served 1.0.1 counts as newer. The bundle is
    // registered globally before any checker is made.
    AppUpdateCheckerTest() {
        bundle.info["CFBundleShortVersionString"] = "1.0.0";
        ReleaseManifest::useRunningBundle(&bundle);
        std::filesystem::create_directories(paths.temporary());
        checker = makeChecker();
    }
    // The checker goes first, so no checker outlives the registered bundle it may still use.
    ~AppUpdateCheckerTest() override {
        checker.reset();
        ReleaseManifest::useRunningBundle(nullptr);
    }

    // A null second argument leaves the cache in the default place; the callbacks count
    // announcements in `changes` and `upToDate`.
    std::unique_ptr<AppUpdateChecker> makeChecker() {
        auto made = std::make_unique<AppUpdateChecker>(
            AppUpdateChecker::Dependencies{defaults, session, queue, clock, paths, files},
            std::nullopt);
        made->onChange = [this] { ++changes; };
        made->onUpToDate = [this] { ++upToDate; };
        return made;
    }

    // Serves `body` with `status` at the manifest's address.
    void serve(int status, std::string body) {
        // Replaces the reply the server gives from then on. The server's handler calls through
        // this member on every request, so a test can change the answer between requests.
        reply = [status, body](const LocalHttpsServer::Request&) {
            return LocalHttpsServer::Reply{status, body, {}, true};
        };
    }

    // Fails the test if the queue cannot be run until the check has finished.
    void refresh(bool force) {
        checker->refreshIfStale(force);
        ASSERT_TRUE(queue.runUntil([&] { return !checker->isChecking(); }));
    }

    std::optional<UserDefaults::Date> lastCheck() const {
        return defaults.date(AppUpdateChecker::lastCheckKey);
    }

    ReleaseManifest manifest(const std::string& version) {
        return ReleaseManifest::decode(manifestBody(version));
    }

    // Declaration order matters. `reply` precedes the server that calls it, the server precedes
    // the session that needs its certificate file and routes, and the checker, declared last, is
    // destroyed first.
    test::FakeClock clock;
    test::FakeMainQueue queue{clock};
    test::MemoryUserDefaults defaults;
    test::TempDir home;
    test::FakePaths paths{home.path()};
    test::FakeBundle bundle;
    PosixFiles files;
    std::function<LocalHttpsServer::Reply(const LocalHttpsServer::Request&)> reply =
        [](const LocalHttpsServer::Request&) {
            return LocalHttpsServer::Reply{404, "", {}, true};
        };
    LocalHttpsServer server{[this](const auto& request) { return reply(request); }};
    CurlUrlSession session{queue,
                           {paths.temporary(), server.certificateFile(),
                            server.routes({"localhost", "127.0.0.1"}), 10}};
    std::unique_ptr<AppUpdateChecker> checker;
    int changes = 0;
    int upToDate = 0;
};

// A newer release becomes Available and is announced once. The check time is stored, and the
// server saw one request for the endpoint on localhost. The body is cached unchanged, readable by
// the owner only, and a new checker restores it without any request.
TEST_F(AppUpdateCheckerTest, ANewerReleaseBecomesAvailableAndIsCachedByteForByte) {
    const std::string body = manifestBody("1.0.1");
    serve(200, body);
    refresh(false);

    EXPECT_EQ(checker->state(), State(State::Available{manifest("1.0.1")}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(upToDate, 0);
    EXPECT_EQ(lastCheck(), clock.now());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].host, "localhost");
    EXPECT_EQ(server.requests()[0].path, endpointPath);

    auto cache = home.path() / ".local/share/Driftdeck/last-release.json";
    EXPECT_EQ(checker->cacheURL(), cache);
    EXPECT_EQ(readFile(cache), body);
    struct stat info {};
    ASSERT_EQ(::stat(cache.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits: owner read and write, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The next launch offers it at once, from the cache alone.
    auto relaunched = makeChecker();
    changes = 0;
    relaunched->restoreCachedRelease();
    EXPECT_EQ(relaunched->state(), State(State::Available{manifest("1.0.1")}));
    EXPECT_EQ(changes, 1);
}

// A forced check that finds the same version leaves the state Idle and calls `onUpToDate` each
// time. An automatic check, made due by advancing the clock by `staleAfter`, still asks the
// server, which makes 3 requests in all, but stays silent. An Available 1.0.1 then falls back to
// Idle when 1.0.0 is served.
TEST_F(AppUpdateCheckerTest, AForcedCheckFindingNothingNewerSaysSoEachTime) {
    serve(200, manifestBody("1.0.0"));
    refresh(true);
    EXPECT_TRUE(checker->state().is<State::Idle>());
    EXPECT_EQ(changes, 0); // already idle
    EXPECT_EQ(upToDate, 1);
    refresh(true);
    EXPECT_EQ(upToDate, 2);

    // An automatic check that finds nothing newer says nothing.
    clock.advance(AppUpdateChecker::staleAfter);
    refresh(false);
    EXPECT_EQ(upToDate, 2);
    EXPECT_EQ(server.requests().size(), 3u);

    // A known release that is no longer newer is withdrawn.
    checker->setState(State::Available{manifest("1.0.1")});
    changes = 0;
    refresh(true);
    EXPECT_TRUE(checker->state().is<State::Idle>());
    EXPECT_EQ(changes, 1);
}

// A 404 fails a forced check with the host text and stores no check time. The same answer to an
// automatic check keeps the earlier Failed state, announces nothing and writes no cache; both
// checks reached the server.
TEST_F(AppUpdateCheckerTest, AForcedFailureIsShownAndAnAutomaticOneIsNot) {
    const std::string notFromHost = "the release manifest did not come from localhost";
    serve(404, manifestBody("1.0.1"));
    checker->setState(State::Failed{"earlier"});
    refresh(true);
    EXPECT_EQ(checker->state(), State(State::Failed{notFromHost}));
    EXPECT_EQ(lastCheck(), std::nullopt);

    checker->setState(State::Failed{"earlier"});
    changes = 0;
    refresh(false);
    EXPECT_EQ(checker->state(), State(State::Failed{"earlier"}));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(lastCheck(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(checker->cacheURL()));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(AppUpdateCheckerTest, AManifestServedFromAnotherHostIsRefused) {
    reply = [](const LocalHttpsServer::Request& request) {
        if (request.host == "localhost")
            return LocalHttpsServer::Reply::redirect(
                "https://127.0.0.1/driftdeck/latest/release.json");
        return LocalHttpsServer::Reply{200, manifestBody("1.0.1"), {}, true};
    };
    refresh(true);
    EXPECT_EQ(checker->state(),
              State(State::Failed{"the release manifest did not come from localhost"}));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(lastCheck(), std::nullopt);

    // A redirect that stays on the update host is fine.
    reply = [](const LocalHttpsServer::Request& request) {
        if (request.path == endpointPath)
            return LocalHttpsServer::Reply::redirect("https://localhost/mirror/release.json");
        return LocalHttpsServer::Reply{200, manifestBody("1.0.1"), {}, true};
    };
    refresh(true);
    EXPECT_EQ(checker->state(), State(State::Available{manifest("1.0.1")}));
}

TEST_F(AppUpdateCheckerTest, BodiesThatAreNoManifestFailForcedChecksWithTheirReason) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected; // empty: the decoder's own description
    };
    // An empty expected text only requires a non-empty message free of the JSON library's raw
    // exception tag.
    for (const auto& [name, body, expected] : {
             Case{"not JSON", "<html>Service Unavailable</html>", ""},
             Case{"another host", manifestBody("1.0.1", "updates.example.com"),
                  "the manifest points somewhere other than localhost"},
             Case{"bad version", manifestBody("1..0"), "\u201c1..0\u201d is not a version number"},
         }) {
        serve(200, body);
        // Reset to Idle before each forced check, so that a Failed state can only come from this
        // case.
        checker->setState(State::Idle{});
        refresh(true);
        auto failed = checker->state().as<State::Failed>();
        ASSERT_TRUE(failed) << name;
        if (expected.empty()) {
            EXPECT_FALSE(failed->text.empty()) << name;
            EXPECT_EQ(failed->text.find("[json.exception"), std::string::npos) << failed->text;
        } else {
            EXPECT_EQ(failed->text, expected) << name;
        }
        // The same answer to an automatic check changes nothing.
        checker->setState(State::Idle{});
        refresh(false);
        EXPECT_TRUE(checker->state().is<State::Idle>()) << name;
    }
    EXPECT_EQ(lastCheck(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(checker->cacheURL()));
}

// A session without the CA file cannot verify the self-signed certificate, and the failure text
// must mention "certificate".
TEST_F(AppUpdateCheckerTest, ANetworkFailureCarriesTheSystemsText) {
    CurlUrlSession distrusting(queue,
                               {paths.temporary(), std::nullopt, server.routes({"localhost"}), 10});
    AppUpdateChecker other({defaults, distrusting, queue, clock, paths, files}, std::nullopt);
    serve(200, manifestBody("1.0.1"));
    other.refreshIfStale(true);
    ASSERT_TRUE(queue.runUntil([&] { return !other.isChecking(); }));
    auto failed = other.state().as<State::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->text.find("certificate"), std::string::npos) << failed->text;
}

// The held server keeps the first check open. Two forced calls queue one task, and once the
// request has arrived, two more calls queue nothing, so one request and one up-to-date
// announcement result. Then, with the check time removed, an automatic check is running when a
// forced call comes. The forced call is dropped, and the 404 leaves the state Idle, silently.
TEST_F(AppUpdateCheckerTest, OneCheckAtATime) {
    serve(200, manifestBody("1.0.0"));
    server.hold();
    checker->refreshIfStale(true);
    checker->refreshIfStale(true);
    EXPECT_EQ(queue.pendingCount(), 1u);
    queue.runPending();
    ASSERT_TRUE(server.waitForRequests(1));
    checker->refreshIfStale(true);
    checker->refreshIfStale(false);
    EXPECT_EQ(queue.pendingCount(), 0u);
    server.release();
    ASSERT_TRUE(queue.runUntil([&] { return !checker->isChecking(); }));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(upToDate, 1);

    // A forced request while an automatic check runs is dropped; the automatic check then
    // neither fails visibly nor says the application is up to date.
    serve(404, "");
    server.hold();
    defaults.remove(AppUpdateChecker::lastCheckKey); // due again
    checker->refreshIfStale(false);
    queue.runPending();
    ASSERT_TRUE(server.waitForRequests(2));
    checker->refreshIfStale(true);
    server.release();
    ASSERT_TRUE(queue.runUntil([&] { return !checker->isChecking(); }));
    EXPECT_TRUE(checker->state().is<State::Idle>());
    EXPECT_EQ(upToDate, 1);
    EXPECT_EQ(server.requests().size(), 2u);
}

// Staleness starts at 21,600 s (six hours): 21,599 s ago is fresh, exactly 21,600 s ago is due,
// and a check time in the future also counts as due.
TEST_F(AppUpdateCheckerTest, StaleRules) {
    struct Case {
        const char* name;
        std::optional<double> lastCheckAgo; // seconds before now; none: nothing stored
        bool checks;
    };
    for (const auto& [name, ago, checks] : {
             Case{"never checked", std::nullopt, true},
             Case{"21,599 s ago", 21'599, false},
             Case{"21,600 s ago", 21'600, true},
             Case{"just now", 0, false},
             Case{"one second in the future", -1, true},
         }) {
        defaults.values.clear();
        if (ago)
            defaults.setDate(AppUpdateChecker::lastCheckKey,
                             clock.now() - std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::duration<double>(*ago)));
        auto fresh = makeChecker();
        fresh->refreshIfStale(false);
        EXPECT_EQ(fresh->isChecking(), checks) << name;
        EXPECT_EQ(queue.pendingCount(), checks ? 1u : 0u) << name;
        queue.runPending();
        // The queue is drained so that the next case's `pendingCount` counts only its own task.
        queue.runUntil([&] { return !fresh->isChecking(); });
    }

    // A value of another type under the date key counts as stale.
    defaults.values.clear();
    // A string where a date belongs makes the check due.
    defaults.values[AppUpdateChecker::lastCheckKey] = std::string("yesterday");
    auto fresh = makeChecker();
    fresh->refreshIfStale(false);
    EXPECT_TRUE(fresh->isChecking());
    queue.runUntil([&] { return !fresh->isChecking(); });
}

// A stored non-boolean counts as on. Switching off stores a boolean false and stops both the stale
// check and the timer over three intervals, but a forced check still reaches the server. Switching
// back on starts no check by itself.
TEST_F(AppUpdateCheckerTest, AutomaticChecksCanBeSwitchedOff) {
    EXPECT_TRUE(checker->checksAutomatically());
    defaults.values[AppUpdateChecker::checksAutomaticallyKey] = std::string("no");
    EXPECT_TRUE(checker->checksAutomatically()); // not a boolean: on

    checker->setChecksAutomatically(false);
    EXPECT_EQ(defaults.boolean(AppUpdateChecker::checksAutomaticallyKey), false);
    checker->refreshIfStale(false);
    checker->checkPeriodically();
    queue.advance(AppUpdateChecker::checkInterval * 3);
    EXPECT_FALSE(checker->isChecking());
    EXPECT_TRUE(server.requests().empty());

    serve(200, manifestBody("1.0.0"));
    refresh(true); // a forced check still runs
    EXPECT_EQ(server.requests().size(), 1u);

    checker->setChecksAutomatically(true);
    EXPECT_TRUE(checker->checksAutomatically());
    EXPECT_FALSE(checker->isChecking()); // switching on starts nothing
}

// After a check at time zero, a second `checkPeriodically` adds no timer. Twelve ticks of 1,800 s
// reach 21,600 s, so only the twelfth tick finds the last check stale and makes the second
// request.
TEST_F(AppUpdateCheckerTest, TheTimerChecksEveryHalfHourOnceTheLastCheckIsStale) {
    serve(200, manifestBody("1.0.0"));
    refresh(false);
    ASSERT_EQ(server.requests().size(), 1u);

    checker->checkPeriodically();
    checker->checkPeriodically();
    EXPECT_EQ(queue.timerCount(), 1u);

    // Twelve ticks up to six hours: the first eleven find the last check fresh.
    for (int tick = 1; tick <= 11; ++tick) {
        queue.advance(AppUpdateChecker::checkInterval);
        EXPECT_FALSE(checker->isChecking()) << tick;
    }
    queue.advance(AppUpdateChecker::checkInterval);
    EXPECT_TRUE(checker->isChecking());
    ASSERT_TRUE(queue.runUntil([&] { return !checker->isChecking(); }));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(AppUpdateCheckerTest, ACheckLeavesADownloadOrInstallAlone) {
    auto m = manifest("1.0.1");
    serve(200, manifestBody("1.0.2"));
    // In each busy state the check still runs, storing the check time and caching the new
    // manifest, but the state and both callbacks stay untouched.
    for (const State& busy :
         {State(State::Downloading{5, m.sizeBytes, m}), State(State::Checking{m}),
          State(State::Ready{"/tmp/Driftdeck-1.0.1.dmg", m}), State(State::Installing{m})}) {
        checker->setState(busy);
        changes = 0;
        // Stored values and the cache are cleared each round, so each iteration proves its own
        // writes.
        defaults.values.clear();
        std::filesystem::remove(checker->cacheURL());
        refresh(true);
        EXPECT_EQ(checker->state(), busy);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(upToDate, 0);
        EXPECT_EQ(lastCheck(), clock.now());
        EXPECT_EQ(readFile(checker->cacheURL()), manifestBody("1.0.2"));
    }
}

TEST_F(AppUpdateCheckerTest, TheCacheAtLaunchMustPassEveryCheckAndBeNewer) {
    struct Case {
        const char* name;
        std::optional<std::string> cache;
        bool offered;
    };
    for (const auto& [name, cache, offered] : {
             Case{"newer", manifestBody("1.1"), true},
             Case{"no file", std::nullopt, false},
             Case{"same version", manifestBody("1.0"), false},
             Case{"from another update host", manifestBody("1.1", "updates.example.com"), false},
             Case{"not JSON", "garbage", false},
             Case{"empty", "", false},
         }) {
        std::filesystem::remove(checker->cacheURL());
        if (cache) {
            // `writeAtomically` returns no error text on success.
            ASSERT_EQ(files.writeAtomically(checker->cacheURL(), *cache), std::nullopt);
        }
        auto launched = makeChecker();
        launched->restoreCachedRelease();
        EXPECT_EQ(launched->state().is<State::Available>(), offered) << name;
    }

    // Only from idle.
    ASSERT_EQ(files.writeAtomically(checker->cacheURL(), manifestBody("1.1")), std::nullopt);
    // A cached newer release is restored only from Idle, so a Failed state stays as it is.
    checker->setState(State::Failed{"x"});
    checker->restoreCachedRelease();
    EXPECT_EQ(checker->state(), State(State::Failed{"x"}));
}

// Setting an equal state announces nothing; a change in the progress count or in any manifest
// field, such as the build, is announced.
TEST_F(AppUpdateCheckerTest, StateChangesAreAnnouncedOnlyWhenTheyChangeSomething) {
    auto m = manifest("1.0.1");
    checker->setState(State::Idle{});
    EXPECT_EQ(changes, 0);
    checker->setState(State::Downloading{0, m.sizeBytes, m});
    checker->setState(State::Downloading{0, m.sizeBytes, m});
    EXPECT_EQ(changes, 1);
    checker->setState(State::Downloading{1, m.sizeBytes, m});
    EXPECT_EQ(changes, 2);
    auto other = m;
    other.build = "b8";
    checker->setState(State::Downloading{1, m.sizeBytes, other});
    EXPECT_EQ(changes, 3);
}

// With no data folder, the cache lies in the temporary folder. A folder given to the constructor
// is used as it is, and constructing the checker does not create it.
TEST_F(AppUpdateCheckerTest, WithoutADataFolderTheCacheLiesInTheTemporaryFolder) {
    struct NoDataFolder : test::FakePaths {
        using FakePaths::FakePaths;
        std::optional<std::filesystem::path> applicationSupport() const override {
            return std::nullopt;
        }
    } bare{home.path()};
    AppUpdateChecker other({defaults, session, queue, clock, bare, files}, std::nullopt);
    EXPECT_EQ(other.cacheURL(), bare.temporary() / "last-release.json");
    AppUpdateChecker given({defaults, session, queue, clock, paths, files}, home.path() / "c");
    EXPECT_EQ(given.cacheURL(), home.path() / "c" / "last-release.json");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "c")); // creating makes no folder
}

// The checker is destroyed while its request is held. The completion still reaches the queue,
// which is polled for up to 2,000 × 10 ms, and running it stores no check time.
TEST_F(AppUpdateCheckerTest, ACheckerGoneBeforeItsAnswerIsLeftAlone) {
    serve(200, manifestBody("1.0.1"));
    server.hold();
    checker->refreshIfStale(true);
    queue.runPending();
    ASSERT_TRUE(server.waitForRequests(1));
    checker.reset(); // cancels the request
    server.release();
    // The cancelled request's completion still arrives, and finds no checker.
    for (int i = 0; i < 2000 && queue.pendingCount() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(queue.runPending(), 1u);
    EXPECT_EQ(lastCheck(), std::nullopt);
}

} // namespace
} // namespace driftdeck
