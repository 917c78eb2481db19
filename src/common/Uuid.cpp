// Random identifiers from the kernel's generator; no seeding, no shared state.
#include "common/Uuid.h"

#include "common/Hex.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace driftdeck {

Uuid Uuid::random() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked, so the loop keeps asking until all 16 are set. A
    // call broken by a signal (EINTR) is simply repeated.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("no random bytes for a new identifier");
        }
        filled += static_cast<std::size_t>(got);
    }
    // The top four bits of byte 6 become 0100, the version 4 nibble.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    // The top two bits of byte 8 become 10.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

namespace {
// These are the hyphen positions of the 8-4-4-4-12 form. 32 hex digits plus 4 hyphens make the 36
// checked above.
constexpr bool isDashAt(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    // This counts hex digits, 0 to 31. Two digits fill each of the 16 bytes.
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isDashAt(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        int v = hexValue(text[i]);
        if (v < 0)
            return std::nullopt;
        // An even digit fills the high half, an odd one the low half. "A3" gives 0xA0, then 0xA3,
        // which works because the bytes start at zero.
        bytes[nibble / 2] =
            static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 ? v : v << 4));
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 split the 16 bytes into 4-2-2-2-6, which is
        // 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes_[i] >> 4];
        out += digits[bytes_[i] & 0x0F];
    }
    return out;
}

} // namespace driftdeck
