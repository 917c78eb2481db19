/*
 * Checks that Url::parse accepts or rejects each text as the table says, and that an accepted Url
 * gives back its text unchanged along with its scheme and host exactly as written. A second test
 * shows that two Urls compare by their text.
 */
#include "common/Url.h"

#include <gtest/gtest.h>

namespace driftdeck {

TEST(Url, ReadsSchemeAndHostStrictly) {
    struct Case {
        const char* text;
        bool valid;
        const char* scheme;
        std::optional<std::string> host;
    };
    // Accepted hosts keep their case, their percent escapes and an IPv6 literal's brackets, and
    // the user info before '@' is dropped. Rejected cases include a space, a backslash, a second
    // '@', a port with a letter, an unclosed bracket, a bad or cut-off escape, a raw non-ASCII
    // byte, a second '#' and a scheme that starts with a digit.
    for (const auto& [text, valid, scheme, host] : {
             Case{"https://localhost/a/b.json", true, "https", "localhost"},
             Case{"https://LocalHost:8443/a?x=1#top", true, "https", "LocalHost"},
             Case{"https://user:pw@example.com/", true, "https", "example.com"},
             Case{"https://[::1]:443/x", true, "https", "[::1]"},
             Case{"https://127.0.0.1/x", true, "https", "127.0.0.1"},
             Case{"HTTPS://localhost/x", true, "HTTPS", "localhost"},
             Case{"https:///x", true, "https", ""},
             Case{"https:/x", true, "https", std::nullopt},
             Case{"/relative/path", true, "", std::nullopt},
             Case{"file:///tmp/x.dmg", true, "file", ""},
             Case{"https://a%2Eb/x", true, "https", "a%2Eb"},
             Case{"", false, "", std::nullopt},
             Case{"https://local host/x", false, "", std::nullopt},
             Case{"https://localhost\\@evil.example/", false, "", std::nullopt},
             Case{"https://a@b@evil.example/", false, "", std::nullopt},
             Case{"https://localhost:80a/", false, "", std::nullopt},
             Case{"https://[::1/x", false, "", std::nullopt},
             Case{"https://localhost/%zz", false, "", std::nullopt},
             Case{"https://localhost/%4", false, "", std::nullopt},
             Case{"https://localhost/\xc3\xa9", false, "", std::nullopt},
             Case{"https://localhost/a b", false, "", std::nullopt},
             Case{"https://localhost/a#b#c", false, "", std::nullopt},
             Case{"1https://localhost/", false, "", std::nullopt},
         }) {
        auto url = Url::parse(text);
        // ASSERT stops the test on a wrong verdict, so the dereferences below never run on an
        // empty result.
        ASSERT_EQ(url.has_value(), valid) << text;
        if (!url)
            continue;
        EXPECT_EQ(url->text(), text);
        EXPECT_EQ(url->scheme(), scheme) << text;
        EXPECT_EQ(url->host(), host) << text;
    }
}

TEST(Url, EqualWhenTheTextsAre) {
    EXPECT_EQ(Url::parse("https://localhost/x"), Url::parse("https://localhost/x"));
    // Equality follows the text, so a change of case alone makes two Urls unequal.
    EXPECT_NE(Url::parse("https://localhost/x"), Url::parse("https://LOCALHOST/x"));
}

} // namespace driftdeck
