// What the settings window's controls write. Each write replaces the shared preferences'
// value once (published, and saved when it changed); a few controls then tell other parts
// of the application: the panel and the swipe monitor of an edge change, the swipe monitor
// of the swipe switch, the attention centre of notifications turned on.
#pragma once

#include "sessions/Models.h"
#include "sessions/Preferences.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace driftdeck::SettingsBindings {

// One write of the shared preferences: `change` edits a copy of the current value.
template <class Change>
void write(Change&& change) {
    Preferences& preferences = Preferences::shared();
    Preferences::Values values = preferences.values.get();
    std::forward<Change>(change)(values);
    preferences.values = std::move(values);
}

// Store the edge, rebuild the panel for it, restart the swipe monitor (when there is a
// delegate). "Use left edge" in the conflict box does the same with the left edge.
void setEdge(PanelEdge edge);
// Store, then restart the swipe monitor (when there is a delegate).
void setSwipeEnabled(bool on);
// Store; turning notifications on asks for permission (once per run, from a bundle).
void setNotifyEnabled(bool on);

// The update checker's own setting, not a preference: on when there is no delegate, and
// then changes are ignored.
bool checksAutomatically();
void setChecksAutomatically(bool on);

// The warning about the desktop's own swipe from the right edge.
bool showsGestureConflict(PanelEdge edge, bool systemGestureOn);

// The harness list: edits go to the first harness with the id.
void setHarnessEnabled(std::string_view id, bool on);
// Removes every harness with the id; the start list keeps it.
void deleteHarness(std::string_view id);
bool startsAutomatically(std::string_view id);
// Two writes: every copy of the id leaves the start list, then a tick appends it at the end.
void setStartsAutomatically(std::string_view id, bool on);

// The adder: the name loses its outer spaces and tabs, the command is taken as typed. Nothing
// is added (and none returned) when either is empty; otherwise the new harness, appended
// with a fresh id.
std::optional<Harness> addHarness(std::string_view name, std::string_view command);

} // namespace driftdeck::SettingsBindings
