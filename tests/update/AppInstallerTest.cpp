/*
 * Tests of `AppInstaller` that work on real bundle folders in a temporary directory. The fixture
 * makes a running bundle at version 1.0.0 under Applications, plus two test keys, and a signing
 * check that trusts only the "maker" key. The dependencies use the built image tool and `/bin/cp
 * -a`. Each test fills image-root, packs it with `image()` into a signed file and calls `stage`.
 * It then checks the `AppInstaller::Failure` text, the staged copy beside the running bundle, and
 * that no mount point is left in the temporary folder. Some tests replace a dependency with a
 * script to force a failure.
 */
#include "update/AppInstaller.h"

#include "platform/ReleaseFixtures.h"
#include "platform/linux/DirectoryBundles.h"
#include "platform/linux/Ed25519CodeSigning.h"
#include "platform/linux/ExecutableBundle.h"
#include "update/ReleaseManifest.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace driftdeck {

namespace {

namespace fs = std::filesystem;
using test::infoJson;

// The identifier shared by the running bundle and every app that is meant to pass.
const std::string identifier = "app.driftdeck.Driftdeck";

// A folder we may not write into: a read-only file system for root (whom permissions do not
// stop), permissions for everyone else.
class ReadOnlyFolder {
public:
    // As root, a read-only tmpfs is mounted over the folder; the mount can fail, and then `usable`
    // reports false. For other users, owner read and execute without write is enough.
    explicit ReadOnlyFolder(fs::path path) : path_(std::move(path)) {
        fs::create_directories(path_);
        if (::geteuid() == 0)
            mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
        else
            fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // Unmounts first, then gives back write permission so the temporary directory can be deleted.
    ~ReadOnlyFolder() {
        if (mounted_)
            ::umount(path_.c_str());
        fs::permissions(path_, fs::perms::owner_all);
    }
    bool usable() const { return mounted_ || ::geteuid() != 0; }

private:
    fs::path path_;
    bool mounted_ = false;
};

// Members are initialised in declaration order: `dir` comes before the keys and paths, and
// `applications` comes before `current`, which is built inside it.
class AppInstallerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::TestKey maker = test::makeTestKey(dir.path(), "maker");
    test::TestKey stranger = test::makeTestKey(dir.path(), "stranger");
    fs::path applications = dir / "Applications";
    fs::path temporary = dir / "tmp";
    fs::path current =
        test::makeBundle(applications, "Driftdeck.app", infoJson(identifier, "1.0.0"));
    ExecutableBundle mainBundle{current / "bin" / "driftdeck"};
    // Only the maker's public key is trusted, so bundles signed with `stranger` fail the signature
    // check.
    Ed25519CodeSigning signing{{{"TESTTEAM01", maker.publicKey}}};
    PosixProcesses processes;
    DirectoryBundles bundles;
    // The copy tool gets "-a" before the source and destination, so a script in its place sees the
    // source as $2 and the destination as $3.
    AppInstaller::Dependencies deps{signing,    processes, bundles,
                                    mainBundle, temporary, DRIFTDECK_IMAGE_TOOL,
                                    "/bin/cp",  {"-a"}};
    ReleaseManifest manifest = manifestFor("1.0.1");
    // The hidden sibling of the running bundle where `stage` puts the new copy.
    fs::path staged = applications / ".Driftdeck.app.update";

    // The temporary folder must exist and start empty, since `expectCleanUp` checks that it is
    // empty.
    void SetUp() override { fs::create_directories(temporary); }

    static ReleaseManifest manifestFor(const std::string& version) {
        ReleaseManifest m;
        m.version = version;
        return m;
    }

    // An app for the image, signed by `key` unless none is given.
    fs::path app(const std::string& name, const std::string& info,
                 const test::TestKey* key = nullptr) {
        // Each app's program prints its own folder name, so a test can tell which app was copied.
        auto app =
            test::makeBundle(dir / "image-root", name, info, "#!/bin/sh\necho " + name + "\n");
        if (key)
            test::signBundle(*key, app);
        return app;
    }
    // An app that passes every check: this identifier, the announced 1.0.1, and the maker's
    // signature.
    fs::path goodApp(const std::string& name = "Driftdeck.app") {
        return app(name, infoJson(identifier, "1.0.1"), &maker);
    }

