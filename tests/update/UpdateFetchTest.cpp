// Downloading, verifying and installing through the update checker: a real HTTPS server on
// 127.0.0.1 serving real signed images, the real transfer, signature checks and installer, and
// a fake main queue the test turns.
#include "fakes/Eventually.h"
#include "fakes/FakeDesktop.h"
#include "fakes/FakeMainQueue.h"
#include "fakes/FakePlatform.h"
#include "platform/ReleaseFixtures.h"
#include "platform/linux/CurlUrlSession.h"
#include "platform/linux/DirectoryBundles.h"
#include "platform/linux/Ed25519CodeSigning.h"
#include "platform/linux/ExecutableBundle.h"
#include "platform/linux/OpenSslSha256.h"
#include "platform/linux/PosixFiles.h"
#include "support/LocalHttpsServer.h"
#include "update/AppUpdateChecker.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace driftdeck {
namespace {

namespace fs = std::filesystem;
using test::LocalHttpsServer;
using State = AppUpdateChecker::State;

const char* const imagePath = "/driftdeck/releases/Driftdeck-1.0.1.dmg";

// A folder that cannot be opened gives an empty list instead of throwing, so "no files left" also
// holds for a folder that was never made.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         ++it)
        found.push_back(it->path().filename());
    return found;
}

// Hands every download to the real session, keeping its progress callback so the test can
// report late, as a slow transfer thread would.
class RecordingSession : public UrlSession {
public:
    explicit RecordingSession(UrlSession& real) : real_(real) {}
    std::shared_ptr<UrlTask> data(const Url& url, std::size_t maxBytes, Completion done) override {
        return real_.data(url, maxBytes, std::move(done));
    }
    std::shared_ptr<UrlTask> download(const Url& url, Progress progress, Completion done) override {
        // Keeps a copy of the callback so a test can call it after the transfer has ended, as a
        // late report from the transfer thread would.
        lastProgress = progress;
        // Counts requests handed to the session, so tests can wait for the first download to start
        // and check that no second one began.
        ++downloads;
        return real_.download(url, std::move(progress), std::move(done));
    }
    Progress lastProgress;
    int downloads = 0;

private:
    UrlSession& real_;
};

// Records the files the checker asks to show, so tests can see that a failed installation reveals
// the image and a successful one reveals nothing.
class RecordingWorkspace : public test::FakeWorkspace {
public:
    void reveal(const fs::path& file) override { revealed.push_back(file); }
    std::vector<fs::path> revealed;
};

class UpdateFetchTest : public ::testing::Test {
protected:
    UpdateFetchTest() {
        // The temporary folder holds transfer files and mount points, and several tests assert it
        // ends up empty, so it must exist from the start.
        fs::create_directories(paths.temporary());
        bundle.info["CFBundleShortVersionString"] = "1.0.0";
        bundle.info["CFBundleIdentifier"] = "app.driftdeck.Driftdeck";
        // Points manifest code at this fake bundle, which claims version 1.0.0; the destructor
        // undoes it so no test leaks the pointer into the next.
        ReleaseManifest::useRunningBundle(&bundle);
        // Every state change is appended, so tests can compare the whole sequence of states.
        checker->onChange = [this] { states.push_back(checker->state()); };
    }
    ~UpdateFetchTest() override {
        // The checker goes first, while everything it refers to still exists and the running
        // bundle is still set.
        checker.reset();
        ReleaseManifest::useRunningBundle(nullptr);
        // A started program sleeps for ten minutes, so it is killed by the pid it wrote, if it
        // ever started.
        if (fs::exists(startedPid))
            ::kill(std::stoi(test::readFile(startedPid)), SIGKILL);
    }

