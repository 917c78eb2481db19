// Random operations on random pane trees, some with damaged weights or out of normal form,
// from a fixed seed: the laws every tree operation keeps.
#include "sessions/PaneLayout.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace driftdeck {

// The compact text form of trees, defined in PaneLayoutTest.cpp.
namespace pane_text {
Uuid id(std::string_view name);
std::string name(const Uuid& id);
std::string text(const PaneNode& node, bool exact);
} // namespace pane_text
// gtest finds these PrintTo overloads for its failure messages, so trees, shapes and edges print
// in the text form instead of as bytes.
void PrintTo(const PaneNode& node, std::ostream* out);
void PrintTo(const PaneShape& shape, std::ostream* out);
void PrintTo(DropEdge edge, std::ostream* out);

namespace {

using pane_text::id;

// A fixed seed makes every run build the same trees, so a failure reproduces exactly.
constexpr std::uint64_t seed = 0x5eed0f7ae5;
constexpr int iterations = 2000;
constexpr int maxLeaves = 30;

// All draws for every iteration come from one 64-bit stream, so the trees depend on how many draws
// earlier iterations made.
class Random {
public:
    // Returns 0 to n-1 inclusive; n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    double between(double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(rng_);
    }

    template <class T>
    const T& pick(const std::vector<T>& list) {
        return list[static_cast<std::size_t>(below(static_cast<int>(list.size())))];
    }

    SplitAxis axis() { return chance(0.5) ? SplitAxis::horizontal : SplitAxis::vertical; }
    // Picks one of the first five DropEdge values by index.
    DropEdge edge() { return static_cast<DropEdge::Value>(below(5)); }

    // Mostly sound (raw, or shares already), sometimes absent, of the wrong count or with a
    // weight that cannot be used.
    std::vector<double> weights(std::size_t count) {
        std::vector<double> list;
        int kind = below(6);
        if (kind == 0)
            return list;
        if (kind == 1)
            count = count > 0 && chance(0.5) ? count - 1 : count + 1;
        double sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            sum += list.emplace_back(between(0.05, 4));
        if (kind == 2)
            for (double& w : list)
                w /= sum;
        if (!list.empty() && chance(0.15)) {
            const double bad[] = {0, -1, std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity()};
            list[static_cast<std::size_t>(below(static_cast<int>(list.size())))] = bad[below(4)];
        }
        return list;
    }

private:
    std::mt19937_64 rng_{seed};
};

// A tree over `names`, in order; splits may hold one child, an empty split or a same-axis split.
PaneNode randomTree(Random& r, const std::vector<Uuid>& names, std::size_t from, std::size_t to) {
    // n must be at least 1. A single name is usually a bare leaf, but one time in ten it becomes a
    // one-child split.
    std::size_t n = to - from;
    if (n == 1 && !r.chance(0.1))
        return PaneNode::leaf(names[from]);
    std::size_t groups = std::min<std::size_t>(n, 1 + static_cast<std::size_t>(r.below(4)));
    std::vector<PaneNode> children;
    std::size_t start = from;
    for (std::size_t g = 0; g < groups; ++g) {
        std::size_t left = groups - g - 1;
        // Each group before the last takes between one and as many as leaves every later group at
        // least one name. For 5 names in 3 groups, the first takes 1 to 3, and the last takes
        // whatever remains.
        std::size_t size =
            g + 1 == groups
                ? to - start
                : 1 + static_cast<std::size_t>(r.below(static_cast<int>(to - start - left)));
        children.push_back(randomTree(r, names, start, start + size));
        start += size;
    }
    // One time in twenty, an empty split is put at a random position, the end included.
    if (r.chance(0.05))
        children.insert(children.begin() + r.below(static_cast<int>(children.size()) + 1),
                        PaneNode::split(r.axis(), {}));
    auto weights = r.weights(children.size());
    return PaneNode::split(r.axis(), std::move(children), std::move(weights));
}

// A split is normal when it has at least two children, one weight per child, each weight positive,
// and no child split on its own axis, with every child normal and the weights summing to 1 within
// 1e-9.
bool isNormal(const PaneNode& node) {
    const auto* split = node.asSplit();
    if (!split)
        return true;
    const auto& children = split->children;
    const auto& weights = split->weights;
    if (children.size() < 2 || weights.size() != children.size())
        return false;
    double sum = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto* child = children[i].asSplit();
        // Written as !(w > 0) so that NaN fails as well.
        if (!(weights[i] > 0) || (child && child->axis == split->axis) || !isNormal(children[i]))
            return false;
        sum += weights[i];
    }
    return std::fabs(sum - 1) < 1e-9;
}

