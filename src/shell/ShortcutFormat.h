// Shortcut texts and masks: the Carbon modifier mask of a key event's flags, and the short
// label ("⌃⌥Space") that the settings show and store for a shortcut.
#pragma once

#include "platform/HotKeyRegistrar.h"

#include <cstdint>
#include <optional>
#include <string>

namespace driftdeck::ShortcutFormat {

// Control, option, shift and command; every other flag is ignored.
std::int64_t carbonModifiers(ModifierFlags flags);

// The modifier symbols in the fixed order ⌃⌥⇧⌘, then the key's name when it has one,
// otherwise `characters` upper-cased, otherwise "Key " and the code. Upper-casing covers
// ASCII, Latin-1, Latin Extended-A and the basic Greek and Cyrillic letters (ß becomes "SS");
// other characters and malformed bytes are kept as they are.
std::string label(std::int64_t keyCode, std::int64_t modifiers,
                  const std::optional<std::string>& characters);

} // namespace driftdeck::ShortcutFormat