    // A signed bundle of version 1.0.1 whose program passes the installer's check, records its
    // start and runs on holding its bundle's lock, archived and signed by `key` (none:
    // unsigned). Large enough for many progress reports.
    std::string image(const test::TestKey* key) {
        // The script strips /bin/driftdeck from its own path to get the bundle folder, opens it on
        // descriptor 9 and holds a shared flock on it while it sleeps. Its pid and path are
        // written to files the tests watch.
        return test::releaseImage(dir.path(), maker, key, 600'000,
                                  "#!/bin/sh\n[ \"$1\" = --check-install ] && exit 0\necho $$ > '" +
                                      startedPid.string() + "'\necho \"$0\" > '" +
                                      started.string() +
                                      "'\nexec 9<\"${0%/bin/driftdeck}\"\n/usr/bin/flock -s 9\n"
                                      "exec /bin/sleep 600\n");
    }

    static ReleaseManifest manifestFor(const std::string& bytes) {
        ReleaseManifest manifest;
        manifest.version = "1.0.1";
        manifest.build = "b1";
        manifest.sizeBytes = static_cast<std::int64_t>(bytes.size());
        manifest.size = "0.6 MB";
        manifest.url = *Url::parse(std::string("https://localhost") + imagePath);
        OpenSslSha256 sha;
        sha.update(bytes);
        auto digest = sha.finish();
        manifest.sha256 = release::hex(digest);
        return manifest;
    }

    void serve(LocalHttpsServer::Reply reply) {
        // Every request gets the same reply; the reply is copied into the lambda, so the argument
        // need not outlive the call.
        this->reply = [reply](const LocalHttpsServer::Request&) { return reply; };
    }

    // Starts the download from `available` as the update item does, with the state's own
    // manifest, and turns the main queue until it has ended.
    void fetchToTheEnd(const ReleaseManifest& manifest) {
        // The state is set to Available and states is cleared, so the recording starts at the
        // download and cases in a loop do not carry over.
        checker->setState(State::Available{manifest});
        states.clear();
        checker->fetch(checker->state().as<State::Available>()->manifest);
        ASSERT_TRUE(queue.runUntil([&] { return !checker->isDownloading(); }));
    }

    // A download whose request the server holds unanswered until the test releases it.
    ReleaseManifest startHeldDownload() {
        auto good = image(&maker);
        auto manifest = manifestFor(good);
        // The fourth field sends a Content-Length when true; the "no length" cases pass false.
        serve({200, good, {}, true});
        server.hold();
        checker->setState(State::Available{manifest});
        checker->fetch(manifest);
        // First waits for the checker to hand the download to the session, then for the server to
        // receive it; the server still holds it unanswered.
        EXPECT_TRUE(queue.runUntil([&] { return session.downloads == 1; }));
        EXPECT_TRUE(server.waitForRequests(1));
        return manifest;
    }

    fs::path downloads() const { return dir / "Downloads"; }
    fs::path placed() const { return downloads() / "Driftdeck-1.0.1.dmg"; }

    test::TempDir dir;
    test::TestKey maker = test::makeTestKey(dir.path(), "maker");
    test::TestKey stranger = test::makeTestKey(dir.path(), "stranger");
    fs::path started = dir / "started";
    fs::path startedPid = dir / "started-pid";
    test::FakeClock clock;
    test::FakeMainQueue queue{clock};
    test::MemoryUserDefaults defaults;
    test::FakePaths paths{dir.path()};
    test::FakeBundle bundle;
    PosixFiles files;
    Ed25519CodeSigning signing{{{"TESTTEAM01", maker.publicKey}}};
    PosixProcesses processes;
    DirectoryBundles bundles;
    RecordingWorkspace workspace;
    test::RecordingLog log;
    // Until a test serves something, every request gets a 404 with an announced empty body.
    std::function<LocalHttpsServer::Reply(const LocalHttpsServer::Request&)> reply =
        [](const LocalHttpsServer::Request&) {
            return LocalHttpsServer::Reply{404, "", {}, true};
        };
    // The server calls through the reply member, so a test can swap the answer between cases
    // without restarting the server.
    LocalHttpsServer server{[this](const auto& request) { return reply(request); }};
    CurlUrlSession realSession{queue,
                               {paths.temporary(), server.certificateFile(),
                                server.routes({"localhost", "127.0.0.1"}), 10}};
    RecordingSession session{realSession};
    // Waits on this test process, which outlives the test, so an installation never sees the
    // application end. The member must stay declared after everything makeChecker uses.
    std::unique_ptr<AppUpdateChecker> checker = makeChecker(static_cast<int>(::getpid()));
    std::vector<State> states;