// Every split's shares are positive and sum to 1, whatever its raw weights.
bool sharesSumToOne(const PaneNode& node) {
    const auto* split = node.asSplit();
    if (!split)
        return true;
    // Shares come from the raw weights and the child count; an empty split yields no shares and
    // passes without the sum test.
    auto shares =
        PaneNode::shares(split->weights, static_cast<std::int64_t>(split->children.size()));
    double sum = 0;
    for (double s : shares) {
        if (!(s > 0))
            return false;
        sum += s;
    }
    if (!shares.empty() && std::fabs(sum - 1) > 1e-9)
        return false;
    return std::all_of(split->children.begin(), split->children.end(), sharesSumToOne);
}

bool contains(const std::vector<Uuid>& list, const Uuid& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Removes every copy of id, not just the first.
std::vector<Uuid> without(std::vector<Uuid> list, const Uuid& id) {
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
    return list;
}

// The leaves, in display order, that moving gives: panes exchange or change hands at the
// center, and elsewhere the dragged pane leaves its place and lands beside every target.
std::vector<Uuid> leavesAfterMoving(const std::vector<Uuid>& leaves, Uuid dragged, Uuid onto,
                                    DropEdge edge) {
    // Moving a pane onto itself changes nothing.
    if (dragged == onto)
        return leaves;
    if (edge == DropEdge::center) {
        if (!contains(leaves, onto))
            return leaves;
        // At the center, a shown dragged pane trades places with onto, while an unshown one takes
        // onto's place. For A B, dragging X onto B gives A X.
        bool shown = contains(leaves, dragged);
        std::vector<Uuid> result;
        for (const auto& leaf : leaves) {
            if (leaf == onto)
                result.push_back(dragged);
            else if (leaf == dragged && shown)
                result.push_back(onto);
            else
                result.push_back(leaf);
        }
        return result;
    }
    // On an edge, dragged first leaves the list. If it was the only leaf, nothing changes. If onto
    // is absent, dragged simply disappears. For A B C, dragging A to C's right gives B C A.
    auto rest = without(leaves, dragged);
    if (rest.empty())
        return leaves;
    bool before = edge == DropEdge::left || edge == DropEdge::top;
    std::vector<Uuid> result;
    for (const auto& leaf : rest) {
        if (leaf == onto && before)
            result.push_back(dragged);
        result.push_back(leaf);
        if (leaf == onto && !before)
            result.push_back(dragged);
    }
    return result;
}

// Folds every identifier, axis, count and weight bit pattern: equal only for the same tree.
std::uint64_t fingerprint(const PaneNode& node, std::uint64_t hash = 14695981039346656037u) {
    // FNV-1a over raw bytes; weights are folded as bit patterns, so a NaN weight still yields a
    // stable hash.
    auto mix = [&](const void* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= static_cast<const unsigned char*>(data)[i];
            hash *= 1099511628211u;
        }
    };
    if (const auto* leaf = node.asLeaf()) {
        mix(leaf->bytes().data(), leaf->bytes().size());
        return hash;
    }
    const auto* split = node.asSplit();
    // The axis and both counts are folded before the weights, so moving a weight between
    // neighbouring splits changes the hash.
    std::size_t sizes[] = {static_cast<std::size_t>(split->axis), split->children.size(),
                           split->weights.size()};
    mix(sizes, sizeof sizes);
    mix(split->weights.data(), split->weights.size() * sizeof(double));
    for (const auto& child : split->children)
        hash = fingerprint(child, hash);
    return hash;
}

// Sorts a copy and looks for equal neighbours.
bool allDistinct(std::vector<Uuid> list) {
    std::sort(list.begin(), list.end());
    return std::adjacent_find(list.begin(), list.end()) == list.end();
}

class Laws {
public:
    explicit Laws(Random& random) : r_(random) {}

