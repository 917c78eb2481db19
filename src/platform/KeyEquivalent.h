// Whether a pressed key is a command's key equivalent, by the key rather than by what it
// types: Shift+1 is still the "1" key, on every keyboard layout.
#pragma once

#include <algorithm>
#include <span>

namespace driftdeck {

// One character a physical key types: in which layout (group) and at which shift level.
struct KeyLevel {
    int group = 0;
    int level = 0;      // 0 unshifted, 1 with Shift
    char32_t character; // lower case; 0 for none
};

// The key whose characters are `levels`, pressed in layout `group`, is `equivalent` (a lower
// case letter, a digit or a punctuation character) when:
// - it types `equivalent` unshifted in that layout; or
// - `equivalent` is a digit that it types shifted in that layout (AZERTY's top row); or
// - the layout is not a Latin one and another layout of the keyboard types `equivalent`
//   unshifted on it (Ctrl+Shift+T on a Cyrillic layout).
inline bool isKeyEquivalent(std::span<const KeyLevel> levels, int group, char32_t equivalent) {
    auto types = [&](int inGroup, int level, char32_t character) {
        return std::any_of(levels.begin(), levels.end(), [&](const KeyLevel& l) {
            return l.group == inGroup && l.level == level && l.character == character;
        });
    };
    if (types(group, 0, equivalent))
        return true;
    if (equivalent >= U'0' && equivalent <= U'9' && types(group, 1, equivalent))
        return true;
    bool latin = std::any_of(levels.begin(), levels.end(), [&](const KeyLevel& l) {
        return l.group == group && l.level == 0 && l.character != 0 && l.character < 0x80;
    });
    if (latin)
        return false;
    return std::any_of(levels.begin(), levels.end(), [&](const KeyLevel& l) {
        return l.group != group && l.level == 0 && l.character == equivalent;
    });
}

} // namespace driftdeck