    // A checker whose installation waits for process `application` to end.
    std::unique_ptr<AppUpdateChecker> makeChecker(int application) {
        // Installation is given the trusted signing keys, /bin/cp with -a to copy the bundle, the
        // image tool, a hasher factory, the workspace and log, and the pid to wait for.
        return std::make_unique<AppUpdateChecker>(
            AppUpdateChecker::Dependencies{defaults, session, queue, clock, paths, files},
            std::nullopt,
            AppUpdateChecker::Installation{{signing,
                                            processes,
                                            bundles,
                                            bundle,
                                            paths.temporary(),
                                            DRIFTDECK_IMAGE_TOOL,
                                            "/bin/cp",
                                            {"-a"}},
                                           &OpenSslSha256::make,
                                           workspace,
                                           log,
                                           application});
    }
};

} // namespace

TEST_F(UpdateFetchTest, TheSignedImageIsDownloadedWithProgressVerifiedAndOffered) {
    auto good = image(&maker);
    auto manifest = manifestFor(good);
    serve({200, good, {}, true});
    fetchToTheEnd(manifest);

    // Ready carries the placed path in Downloads, and the file there holds exactly the served
    // bytes.
    EXPECT_EQ(checker->state(), State(State::Ready{placed(), manifest}));
    EXPECT_EQ(test::readFile(placed()), good);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, imagePath);

    // downloading(0), growing reports, the whole size, then checking and ready.
    ASSERT_GE(states.size(), 4u);
    // Before any bytes arrive, the first state reports 0 of the manifest's size.
    EXPECT_EQ(states.front(), State(State::Downloading{0, manifest.sizeBytes, manifest}));
    std::int64_t last = 0;
    std::size_t i = 1;
    for (; i < states.size() && states[i].is<State::Downloading>(); ++i) {
        EXPECT_GT(states[i].as<State::Downloading>()->received, last);
        last = states[i].as<State::Downloading>()->received;
    }
    // i above 2 means at least two growing reports after the opening zero.
    EXPECT_GT(i, 2u) << "more than one progress report";
    EXPECT_EQ(last, manifest.sizeBytes);
    // Exactly Checking and then Ready follow the last progress report.
    ASSERT_EQ(states.size(), i + 2);
    EXPECT_EQ(states[i], State(State::Checking{manifest}));
    EXPECT_EQ(filesIn(paths.temporary()), std::vector<fs::path>{}) << "no transfer file is left";
}

