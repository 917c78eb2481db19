/*
 * Checks isValidUtf8 against truncated, stray, overlong, surrogate and out-of-range sequences.
 * Checks that displayableUtf8 passes valid text through unchanged and turns each byte it cannot
 * decode into U+FFFD.
 */
#include "common/Utf8.h"

#include <gtest/gtest.h>

namespace driftdeck {

TEST(Utf8, OnlyWellFormedTextIsValid) {
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    for (const auto& [bytes, valid] : {
             Case{"", true},
             Case{"plain ascii", true},
             Case{"Gr\xC3\xBC\xC3\x9F \xE2\x80\x94 \xF0\x9F\x9A\x80", true}, // ü ß — 🚀
             Case{"\xF4\x8F\xBF\xBF", true},                                 // U+10FFFF
             Case{"\xC3", false},                                            // cut short
             Case{"\xE2\x80", false},
             Case{"\x80", false},             // a lone continuation byte
             Case{"\xC0\xAF", false},         // overlong "/"
             Case{"\xE0\x80\xAF", false},     // overlong, three bytes
             Case{"\xED\xA0\x80", false},     // a surrogate
             Case{"\xF4\x90\x80\x80", false}, // past U+10FFFF
             Case{"\xFF", false},
             Case{"ok \xC3\xBC then \xFE", false},
         })
        EXPECT_EQ(isValidUtf8(bytes), valid) << ::testing::PrintToString(std::string(bytes));
}

TEST(Utf8, DisplayableTextShowsEachStrayByteAsAReplacementCharacter) {
    struct Case {
        std::string_view bytes;
        std::string_view shown;
    };
    // The replacement is made byte by byte: a cut-off two-byte sequence or an overlong pair gives
    // two U+FFFD, not one.
    for (const auto& [bytes, shown] : {
             Case{"", ""},
             Case{"caf\xC3\xA9 \xF0\x9F\x9A\x80", "caf\xC3\xA9 \xF0\x9F\x9A\x80"},
             Case{"bad\xFF\xFEname", "bad\uFFFD\uFFFDname"},
             Case{"caf\xE9", "caf\uFFFD"},
             Case{"\xE2\x80", "\uFFFD\uFFFD"}, // cut short
             Case{"\xC0\xAF/", "\uFFFD\uFFFD/"},
         })
        EXPECT_EQ(displayableUtf8(bytes), shown) << ::testing::PrintToString(std::string(bytes));
}

} // namespace driftdeck
