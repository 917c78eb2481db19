// Feeds arbitrary bytes to the pane shape reader: it must never crash, what it reads must
// write and read back the same, and the tree rebuilt from it must survive its own round trip.
#include "sessions/PaneLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using driftdeck::PaneNode;
using driftdeck::PaneShape;
using driftdeck::Uuid;

std::vector<Uuid> sessions() {
    std::vector<Uuid> ids;
    for (std::uint8_t i = 0; i < 16; ++i) {
        std::array<std::uint8_t, 16> bytes{};
        bytes[0] = i;
        bytes[1] = 0xf5;
        ids.push_back(Uuid(bytes));
    }
    return ids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto shape = PaneShape::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!shape)
        return 0;
    auto encoded = shape->encode();
    if (!encoded)
        std::abort(); // text holds only finite numbers and valid UTF-8, within the depth bound
    auto again = PaneShape::decode(*encoded);
    if (!again || !(*again == *shape))
        std::abort();

    static const std::vector<Uuid> order = sessions();
    static const std::vector<std::optional<Uuid>> ids(order.begin(), order.end());
    auto tree = PaneNode::from(*shape, ids);
    if (!tree)
        return 0;
    if (!(tree->normalized() == tree))
        std::abort();
    // Every slot is used once, so every leaf is in the order and the tree must come back.
    auto back = PaneNode::from(*tree->shape(order), ids);
    if (!(back == tree))
        std::abort();
    return 0;
}