TEST_F(UpdateFetchTest, EveryRefusedDownloadFailsWithItsSentenceAndLeavesNoFile) {
    auto good = image(&maker);
    auto manifest = manifestFor(good);
    auto changed = good;
    changed[good.size() / 3] ^= 1;
    auto unsignedImage = image(nullptr);
    auto strangers = image(&stranger);
    auto shorter = manifest;
    // With the size cut by one, the announced length is one byte over the limit.
    shorter.sizeBytes -= 1;
    auto longer = manifest;
    longer.sizeBytes += 1;
    auto elsewhere = "https://127.0.0.1" + std::string(imagePath);

    struct Case {
        const char* name;
        LocalHttpsServer::Reply reply;
        ReleaseManifest manifest;
        std::string failure;
        // Where 127.0.0.1 is asked instead, its own answer: the image.
        bool otherHostServes = false;
    };
    // A length known to be too large cancels the transfer, either up front or once one byte too
    // many has arrived, even with no length. A short body is "incomplete" whether or not a length
    // was sent. A non-200 answer or a redirect is reported as not coming from localhost. Every
    // case must leave both folders empty.
    for (const auto& c : std::vector<Case>{
             {"announced length too big", {200, good, {}, true}, shorter, "cancelled"},
             {"no length, too many bytes", {200, good, {}, false}, shorter, "cancelled"},
             {"redirect to another host", LocalHttpsServer::Reply::redirect(elsewhere), manifest,
              "the download did not come from localhost", true},
             {"206", {206, good, {}, true}, manifest, "the download did not come from localhost"},
             {"404", {404, "", {}, true}, manifest, "the download did not come from localhost"},
             {"wrong digest",
              {200, changed, {}, true},
              manifestFor(good),
              "the download does not match its checksum"},
             {"one byte short",
              {200, good.substr(1), {}, true},
              manifest,
              "the download is incomplete"},
             {"one byte short, no length",
              {200, good.substr(1), {}, false},
              manifest,
              "the download is incomplete"},
             {"one byte long", {200, good + "x", {}, false}, manifest, "cancelled"},
             {"unsigned",
              {200, unsignedImage, {}, true},
              manifestFor(unsignedImage),
              "the download is not signed"},
             {"signed by another key",
              {200, strangers, {}, true},
              manifestFor(strangers),
              "the download is not signed by Cobaltry"},
         }) {
        SCOPED_TRACE(c.name);
        reply = [&](const LocalHttpsServer::Request& request) {
            return c.otherHostServes && request.host == "127.0.0.1"
                       ? LocalHttpsServer::Reply{200, good, {}, true}
                       : c.reply;
        };
        // fetchToTheEnd sets Available afresh, so each case starts from the same state whatever
        // the last one ended in.
        fetchToTheEnd(c.manifest);
        EXPECT_EQ(checker->state(), State(State::Failed{c.failure}));
        EXPECT_EQ(filesIn(downloads()), std::vector<fs::path>{});
        EXPECT_EQ(filesIn(paths.temporary()), std::vector<fs::path>{});
    }
}

TEST_F(UpdateFetchTest, AnAnnouncedLengthTooLargeIsCancelledBeforeAnyProgress) {
    auto good = image(&maker);
    auto manifest = manifestFor(good);
    manifest.sizeBytes -= 1;
    serve({200, good, {}, true});
    fetchToTheEnd(manifest);
    EXPECT_EQ(checker->state(), State(State::Failed{"cancelled"}));
    // No Downloading state may report any received bytes; the cancel comes on the first progress
    // call.
    for (const auto& state : states) {
        if (auto downloading = state.as<State::Downloading>()) {
            EXPECT_EQ(downloading->received, 0);
        }
    }
}

TEST_F(UpdateFetchTest, AnImageOfTheSameVersionLeftBehindIsReplaced) {
    auto good = image(&maker);
    fs::create_directories(downloads());
    // Stands for an image left behind by an earlier attempt of the same version, under the same
    // file name.
    test::writeFile(placed(), "from an earlier attempt");
    serve({200, good, {}, true});
    fetchToTheEnd(manifestFor(good));
    EXPECT_TRUE(checker->state().is<State::Ready>());
    EXPECT_EQ(test::readFile(placed()), good);
}

TEST_F(UpdateFetchTest, ProgressArrivingAfterTheDownloadEndedIsIgnored) {
    auto good = image(&maker);
    auto manifest = manifestFor(good);
    serve({200, good, {}, true});
    checker->setState(State::Available{manifest});
    checker->fetch(manifest);
    // Runs only until Checking, so the transfer is over but verification has not finished yet.
    ASSERT_TRUE(queue.runUntil([&] { return checker->state().is<State::Checking>(); }));
    // A report from the transfer thread, late: while checking and again once ready.
    ASSERT_TRUE(session.lastProgress(10, manifest.sizeBytes));
    ASSERT_TRUE(queue.runUntil([&] { return !checker->isDownloading(); }));
    EXPECT_TRUE(checker->state().is<State::Ready>());
    // A report that arrives once Ready must not turn the state back into Downloading.
    ASSERT_TRUE(session.lastProgress(20, manifest.sizeBytes));
    queue.runPending();
    EXPECT_TRUE(checker->state().is<State::Ready>());
}

