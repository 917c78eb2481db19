// The texts the settings window shows for stored values: the slider and stepper values, the
// caption under the General tab, harness commands and shortcut labels in the desktop's
// modifier names.
#pragma once

#include "sessions/Models.h"

#include <string>
#include <string_view>

namespace driftdeck::SettingsText {

// "760 pt": the width truncated toward zero.
std::string width(double points);
// "Solid" from 1.0 on, otherwise the percentage truncated toward zero ("62%").
std::string opacity(double value);
// "Size: 13 pt".
std::string fontSize(double size);

// A raw value with its first letter in upper case ("system" → "System").
std::string capitalized(std::string_view raw);

// "Ctrl+Alt+Space toggles the panel. Swipe in from the left edge of the touchpad …".
std::string caption(std::string_view hotKeyLabel, PanelEdge edge);

// A stored shortcut label ("⌃⌥Space") as the desktop names it ("Ctrl+Alt+Space"): the leading
// modifier symbols become Ctrl, Alt, Shift and Super, joined to the key's name by "+".
std::string shortcut(std::string_view storedLabel);

// What a harness runs: its command, or "login shell" for the plain shell.
std::string harnessCommand(std::string_view command);

} // namespace driftdeck::SettingsText
