/*
 * Tests the download side of an update: the progress guard that cancels a transfer over its limit,
 * where a finished image is placed, and the check that either accepts a placed file or returns one
 * complaint sentence. The fixture builds real images signed by a trusted key, by an untrusted key,
 * or not signed at all. It pairs them with manifests whose size and SHA-256 come from the exact
 * bytes, so each case breaks one property at a time. The verify helper writes the bytes to a file
 * first, because UpdateDownload::verify reads the image back from disk.
 */
#include "update/UpdateDownload.h"

#include "fakes/FakePlatform.h"
#include "platform/ReleaseFixtures.h"
#include "platform/linux/Ed25519CodeSigning.h"
#include "platform/linux/OpenSslSha256.h"
#include "update/DownloadProgress.h"
#include "update/ReleaseManifest.h"

#include <gtest/gtest.h>

namespace driftdeck {

namespace {

namespace fs = std::filesystem;

// Reports no downloads folder, so UpdateDownload::destination falls back to the temporary folder.
class NoDownloadsPaths : public test::FakePaths {
public:
    using FakePaths::FakePaths;
    std::optional<fs::path> downloads() const override { return std::nullopt; }
};

class UpdateDownloadTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Two keys are made but only maker's public key is trusted below, so an image signed by
    // stranger is refused.
    test::TestKey maker = test::makeTestKey(dir.path(), "maker");
    test::TestKey stranger = test::makeTestKey(dir.path(), "stranger");
    Ed25519CodeSigning signing{{{"TESTTEAM01", maker.publicKey}}};
    // Pairs the signature check with a factory for SHA-256 hashers, so verification can hash the
    // file as it reads it.
    UpdateDownload::Verification verification{signing, &OpenSslSha256::make};
    test::FakePaths paths{dir.path()};

    // An image of a bundle with a file larger than two reading chunks, so the digest spans
    // chunk boundaries.
    std::string image(const test::TestKey* key) {
        // 5 * chunkSize / 2 is two and a half chunks; a null key gives an unsigned image.
        return test::releaseImage(dir.path(), maker, key, 5 * UpdateDownload::chunkSize / 2);
    }

    // Size and digest are taken from the very bytes given, so any other length or any changed byte
    // breaks one of them.
    static ReleaseManifest manifestFor(const std::string& bytes) {
        ReleaseManifest manifest;
        manifest.version = "1.0.1";
        manifest.sizeBytes = static_cast<std::int64_t>(bytes.size());
        OpenSslSha256 sha;
        sha.update(bytes);
        auto digest = sha.finish();
        manifest.sha256 = release::hex(digest);
        return manifest;
    }

    // Returns nullopt when the file is accepted, otherwise the complaint sentence.
    std::optional<std::string> verify(const std::string& bytes, const ReleaseManifest& manifest) {
        auto file = dir / "placed.dmg";
        test::writeFile(file, bytes);
        return UpdateDownload::verify(verification, file, manifest);
    }
};

} // namespace

// The limit is 100 bytes, and -1 means the server announced no length. A call goes on only while
// neither the written count nor the announced length exceeds 100, and only a call that goes on
// reports the written count.
TEST(DownloadProgress, CancelsOnceTheWrittenOrAnnouncedSizeExceedsTheLimit) {
    struct Case {
        std::int64_t written, expected;
        bool goesOn;
    };
    for (const auto& [written, expected, goesOn] : {
             Case{0, 100, true},
             Case{100, 100, true},
             Case{0, 101, false}, // an announced length too large: the first call cancels
             Case{50, -1, true},  // no announced length
             Case{100, -1, true},
             Case{101, -1, false}, // no length, and one byte too many
             Case{101, 100, false},
         }) {
        std::vector<std::int64_t> reports;
        DownloadProgress progress(100, [&](std::int64_t n) { reports.push_back(n); });
        EXPECT_EQ(progress.didWriteData(written, expected), goesOn) << written << " " << expected;
        EXPECT_EQ(reports,
                  goesOn ? std::vector<std::int64_t>{written} : std::vector<std::int64_t>{});
    }
}