TEST_F(UpdateFetchTest, FetchingWhileADownloadRunsChangesNothing) {
    auto manifest = startHeldDownload();
    auto before = checker->state();
    auto changes = states.size();
    // Neither a repeat of the same manifest nor a different one may restart or replace the running
    // download, and no onChange fires.
    checker->fetch(manifest);
    checker->fetch(manifestFor(image(nullptr)));
    queue.runPending();
    EXPECT_EQ(checker->state(), before);
    EXPECT_EQ(states.size(), changes);
    server.release();
    ASSERT_TRUE(queue.runUntil([&] { return !checker->isDownloading(); }));
    // After release, the first download alone finishes: one session call, one request, Ready.
    EXPECT_EQ(session.downloads, 1);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(checker->state().is<State::Ready>());
}

TEST_F(UpdateFetchTest, ACheckerGoneDuringTheDownloadLeavesNoFile) {
    startHeldDownload();
    // The checker is destroyed while its request is still held, so the completion arrives with
    // nobody left to place the file.
    checker.reset();
    server.release();
    // The transfer's temporary file must still be removed, and the pending tasks run afterwards
    // must put nothing into Downloads.
    ASSERT_TRUE(queue.runUntil([&] { return filesIn(paths.temporary()).empty(); }));
    queue.runPending();
    EXPECT_EQ(filesIn(downloads()), std::vector<fs::path>{});
}

// Installing from the checker: staging beside a real installed bundle, the swap once this
// "application" (a child process the test ends) is gone, and the new program started.
class UpdateInstallTest : public UpdateFetchTest {
protected:
    void SetUp() override {
        // The installed copy lives at dir/opt/Driftdeck.app, claims version 1.0.0, and gets the
        // image tool linked into its bin folder.
        current = test::makeBundle(dir / "opt", "Driftdeck.app",
                                   test::infoJson("app.driftdeck.Driftdeck", "1.0.0"));
        fs::create_symlink(DRIFTDECK_IMAGE_TOOL, current / "bin" / "driftdeck-image");
        bundle.path = current;
        auto good = image(&maker);
        manifest = manifestFor(good);
        serve({200, good, {}, true});
        // Each installation test starts from a verified image in Downloads and the Ready state,
        // with the states recorded so far cleared.
        fetchToTheEnd(manifest);
        ASSERT_TRUE(checker->state().is<State::Ready>());
        states.clear();
    }

    fs::path current;
    ReleaseManifest manifest;
    // Counts calls of the quit callback passed to install.
    int quits = 0;
};

