// The last step of a self-update: stages the application from a verified disk image beside the
// running bundle, then starts the script that swaps the two once we have quit. No instances
// and no state: every call gets what it works with.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace driftdeck {

class Bundle;
class BundleFiles;
class CodeSigning;
class Processes;
struct ReleaseManifest;

namespace AppInstaller {

// Why the update cannot be installed: one sentence.
class Failure : public std::runtime_error {
public:
    static Failure notInstallable(const std::string& text) { return Failure(text); }

private:
    explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

struct Staged {
    std::filesystem::path app;     // the staged copy
    std::filesystem::path current; // the running bundle
    bool operator==(const Staged&) const = default;
};

struct Dependencies {
    const CodeSigning& codeSigning;
    Processes& processes;
    const BundleFiles& bundles;
    const Bundle& mainBundle;
    std::filesystem::path temporaryDirectory;
    // Attaches and detaches disk images (the tool shipped in the bundle).
    std::filesystem::path diskImageTool;
    // Copies a bundle with everything in it; called with `copyOptions`, the source, the target.
    std::filesystem::path copyTool;
    std::vector<std::string> copyOptions;
};

// The swap script: waits for the old process to end, exchanges the bundles keeping the old one
// until the new program is up, rolls back when that fails, and starts the bundle's program.
extern const std::string_view swapScript;

// The name of every mount point begins so, in the temporary folder.
inline constexpr std::string_view mountPointPrefix = "driftdeck-update-";

// Blocks while the tools run: never on the main thread. Throws Failure, or the file system's
// or the process system's own error.
Staged stage(const Dependencies& deps, const std::filesystem::path& image,
             const ReleaseManifest& manifest, const std::filesystem::path& current);

// Why `app` is not this application in the manifest's version, signed by its maker; none when
// it is.
std::optional<std::string> appComplaint(const Dependencies& deps, const std::filesystem::path& app,
                                        const ReleaseManifest& manifest);

// Removes what an interrupted staging or swap left beside the running bundle `current`: the
// staged copy and the backup. Only while no other copy of the application runs, hence no swap
// either; blocks.
void removeLeftovers(const std::filesystem::path& current);

// Starts the swap script for `staged`, waiting for process `pid` to end, and returns the
// script's process identifier at once; never waits for it. Throws the system's error when the
// shell cannot be started.
int launchSwap(const Dependencies& deps, const Staged& staged, int pid);

} // namespace AppInstaller

} // namespace driftdeck
