// An absolute or relative URL as text, read strictly (RFC 3986 syntax, ASCII only), with the
// parts the update checks look at: the scheme and the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace driftdeck {

class Url {
public:
    // None when the text is not a URL: empty, a character outside the URL alphabet (white
    // space, a backslash, non-ASCII …), a broken percent escape, or a malformed authority.
    static std::optional<Url> parse(std::string_view text);

    const std::string& text() const { return text_; }
    // Empty when the URL has no scheme.
    const std::string& scheme() const { return scheme_; }
    // None when the URL has no authority; as written (not lower-cased, not unescaped).
    const std::optional<std::string>& host() const { return host_; }

    // URLs are equal when their texts are.
    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    std::string text_;
    std::string scheme_;
    std::optional<std::string> host_;
};

} // namespace driftdeck
