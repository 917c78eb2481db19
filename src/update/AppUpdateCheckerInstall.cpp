// Downloading and installing a release, on the main thread between waits:
//   fetch        downloading(0 of n): the transfer runs on the session's worker thread, its
//                progress hops to the main queue and counts only while still downloading.
//   downloaded   the answer must be a 200 from the update host; then checking: a worker
//                places the file in Downloads and checks its size, digest and signature;
//                ready with the placed file, or failed with the first complaint. No refused
//                download leaves a file behind.
//   install      installing: a worker stages the new bundle beside the running one; back on
//                the main thread the swap script starts and the application quits. Any
//                failure is logged, returns to ready and shows the image in the file manager
//                so the user can install by hand (no Linux desktop opens a disk image).
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/UrlSession.h"
#include "platform/Workspace.h"
#include "update/AppUpdateChecker.h"
#include "update/BuildSettings.h"
#include "update/DownloadProgress.h"
#include "update/UpdateDownload.h"

#include <system_error>
#include <variant>

namespace driftdeck {

namespace fs = std::filesystem;

namespace {

void removeQuietly(const fs::path& file) {
    if (file.empty())
        return;
    std::error_code ignored;
    fs::remove(file, ignored);
}

// The system's own words for a failure of the file system, without the library's prefix and
// paths.
std::string describe(const std::exception& error) {
    if (auto system = dynamic_cast<const std::system_error*>(&error))
        return system->code().message();
    return error.what();
}

} // namespace

template <class Result>
void AppUpdateChecker::inBackground(std::function<Result()> work,
                                    std::function<void(AppUpdateChecker*, Result)> then) {
    auto finish = [weak = std::weak_ptr<AppUpdateChecker*>(self_), &queue = deps_.mainQueue,
                   work = std::move(work), then = std::move(then)] {
        auto result = work();
        queue.async([weak, then, result] {
            auto self = weak.lock();
            then(self ? *self : nullptr, result);
        });
    };
    try {
        background_ = std::async(std::launch::async, finish);
    } catch (const std::system_error&) {
        finish(); // no thread to be had: the work blocks this turn instead of never running
    }
}

void AppUpdateChecker::fetch(const ReleaseManifest& chosen) {
    if (download_ || !installation_)
        return;
    // The caller hands in the manifest of the state about to be replaced.
    ReleaseManifest manifest = chosen;
    setState(State::Downloading{0, manifest.sizeBytes, manifest});
    download_.emplace();
    later([manifest](AppUpdateChecker& checker) { checker.fetching(manifest); });
}

void AppUpdateChecker::fetching(const ReleaseManifest& manifest) {
    std::weak_ptr<AppUpdateChecker*> weak = self_;
    // Called on the transfer's thread: each report becomes a task of its own on the main
    // queue, dropped once the state has moved on.
    auto progress = std::make_shared<DownloadProgress>(
        manifest.sizeBytes, [weak, &queue = deps_.mainQueue, manifest](std::int64_t received) {
            queue.async([weak, manifest, received] {
                auto self = weak.lock();
                if (self && (*self)->state_.is<State::Downloading>())
                    (*self)->setState(State::Downloading{received, manifest.sizeBytes, manifest});
            });
        });
    download_->transfer = deps_.session.download(
        manifest.url,
        [progress](std::int64_t written, std::int64_t expected) {
            return progress->didWriteData(written, expected);
        },
        [weak, manifest](const UrlResponse& response) {
            if (auto self = weak.lock())
                (*self)->downloaded(manifest, response);
            else
                removeQuietly(response.file);
        });
}

void AppUpdateChecker::downloaded(const ReleaseManifest& manifest, const UrlResponse& response) {
    download_->transfer.reset();
    if (response.error)
        return finishDownload(State::Failed{*response.error});
    if (response.status != 200 || !ReleaseManifest::isUpdateHost(response.url)) {
        removeQuietly(response.file);
        return finishDownload(State::Failed{"the download did not come from " +
                                            std::string(BuildSettings::updateHost)});
    }
    setState(State::Checking{manifest});
    inBackground<State>(
        [&paths = deps_.paths,
         verification = UpdateDownload::Verification{installation_->installer.codeSigning,
                                                     installation_->sha256},
         file = response.file, manifest]() -> State {
            fs::path placed;
            try {
                placed = UpdateDownload::place(paths, file, manifest);
            } catch (const std::exception& error) {
                removeQuietly(file);
                return State::Failed{describe(error)};
            }
            if (auto complaint = UpdateDownload::verify(verification, placed, manifest)) {
                removeQuietly(placed);
                return State::Failed{*complaint};
            }
            return State::Ready{placed, manifest};
        },
        [](AppUpdateChecker* checker, State outcome) {
            if (checker)
                checker->finishDownload(std::move(outcome));
            else if (auto ready = outcome.as<State::Ready>())
                removeQuietly(ready->file); // checked by no one: not offered to anyone
        });
}

void AppUpdateChecker::finishDownload(State outcome) {
    setState(std::move(outcome));
    download_.reset();
}

void AppUpdateChecker::install(const fs::path& chosenImage, const ReleaseManifest& chosen,
                               std::function<void()> quit) {
    if (!state_.is<State::Ready>() || !installation_)
        return;
    // Both may be the ready state's own, which the next line replaces.
    fs::path image = chosenImage;
    ReleaseManifest manifest = chosen;
    setState(State::Installing{manifest});
    later([image, manifest, quit = std::move(quit)](AppUpdateChecker& checker) {
        const Installation& installation = *checker.installation_;
        auto current = installation.installer.mainBundle.mainBundlePath().value_or(fs::path());
        using Staging = std::variant<AppInstaller::Staged, std::string>;
        checker.inBackground<Staging>(
            [deps = installation.installer, image, manifest, current]() -> Staging {
                try {
                    return AppInstaller::stage(deps, image, manifest, current);
                } catch (const std::exception& error) {
                    return describe(error); // the user installs by hand from the image
                }
            },
            [&workspace = installation.workspace, &log = installation.log, image, manifest,
             quit](AppUpdateChecker* checker, Staging staging) {
                auto* staged = std::get_if<AppInstaller::Staged>(&staging);
                if (!checker && staged) {
                    std::error_code ignored;
                    fs::remove_all(staged->app, ignored); // no one is left to swap it in
                    return;
                }
                if (staged) {
                    try {
                        AppInstaller::launchSwap(checker->installation_->installer, *staged,
                                                 checker->installation_->processIdentifier);
                        quit();
                        return;
                    } catch (const std::exception& error) {
                        staging = describe(error);
                    }
                }
                log.line("installing the update failed: " + std::get<std::string>(staging));
                if (checker)
                    checker->setState(State::Ready{image, manifest});
                workspace.reveal(image);
            });
    });
}

} // namespace driftdeck
