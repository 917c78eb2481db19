/*
 * Checks how each update-checker state maps to a button presentation: a short label, a longer
 * description, a symbol name, and a flag that is true only for Available, Ready and Failed. It
 * also checks that progress text keeps a dot as the decimal separator under a locale that writes
 * commas. Each case compares the whole presentation, so any changed word or punctuation fails the
 * test.
 */
#include "update/UpdateButtonPresentation.h"

#include <clocale>
#include <gtest/gtest.h>

namespace driftdeck {
namespace {

using State = AppUpdateChecker::State;
using P = UpdateButtonPresentation;

ReleaseManifest manifest() {
    ReleaseManifest m;
    m.version = "1.4.0";
    m.build = "88";
    m.sha256 = std::string(64, 'a');
    // 10'485'760 is 10 × 1'048'576, so the Downloading case below reads 10.0 MB, while the
    // manifest's own size text stays "10 MB".
    m.sizeBytes = 10'485'760;
    m.size = "10 MB";
    m.url = *Url::parse("https://localhost/Driftdeck-1.4.0.dmg");
    return m;
}

TEST(UpdateButtonPresentation, EveryState) {
    auto m = manifest();
    struct Case {
        State state;
        std::optional<P> expected;
    };
    // Progress divides by 1'048'576 and rounds to one decimal: 1'572'864 gives 1.5, and a one-byte
    // total gives 0.0. A failure reason is pasted as given and followed by ". Try again?", so a
    // reason that already ends in a period gives two periods. Idle must give no presentation at
    // all.
    const std::vector<Case> cases = {
        {State::Available{m},
         P{"Update", "Update to Driftdeck 1.4.0 (10 MB)", "arrow.down.circle", true}},
        {State::Downloading{1'572'864, 10'485'760, m},
         P{"1.5 of 10.0 MB", "Downloading 1.4.0 \u2014 1.5 of 10.0 MB", "arrow.down.circle",
           false}},
        {State::Downloading{0, 1, m},
         P{"0.0 of 0.0 MB", "Downloading 1.4.0 \u2014 0.0 of 0.0 MB", "arrow.down.circle", false}},
        {State::Checking{m},
         P{"Checking\u2026", "Checking the download of 1.4.0\u2026", "arrow.down.circle", false}},
        {State::Ready{"/tmp/Driftdeck-1.4.0.dmg", m},
         P{"Restart", "Install Driftdeck 1.4.0 and restart", "shippingbox", true}},
        {State::Installing{m},
         P{"Installing\u2026", "Installing 1.4.0\u2026", "shippingbox", false}},
        {State::Failed{"the download is incomplete"},
         P{"Try Again", "Update failed \u2014 the download is incomplete. Try again?",
           "exclamationmark.triangle", true}},
        {State::Failed{"Could not resolve host: localhost."},
         P{"Try Again", "Update failed \u2014 Could not resolve host: localhost.. Try again?",
           "exclamationmark.triangle", true}},
        {State::Idle{}, std::nullopt},
    };
    // The variant index in the failure message names the case that failed.
    for (const auto& [state, expected] : cases)
        EXPECT_EQ(P::of(state), expected) << state.value.index();
}

TEST(UpdateButtonPresentation, ProgressIgnoresTheLocale) {
    // setlocale returns null when the German locale is not installed, and the checks then run in
    // the current locale.
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // 2'202'009'600 / 1'048'576 is exactly 2100.0; with the locale's comma it would read 2100,0.
    EXPECT_EQ(P::progress(1'572'864, 2'202'009'600), "1.5 of 2100.0 MB");
    EXPECT_EQ(P::progress(104'857, 1'048'576), "0.1 of 1.0 MB"); // 0.09999… rounds to 0.1
    // Only a locale this test actually switched is set back to C.
    if (german)
        std::setlocale(LC_NUMERIC, "C");
}

} // namespace
} // namespace driftdeck
