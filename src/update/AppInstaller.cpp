// One update, from the verified image to the relaunch:
//   stage       mount the image at a fresh mount point, find its first ".app", check it is this
//               application in the announced version signed by the maker, copy it beside the
//               running bundle as ".<name>.update", check the copy again and that its program
//               starts here (`--check-install`), unmount.
//   launchSwap  start a shell script that outlives us. Once our process is gone (a zombie counts
//               as gone: its parent may never reap it) it renames the staged copy to
//               ".<name>.old" and exchanges that with the running bundle in one step, so the
//               bundle's name never stands empty. It starts the new program and keeps the old
//               bundle until the new one is up, which a running program shows by holding a
//               shared lock on its bundle folder from the end of its launch; a new program that
//               ends before that is exchanged back and the old one started. Each failure goes
//               to the system log.
// The application quits right after launchSwap; the script polls for that. A later start
// removes whatever a killed swap left (removeLeftovers).
#include "update/AppInstaller.h"

#include "common/PathText.h"
#include "common/Utf8.h"
#include "common/Uuid.h"
#include "platform/BundleFiles.h"
#include "platform/CodeSigning.h"
#include "platform/Processes.h"
#include "update/ReleaseManifest.h"
#include "update/SigningRequirement.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace driftdeck::AppInstaller {

namespace fs = std::filesystem;

const std::string_view swapScript = R"script(pid=$1; app=$2; staged=$3; backup=$4
running() {
  kill -0 "$1" 2>/dev/null || return 1
  read -r s 2>/dev/null <"/proc/$1/stat" || return 0
  s=${s##*) }; [ "${s%% *}" != Z ]
}
up() { flock -n -E 3 9 9<"$app"; [ $? -eq 3 ]; }
log() { logger -t driftdeck "Driftdeck: $*"; }
i=0
while running "$pid"; do
  i=$((i+1))
  if [ "$i" -gt 600 ]; then rm -rf "$staged"; log "update not installed: the running copy did not quit"; exit 1; fi
  sleep 0.5
done
rm -rf "$backup"
if error=$(mv "$staged" "$backup" 2>&1) && error=$("$app/bin/driftdeck-image" exchange "$app" "$backup" 2>&1); then
  setsid "$app/bin/driftdeck" & new=$!
  i=0
  until up; do
    if ! running "$new"; then
      log "update rolled back: the new version did not start"
      if error=$("$backup/bin/driftdeck-image" exchange "$app" "$backup" 2>&1); then rm -rf "$backup"; else log "update not rolled back: $error"; fi
      setsid -f "$app/bin/driftdeck"; exit 1
    fi
    i=$((i+1))
    if [ "$i" -gt 600 ]; then log "update installed; the new version has not started yet"; exit 1; fi
    sleep 0.5
  done
  rm -rf "$backup"
else
  log "update not installed: $error"
  rm -rf "$staged" "$backup"
  setsid -f "$app/bin/driftdeck"
fi)script";

namespace {

// Runs `action` when the scope ends, however it ends; what it throws is ignored.
template <typename Action>
class Defer {
public:
    explicit Defer(Action action) : action_(std::move(action)) {}
    ~Defer() {
        try {
            action_();
        } catch (...) {
        }
    }
    Defer(const Defer&) = delete;
    Defer& operator=(const Defer&) = delete;

private:
    Action action_;
};

std::string trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

// `sentence`, followed by what a program wrote on its standard error when that is text.
std::string withComplaint(std::string sentence, const std::string& standardError) {
    auto text = isValidUtf8(standardError) ? trimmed(standardError) : "";
    if (!text.empty())
        sentence += ": " + text;
    return sentence;
}

// The tool's exit status, always 0; a failure becomes "<tool> failed" and its own complaint.
int run(const Dependencies& deps, const fs::path& tool, const std::vector<std::string>& arguments) {
    auto outcome = deps.processes.run(tool, arguments);
    if (outcome.exitStatus == 0)
        return 0;
    throw Failure::notInstallable(
        withComplaint(lastPathComponent(tool.string()) + " failed", outcome.standardError));
}

// Why the program of the bundle at `app` cannot run here: missing, not executable, or failing
// its own check, which needs no display; none when it passes.
std::optional<std::string> startComplaint(const Dependencies& deps, const fs::path& app) {
    const std::string sentence = "the app in the disk image does not start";
    try {
        auto outcome = deps.processes.run(app / "bin" / "driftdeck", {"--check-install"});
        if (outcome.exitStatus == 0)
            return std::nullopt;
        return withComplaint(sentence, outcome.standardError);
    } catch (const std::system_error& error) {
        return sentence + ": " + error.code().message();
    }
}

// A directory path without a trailing separator, so that its last component is its name.
fs::path withoutTrailingSeparator(fs::path path) {
    return path.has_filename() || !path.has_parent_path() ? path : path.parent_path();
}

fs::path hiddenSibling(const fs::path& bundle, const char* suffix) {
    return bundle.parent_path() / ("." + bundle.filename().string() + suffix);
}

} // namespace

