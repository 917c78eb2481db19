// What the status menu's update item shows for a state of the update checker.
#pragma once

#include "update/AppUpdateChecker.h"

#include <optional>
#include <string>

namespace driftdeck {

struct UpdateButtonPresentation {
    // A short name of the action or progress; computed for every state, not shown by the menu.
    std::string label;
    std::string title;
    // A system symbol name (see platform/linux/Symbols for the icon it maps to).
    std::string symbol;
    bool isEnabled = false;

    bool operator==(const UpdateButtonPresentation&) const = default;

    // None for idle.
    static std::optional<UpdateButtonPresentation> of(const AppUpdateChecker::State& state);
    // "1.5 of 10.0 MB": both counts in MiB with one decimal, no grouping, no locale.
    static std::string progress(std::int64_t received, std::int64_t of);
};

} // namespace driftdeck