// The file name is built from the manifest version alone: 1.0.1 gives Driftdeck-1.0.1.dmg, in
// Downloads when there is one, else in tmp.
TEST_F(UpdateDownloadTest, TheImageGoesToDownloadsOrWithoutOneToTheTemporaryFolder) {
    ReleaseManifest manifest;
    manifest.version = "1.0.1";
    EXPECT_EQ(UpdateDownload::destination(paths, manifest),
              dir / "Downloads" / "Driftdeck-1.0.1.dmg");
    NoDownloadsPaths noDownloads(dir.path());
    EXPECT_EQ(UpdateDownload::destination(noDownloads, manifest),
              dir / "tmp" / "Driftdeck-1.0.1.dmg");
}

// Placing moves the file rather than copying it: the source disappears and an existing file of the
// same name is overwritten.
TEST_F(UpdateDownloadTest, PlacingReplacesAnOlderFileOfTheSameVersion) {
    ReleaseManifest manifest;
    manifest.version = "1.0.1";
    fs::create_directories(dir / "Downloads");
    test::writeFile(dir / "Downloads" / "Driftdeck-1.0.1.dmg", "from an earlier attempt");
    test::writeFile(dir / "downloaded", "fresh");
    auto placed = UpdateDownload::place(paths, dir / "downloaded", manifest);
    EXPECT_EQ(placed, dir / "Downloads" / "Driftdeck-1.0.1.dmg");
    EXPECT_EQ(test::readFile(placed), "fresh");
    EXPECT_FALSE(fs::exists(dir / "downloaded"));
}

// No Downloads folder exists here, so the first place call must create it; moving a source that
// does not exist throws filesystem_error.
TEST_F(UpdateDownloadTest, PlacingMakesAMissingDownloadsFolderAndReportsAFailedMove) {
    ReleaseManifest manifest;
    manifest.version = "1.0.1";
    test::writeFile(dir / "downloaded", "fresh");
    EXPECT_EQ(test::readFile(UpdateDownload::place(paths, dir / "downloaded", manifest)), "fresh");
    EXPECT_THROW(UpdateDownload::place(paths, dir / "gone", manifest), fs::filesystem_error);
}

// The order of the complaints follows from these cases. Length is judged before the digest, so an
// empty file is "incomplete". The digest is judged before the signature, so a changed byte is a
// checksum complaint. Unsigned and foreign images carry matching manifests, so only the signature
// check can refuse them.
TEST_F(UpdateDownloadTest, OnlyTheExactSignedImageIsAccepted) {
    auto good = image(&maker);
    auto manifest = manifestFor(good);
    auto changed = good;
    // Flipping the low bit of the middle byte keeps the length, so only the digest can catch it.
    changed[good.size() / 2] ^= 1;
    auto unsignedImage = image(nullptr);
    auto strangers = image(&stranger);
    struct Case {
        const char* name;
        std::string bytes;
        ReleaseManifest manifest;
        std::optional<std::string> complaint;
    };
    for (const auto& c : std::vector<Case>{
             {"the image", good, manifest, std::nullopt},
             {"one byte short", good.substr(0, good.size() - 1), manifest,
              "the download is incomplete"},
             {"one byte long", good + "x", manifest, "the download is larger than it said"},
             {"empty", "", manifest, "the download is incomplete"},
             {"a changed byte", changed, manifest, "the download does not match its checksum"},
             {"unsigned", unsignedImage, manifestFor(unsignedImage), "the download is not signed"},
             {"signed by someone else", strangers, manifestFor(strangers),
              "the download is not signed by Cobaltry"},
         })
        EXPECT_EQ(verify(c.bytes, c.manifest), c.complaint) << c.name;
}

TEST_F(UpdateDownloadTest, ReadingStopsAtTheFirstChunkBeyondTheAnnouncedSize) {
    // Announced: one and a half chunks; the file has two and a half.
    auto good = image(&maker);
    // The manifest claims 1.5 chunks; the second chunk read already passes that, so the file is
    // refused as too large before the rest is read.
    auto manifest = manifestFor(good.substr(0, 3 * UpdateDownload::chunkSize / 2));
    EXPECT_EQ(verify(good, manifest), "the download is larger than it said");
}

// A missing file fails at reading in verify, and fails in signatureComplaint as not being a signed
// image.
TEST_F(UpdateDownloadTest, AFileThatCannotBeReadOrSignedSaysSo) {
    ReleaseManifest manifest;
    EXPECT_EQ(UpdateDownload::verify(verification, dir / "missing.dmg", manifest),
              "the download could not be read back");
    EXPECT_EQ(UpdateDownload::signatureComplaint(signing, dir / "missing.dmg"),
              "the download is not a signed disk image");
}

} // namespace driftdeck