Staged stage(const Dependencies& deps, const fs::path& image, const ReleaseManifest& manifest,
             const fs::path& currentURL) {
    auto current = withoutTrailingSeparator(currentURL);
    auto parent = current.parent_path();
    if (current.extension() != ".app" || !deps.bundles.isWritable(parent))
        throw Failure::notInstallable(
            "this copy of the app is not somewhere it can replace itself");

    auto mountPoint =
        deps.temporaryDirectory / (std::string(mountPointPrefix) + Uuid::random().string());
    fs::create_directories(mountPoint);
    Defer removeMountPoint([&] {
        std::error_code ignored;
        fs::remove(mountPoint, ignored);
    });

    run(deps, deps.diskImageTool,
        {"attach", "-nobrowse", "-readonly", "-noautoopen", "-mountpoint", mountPoint.string(),
         image.string()});
    Defer detach([&] { deps.processes.run(deps.diskImageTool, {"detach", "-force", mountPoint}); });

    // In name order, so which of two apps wins does not depend on the file system.
    std::vector<fs::path> listing;
    for (const auto& entry : fs::directory_iterator(mountPoint))
        listing.push_back(entry.path());
    std::sort(listing.begin(), listing.end());
    auto found = std::find_if(listing.begin(), listing.end(),
                              [](const fs::path& entry) { return entry.extension() == ".app"; });
    if (found == listing.end())
        throw Failure::notInstallable("the disk image holds no app");
    if (auto complaint = appComplaint(deps, *found, manifest))
        throw Failure::notInstallable(*complaint);

    auto staged = hiddenSibling(current, ".update");
    std::error_code ignored;
    fs::remove_all(staged, ignored);
    auto copyArguments = deps.copyOptions;
    copyArguments.push_back(found->string());
    copyArguments.push_back(staged.string());
    run(deps, deps.copyTool, copyArguments);
    auto complaint = appComplaint(deps, staged, manifest);
    if (!complaint)
        complaint = startComplaint(deps, staged);
    if (complaint) {
        fs::remove_all(staged, ignored);
        throw Failure::notInstallable(*complaint);
    }
    return {staged, current};
}

std::optional<std::string> appComplaint(const Dependencies& deps, const fs::path& app,
                                        const ReleaseManifest& manifest) {
    auto bundle = deps.bundles.open(app);
    if (!bundle || bundle->infoString("CFBundleIdentifier") !=
                       deps.mainBundle.infoString("CFBundleIdentifier"))
        return "the app in the disk image is not this app";
    if (bundle->infoString("CFBundleShortVersionString") != manifest.version)
        return "the app in the disk image is not version " + manifest.version;
    auto code = deps.codeSigning.staticCode(app);
    auto requirement = deps.codeSigning.requirement(signingRequirement());
    if (!code || !requirement)
        return "the app in the disk image could not be checked";
    if (deps.codeSigning.checkValidity(
            *code, *requirement,
            CodeSigning::checkAllArchitectures | CodeSigning::checkNestedCode |
                CodeSigning::strictValidate) != CodeSigning::Validity::valid)
        return "the app in the disk image is not signed by Cobaltry";
    return std::nullopt;
}

void removeLeftovers(const fs::path& current) {
    std::error_code ignored;
    for (const char* suffix : {".update", ".old"})
        fs::remove_all(hiddenSibling(withoutTrailingSeparator(current), suffix), ignored);
}

int launchSwap(const Dependencies& deps, const Staged& staged, int pid) {
    auto backup = hiddenSibling(staged.current, ".old");
    return deps.processes.launch("/bin/sh", {"-c", std::string(swapScript), "driftdeck-update",
                                             std::to_string(pid), staged.current.string(),
                                             staged.app.string(), backup.string()});
}

} // namespace driftdeck::AppInstaller
