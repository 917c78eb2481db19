// Real release files for the signing, disk image and installer tests: TEST keys made for one
// test, small bundles, archives, and images signed with the release tool itself.
#pragma once

#include "fakes/TempDir.h"
#include "platform/FileFunctions.h"
#include "platform/linux/PosixProcesses.h"
#include "platform/linux/ReleaseSignature.h"

#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace driftdeck::test {

namespace fs = std::filesystem;

// A TEST key, generated for the test that asks for it; no real signer's key.
struct TestKey {
    fs::path pem;
    release::PublicKey publicKey;
};

inline TestKey makeTestKey(const fs::path& folder, const std::string& name) {
    auto key = release::PrivateKey::generate();
    auto pem = folder / (name + ".test-key.pem");
    writeFile(pem, key.pem());
    return {pem, key.publicKey()};
}

// Runs a tool to its end; throws with its error output when it fails.
inline void runTool(const fs::path& tool, const std::vector<std::string>& arguments) {
    auto outcome = PosixProcesses().run(tool, arguments);
    if (outcome.exitStatus != 0)
        throw std::runtime_error(tool.filename().string() + " failed: " + outcome.standardError);
}

inline void signBundle(const TestKey& key, const fs::path& app) {
    runTool(DRIFTDECK_SIGN_TOOL, {"bundle", key.pem, app});
}

// A small bundle whose program is a shell script.
inline fs::path makeBundle(const fs::path& folder, const std::string& name,
                           const std::string& infoJson,
                           const std::string& program = "#!/bin/sh\nexit 0\n") {
    auto app = folder / name;
    fs::create_directories(app / "bin");
    writeFile(app / "bin" / "driftdeck", program);
    fs::permissions(app / "bin" / "driftdeck", fs::perms::owner_exec, fs::perm_options::add);
    if (!infoJson.empty())
        writeFile(app / "Info.json", infoJson);
    return app;
}

inline std::string infoJson(const std::string& identifier, const std::string& version) {
    return R"({"CFBundleIdentifier":")" + identifier + R"(","CFBundleShortVersionString":")" +
           version + R"("})";
}

// A tar archive of the named entries of `root`, as the release script makes it.
inline void tarFolder(const fs::path& archive, const fs::path& root,
                      const std::vector<std::string>& names) {
    std::vector<std::string> arguments{"--create", "--format=gnu", "--file", archive, "-C", root};
    arguments.insert(arguments.end(), names.begin(), names.end());
    runTool("/usr/bin/tar", arguments);
}

inline void signImage(const TestKey& key, const fs::path& archive) {
    runTool(DRIFTDECK_SIGN_TOOL, {"image", key.pem, archive});
}

// The bytes of a release image made in `work`: a bundle of version 1.0.1 with `payloadSize`
// random bytes and `program`, signed by `maker`, archived, and the archive signed by
// `imageKey` (none: left unsigned).
inline std::string releaseImage(const fs::path& work, const TestKey& maker, const TestKey* imageKey,
                                std::size_t payloadSize,
                                const std::string& program = "#!/bin/sh\nexit 0\n") {
    auto root = work / "image-root";
    fs::remove_all(root);
    auto app =
        makeBundle(root, "Driftdeck.app", infoJson("app.driftdeck.Driftdeck", "1.0.1"), program);
    std::string payload(payloadSize, '\0');
    std::mt19937 random(7);
    for (auto& c : payload)
        c = static_cast<char>(random());
    writeFile(app / "payload", payload);
    signBundle(maker, app);
    auto file = work / "image.dmg";
    fs::remove(file);
    tarFolder(file, root, {"Driftdeck.app"});
    if (imageKey)
        signImage(*imageKey, file);
    return readFile(file);
}

// One hand-made archive entry, for archives no tar command would write.
struct TarEntry {
    std::string name;
    unsigned type = AE_IFREG;
    std::string content = {};
    std::string linkTarget = {};
    unsigned mode = 0644;
};

inline void writeTar(const fs::path& archivePath, const std::vector<TarEntry>& entries) {
    std::unique_ptr<archive, int (*)(archive*)> out(archive_write_new(), archive_write_free);
    archive_write_set_format_gnutar(out.get());
    if (archive_write_open_filename(out.get(), archivePath.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write " + archivePath.string());
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                       archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        archive_entry_set_filetype(entry.get(), e.type);
        archive_entry_set_perm(entry.get(), e.mode);
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry.get(), e.linkTarget.c_str());
        else if (!e.linkTarget.empty())
            archive_entry_set_hardlink(entry.get(), e.linkTarget.c_str());
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        archive_write_header(out.get(), entry.get());
        archive_write_data(out.get(), e.content.data(), e.content.size());
    }
    archive_write_close(out.get());
}

} // namespace driftdeck::test
