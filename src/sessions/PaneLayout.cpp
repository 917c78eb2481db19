// Pane tree operations and the pane shape's JSON form. Every operation builds new nodes where
// something changes and shares the untouched subtrees of its input, which it never changes.
#include "sessions/PaneLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace driftdeck {

namespace {

// Divides positive weights by their sum in place; false when they do not fit. A sum that
// overflows, or a share that underflows to zero, would give shares that are not a number or
// not positive, so such weights do not fit either.
bool toShares(std::vector<double>& weights) {
    double sum = 0;
    for (double w : weights) {
        if (!(w > 0 && std::isfinite(w)))
            return false;
        sum += w;
    }
    if (!(sum > 0 && std::isfinite(sum)))
        return false;
    for (double& w : weights) {
        w /= sum;
        if (!(w > 0))
            return false;
    }
    return true;
}

std::vector<double> sharesOf(const PaneNode::Split& split) {
    return PaneNode::shares(split.weights, static_cast<std::int64_t>(split.children.size()));
}

// Same node: the same leaf identifier, or the very same shared split.
bool identical(const PaneNode& a, const PaneNode& b) {
    if (a.asSplit() || b.asSplit())
        return a.asSplit() == b.asSplit();
    return *a.asLeaf() == *b.asLeaf();
}

// Normal at its own level: two children or more, weights that are shares, and no child split
// of the same axis.
bool isNormalLevel(const PaneNode::Split& split) {
    const auto& weights = split.weights;
    if (split.children.size() < 2 || weights.size() != split.children.size())
        return false;
    double sum = 0;
    for (double w : weights) {
        if (!(w > 0 && std::isfinite(w)))
            return false;
        sum += w;
    }
    return std::fabs(sum - 1) <= 1e-12 &&
           std::none_of(split.children.begin(), split.children.end(), [&](const PaneNode& c) {
               return c.asSplit() && c.asSplit()->axis == split.axis;
           });
}

// Collects the children of a split being normalised, each already in normal form, with its
// share: drops absent children, splices same-axis splits into place and collapses a lone
// survivor, so the result is normal without visiting the children again.
//
// When rebuilding an existing split, children that come back as they were are only counted;
// the split is copied from the first change on. When nothing changed and the split is normal
// already, it is its own result: untouched subtrees stay shared and cost nothing.
class SplitBuilder {
public:
    SplitBuilder(SplitAxis axis, std::size_t expected) : axis_(axis) { reserve(expected); }
    explicit SplitBuilder(const PaneNode& rebuilding)
        : axis_(rebuilding.asSplit()->axis), rebuilding_(&rebuilding),
          original_(rebuilding.asSplit()) {}

    // The share of child `i` of the split being rebuilt, worked out only once it is needed.
    double share(std::size_t i) {
        if (originalShares_.empty())
            originalShares_ = sharesOf(*original_);
        return originalShares_[i];
    }

    // The result for child `i` of the split being rebuilt; children come in order.
    void result(std::size_t i, std::optional<PaneNode> node) {
        if (rebuilding_ && node && identical(*node, original_->children[i])) {
            ++kept_;
            return;
        }
        add(std::move(node), share(i));
    }

    void add(std::optional<PaneNode> node, double share) {
        copyKept();
        if (!node)
            return;
        const auto* split = node->asSplit();
        if (split && split->axis == axis_) {
            auto inner = sharesOf(*split);
            for (std::size_t j = 0; j < inner.size(); ++j) {
                children_.push_back(split->children[j]);
                collected_.push_back(inner[j] * share);
            }
            return;
        }
        children_.push_back(std::move(*node));
        collected_.push_back(share);
    }

    std::optional<PaneNode> build() && {
        if (rebuilding_ && kept_ == original_->children.size() && isNormalLevel(*original_))
            return *rebuilding_;
        copyKept();
        if (children_.empty())
            return std::nullopt;
        if (children_.size() == 1)
            return std::move(children_.front());
        if (!toShares(collected_))
            collected_.assign(children_.size(), 1.0 / static_cast<double>(children_.size()));
        return PaneNode::split(axis_, std::move(children_), std::move(collected_));
    }

private:
    void reserve(std::size_t count) {
        children_.reserve(count);
        collected_.reserve(count);
    }

