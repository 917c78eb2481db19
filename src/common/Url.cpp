// A strict reader: anything a lenient parser could split differently from ours (a backslash,
// a stray "@", a space) is refused rather than guessed at, so the host we check is the host
// the transfer library connects to.
#include "common/Url.h"

#include <algorithm>
#include <cctype>

namespace driftdeck {
namespace {

bool isUnreserved(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
           c == '~';
}

bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a "%XX" escape.
bool isMadeOf(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // A percent escape needs two more characters after the "%". For "%4" (size 2) at i =
            // 0, 0 + 2 >= 2 refuses it, while "%41" (size 3) passes.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            // This skips the two hex digits, so the loop resumes after the escape.
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool isScheme(std::string_view text) {
    // A scheme must start with a letter. An empty one, as in ":x", is refused, so the text is not
    // read as a path either.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front())))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// An IP literal: "[" IPv6 address or "v" version "." text "]"; checked for its alphabet only.
bool isIpLiteral(std::string_view host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']')
        return false;
    auto inside = host.substr(1, host.size() - 2);
    return std::all_of(inside.begin(), inside.end(), [](char c) {
        return isHex(c) || c == ':' || c == '.' || c == 'v' || c == 'V';
    });
}

std::optional<std::string> readAuthority(std::string_view authority) {
    // The host is whatever follows the last "@". Any earlier "@" stays in the user part, whose
    // alphabet has no "@", so "a@b@host" is refused as a whole.
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        if (!isMadeOf(authority.substr(0, at), ":"))
            return std::nullopt;
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // Inside brackets the colons belong to the address, so a port can only follow the closing "]".
    // "[::1]x" is refused, while "[::1]:80" gives host "[::1]".
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
        }
        if (!isIpLiteral(host))
            return std::nullopt;
    } else {
        // This splits at the first colon. A second colon lands in the port and fails the digit
        // check: "host:80:90" is refused.
        auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (!isMadeOf(host, ""))
            return std::nullopt;
    }
    // An empty port passes, so "host:" gives host "host".
    if (!std::all_of(port.begin(), port.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return std::string(host);
}

} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    Url url;
    // The whole text is kept, fragment and query included. It is what operator== compares.
    url.text_ = std::string(text);

    std::string_view rest = text;
    // The fragment is cut first, so a "?" after "#" belongs to the fragment. Its alphabet has no
    // "#", so a second "#" is refused.
    auto fragment = rest.find('#');
    if (fragment != std::string_view::npos) {
        if (!isMadeOf(rest.substr(fragment + 1), ":@/?"))
            return std::nullopt;
        rest = rest.substr(0, fragment);
    }
    auto query = rest.find('?');
    if (query != std::string_view::npos) {
        if (!isMadeOf(rest.substr(query + 1), ":@/?"))
            return std::nullopt;
        rest = rest.substr(0, query);
    }

    auto colon = rest.find(':');
    auto slash = rest.find('/');
    // A colon that comes after the first slash, as in "a/b:c", is part of a relative path. "1x:y"
    // is refused because its scheme starts with a digit.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        // A colon before the first slash can only end a scheme.
        if (!isScheme(rest.substr(0, colon)))
            return std::nullopt;
        url.scheme_ = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }

    // Only "//" opens an authority. It runs to the next "/", since query and fragment are already
    // gone.
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        auto end = rest.find('/');
        auto authority = rest.substr(0, end);
        url.host_ = readAuthority(authority);
        if (!url.host_)
            return std::nullopt;
        // The leading "/" is kept so that the path is checked below.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // No "?" or "#" can remain here. Spaces and backslashes fail the alphabet.
    if (!isMadeOf(rest, ":@/"))
        return std::nullopt;
    return url;
}

} // namespace driftdeck
