/*
 * Checks the two session text helpers against fixed cases. The title joins a harness name to the
 * last folder of the working directory, showing the home folder as a tilde. The list helper joins
 * names as English prose.
 */
#include "sessions/SessionText.h"

#include <gtest/gtest.h>

namespace SessionText = driftdeck::SessionText;

TEST(SessionText, TitleNamesTheFolder) {
    struct Case {
        const char* directory;
        const char* expected;
    };
    // A trailing slash on the home path breaks the plain text match. Elsewhere, trailing slashes
    // are dropped, root stays "/", and an empty directory leaves only the harness name. Bytes that
    // are not valid text become replacement characters in the expected title.
    for (auto [directory, expected] : {
             Case{"/home/ada", "Codex \u00B7 ~"},
             Case{"/home/ada/", "Codex \u00B7 ada"}, // not textually the home folder
             Case{"/home/ada/src/api", "Codex \u00B7 api"},
             Case{"/home/ada/src/api/", "Codex \u00B7 api"},
             Case{"/home/ada/src/api//", "Codex \u00B7 api"},
             Case{"/", "Codex \u00B7 /"},
             Case{"relative", "Codex \u00B7 relative"},
             Case{"", "Codex"},
             Case{"/home/ada/bad\xff\xfename", "Codex \u00B7 bad\uFFFD\uFFFDname"},
         })
        EXPECT_EQ(SessionText::title("Codex", directory, "/home/ada"), expected) << directory;
}

TEST(SessionText, ListIsAnEnglishEnumeration) {
    EXPECT_EQ(SessionText::list({}), "");
    EXPECT_EQ(SessionText::list({"A"}), "A");
    EXPECT_EQ(SessionText::list({"A", "B"}), "A and B");
    EXPECT_EQ(SessionText::list({"A", "B", "C"}), "A, B and C");
    // Items are joined exactly as given, so a comma inside an item is not escaped and reads like
    // extra items.
    EXPECT_EQ(SessionText::list({"A, x", "B", "C", "D"}), "A, x, B, C and D");
}
