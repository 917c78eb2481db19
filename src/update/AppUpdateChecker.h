// The self-update state machine: whether a newer release is known, being downloaded, checked,
// ready or being installed, or why the last attempt failed. It checks the manifest at launch,
// every half hour once the last check is six hours old, and on demand, and keeps the last
// accepted manifest on disk so a known release is offered again right after a restart.
#pragma once

#include "common/Shared.h"
#include "platform/MainQueue.h"
#include "platform/Sha256.h"
#include "update/AppInstaller.h"
#include "update/ReleaseManifest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace driftdeck {

class Clock;
class Files;
class Log;
class Paths;
class UrlSession;
class UrlTask;
struct UrlResponse;
class UserDefaults;
class Workspace;

class AppUpdateChecker : public Shared<AppUpdateChecker> {
public:
    // A tagged value; cases in the order of the table of states.
    struct State {
        struct Available {
            ReleaseManifest manifest;
            bool operator==(const Available&) const = default;
        };
        struct Downloading {
            std::int64_t received = 0;
            std::int64_t of = 0;
            ReleaseManifest manifest;
            bool operator==(const Downloading&) const = default;
        };
        struct Checking {
            ReleaseManifest manifest;
            bool operator==(const Checking&) const = default;
        };
        struct Ready {
            std::filesystem::path file;
            ReleaseManifest manifest;
            bool operator==(const Ready&) const = default;
        };
        struct Installing {
            ReleaseManifest manifest;
            bool operator==(const Installing&) const = default;
        };
        struct Failed {
            std::string text;
            bool operator==(const Failed&) const = default;
        };
        struct Idle {
            bool operator==(const Idle&) const = default;
        };

        State() = default;
        template <class Case>
        State(Case value) : value(std::move(value)) {} // NOLINT: a case is a state

        template <class Case>
        const Case* as() const {
            return std::get_if<Case>(&value);
        }
        template <class Case>
        bool is() const {
            return std::holds_alternative<Case>(value);
        }
        bool operator==(const State&) const = default;

        std::variant<Available, Downloading, Checking, Ready, Installing, Failed, Idle> value =
            Idle{};
    };

    struct Dependencies {
        UserDefaults& defaults;
        UrlSession& session;
        MainQueue& mainQueue;
        const Clock& clock;
        const Paths& paths;
        Files& files;
    };

    // What downloading and installing a release reach: the signature and digest checks, the
    // installer's tools, the desktop that shows the image after a failed installation, the log
    // that says why it failed, and this process's identifier, which the swap waits on.
    struct Installation {
        AppInstaller::Dependencies installer;
        Sha256Maker sha256;
        Workspace& workspace;
        Log& log;
        int processIdentifier;
    };

    static constexpr const char* lastCheckKey = "DriftdeckLastUpdateCheck";
    static constexpr const char* checksAutomaticallyKey = "DriftdeckChecksForUpdates";
    static constexpr const char* cacheFileName = "last-release.json";
    static constexpr double staleAfter = 21'600;
    static constexpr double checkInterval = 1'800;
    static constexpr double checkTolerance = 300;
    // A manifest is a few hundred bytes; a larger answer is not one.
    static constexpr std::size_t maxManifestBytes = 1 << 20;

    // `cacheDirectory`: where the cached manifest lies; none means the application data
    // folder (the temporary folder when the system names none). Without `installation` the
    // checker only checks: fetch() and install() do nothing. Starts nothing.
    AppUpdateChecker(Dependencies dependencies, std::optional<std::filesystem::path> cacheDirectory,
                     std::optional<Installation> installation = std::nullopt);
    ~AppUpdateChecker();
    AppUpdateChecker(const AppUpdateChecker&) = delete;
    AppUpdateChecker& operator=(const AppUpdateChecker&) = delete;

    const State& state() const { return state_; }
    // Stores the state; calls onChange when it differs from the previous one.
    void setState(State state);

    // Set once at launch, before restoreCachedRelease().
    std::function<void()> onChange;
    std::function<void()> onUpToDate;

    // Whether automatic checks are on; absent or not a boolean reads as on. Writing only
    // stores the value.
    bool checksAutomatically() const;
    void setChecksAutomatically(bool on);

    const std::filesystem::path& cacheURL() const { return cacheURL_; }
    bool isChecking() const { return isChecking_; }
    // Whether a download runs: from fetch() until its file is verified or refused.
    bool isDownloading() const { return download_.has_value(); }

    // At launch: offers the cached release when it still passes every check and is newer.
    void restoreCachedRelease();
    // Starts a check when one is due (or at once when forced) and none runs.
    void refreshIfStale(bool force);
    // The half-hourly timer; made once, never removed.
    void checkPeriodically();

    // Starts downloading the release's disk image unless a download runs.
    void fetch(const ReleaseManifest& manifest);
    // Hands the verified disk image to the installer; `quit` ends the application once the
    // swap has started. Only in the ready state.
    void install(const std::filesystem::path& image, const ReleaseManifest& manifest,
                 std::function<void()> quit);

private:
    // Runs the given member-like function on a later turn while the checker still exists.
    void later(std::function<void(AppUpdateChecker&)> step);
    void check(bool force);
    void received(bool force, const UrlResponse& response);
    void accept(bool force, const std::string& body, const ReleaseManifest& manifest);
    void fetching(const ReleaseManifest& manifest);
    void downloaded(const ReleaseManifest& manifest, const UrlResponse& response);
    void finishDownload(State outcome);
    // Runs `work` on a worker thread and `then` with its result on a later main-queue turn;
    // `then` gets no checker when the checker is gone by then.
    template <class Result>
    void inBackground(std::function<Result()> work,
                      std::function<void(AppUpdateChecker*, Result)> then);

    Dependencies deps_;
    State state_;
    std::unique_ptr<RepeatingTimer> timer_;
    std::filesystem::path cacheURL_;
    bool isChecking_ = false;
    // The manifest request in flight; cancelled when the checker goes away.
    std::shared_ptr<UrlTask> request_;
    std::optional<Installation> installation_;
    // The running download, from fetch() until its outcome; its transfer while that runs.
    struct Download {
        std::shared_ptr<UrlTask> transfer;
    };
    std::optional<Download> download_;
    // The one piece of background work (placing and checking a download, staging an update);
    // waited for when the checker goes away.
    std::future<void> background_;
    // Queued tasks and the timer hold the checker through this, weakly.
    std::shared_ptr<AppUpdateChecker*> self_;
};

} // namespace driftdeck
