// The release script against the updater's own checks: what it produces is accepted, and only
// what it should produce.
#include "platform/ReleaseFixtures.h"
#include "platform/linux/DirectoryBundles.h"
#include "platform/linux/Ed25519CodeSigning.h"
#include "platform/linux/ExecutableBundle.h"
#include "update/AppInstaller.h"
#include "update/ReleaseManifest.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

namespace driftdeck {

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary directory, a key named maker, an unsigned 0.1.0 bundle under
// build, and an output path the script must create; members initialise in declaration order, so
// dir has to come first.
class PackageTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::TestKey key = test::makeTestKey(dir.path(), "maker");
    fs::path built = test::makeBundle(dir / "build", "Driftdeck.app",
                                      test::infoJson("app.driftdeck.Driftdeck", "0.1.0"));
    fs::path out = dir / "out";

    // Runs the real packaging script through /usr/bin/env so the signing tool reaches it through
    // the environment; only the version varies, while the build number 42 and a localhost download
    // address are fixed.
    Processes::Outcome package(const std::string& version) {
        return PosixProcesses().run(
            "/usr/bin/env", {std::string("DRIFTDECK_SIGN_TOOL=") + DRIFTDECK_SIGN_TOOL,
                             DRIFTDECK_SOURCE_DIR "/scripts/package", version, "--key", key.pem,
                             "--bundle", built, "--out", out, "--build", "42", "--url",
                             "https://localhost/driftdeck/releases/Driftdeck-" + version + ".dmg"});
    }
};

// Hex SHA-256 of the image bytes, compared with the digest the script wrote into the manifest.
std::string sha256(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return release::hex(digest, sizeof digest);
}

} // namespace

TEST_F(PackageTest, MakesAnImageAndManifestTheUpdaterAccepts) {
    auto outcome = package("1.0.1");
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;

    auto manifest = ReleaseManifest::decode(test::readFile(out / "release.json"));
    EXPECT_EQ(manifest.version, "1.0.1");
    EXPECT_EQ(manifest.build, "42");
    auto image = test::readFile(out / "Driftdeck-1.0.1.dmg");
    EXPECT_EQ(manifest.sizeBytes, static_cast<std::int64_t>(image.size()));
    EXPECT_EQ(manifest.sha256, sha256(image));

    // Trusts only team TESTTEAM01 with the test key's public key, so the image must carry a
    // signature made with that key.
    Ed25519CodeSigning signing({{"TESTTEAM01", key.publicKey}});
    auto requirement =
        signing.requirement(std::string(Ed25519CodeSigning::requirementPrefix) + "\"TESTTEAM01\"");
    EXPECT_EQ(
        signing.checkValidity(*signing.staticCode(out / "Driftdeck-1.0.1.dmg"), *requirement, 0),
        CodeSigning::Validity::valid);

    // The installer stages the app in it as version 1.0.1 beside a running 0.1.0.
    auto running = test::makeBundle(dir / "Applications", "Driftdeck.app",
                                    test::infoJson("app.driftdeck.Driftdeck", "0.1.0"));
    ExecutableBundle mainBundle(running / "bin" / "driftdeck");
    PosixProcesses processes;
    DirectoryBundles bundles;
    AppInstaller::Dependencies deps{signing,    processes,  bundles,
                                    mainBundle, dir.path(), DRIFTDECK_IMAGE_TOOL,
                                    "/bin/cp",  {"-a"}};
    // Staging copies with /bin/cp -a and uses the real image tool; the staged program must match
    // the built one byte for byte.
    auto staged = AppInstaller::stage(deps, out / "Driftdeck-1.0.1.dmg", manifest, running);
    EXPECT_EQ(test::readFile(staged.app / "bin" / "driftdeck"),
              test::readFile(built / "bin" / "driftdeck"));

    // The bundle handed in is left as it was.
    EXPECT_EQ(test::readFile(built / "Info.json"),
              test::infoJson("app.driftdeck.Driftdeck", "0.1.0"));
    // The script must sign a copy, not the bundle it was given.
    EXPECT_FALSE(fs::exists(built / "CodeSignature"));
}

TEST_F(PackageTest, RefusesWhatTheUpdaterCouldNotRead) {
    for (const auto& version : {"1.2.3.4.5", "1..2", "", "v1.0", "1.0 ", "1.0\"x"}) {
        auto outcome = package(version);
        // Each of these gets exit status 2 and the version message, including the empty version.
        EXPECT_EQ(outcome.exitStatus, 2) << version;
        EXPECT_NE(outcome.standardError.find("is not a version number"), std::string::npos);
    }
    // No output directory exists afterwards, so the version is checked before anything is written.
    EXPECT_FALSE(fs::exists(out));
}

} // namespace driftdeck
