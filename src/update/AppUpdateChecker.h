// The self-update state machine: whether a newer release is known, being downloaded, checked,
// ready or being installed, or why the last attempt failed. It checks the manifest at launch,
// every half hour once the last check is six hours old, and on demand, and keeps the last
// accepted manifest on disk so a known release is offered again right after a restart.
#pragma once

#include "common/Shared.h"
#include "platform/MainQueue.h"
#include "update/ReleaseManifest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace driftdeck {

class Clock;
class Files;
class Paths;
class UrlSession;
class UrlTask;
struct UrlResponse;
class UserDefaults;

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

    static constexpr const char* lastCheckKey = "DriftdeckLastUpdateCheck";
    static constexpr const char* checksAutomaticallyKey = "DriftdeckChecksForUpdates";
    static constexpr const char* cacheFileName = "last-release.json";
    static constexpr double staleAfter = 21'600;
    static constexpr double checkInterval = 1'800;
    static constexpr double checkTolerance = 300;
    // A manifest is a few hundred bytes; a larger answer is not one.
    static constexpr std::size_t maxManifestBytes = 1 << 20;

    // `cacheDirectory`: where the cached manifest lies; none means the application data
    // folder (the temporary folder when the system names none). Starts nothing.
    AppUpdateChecker(Dependencies dependencies,
                     std::optional<std::filesystem::path> cacheDirectory);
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

    Dependencies deps_;
    State state_;
    std::unique_ptr<RepeatingTimer> timer_;
    std::filesystem::path cacheURL_;
    bool isChecking_ = false;
    // The manifest request in flight; cancelled when the checker goes away.
    std::shared_ptr<UrlTask> request_;
    // The running download; empty when none runs.
    std::shared_ptr<UrlTask> download_;
    // Queued tasks and the timer hold the checker through this, weakly.
    std::shared_ptr<AppUpdateChecker*> self_;
};

} // namespace driftdeck
