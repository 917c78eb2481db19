/*
 * Maps each state of the update checker to the menu item's label, title, symbol and enabled flag,
 * with one compile-time branch per state type inside std::visit.
 */
#include "update/UpdateButtonPresentation.h"

#include <charconv>
#include <type_traits>

namespace driftdeck {
namespace {

// "%.1f" of a byte count in MiB as the C locale writes it, whatever locale GTK has set.
std::string mebibytes(std::int64_t bytes) {
    // 64 characters hold any int64 count: the largest is 2^43 MiB, thirteen digits before the
    // decimal.
    char text[64];
    // to_chars ignores the locale, so the separator is always a point; 1,572,864 bytes gives
    // "1.5".
    auto result = std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / 1'048'576.0,
                                std::chars_format::fixed, 1);
    return std::string(text, result.ptr);
}

} // namespace

// 1,572,864 of 10,485,760 bytes gives "1.5 of 10.0 MB".
std::string UpdateButtonPresentation::progress(std::int64_t received, std::int64_t of) {
    return mebibytes(received) + " of " + mebibytes(of) + " MB";
}

std::optional<UpdateButtonPresentation>
UpdateButtonPresentation::of(const AppUpdateChecker::State& state) {
    using State = AppUpdateChecker::State;
    return std::visit(
        [](const auto& s) -> std::optional<UpdateButtonPresentation> {
            using Case = std::decay_t<decltype(s)>;
            // Only Available, Ready and Failed are enabled; the states in between show a disabled
            // item.
            if constexpr (std::is_same_v<Case, State::Available>) {
                return UpdateButtonPresentation{"Update",
                                                "Update to Driftdeck " + s.manifest.version + " (" +
                                                    s.manifest.size + ")",
                                                "arrow.down.circle", true};
            } else if constexpr (std::is_same_v<Case, State::Downloading>) {
                // The label is reused inside the title so both show the same figures.
                auto label = progress(s.received, s.of);
                return UpdateButtonPresentation{
                    label, "Downloading " + s.manifest.version + " \u2014 " + label,
                    "arrow.down.circle", false};
            } else if constexpr (std::is_same_v<Case, State::Checking>) {
                return UpdateButtonPresentation{
                    "Checking\u2026", "Checking the download of " + s.manifest.version + "\u2026",
                    "arrow.down.circle", false};
            } else if constexpr (std::is_same_v<Case, State::Ready>) {
                return UpdateButtonPresentation{
                    "Restart", "Install Driftdeck " + s.manifest.version + " and restart",
                    "shippingbox", true};
            } else if constexpr (std::is_same_v<Case, State::Installing>) {
                return UpdateButtonPresentation{"Installing\u2026",
                                                "Installing " + s.manifest.version + "\u2026",
                                                "shippingbox", false};
            } else if constexpr (std::is_same_v<Case, State::Failed>) {
                return UpdateButtonPresentation{"Try Again",
                                                "Update failed \u2014 " + s.text + ". Try again?",
                                                "exclamationmark.triangle", true};
            } else {
                // Any remaining alternative of the variant gives none, so the menu has nothing to
                // show.
                return std::nullopt;
            }
        },
        state.value);
}

} // namespace driftdeck