    // Packs every top-level entry of image-root and signs the result with the maker's key. Each
    // call rewrites the same file, so it must follow the latest change to image-root.
    fs::path image() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / "image-root"))
            names.push_back(entry.path().filename());
        auto image = dir / "Driftdeck-1.0.1.dmg";
        test::tarFolder(image, dir / "image-root", names);
        test::signImage(maker, image);
        return image;
    }

    // Returns the message of an `AppInstaller::Failure`, lets other exceptions escape, and yields
    // "(no failure)" when the call returns, so a mismatch shows plainly in the assertion.
    std::string failure(const std::function<void()>& call) {
        try {
            call();
        } catch (const AppInstaller::Failure& failure) {
            return failure.what();
        }
        return "(no failure)";
    }
    std::string stageFailure(const fs::path& image) {
        return failure([&] { AppInstaller::stage(deps, image, manifest, current); });
    }

    // Nothing of a mount point is left behind, and the running bundle is as it was.
    void expectCleanUp() {
        EXPECT_TRUE(fs::is_empty(temporary)) << "mount point left behind";
        EXPECT_EQ(test::readFile(current / "Info.json"), infoJson(identifier, "1.0.0"));
    }

    // A tool standing in for one of the real ones.
    fs::path script(const std::string& name, const std::string& body) {
        // Owner read, write and execute make the script runnable.
        auto path = dir / "tools" / name;
        fs::create_directories(path.parent_path());
        test::writeFile(path, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
};

} // namespace

// The happy path. The result names the staged copy and the running bundle, the staged copy is the
// 1.0.1 app and passes `appComplaint`, and Applications holds exactly the two entries.
TEST_F(AppInstallerTest, StagesTheImagesAppBesideTheRunningBundle) {
    goodApp();
    auto result = AppInstaller::stage(deps, image(), manifest, current);
    EXPECT_EQ(result, (AppInstaller::Staged{staged, current}));
    EXPECT_EQ(test::readFile(staged / "Info.json"), infoJson(identifier, "1.0.1"));
    EXPECT_EQ(test::readFile(staged / "bin" / "driftdeck"), "#!/bin/sh\necho Driftdeck.app\n");
    EXPECT_EQ(AppInstaller::appComplaint(deps, staged, manifest), std::nullopt);
    EXPECT_EQ(test::listDirectory(applications),
              (std::set<std::string>{"Driftdeck.app", ".Driftdeck.app.update"}));
    expectCleanUp();
}

