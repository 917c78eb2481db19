// Key equivalents are matched by the key pressed: on US, AZERTY, German and Cyrillic layouts,
// digits, letters and punctuation find their key, and no other key matches.
#include "platform/KeyEquivalent.h"

#include <gtest/gtest.h>
#include <vector>

namespace driftdeck {
namespace {

using Levels = std::vector<KeyLevel>;

// Keys as X keyboard maps give them: group 0 is the first layout, group 1 the second.
const Levels usOne{{0, 0, U'1'}, {0, 1, U'!'}};
const Levels usT{{0, 0, U't'}, {0, 1, U't'}};
const Levels usBackslash{{0, 0, U'\\'}, {0, 1, U'|'}};
const Levels usComma{{0, 0, U','}, {0, 1, U'<'}};
const Levels azertyOne{{0, 0, U'&'}, {0, 1, U'1'}};
const Levels azertyQuote{{0, 0, U'"'}, {0, 1, U'3'}}; // the "3" key
const Levels germanZ{{0, 0, U'z'}, {0, 1, U'z'}};     // where US has "y"
const Levels russianAndUsT{{0, 0, U'\u0435'}, {0, 1, U'\u0435'}, {1, 0, U't'}, {1, 1, U't'}};
const Levels germanAndUsZ{{0, 0, U'z'}, {0, 1, U'z'}, {1, 0, U'y'}, {1, 1, U'y'}};

TEST(KeyEquivalent, MatchesTheKeyPressedOnEveryLayout) {
    struct Case {
        const char* name;
        const Levels& key;
        int group;
        char32_t equivalent;
        bool matches;
    } cases[] = {
        {"US 1 (types ! with Shift)", usOne, 0, U'1', true},
        {"US 1 is not 2", usOne, 0, U'2', false},
        {"US ! is no equivalent of its own", usOne, 0, U'!', false},
        {"US t", usT, 0, U't', true},
        {"US backslash", usBackslash, 0, U'\\', true},
        {"US comma", usComma, 0, U',', true},
        {"AZERTY 1 is shifted", azertyOne, 0, U'1', true},
        {"AZERTY 3 is shifted", azertyQuote, 0, U'3', true},
        {"AZERTY 1 key is not 3", azertyOne, 0, U'3', false},
        {"German z is not y", germanZ, 0, U'y', false},
        {"German z", germanZ, 0, U'z', true},
        {"Cyrillic layout: the T key of the Latin one", russianAndUsT, 0, U't', true},
        {"Cyrillic layout: not another letter", russianAndUsT, 0, U'w', false},
        {"Latin layout active: the other layout's letters do not count", germanAndUsZ, 0, U'y',
         false},
        {"Latin second layout active", russianAndUsT, 1, U't', true},
        {"a key with nothing on it", Levels{}, 0, U't', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isKeyEquivalent(c.key, c.group, c.equivalent), c.matches) << c.name;
}

} // namespace
} // namespace driftdeck
