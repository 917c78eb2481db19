/*
 * Runs the image tool as a child process on signed archives built in a temporary folder, and
 * checks attach, detach and exchange from outside: the exit status, the exact error text and what
 * is left on disk. The fixture makes a fresh signing key and an empty mount folder for each test.
 * image() builds, signs and archives a real bundle. handMadeImage() signs an archive of arbitrary
 * entries, so any refusal comes from the tool's own extraction checks. Every attach uses the same
 * read-only, no-browse arguments, so tests differ only in the image and in what they expect of the
 * mount folder afterwards.
 */
#include "platform/ReleaseFixtures.h"
#include "platform/linux/Ed25519CodeSigning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace driftdeck {

namespace {

namespace fs = std::filesystem;

class DiskImageToolTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so dir must come first: key and mountPoint
    // both build paths inside it.
    test::TempDir dir;
    test::TestKey key = test::makeTestKey(dir.path(), "maker");
    fs::path mountPoint = dir / "mount";

    // Attach refuses a folder with anything in it (see
    // AttachNeedsAnEmptyMountPointAndItsArguments), so each test starts with an empty one.
    void SetUp() override { fs::create_directory(mountPoint); }

    // Runs the tool through the real process runner and returns its exit status and standard
    // error; the argument list is passed as given, so empty or malformed lists reach the tool
    // unchanged.
    Processes::Outcome tool(const std::vector<std::string>& arguments) {
        return PosixProcesses().run(DRIFTDECK_IMAGE_TOOL, arguments);
    }
    // The same options for every attach: read-only, not browsable, not auto-opened, into
    // mountPoint; only the image path varies.
    Processes::Outcome attach(const fs::path& image) {
        return tool(
            {"attach", "-nobrowse", "-readonly", "-noautoopen", "-mountpoint", mountPoint, image});
    }

    // Builds a release image the way a release would: a bundle with Info.json, signed with the
    // fixture key, tarred with Driftdeck.app as its only top-level entry, and the archive then
    // signed as an image.
    fs::path image() {
        auto build = dir / "build";
        auto app = test::makeBundle(build, "Driftdeck.app", test::infoJson("app.x", "1.0"));
        test::signBundle(key, app);
        auto image = dir / "Driftdeck-1.0.dmg";
        test::tarFolder(image, build, {"Driftdeck.app"});
        test::signImage(key, image);
        return image;
    }

    // The old file is removed first because every case of a loop reuses this name; signing the
    // archive means the signature is never the reason for a refusal.
    fs::path handMadeImage(const std::vector<test::TarEntry>& entries) {
        auto image = dir / "hand-made.dmg";
        fs::remove(image);
        test::writeTar(image, entries);
        test::signImage(key, image);
        return image;
    }

    // True if any write bit is set for owner, group or others; used both to check that a mount is
    // read-only and that a refused attach left the folder as it was.
    static bool writable(const fs::path& path) {
        constexpr auto anyWrite =
            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        return (fs::status(path).permissions() & anyWrite) != fs::perms::none;
    }
};

} // namespace

TEST_F(DiskImageToolTest, AttachExtractsTheBundleIntoAReadOnlyMountPointAndDetachRemovesIt) {
    auto outcome = attach(image());
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
    EXPECT_EQ(test::listDirectory(mountPoint), std::set<std::string>{"Driftdeck.app"});
    // Read-only here means no write bit at all on the mount folder, not just none for the owner.
    EXPECT_FALSE(writable(mountPoint));
    auto app = mountPoint / "Driftdeck.app";
    EXPECT_EQ(test::readFile(app / "Info.json"), test::infoJson("app.x", "1.0"));
    // The executable bit must survive, even though ModesComeFromTheToolNotTheArchive shows that
    // the tool, not the archive, sets the modes.
    EXPECT_NE(fs::status(app / "bin" / "driftdeck").permissions() & fs::perms::owner_exec,
              fs::perms::none);

    // The extracted bundle must still verify against the key that signed it: a team table maps
    // TEAM to the fixture's public key, and the requirement is the class's prefix followed by the
    // quoted team name.
    Ed25519CodeSigning signing({{"TEAM", key.publicKey}});
    auto requirement =
        signing.requirement(std::string(Ed25519CodeSigning::requirementPrefix) + "\"TEAM\"");
    EXPECT_EQ(signing.checkValidity(*signing.staticCode(app), *requirement, 0),
              CodeSigning::Validity::valid);

    // Detach removes the mount folder itself, not just its contents.
    outcome = tool({"detach", "-force", mountPoint});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
    EXPECT_FALSE(fs::exists(mountPoint));
}

