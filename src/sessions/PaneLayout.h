// The pane tree: which sessions the panel shows and how they share its area, as an immutable
// value whose operations all return new trees, and its persisted shape, which refers to
// sessions by their slot in the saved session list.
#pragma once

#include "common/Uuid.h"
#include "sessions/Models.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftdeck {

// horizontal: children side by side, the first at the left; vertical: stacked, the first on top.
enum class SplitAxis { horizontal, vertical };

// The axis a split layout lays its panes on; none for tabs.
std::optional<SplitAxis> splitAxis(SessionLayout layout);

// Where a dragged pane lands on a target pane.
class DropEdge {
public:
    enum Value : std::uint8_t { left, right, top, bottom, center };

    constexpr DropEdge(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // x and y are fractions of the target pane's width and height from its top-left corner;
    // within `margin` of an edge gives that edge (ties: left, right, top, bottom), else center.
    static DropEdge at(double x, double y, double margin);

private:
    Value value_;
};

struct PaneShape;

class PaneNode {
public:
    struct Split {
        SplitAxis axis;
        std::vector<PaneNode> children;
        std::vector<double> weights; // raw: read them through shares()
    };

    static PaneNode leaf(Uuid id);
    static PaneNode split(SplitAxis axis, std::vector<PaneNode> children,
                          std::vector<double> weights = {});

    bool isLeaf() const { return !split_; }
    // Null when the node is of the other kind; valid as long as this node.
    const Uuid* asLeaf() const { return split_ ? nullptr : &id_; }
    const Split* asSplit() const { return split_.get(); }

    // One positive share per child summing to 1; equal shares whenever the weights do not fit.
    static std::vector<double> shares(const std::vector<double>& weights, std::int64_t count);

    // Leaf identifiers in display order.
    std::vector<Uuid> leaves() const;
    std::optional<PaneNode> normalized() const;
    std::optional<PaneNode> removing(Uuid id) const;
    PaneNode replacing(Uuid id, Uuid other) const;
    PaneNode swapping(Uuid a, Uuid b) const;
    PaneNode appending(Uuid id, SplitAxis axis) const;
    PaneNode inserting(Uuid id, Uuid target, DropEdge edge) const;
    PaneNode moving(Uuid id, Uuid onto, DropEdge edge) const;
    // `path` holds child indices from this node down to the split that takes the weights.
    PaneNode settingWeights(const std::vector<double>& weights,
                            const std::vector<std::int64_t>& path) const;
    static std::optional<PaneNode> preset(SessionLayout layout, const std::vector<Uuid>& ids,
                                          std::optional<Uuid> selected);

    // None only for a leaf whose identifier is not in `order`.
    std::optional<PaneShape> shape(const std::vector<Uuid>& order) const;
    // `ids` holds, by slot, the session reopened for it; the result is in normal form.
    static std::optional<PaneNode> from(const PaneShape& shape,
                                        const std::vector<std::optional<Uuid>>& ids);

    // Splits compare by shares within 1e-6, so [1, 1], [0.5, 0.5] and [] are equal.
    bool operator==(const PaneNode& other) const;

private:
    explicit PaneNode(Uuid id) : id_(id) {}
    explicit PaneNode(std::shared_ptr<const Split> split) : split_(std::move(split)) {}

    // A leaf when split_ is null. Splits are shared, never changed after construction.
    Uuid id_;
    std::shared_ptr<const Split> split_;
};

// The persisted form of a pane tree. Any combination of fields may be present; PaneNode::from
// gives each a defined reading.
struct PaneShape {
    std::optional<std::int64_t> slot;               // leaf: index into the saved sessions
    std::optional<std::string> axis;                // split: "h" or "v"
    std::optional<std::vector<PaneShape>> children; // split
    std::optional<std::vector<double>> weights;     // split: one per child

    // Shapes nested deeper than this are neither read nor written.
    static constexpr int maxDepth = 64;

    bool operator==(const PaneShape&) const = default;

    // Absent or null keys stay absent, other keys are ignored, and a present key of the wrong
    // type fails the whole reading.
    static std::optional<PaneShape> fromJson(const nlohmann::json& json);
    // Only present fields become keys. None for a weight that is not finite or a shape nested
    // too deep: what is written must read back.
    std::optional<nlohmann::ordered_json> toJson() const;

    static std::optional<PaneShape> decode(std::string_view data);
    std::optional<std::string> encode() const;
};

} // namespace driftdeck

template <>
struct std::hash<driftdeck::DropEdge> {
    std::size_t operator()(driftdeck::DropEdge edge) const noexcept {
        return std::hash<driftdeck::DropEdge::Value>{}(edge);
    }
};
