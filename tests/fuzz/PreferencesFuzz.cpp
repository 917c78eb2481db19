// Feeds arbitrary bytes to the settings reader: it must never crash, and whatever it
// reads must encode and read back to the same values.
#include "sessions/Preferences.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using driftdeck::Preferences;
    auto values =
        Preferences::Values::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!values)
        return 0;
    if (values->surfaceOpacity < 0.35 || values->surfaceOpacity > 1.0)
        std::abort();
    if (auto encoded = values->encode()) {
        auto again = Preferences::Values::decode(*encoded);
        if (!again || !(*again == *values))
            std::abort();
    }
    return 0;
}