    // The laws of the main operations on `tree`, and of one more, chosen at random.
    void check(const PaneNode& tree) {
        // The fingerprint is taken before any operation so the last check can prove the input tree
        // was not changed.
        const auto before = fingerprint(tree);
        const auto leaves = tree.leaves();
        const auto normal = tree.normalized();

        EXPECT_TRUE(sharesSumToOne(tree));
        // normalized gives nullopt exactly when the tree has no leaves.
        EXPECT_EQ(normal.has_value(), !leaves.empty());
        if (normal) {
            EXPECT_TRUE(isNormal(*normal)) << pane_text::text(*normal, false);
            EXPECT_EQ(normal->normalized(), normal) << "idempotent";
            EXPECT_EQ(normal->leaves(), leaves) << "normalising keeps the leaves in order";
        }

        // gone may be an id that is not in the tree, and then every leaf must survive. removing
        // gives nullopt only when nothing is left.
        Uuid gone = someID(leaves);
        auto removed = tree.removing(gone);
        auto kept = without(leaves, gone);
        EXPECT_EQ(removed.has_value(), !kept.empty());
        if (removed) {
            EXPECT_EQ(removed->leaves(), kept);
            EXPECT_TRUE(isNormal(*removed)) << pane_text::text(*removed, false);
        }

        Uuid dragged = someID(leaves);
        Uuid onto = someID(leaves);
        DropEdge edge = r_.edge();
        // moving always returns a tree, and its leaf order must match the list model above.
        auto moved = tree.moving(dragged, onto, edge);
        EXPECT_EQ(moved.leaves(), leavesAfterMoving(leaves, dragged, onto, edge))
            << "moving " << pane_text::name(dragged) << " onto " << pane_text::name(onto);
        EXPECT_TRUE(sharesSumToOne(moved));

        // The shape round trip needs a normal tree with distinct leaves. The shuffled order
        // carries an extra fresh id, so a shape must tolerate unused ids, and from must rebuild
        // the normalized tree.
        if (normal && allDistinct(leaves)) {
            auto order = leaves;
            std::shuffle(order.begin(), order.end(), rng_);
            order.push_back(fresh());
            auto shape = tree.shape(order);
            EXPECT_TRUE(shape);
            if (shape) {
                EXPECT_EQ(PaneNode::from(*shape, {order.begin(), order.end()}), normal);
            }
        }

        auto other = randomOperation(tree, leaves);
        // The extra operation only has to keep every split's shares valid; nullopt is accepted.
        EXPECT_TRUE(!other || sharesSumToOne(*other));
        EXPECT_EQ(fingerprint(tree), before) << "the input is left as it was";
    }

private:
    // A shown identifier mostly, sometimes one that is not in the tree.
    Uuid someID(const std::vector<Uuid>& leaves) {
        // On an empty tree, or 15% of the time, the id is either a fresh one or "X", which matches
        // no "L" leaf name.
        if (leaves.empty() || r_.chance(0.15))
            return r_.chance(0.5) ? fresh() : id("X");
        return r_.pick(leaves);
    }

    // Fresh names run F0, F1 and on, so they never collide with leaves or with each other within
    // one Laws.
    Uuid fresh() { return id("F" + std::to_string(next_++)); }

    std::optional<PaneNode> randomOperation(const PaneNode& tree, const std::vector<Uuid>& leaves) {
        // Cases 0 to 7 pick an operation, and 8 builds a preset.
        switch (r_.below(9)) {
        case 0:
            return tree.normalized();
        case 1:
            return tree.removing(someID(leaves));
        case 2:
            return tree.replacing(someID(leaves), fresh());
        case 3:
            return tree.swapping(someID(leaves), someID(leaves));
        case 4:
            return tree.appending(fresh(), r_.axis());
        case 5:
            return tree.inserting(fresh(), someID(leaves), r_.edge());
        case 6:
            return tree.moving(someID(leaves), someID(leaves), r_.edge());
        case 7: {
            std::vector<std::int64_t> path;
            // The path is 0 to 3 steps of -1 to 2, so it can point below zero or past a split's
            // children. It gets 0 to 4 weights that may be damaged.
            for (int i = r_.below(4); i > 0; --i)
                path.push_back(r_.below(4) - 1);
            return tree.settingWeights(r_.weights(static_cast<std::size_t>(r_.below(5))), path);
        }
        default: {
            // Casts 0 to 2 to the three SessionLayout cases in declaration order.
            auto layout = static_cast<SessionLayout>(r_.below(3));
            auto selected = r_.chance(0.5) ? std::optional(someID(leaves)) : std::nullopt;
            return PaneNode::preset(layout, leaves, selected);
        }
        }
    }

    Random& r_;
    // The shuffle uses its own generator; each iteration makes a new Laws, so it restarts at 7 and
    // next_ restarts at 0.
    std::mt19937 rng_{7};
    int next_ = 0;
};

TEST(PaneLayoutProperty, RandomOperationsKeepTheLaws) {
    Random r;
    for (int i = 0; i < iterations; ++i) {
        std::vector<Uuid> names;
        // Small trees mostly, which find the corner cases sooner; now and then a large one.
        int count = 1 + r.below(1 + r.below(maxLeaves));
        for (int n = 0; n < count; ++n)
            names.push_back(id("L" + std::to_string(n)));
        PaneNode tree = randomTree(r, names, 0, names.size());
        Laws(r).check(tree);
        // The test stops at the first failing iteration and prints that tree's text so it can be
        // rebuilt by hand.
        if (HasFailure()) {
            ADD_FAILURE() << "iteration " << i << ": " << pane_text::text(tree, false);
            return;
        }
    }
}

} // namespace
} // namespace driftdeck