    // From here on the split is a new one: the children kept so far are added to it.
    void copyKept() {
        if (!rebuilding_)
            return;
        rebuilding_ = nullptr;
        reserve(original_->children.size() + 1);
        for (std::size_t j = 0; j < kept_; ++j)
            add(original_->children[j], share(j));
    }

    SplitAxis axis_;
    const PaneNode* rebuilding_ = nullptr; // while every child came back as it was
    const PaneNode::Split* original_ = nullptr;
    std::vector<double> originalShares_;
    std::size_t kept_ = 0;
    std::vector<PaneNode> children_;
    std::vector<double> collected_;
};

bool contains(const PaneNode& node, const Uuid& id) {
    if (const auto* leaf = node.asLeaf())
        return *leaf == id;
    const auto& children = node.asSplit()->children;
    return std::any_of(children.begin(), children.end(),
                       [&](const PaneNode& child) { return contains(child, id); });
}

// Relabels leaves; subtrees without a changed leaf are shared with the input.
template <class F>
PaneNode relabeled(const PaneNode& node, const F& label, bool& changed) {
    if (const auto* leaf = node.asLeaf()) {
        Uuid id = label(*leaf);
        if (id == *leaf)
            return node;
        changed = true;
        return PaneNode::leaf(id);
    }
    const auto* split = node.asSplit();
    bool below = false;
    std::vector<PaneNode> children;
    children.reserve(split->children.size());
    for (const auto& child : split->children)
        children.push_back(relabeled(child, label, below));
    if (!below)
        return node;
    changed = true;
    return PaneNode::split(split->axis, std::move(children), split->weights);
}

template <class F>
PaneNode relabeled(const PaneNode& node, const F& label) {
    bool changed = false;
    return relabeled(node, label, changed);
}

PaneNode settingWeightsAt(const PaneNode& node, const std::vector<double>& weights,
                          const std::vector<std::int64_t>& path, std::size_t step) {
    const auto* split = node.asSplit();
    if (!split)
        return node;
    if (step == path.size()) {
        if (split->children.size() != weights.size())
            return node;
        return PaneNode::split(split->axis, split->children, weights);
    }
    std::int64_t index = path[step];
    if (index < 0 || static_cast<std::uint64_t>(index) >= split->children.size())
        return node;
    auto children = split->children;
    auto& child = children[static_cast<std::size_t>(index)];
    child = settingWeightsAt(child, weights, path, step + 1);
    return PaneNode::split(split->axis, std::move(children), split->weights);
}

// The first slot of each identifier in the saved order, looked up by binary search.
class SlotIndex {
public:
    explicit SlotIndex(const std::vector<Uuid>& order) {
        entries_.reserve(order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            entries_.emplace_back(order[i], static_cast<std::int64_t>(i));
        std::sort(entries_.begin(), entries_.end());
    }

    std::optional<std::int64_t> slot(const Uuid& id) const {
        auto it = std::lower_bound(entries_.begin(), entries_.end(),
                                   std::pair<Uuid, std::int64_t>(id, 0));
        if (it == entries_.end() || it->first != id)
            return std::nullopt;
        return it->second;
    }

private:
    std::vector<std::pair<Uuid, std::int64_t>> entries_;
};

std::optional<PaneShape> shapeOf(const PaneNode& node, const SlotIndex& index) {
    if (const auto* leaf = node.asLeaf()) {
        auto slot = index.slot(*leaf);
        if (!slot)
            return std::nullopt;
        PaneShape shape;
        shape.slot = slot;
        return shape;
    }
    const auto* split = node.asSplit();
    auto shares = sharesOf(*split);
    PaneShape shape;
    shape.axis = split->axis == SplitAxis::vertical ? "v" : "h";
    shape.children.emplace().reserve(shares.size());
    shape.weights.emplace().reserve(shares.size());
    for (std::size_t i = 0; i < shares.size(); ++i) {
        if (auto child = shapeOf(split->children[i], index)) {
            shape.children->push_back(std::move(*child));
            shape.weights->push_back(shares[i]);
        }
    }
    return shape;
}

std::optional<PaneNode> nodeFrom(const PaneShape& shape,
                                 const std::vector<std::optional<Uuid>>& ids,
                                 std::vector<bool>& used) {
    if (shape.slot) {
        std::int64_t slot = *shape.slot;
        if (slot < 0 || static_cast<std::uint64_t>(slot) >= ids.size())
            return std::nullopt;
        auto at = static_cast<std::size_t>(slot);
        if (!ids[at] || used[at])
            return std::nullopt;
        used[at] = true;
        return PaneNode::leaf(*ids[at]);
    }
    if (!shape.children)
        return std::nullopt;
    const auto& children = *shape.children;
    auto axis = shape.axis == "v" ? SplitAxis::vertical : SplitAxis::horizontal;
    static const std::vector<double> noWeights;
    auto shares = PaneNode::shares(shape.weights ? *shape.weights : noWeights,
                                   static_cast<std::int64_t>(children.size()));
    SplitBuilder builder(axis, children.size());
    for (std::size_t i = 0; i < children.size(); ++i)
        builder.add(nodeFrom(children[i], ids, used), shares[i]);
    return std::move(builder).build();
}

} // namespace

DropEdge DropEdge::at(double x, double y, double margin) {
    if (std::isnan(x) || std::isnan(y))
        return center;
    double d = std::min({x, 1 - x, y, 1 - y});
    if (!(margin > d))
        return center;
    if (d == x)
        return left;
    if (d == 1 - x)
        return right;
    if (d == y)
        return top;
    return bottom;
}

PaneNode PaneNode::leaf(Uuid id) {
    return PaneNode(id);
}

PaneNode PaneNode::split(SplitAxis axis, std::vector<PaneNode> children,
                         std::vector<double> weights) {
    return PaneNode(
        std::make_shared<const Split>(Split{axis, std::move(children), std::move(weights)}));
}

std::vector<double> PaneNode::shares(const std::vector<double>& weights, std::int64_t count) {
    if (count <= 0)
        return {};
    auto n = static_cast<std::size_t>(count);
    if (weights.size() == n) {
        auto result = weights;
        if (toShares(result))
            return result;
    }
    return std::vector<double>(n, 1.0 / static_cast<double>(n));
}

std::vector<Uuid> PaneNode::leaves() const {
    std::vector<Uuid> ids;
    // Depth first, children in order.
    std::vector<const PaneNode*> pending{this};
    while (!pending.empty()) {
        const PaneNode* node = pending.back();
        pending.pop_back();
        if (const auto* leaf = node->asLeaf()) {
            ids.push_back(*leaf);
            continue;
        }
        const auto& children = node->asSplit()->children;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(&*it);
    }
    return ids;
}

std::optional<PaneNode> PaneNode::normalized() const {
    const auto* split = asSplit();
    if (!split)
        return *this;
    SplitBuilder builder(*this);
    for (std::size_t i = 0; i < split->children.size(); ++i)
        builder.result(i, split->children[i].normalized());
    return std::move(builder).build();
}

std::optional<PaneNode> PaneNode::removing(Uuid id) const {
    if (const auto* leaf = asLeaf()) {
        if (*leaf == id)
            return std::nullopt;
        return *this;
    }
    const auto* split = asSplit();
    SplitBuilder builder(*this);
    for (std::size_t i = 0; i < split->children.size(); ++i)
        builder.result(i, split->children[i].removing(id));
    return std::move(builder).build();
}

PaneNode PaneNode::replacing(Uuid id, Uuid other) const {
    return relabeled(*this, [&](const Uuid& leaf) { return leaf == id ? other : leaf; });
}

PaneNode PaneNode::swapping(Uuid a, Uuid b) const {
    return relabeled(*this, [&](const Uuid& leaf) {
        if (leaf == a)
            return b;
        return leaf == b ? a : leaf;
    });
}

PaneNode PaneNode::appending(Uuid id, SplitAxis axis) const {
    const auto* split = asSplit();
    if (split && split->axis == axis) {
        std::size_t n = split->children.size();
        auto weights = sharesOf(*split);
        double scale = static_cast<double>(n) / static_cast<double>(n + 1);
        for (double& w : weights)
            w *= scale;
        weights.push_back(1.0 / static_cast<double>(n + 1));
        auto children = split->children;
        children.push_back(leaf(id));
        return PaneNode::split(axis, std::move(children), std::move(weights));
    }
    return PaneNode::split(axis, {*this, leaf(id)}, {0.5, 0.5}).normalized().value_or(*this);
}

PaneNode PaneNode::inserting(Uuid id, Uuid target, DropEdge edge) const {
    if (edge == DropEdge::center)
        return *this;
    auto axis = edge == DropEdge::left || edge == DropEdge::right ? SplitAxis::horizontal
                                                                  : SplitAxis::vertical;
    bool before = edge == DropEdge::left || edge == DropEdge::top;
    PaneNode first = leaf(before ? id : target);
    PaneNode second = leaf(before ? target : id);

    if (const auto* self = asLeaf()) {
        if (*self != target)
            return *this;
        return PaneNode::split(axis, {first, second}, {0.5, 0.5});
    }
    const auto* split = asSplit();
    SplitBuilder builder(*this);
    for (std::size_t i = 0; i < split->children.size(); ++i) {
        const auto& child = split->children[i];
        const auto* childLeaf = child.asLeaf();
        if (childLeaf && *childLeaf == target && split->axis == axis) {
            double half = builder.share(i) * 0.5;
            builder.add(first, half);
            builder.add(second, half);
        } else {
            builder.result(i, child.inserting(id, target, edge));
        }
    }
    return std::move(builder).build().value_or(*this);
}

PaneNode PaneNode::moving(Uuid id, Uuid onto, DropEdge edge) const {
    if (id == onto)
        return *this;
    if (edge == DropEdge::center) {
        // Swapping with a target that is not shown would put the target's session in the
        // dragged pane and drop the dragged one; there is no pane to land on, so nothing moves.
        if (!contains(*this, onto))
            return *this;
        return contains(*this, id) ? swapping(id, onto) : replacing(onto, id);
    }
    auto rest = removing(id);
    if (!rest)
        return *this;
    return rest->inserting(id, onto, edge);
}

PaneNode PaneNode::settingWeights(const std::vector<double>& weights,
                                  const std::vector<std::int64_t>& path) const {
    return settingWeightsAt(*this, weights, path, 0);
}

std::optional<SplitAxis> splitAxis(SessionLayout layout) {
    switch (layout) {
    case SessionLayout::sideBySide:
        return SplitAxis::horizontal;
    case SessionLayout::stacked:
        return SplitAxis::vertical;
    case SessionLayout::tabs:
        break;
    }
    return std::nullopt;
}

std::optional<PaneNode> PaneNode::preset(SessionLayout layout, const std::vector<Uuid>& ids,
                                         std::optional<Uuid> selected) {
    auto axis = splitAxis(layout);
    if (!axis) {
        if (selected)
            return leaf(*selected);
        if (ids.empty())
            return std::nullopt;
        return leaf(ids.front());
    }
    auto shares = PaneNode::shares({}, static_cast<std::int64_t>(ids.size()));
    SplitBuilder builder(*axis, ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        builder.add(leaf(ids[i]), shares[i]);
    return std::move(builder).build();
}

std::optional<PaneShape> PaneNode::shape(const std::vector<Uuid>& order) const {
    return shapeOf(*this, SlotIndex(order));
}

std::optional<PaneNode> PaneNode::from(const PaneShape& shape,
                                       const std::vector<std::optional<Uuid>>& ids) {
    std::vector<bool> used(ids.size(), false);
    return nodeFrom(shape, ids, used);
}

bool PaneNode::operator==(const PaneNode& other) const {
    if (const auto* leaf = asLeaf()) {
        const auto* otherLeaf = other.asLeaf();
        return otherLeaf && *leaf == *otherLeaf;
    }
    const auto* a = asSplit();
    const auto* b = other.asSplit();
    if (!b)
        return false;
    if (a == b)
        return true;
    if (a->axis != b->axis || a->children.size() != b->children.size())
        return false;
    auto sa = sharesOf(*a);
    auto sb = sharesOf(*b);
    for (std::size_t i = 0; i < sa.size(); ++i)
        if (!(std::fabs(sa[i] - sb[i]) < 1e-6))
            return false;
    return std::equal(a->children.begin(), a->children.end(), b->children.begin());
}

// The JSON form.

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Integral numbers that fit; 2.0 reads as 2, 2.5 does not read.
std::optional<std::int64_t> readInteger(const Json& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::trunc(d) == d && d >= -0x1p63 && d < 0x1p63)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// A key that is absent or null reads as absent.
const Json* present(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<PaneShape> readShape(const Json& json, int depth);

// An array whose every element reads; anything else fails.
template <class T, class Read>
bool readList(const Json& value, std::optional<std::vector<T>>& out, const Read& read) {
    if (!value.is_array())
        return false;
    auto& list = out.emplace();
    list.reserve(value.size());
    for (const auto& element : value) {
        auto item = read(element);
        if (!item)
            return false;
        list.push_back(std::move(*item));
    }
    return true;
}

// Recursion stops at maxDepth, so no input can exhaust the stack.
std::optional<PaneShape> readShape(const Json& json, int depth) {
    if (depth > PaneShape::maxDepth || !json.is_object())
        return std::nullopt;
    PaneShape shape;
    if (const auto* slot = present(json, "slot")) {
        shape.slot = readInteger(*slot);
        if (!shape.slot)
            return std::nullopt;
    }
    if (const auto* axis = present(json, "axis")) {
        if (!axis->is_string())
            return std::nullopt;
        shape.axis = axis->get<std::string>();
    }
    auto child = [depth](const Json& element) { return readShape(element, depth + 1); };
    const auto* children = present(json, "children");
    if (children && !readList(*children, shape.children, child))
        return std::nullopt;
    auto number = [](const Json& element) {
        return element.is_number() ? std::optional(element.get<double>()) : std::nullopt;
    };
    const auto* weights = present(json, "weights");
    if (weights && !readList(*weights, shape.weights, number))
        return std::nullopt;
    return shape;
}

std::optional<OrderedJson> writeShape(const PaneShape& shape, int depth) {
    if (depth > PaneShape::maxDepth)
        return std::nullopt;
    OrderedJson object = OrderedJson::object();
    if (shape.slot)
        object["slot"] = *shape.slot;
    if (shape.axis)
        object["axis"] = *shape.axis;
    if (shape.children) {
        auto list = OrderedJson::array();
        for (const auto& child : *shape.children) {
            auto written = writeShape(child, depth + 1);
            if (!written)
                return std::nullopt;
            list.push_back(std::move(*written));
        }
        object["children"] = std::move(list);
    }
    if (shape.weights) {
        // JSON has no form for them; the writer would turn them into null.
        if (!std::all_of(shape.weights->begin(), shape.weights->end(),
                         [](double w) { return std::isfinite(w); }))
            return std::nullopt;
        object["weights"] = *shape.weights;
    }
    return object;
}

// The parser itself does not recurse, but it would still build every level of a deeply
// nested text only for the reader to refuse it; counting brackets first costs nothing.
bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}

} // namespace

std::optional<PaneShape> PaneShape::fromJson(const nlohmann::json& json) {
    return readShape(json, 1);
}

std::optional<nlohmann::ordered_json> PaneShape::toJson() const {
    return writeShape(*this, 1);
}

std::optional<PaneShape> PaneShape::decode(std::string_view data) {
    // Each level of shapes is an object holding arrays: two levels of JSON.
    if (nestsDeeperThan(data, 2 * maxDepth))
        return std::nullopt;
    auto json = Json::parse(data, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return std::nullopt;
    return fromJson(json);
}

std::optional<std::string> PaneShape::encode() const {
    auto json = toJson();
    if (!json)
        return std::nullopt;
    try {
        return json->dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // an axis that is not UTF-8
    }
}

} // namespace driftdeck