TEST_F(UpdateInstallTest, StagesStartsTheSwapQuitsAndTheNewVersionStartsOnceTheAppIsAZombie) {
    // The checker waits on this process as on itself. Once ended, this test (its parent) leaves
    // it unreaped until the end: a zombie, as under a parent that never reaps.
    struct Child {
        // Forking inside the struct makes its destructor kill and reap the child on every way out
        // of the test.
        pid_t pid = ::fork();
        ~Child() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } child;
    pid_t application = child.pid;
    ASSERT_GE(application, 0);
    // The child waits for a signal and exits without running anything else of the test.
    if (application == 0) {
        ::pause();
        ::_exit(0);
    }
    // The swap script's `sleep`, found on the search path it inherits, records each poll.
    auto fakeBin = dir / "fake-bin";
    auto polls = dir / "polls";
    fs::create_directories(fakeBin);
    // The wrapper appends its arguments to polls and then runs the real sleep, so each wait of the
    // swap script leaves one line.
    test::writeFile(fakeBin / "sleep",
                    "#!/bin/sh\necho \"$*\" >> '" + polls.string() + "'\nexec /bin/sleep \"$@\"\n");
    // owner_all makes the wrapper executable; without it the shell would skip it on the search
    // path.
    fs::permissions(fakeBin / "sleep", fs::perms::owner_all);
    const char* inherited = std::getenv("PATH");
    std::string path = inherited ? inherited : "/usr/bin:/bin";
    ::setenv("PATH", (fakeBin.string() + ":" + path).c_str(), 1);

    // This checker waits on the child instead of on the test process, so the test decides when the
    // application ends.
    checker = makeChecker(application);
    checker->setState(State::Ready{placed(), manifest});
    const auto& ready = *checker->state().as<State::Ready>();
    // Install switches to Installing at once, before any queued work runs.
    checker->install(ready.file, ready.manifest, [this] { ++quits; });
    EXPECT_EQ(checker->state(), State(State::Installing{manifest}));
    // The callback is queued once staging is done and the swap has started; the state stays
    // Installing because the app is expected to quit.
    ASSERT_TRUE(queue.runUntil([&] { return quits == 1; }));
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(checker->state(), State(State::Installing{manifest}));
    // The staged copy is a hidden sibling of the installed bundle in the same folder.
    auto staged = dir / "opt" / ".Driftdeck.app.update";
    EXPECT_TRUE(fs::exists(staged / "Info.json"));
    EXPECT_EQ(filesIn(paths.temporary()), std::vector<fs::path>{}) << "the mount point is gone";

    // While the application runs, the script polls and nothing starts.
    ASSERT_TRUE(test::eventually([&] {
        auto text = test::readFile(polls);
        return std::count(text.begin(), text.end(), '\n') >= 2;
    }));
    EXPECT_FALSE(fs::exists(started)) << "nothing starts before the application has quit";
    EXPECT_TRUE(fs::exists(staged / "Info.json"));

    ::kill(application, SIGTERM);
    // The child is now a zombie the test never reaps, yet the swap must treat it as ended and
    // start the new program.
    ASSERT_TRUE(test::eventually([&] { return fs::exists(started); }));
    // The program runs from the installed path, not from the staged one, so the swap replaced the
    // bundle in place.
    EXPECT_EQ(test::readFile(started), (current / "bin" / "driftdeck").string() + "\n");
    EXPECT_NE(test::readFile(current / "Info.json").find("1.0.1"), std::string::npos);
    // Only the installed bundle may remain, so the staged copy and any leftover of the old one are
    // removed.
    EXPECT_TRUE(test::eventually(
        [&] { return filesIn(dir / "opt") == std::vector<fs::path>{"Driftdeck.app"}; }));
    EXPECT_EQ(workspace.revealed, std::vector<fs::path>{});
}

TEST_F(UpdateInstallTest, AFailedInstallationIsLoggedReturnsToReadyAndShowsTheImage) {
    // A path with no bundle in it makes the installer refuse before anything is staged.
    bundle.path = dir / "Driftdeck"; // not a bundle that can replace itself
    checker->install(placed(), manifest, [this] { ++quits; });
    ASSERT_TRUE(queue.runUntil([&] { return !workspace.revealed.empty(); }));
    EXPECT_EQ(checker->state(), State(State::Ready{placed(), manifest}));
    // The only states are Installing and then Ready with the same file, so the update can be tried
    // again.
    EXPECT_EQ(states,
              (std::vector<State>{State::Installing{manifest}, State::Ready{placed(), manifest}}));
    EXPECT_EQ(workspace.revealed, std::vector<fs::path>{placed()});
    EXPECT_EQ(log.lines, std::vector<std::string>{"Driftdeck: installing the update failed: this "
                                                  "copy of the app is not somewhere it can "
                                                  "replace itself"});
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(fs::exists(placed())) << "the image stays for installing by hand";
}

// Install in any state but Ready does nothing, including a second install while one is already
// Installing: no state change, no onChange, no quit and no log line.
TEST_F(UpdateInstallTest, OnlyAReadyUpdateIsInstalled) {
    for (const State& state : {State(State::Available{manifest}), State(State::Failed{"x"}),
                               State(State::Installing{manifest}), State(State::Idle{})}) {
        checker->setState(state);
        states.clear();
        checker->install(placed(), manifest, [this] { ++quits; });
        queue.runPending();
        EXPECT_EQ(checker->state(), state);
        EXPECT_TRUE(states.empty());
    }
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}

} // namespace driftdeck
