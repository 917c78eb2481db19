// A check runs in two turns of the main loop: the request leaves on one, and its answer is
// judged on the one the session hands it back on. Everything else is immediate and on the
// main thread, so state changes never race.
#include "update/AppUpdateChecker.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/UrlSession.h"
#include "platform/UserDefaults.h"
#include "update/BuildSettings.h"
#include "update/UpdateError.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace driftdeck {
namespace {

// Picks the cache path: a given folder wins; otherwise the application data folder, or the
// temporary folder when the system names none. For example, folder "/tmp/x" gives
// "/tmp/x/last-release.json".
std::filesystem::path cacheFile(const std::optional<std::filesystem::path>& folder,
                                const Paths& paths) {
    if (folder)
        return *folder / AppUpdateChecker::cacheFileName;
    return paths.applicationSupport().value_or(paths.temporary()) / AppUpdateChecker::cacheFileName;
}

// The decoder's own description, without the library's "[json.exception.…] " tag.
std::string describe(const nlohmann::json::exception& error) {
    std::string text = error.what();
    // Only a leading tag is cut, through its "] ": "[json.exception.parse_error.101] parse error"
    // becomes "parse error"; text without the closing "] " stays whole.
    if (text.starts_with("[json.exception.")) {
        auto end = text.find("] ");
        if (end != std::string::npos)
            text.erase(0, end + 2);
    }
    return text;
}

} // namespace

AppUpdateChecker::AppUpdateChecker(Dependencies dependencies,
                                   std::optional<std::filesystem::path> cacheDirectory,
                                   std::optional<Installation> installation)
    : deps_(dependencies), cacheURL_(cacheFile(cacheDirectory, dependencies.paths)),
      installation_(std::move(installation)), self_(std::make_shared<AppUpdateChecker*>(this)) {}

AppUpdateChecker::~AppUpdateChecker() {
    // Reset before cancelling, so any callback the cancellation triggers can no longer lock the
    // checker and reach a half-destroyed object.
    self_.reset();
    if (request_)
        request_->cancel();
    if (download_ && download_->transfer)
        download_->transfer->cancel();
}

void AppUpdateChecker::setState(State state) {
    // Equal states compare by value, so storing the same state again, such as an identical
    // Downloading count, calls no onChange.
    if (state == state_)
        return;
    state_ = std::move(state);
    if (onChange)
        onChange();
}

bool AppUpdateChecker::checksAutomatically() const {
    // An absent or non-boolean value reads as on.
    return deps_.defaults.boolean(checksAutomaticallyKey).value_or(true);
}

void AppUpdateChecker::setChecksAutomatically(bool on) {
    deps_.defaults.setBool(checksAutomaticallyKey, on);
}

void AppUpdateChecker::later(std::function<void(AppUpdateChecker&)> step) {
    // The step runs on a later main-queue turn and is dropped when self_ was reset meanwhile.
    deps_.mainQueue.async([weak = std::weak_ptr<AppUpdateChecker*>(self_), step = std::move(step)] {
        if (auto self = weak.lock())
            step(**self);
    });
}

void AppUpdateChecker::restoreCachedRelease() {
    // Only from Idle, so a cached release never replaces a download, a failure or a ready image.
    if (!state_.is<State::Idle>())
        return;
    auto bytes = deps_.files.read(cacheURL_, maxManifestBytes);
    if (!bytes)
        return;
    // A cache that fails to decode is ignored and the state stays Idle.
    try {
        auto manifest = ReleaseManifest::decode(*bytes);
        if (ReleaseManifest::isNewer(manifest.version, ReleaseManifest::runningVersion()))
            setState(State::Available{manifest});
    } catch (const UpdateError&) {
    } catch (const nlohmann::json::exception&) {
    }
}

void AppUpdateChecker::refreshIfStale(bool force) {
    // Forcing skips both the setting and the age test.
    if (!force && !checksAutomatically())
        return;
    if (isChecking_)
        return;
    if (!force) {
        if (auto last = deps_.defaults.date(lastCheckKey)) {
            auto age = std::chrono::duration<double>(deps_.clock.now() - *last).count();
            // A date in the future is stale too: the clock was set back, or the value is bad.
            if (age >= 0 && age < staleAfter)
                return;
        }
    }
    // Set now, not when the request leaves, so a second call in the same turn queues no second
    // check.
    isChecking_ = true;
    later([force](AppUpdateChecker& checker) { checker.check(force); });
}

void AppUpdateChecker::checkPeriodically() {
    if (timer_)
        return;
    timer_ = deps_.mainQueue.repeating(checkInterval, checkTolerance, [this] {
        // Each 1800 s tick still goes through the staleness test and the user's setting.
        later([](AppUpdateChecker& checker) { checker.refreshIfStale(false); });
    });
}

void AppUpdateChecker::check(bool force) {
    // Kept so the destructor can cancel it; the answer reaches the checker only through the weak
    // pointer.
    request_ = deps_.session.data(
        ReleaseManifest::endpoint(), maxManifestBytes,
        [weak = std::weak_ptr<AppUpdateChecker*>(self_), force](const UrlResponse& response) {
            if (auto self = weak.lock())
                (*self)->received(force, response);
        });
}

void AppUpdateChecker::received(bool force, const UrlResponse& response) {
    request_.reset();
    std::optional<ReleaseManifest> manifest;
    std::string failure;
    try {
        if (response.error)
            throw std::runtime_error(*response.error);
        // A redirect away from the update host counts as refused, as does any status other than
        // 200.
        if (response.status != 200 || !ReleaseManifest::isUpdateHost(response.url))
            throw UpdateError::refused("the release manifest did not come from " +
                                       std::string(BuildSettings::updateHost));
        manifest = ReleaseManifest::decode(response.body);
    } catch (const nlohmann::json::exception& error) {
        failure = describe(error);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (manifest)
        accept(force, response.body, *manifest);
    else if (force) // automatic checks fail silently and leave everything as it was
        setState(State::Failed{failure});
    // Cleared on every outcome, so the next check can start.
    isChecking_ = false;
}

void AppUpdateChecker::accept(bool force, const std::string& body,
                              const ReleaseManifest& manifest) {
    // Stored only on success, so a failed automatic check leaves the date stale and the next tick
    // retries.
    deps_.defaults.setDate(lastCheckKey, deps_.clock.now());
    // The cache is a convenience: a failed write changes nothing about the check.
    (void)deps_.files.writeAtomically(cacheURL_, body);
    // During a download, check, ready image or installation the new manifest is only cached; the
    // running work is not interrupted.
    if (state_.is<State::Available>() || state_.is<State::Failed>() || state_.is<State::Idle>()) {
        if (ReleaseManifest::isNewer(manifest.version, ReleaseManifest::runningVersion()))
            setState(State::Available{manifest});
        else
            setState(State::Idle{});
        // Only a forced check that ends in Idle reports being up to date.
        if (force && state_.is<State::Idle>() && onUpToDate)
            onUpToDate();
    }
}

} // namespace driftdeck