// The bundle path must be named exactly "Driftdeck.app" and its folder must be writable. A plain
// name, a different case and an image-like suffix all fail, and so does a read-only parent, before
// any mount.
TEST_F(AppInstallerTest, ABundleThatCannotReplaceItselfFailsBeforeAnythingIsMounted) {
    goodApp();
    auto good = image();
    const std::string text = "this copy of the app is not somewhere it can replace itself";
    // Run from a build tree, or from inside an image.
    for (const auto& path : {applications / "Driftdeck", applications / "Driftdeck.App",
                             applications / "Driftdeck.app.dmg"})
        EXPECT_EQ(failure([&] { AppInstaller::stage(deps, good, manifest, path); }), text) << path;

    ReadOnlyFolder readOnly(dir / "read-only");
    // Without root's mount or a non-root user's permissions, a read-only folder cannot be made, so
    // the rest is skipped.
    if (!readOnly.usable())
        GTEST_SKIP() << "no read-only folder can be made here";
    EXPECT_EQ(failure([&] {
                  AppInstaller::stage(deps, good, manifest, dir / "read-only" / "Driftdeck.app");
              }),
              text);
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(AppInstallerTest, TheImagesAppMustBeThisAppInTheAnnouncedVersionSignedByTheMaker) {
    struct Case {
        const char* name;
        std::function<void()> makeApp;
        std::string complaint;
    };
    const std::vector<Case> cases{
        {"no app", [&] { test::writeFile(dir / "image-root" / "README", "hi"); },
         "the disk image holds no app"},
        {"a file named .app", [&] { test::writeFile(dir / "image-root" / "Driftdeck.app", ""); },
         "the app in the disk image is not this app"},
        {"another identifier",
         [&] { app("Driftdeck.app", infoJson("app.other", "1.0.1"), &maker); },
         "the app in the disk image is not this app"},
        {"no information", [&] { app("Driftdeck.app", "", &maker); },
         "the app in the disk image is not this app"},
        {"information that is no JSON", [&] { app("Driftdeck.app", "{", &maker); },
         "the app in the disk image is not this app"},
        {"1.0.1.0 where 1.0.1 is announced",
         [&] { app("Driftdeck.app", infoJson(identifier, "1.0.1.0"), &maker); },
         "the app in the disk image is not version 1.0.1"},
        {"a version that is no string",
         [&] {
             app("Driftdeck.app",
                 R"({"CFBundleIdentifier":")" + identifier + R"(","CFBundleShortVersionString":1})",
                 &maker);
         },
         "the app in the disk image is not version 1.0.1"},
        {"unsigned", [&] { app("Driftdeck.app", infoJson(identifier, "1.0.1")); },
         "the app in the disk image is not signed by Cobaltry"},
        {"signed by someone else",
         [&] { app("Driftdeck.app", infoJson(identifier, "1.0.1"), &stranger); },
         "the app in the disk image is not signed by Cobaltry"},
        {"altered after signing",
         [&] { test::writeFile(goodApp() / "bin" / "driftdeck", "#!/bin/sh\nrm -rf ~\n"); },
         "the app in the disk image is not signed by Cobaltry"},
    };
    // image-root is rebuilt for each case, so an earlier case's app cannot leak into the next
    // image.
    for (const auto& c : cases) {
        fs::remove_all(dir / "image-root");
        fs::create_directories(dir / "image-root");
        c.makeApp();
        EXPECT_EQ(stageFailure(image()), c.complaint) << c.name;
        // A refused app must leave no staged copy behind.
        EXPECT_FALSE(fs::exists(staged)) << c.name;
        expectCleanUp();
    }
}

// The staged program must start here before anything is swapped: it is run with the
// installer's own option, which needs no display.
TEST_F(AppInstallerTest, AStagedProgramThatCannotStartIsRefusedAndRemoved) {
    // The complaint is this sentence, followed by the system's error text or by what the program
    // wrote, when there is any.
    const std::string sentence = "the app in the disk image does not start";
    struct Case {
        const char* name;
        std::string program; // none: no program
        fs::perms mode;
        std::string complaint;
    };
    const auto executable = fs::perms::owner_all;
    const auto readable = fs::perms::owner_read | fs::perms::owner_write;
    // The last case exits 1 only when its first argument is --check-install, and prints nothing,
    // so the complaint is the bare sentence.
    for (const auto& c : std::vector<Case>{
             {"no program", "", executable, sentence + ": No such file or directory"},
             {"not executable", "#!/bin/sh\nexit 0\n", readable, sentence + ": Permission denied"},
             {"an interpreter that is not there", "#!/no/such/interpreter\n", executable,
              sentence + ": No such file or directory"},
             {"a library that is not there",
              "#!/bin/sh\necho \"$0: error while loading shared libraries: libgone.so.1: cannot "
              "open shared object file\" >&2\nexit 127\n",
              executable,
              sentence + ": " + (staged / "bin" / "driftdeck").string() +
                  ": error while loading shared libraries: libgone.so.1: cannot open shared "
                  "object file"},
             {"a failing check without a word",
              "#!/bin/sh\n[ \"$1\" = --check-install ] && exit 1\n", executable, sentence},
         }) {
        fs::remove_all(dir / "image-root");
        auto app = test::makeBundle(dir / "image-root", "Driftdeck.app",
                                    infoJson(identifier, "1.0.1"), c.program);
        // An empty program means the file is removed after the bundle is made.
        if (c.program.empty())
            fs::remove(app / "bin" / "driftdeck");
        else
            fs::permissions(app / "bin" / "driftdeck", c.mode);
        // Signing comes after the mode change, so the signature check passes and the failure must
        // come from starting the program.
        test::signBundle(maker, app);
        EXPECT_EQ(stageFailure(image()), c.complaint) << c.name;
        EXPECT_FALSE(fs::exists(staged)) << c.name;
        expectCleanUp();
    }
}

// Only `.update` and `.old` siblings of this bundle's name are removed; another hidden file with
// the same prefix, and other apps, stay.
TEST_F(AppInstallerTest, LeftoversOfAnInterruptedSwapAreRemovedAndNothingElse) {
    test::makeBundle(applications, ".Driftdeck.app.update", infoJson(identifier, "1.0.1"));
    test::makeBundle(applications, ".Driftdeck.app.old", infoJson(identifier, "0.9"));
    test::makeBundle(applications, "Other.app", infoJson("app.other", "1.0"));
    test::writeFile(applications / ".Driftdeck.app.notes", "the user's");
    AppInstaller::removeLeftovers(current);
    EXPECT_EQ(test::listDirectory(applications),
              (std::set<std::string>{"Driftdeck.app", "Other.app", ".Driftdeck.app.notes"}));
    EXPECT_EQ(test::readFile(current / "Info.json"), infoJson(identifier, "1.0.0"));
}

// "1.2" and "1.2.0" differ as text, so the app is refused even though the two versions are
// numerically equal.
TEST_F(AppInstallerTest, VersionsAreComparedAsText) {
    app("Driftdeck.app", infoJson(identifier, "1.2"), &maker);
    manifest = manifestFor("1.2.0");
    EXPECT_EQ(stageFailure(image()), "the app in the disk image is not version 1.2.0");
}

// With two apps, A.app is the one copied, and its program prints "A.app".
TEST_F(AppInstallerTest, OfTwoAppsTheFirstByNameIsInstalled) {
    goodApp("A.app");
    goodApp("B.app");
    AppInstaller::stage(deps, image(), manifest, current);
    EXPECT_EQ(test::readFile(staged / "bin" / "driftdeck"), "#!/bin/sh\necho A.app\n");

    // The first is the one checked, even when the second would pass.
    fs::remove_all(dir / "image-root");
    app("A.app", infoJson("app.other", "1.0.1"), &maker);
    goodApp("B.app");
    EXPECT_EQ(stageFailure(image()), "the app in the disk image is not this app");
}

// A leftover file inside the staged folder disappears, so an old staged copy is replaced rather
// than merged into.
TEST_F(AppInstallerTest, ALeftoverStagedCopyIsReplaced) {
    fs::create_directories(staged / "bin");
    test::writeFile(staged / "bin" / "leftover", "from an earlier attempt");
    goodApp();
    AppInstaller::stage(deps, image(), manifest, current);
    EXPECT_FALSE(fs::exists(staged / "bin" / "leftover"));
    EXPECT_EQ(AppInstaller::appComplaint(deps, staged, manifest), std::nullopt);
}

// The real image tool, given plain bytes, fails with a message that starts with its name and
// carries its error text. Scripts in its place then show that the message takes the script's file
// name. Whitespace-only output adds nothing, surrounding blanks are trimmed, output with the byte
// 0xFF is dropped, and a kill by signal leaves the bare sentence.
TEST_F(AppInstallerTest, AToolFailureNamesTheToolAndWhatItSaid) {
    goodApp();
    auto good = image();
    test::writeFile(dir / "not-an-image.dmg", "plain bytes");
    EXPECT_EQ(stageFailure(dir / "not-an-image.dmg"),
              "driftdeck-image failed: " + (dir / "not-an-image.dmg").string() +
                  ": not a disk image");
    expectCleanUp();

    struct Case {
        const char* body;
        std::string sentence;
    };
    for (const auto& c : std::vector<Case>{
             {"exit 1", "hdiutil failed"},
             {"echo ' \t' >&2; echo >&2; exit 1", "hdiutil failed"},
             {"printf '\\n  no mountable file systems \\n\\n' >&2; exit 3",
              "hdiutil failed: no mountable file systems"},
             {"printf 'bad \\377 bytes' >&2; exit 1", "hdiutil failed"},
             {"kill -9 $$", "hdiutil failed"},
         }) {
        // The tool's file name is what the message names, so the script's name becomes the first
        // word.
        deps.diskImageTool = script("hdiutil", c.body);
        EXPECT_EQ(stageFailure(good), c.sentence) << c.body;
        expectCleanUp();
    }
}

// The copy script makes part of the destination and then fails, so a partial staged copy remains.
// The next `stage` with the real copy tool still succeeds over it.
TEST_F(AppInstallerTest, AFailedCopyIsReportedAndItsRemainsGoNextTime) {
    goodApp();
    auto good = image();
    deps.copyTool =
        script("ditto", "mkdir -p \"$3/bin\"; echo 'No space left on device' >&2; exit 1");
    EXPECT_EQ(stageFailure(good), "ditto failed: No space left on device");
    EXPECT_TRUE(fs::exists(staged)); // a partial copy may remain
    expectCleanUp();

    deps.copyTool = "/bin/cp";
    AppInstaller::stage(deps, good, manifest, current);
    EXPECT_EQ(AppInstaller::appComplaint(deps, staged, manifest), std::nullopt);
}

// The copy appends to Info.json after copying, so the check made after the copy fails with the
// identifier complaint, and the staged copy is removed.
TEST_F(AppInstallerTest, AStagedCopyThatFailsTheSecondCheckIsRemoved) {
    goodApp();
    // A copy that arrives changed.
    deps.copyTool = script("ditto", "cp -a \"$2\" \"$3\" && echo changed >> \"$3/Info.json\"");
    EXPECT_EQ(stageFailure(image()), "the app in the disk image is not this app");
    EXPECT_FALSE(fs::exists(staged));
    expectCleanUp();
}

// A tool that cannot be started surfaces as `std::system_error` rather than `Failure`, and cleanup
// still runs.
TEST_F(AppInstallerTest, AToolThatCannotStartThrowsTheSystemErrorAndCleansUp) {
    goodApp();
    deps.diskImageTool = dir / "missing-tool";
    EXPECT_THROW(AppInstaller::stage(deps, image(), manifest, current), std::system_error);
    expectCleanUp();
}

// A regular file as the temporary folder makes creating the mount point throw `filesystem_error`,
// and nothing is staged.
TEST_F(AppInstallerTest, AMountPointThatCannotBeMadeThrowsTheFileSystemsError) {
    goodApp();
    test::writeFile(dir / "a-file", "");
    deps.temporaryDirectory = dir / "a-file";
    EXPECT_THROW(AppInstaller::stage(deps, image(), manifest, current), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(staged));
}

} // namespace driftdeck