// Even with -force, detach first checks that the folder holds an attached image, so a plain folder
// and its file are left untouched.
TEST_F(DiskImageToolTest, DetachRefusesAFolderThatWasNotAttached) {
    test::writeFile(mountPoint / "keep", "mine");
    auto outcome = tool({"detach", "-force", mountPoint});
    EXPECT_NE(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardError, mountPoint.string() + ": not an attached image\n");
    EXPECT_EQ(test::readFile(mountPoint / "keep"), "mine");
}

// A tar archive without a signature block is refused with status 1 and nothing is extracted; a
// path that does not exist gives the system's error text after the path instead.
TEST_F(DiskImageToolTest, AnArchiveWithoutASignatureBlockIsNoImage) {
    auto build = dir / "build";
    test::makeBundle(build, "Driftdeck.app", "{}");
    test::tarFolder(dir / "plain.tar", build, {"Driftdeck.app"});
    auto outcome = attach(dir / "plain.tar");
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardError, (dir / "plain.tar").string() + ": not a disk image\n");
    EXPECT_TRUE(fs::is_empty(mountPoint));

    outcome = attach(dir / "missing.dmg");
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardError,
              (dir / "missing.dmg").string() + ": No such file or directory\n");
}

// Each case is a signed archive whose entries would write outside the mount folder, or would
// create something other than plain files and folders: parent references, an absolute path, a
// symbolic link followed by a file through it, a hard link, a FIFO and a character device.
TEST_F(DiskImageToolTest, NoEntryReachesOutsideTheMountPoint) {
    auto outside = (dir / "escaped").string();
    struct Case {
        const char* name;
        std::vector<test::TarEntry> entries;
    };
    const std::vector<Case> cases{
        {"dot-dot", {{.name = "../escaped", .content = "x"}}},
        {"dot-dot inside",
         {{.name = "A.app", .type = AE_IFDIR, .mode = 0755},
          {.name = "A.app/../../escaped", .content = "x"}}},
        {"absolute", {{.name = outside, .content = "x"}}},
        {"symbolic link out, then a file through it",
         {{.name = "link", .type = AE_IFLNK, .linkTarget = dir.path().string()},
          {.name = "link/escaped", .content = "x"}}},
        {"hard link", {{.name = "A.app", .content = "x"}, {.name = "B", .linkTarget = "A.app"}}},
        {"fifo", {{.name = "fifo", .type = AE_IFIFO}}},
        {"device", {{.name = "device", .type = AE_IFCHR}}},
    };
    for (const auto& c : cases) {
        auto outcome = attach(handMadeImage(c.entries));
        EXPECT_EQ(outcome.exitStatus, 1) << c.name;
        EXPECT_FALSE(outcome.standardError.empty()) << c.name;
        // symlink_status also catches a dangling link left at that path, which exists() would
        // miss.
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << c.name;
        EXPECT_TRUE(fs::is_empty(mountPoint)) << c.name;
        // Still writable shows that a refused attach never got as far as making the folder
        // read-only.
        EXPECT_TRUE(writable(mountPoint)) << c.name;
    }
}

