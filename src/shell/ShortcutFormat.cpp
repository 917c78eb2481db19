// Shortcut labels. The core has no Unicode library, so upper-casing is done here for the
// letters a keyboard's keys commonly produce.
#include "shell/ShortcutFormat.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace driftdeck::ShortcutFormat {

namespace {

// Looked up linearly by key code in label(). An entry here takes precedence over the key's
// characters.
constexpr std::array<std::pair<std::int64_t, std::string_view>, 20> names{{
    {49, "Space"}, {36, "Return"}, {48, "Tab"},  {51, "Delete"}, {123, "←"},
    {124, "→"},    {125, "↓"},     {126, "↑"},   {122, "F1"},    {120, "F2"},
    {99, "F3"},    {118, "F4"},    {96, "F5"},   {97, "F6"},     {98, "F7"},
    {100, "F8"},   {101, "F9"},    {109, "F10"}, {103, "F11"},   {111, "F12"},
}};

// The caller must pass a valid code point. Only values from decode or upper reach here, and
// nothing is checked.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The code point starting at `text[at]` and its length in bytes; none for a malformed or
// over-long sequence.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
    // The caller guarantees at < text.size().
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length;
    char32_t c;
    char32_t smallest;
    if (lead < 0x80)
        return {lead, 1};
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, smallest = 0x10000;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of the text is reported as malformed rather than read past the
    // end.
    if (at + length > text.size())
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return {0, 0};
        c = (c << 6) | (next & 0x3F);
    }
    // Rejects over-long forms, values beyond the Unicode range, and surrogates. For example, bytes
    // C0 80 decode to 0, which is below the 2-byte minimum of 0x80, so the result is {0, 0}.
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {0, 0};
    return {c, length};
}

// Pairs of capital and small letters that alternate, capital first at even or odd points.
bool inAlternatingRange(char32_t c, char32_t first, char32_t last) {
    // The c ≥ first test runs before the subtraction, so the unsigned difference cannot wrap. For
    // example, with first 0x100, c 0x101 has an odd offset and maps to 0x100, while 0x100 itself
    // is left unchanged.
    return c >= first && c <= last && ((c - first) % 2 == 1);
}

// The upper-case form of one letter; empty when it has none other than itself.
std::u32string upper(char32_t c) {
    // A fixed offset maps each small letter to its capital, for example 'a' (0x61) to 'A' (0x41).
    // The ranges below work the same way, with their listed exceptions excluded.
    if (c >= U'a' && c <= U'z')
        return {c - 0x20};
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F))
        return {c - 0x20};
    if (c >= 0x450 && c <= 0x45F)
        return {c - 0x50};
    if (inAlternatingRange(c, 0x100, 0x12F) || inAlternatingRange(c, 0x132, 0x137) ||
        inAlternatingRange(c, 0x139, 0x148) || inAlternatingRange(c, 0x14A, 0x177) ||
        inAlternatingRange(c, 0x179, 0x17E))
        return {c - 1};
    switch (c) {
    case 0xDF: // ß has no single capital
        return U"SS";
    case 0xFF: // ÿ
        return {0x178};
    case 0xB5: // micro sign
        return {0x39C};
    case 0x131: // dotless i
        return U"I";
    case 0x149: // ŉ
        return U"\u02BCN";
    case 0x17F: // long s
        return U"S";
    case 0x3C2: // final sigma
        return {0x3A3};
    case 0x3AC:
        return {0x386};
    case 0x3AD:
    case 0x3AE:
    case 0x3AF:
        return {c - 0x25};
    case 0x3CC:
        return {0x38C};
    case 0x3CD:
    case 0x3CE:
        return {c - 0x3F};
    default:
        return {};
    }
}

std::string upperCased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        auto [c, length] = decode(text, at);
        // A malformed byte is copied through alone and decoding resumes at the next byte, so
        // invalid input is never dropped.
        if (length == 0) {
            out.push_back(text[at]);
            ++at;
            continue;
        }
        std::u32string capital = upper(c);
        // A character with no capital keeps its original bytes. Otherwise the capital is
        // re-encoded and may be longer, as for ß to "SS", which is why the reserve is only a hint.
        if (capital.empty())
            out.append(text.substr(at, length));
        for (char32_t part : capital)
            appendUtf8(out, part);
        at += length;
    }
    return out;
}

} // namespace

std::int64_t carbonModifiers(ModifierFlags flags) {
    std::int64_t mask = 0;
    // Each flag adds its constant at most once, in a fixed order.
    if (flags.contains(Modifier::control))
        mask += CarbonModifier::control;
    if (flags.contains(Modifier::option))
        mask += CarbonModifier::option;
    if (flags.contains(Modifier::shift))
        mask += CarbonModifier::shift;
    if (flags.contains(Modifier::command))
        mask += CarbonModifier::command;
    return mask;
}

std::string label(std::int64_t keyCode, std::int64_t modifiers,
                  const std::optional<std::string>& characters) {
    std::string text;
    // The symbols always come in the order control, option, shift, command, whatever order the
    // mask's bits are in.
    if (modifiers & CarbonModifier::control)
        text += "⌃";
    if (modifiers & CarbonModifier::option)
        text += "⌥";
    if (modifiers & CarbonModifier::shift)
        text += "⇧";
    if (modifiers & CarbonModifier::command)
        text += "⌘";
    for (const auto& [code, name] : names) {
        if (code == keyCode)
            return text.append(name);
    }
    // When the key has no name, its typed characters are shown upper-cased; with no characters,
    // the label falls back to the numeric code, for example "⌘Key 7".
    if (characters)
        return text + upperCased(*characters);
    return text + "Key " + std::to_string(keyCode);
}

} // namespace driftdeck::ShortcutFormat
