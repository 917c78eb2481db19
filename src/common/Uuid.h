// A random (version 4) UUID: the identity of sessions in lists, pane trees and notifications.
// A plain 16-byte value, cheap to copy, compare and hash.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace driftdeck {

class Uuid {
public:
    // The nil UUID; real identifiers come from random().
    constexpr Uuid() = default;
    constexpr explicit Uuid(std::array<std::uint8_t, 16> bytes) : bytes_(bytes) {}

    static Uuid random();
    // Accepts the 36-character form in either case; none for anything else.
    static std::optional<Uuid> parse(std::string_view text);

    // The canonical form: upper-case hexadecimal groups 8-4-4-4-12 joined by hyphens.
    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace driftdeck

template <>
struct std::hash<driftdeck::Uuid> {
    std::size_t operator()(const driftdeck::Uuid& id) const noexcept {
        std::size_t h = 0;
        for (auto b : id.bytes())
            h = h * 131 + b;
        return h;
    }
};
