// Start-up milestones for measuring Driftdeck from outside. With DRIFTDECK_MILESTONES set to a
// file name at launch, each milestone appends one line to that file:
//
//   <CLOCK_MONOTONIC in milliseconds, 3 decimals> <name>[ <key>=<value>…]
//
// Names, each written once per process except slide-frame:
//   main             main() entered
//   display-open     GTK is up with its display
//   hotkey-grabbed   the panel shortcut's key grab was granted
//   panel-mapped     the panel window's first MapNotify
//   shell-running    the first session's child was spawned (pid=)
//   shell-output     the first bytes of that child reached its pseudo-terminal
//   slide-frame      one frame of the first slide-in (x= the window's left edge in pixels)
//   slide-finished   the first slide-in ended (frames= positions shown,
//                    longest-interval-ms= the longest gap between two of its frames)
//
// Without the variable nothing is written. The variable is taken out of the environment at
// start, so programs run in the sessions (another Driftdeck among them) do not inherit it.
#pragma once

#include <string_view>

namespace driftdeck::Milestones {

// Reads and removes the variable; call once, first thing in main().
void open();
bool enabled();
// The first time `name` is marked in this process only.
void once(std::string_view name, std::string_view details = {});
// Every time.
void mark(std::string_view name, std::string_view details = {});

} // namespace driftdeck::Milestones