// Archive modes are not trusted. A 0500 folder still gets full owner access, the special bits of
// 04755 are cleared while owner execute stays, and a 0666 file loses group and other write.
TEST_F(DiskImageToolTest, ModesComeFromTheToolNotTheArchive) {
    auto outcome = attach(handMadeImage({
        {.name = "A.app", .type = AE_IFDIR, .mode = 0500},
        {.name = "A.app/setuid", .content = "x", .mode = 04755},
        {.name = "A.app/plain", .content = "x", .mode = 0666},
    }));
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
    auto mode = [&](const char* name) {
        struct stat st {};
        ::stat((mountPoint / name).c_str(), &st);
        // Masking with 07777 keeps the permission and special bits and drops the file-type bits of
        // st_mode.
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("A.app") & 0700, 0700u);
    EXPECT_EQ(mode("A.app/setuid") & 07000, 0u);
    EXPECT_EQ(mode("A.app/setuid") & 0100, 0100u);
    EXPECT_EQ(mode("A.app/plain") & 0022, 0u);
    EXPECT_EQ(tool({"detach", "-force", mountPoint}).exitStatus, 0);
    EXPECT_FALSE(fs::exists(mountPoint));
}

// Attach refuses a mount folder that holds anything. Each malformed command line fails with a
// message: no arguments, a missing mount point or image, an unknown option, two images, detach
// without a folder, and an unknown verb.
TEST_F(DiskImageToolTest, AttachNeedsAnEmptyMountPointAndItsArguments) {
    auto good = image();
    test::writeFile(mountPoint / "busy", "");
    auto outcome = attach(good);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardError, mountPoint.string() + ": not an empty folder\n");
    fs::remove(mountPoint / "busy");

    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {},
             {"attach", good},
             {"attach", "-mountpoint", mountPoint},
             {"attach", "-shadow", "-mountpoint", mountPoint, good},
             {"attach", "-mountpoint", mountPoint, good, good},
             {"detach"},
             {"eject", mountPoint},
         }) {
        outcome = tool(arguments);
        EXPECT_NE(outcome.exitStatus, 0) << ::testing::PrintToString(arguments);
        EXPECT_FALSE(outcome.standardError.empty());
    }
    // None of the rejected commands extracted anything into the folder.
    EXPECT_TRUE(fs::is_empty(mountPoint));
}

// The swap's one step: each name holds a whole folder before and after it.
TEST_F(DiskImageToolTest, ExchangeSwapsTwoFoldersInOneStep) {
    // b has the hidden old-copy name next to a; after the swap each name holds the other's bundle.
    auto a = test::makeBundle(dir / "apps", "A.app", test::infoJson("app.x", "a"));
    auto b = test::makeBundle(dir / "apps", ".A.app.old", test::infoJson("app.x", "b"));
    auto outcome = tool({"exchange", a, b});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
    EXPECT_EQ(test::readFile(a / "Info.json"), test::infoJson("app.x", "b"));
    EXPECT_EQ(test::readFile(b / "Info.json"), test::infoJson("app.x", "a"));

    test::writeFile(dir / "apps" / "file", "");
    fs::create_symlink(a, dir / "apps" / "link");
    // Wrong argument counts, a missing second path, a regular file, and a symbolic link as the
    // first path are each refused with status 1.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"exchange", a},
             {"exchange", a, b, b},
             {"exchange", a, dir / "apps" / "missing"},
             {"exchange", a, dir / "apps" / "file"},
             {"exchange", dir / "apps" / "link", b},
         }) {
        outcome = tool(arguments);
        EXPECT_EQ(outcome.exitStatus, 1) << ::testing::PrintToString(arguments);
        EXPECT_FALSE(outcome.standardError.empty());
    }
    // The refused calls left the earlier swap, and the file, as they were.
    EXPECT_EQ(test::readFile(a / "Info.json"), test::infoJson("app.x", "b"));
    EXPECT_TRUE(fs::is_regular_file(dir / "apps" / "file"));
}

} // namespace driftdeck
