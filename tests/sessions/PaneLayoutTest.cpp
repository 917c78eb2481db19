// Pane tree operations and the pane shape's JSON form, as tables of cases written in a compact
// text form of trees: `h[A 0.25, v[B, C] 0.75]` (weights optional, all or none per split).
#include "sessions/PaneLayout.h"

#include "fakes/Fixtures.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace driftdeck {

// The text form, shared with the property test.
namespace pane_text {

// A leaf's name is stored in the identifier's bytes, so names need no registry.
Uuid id(std::string_view name) {
    // A Uuid holds 16 bytes, so a name of 1 to 16 characters fits whole. An empty name is rejected
    // too, so the parser turns a missing leaf name, as in "h[, A]", into an exception.
    if (name.empty() || name.size() > 16)
        throw std::invalid_argument("leaf names have 1 to 16 characters");
    // The bytes start at zero, so every byte after the name stays zero. name() relies on this to
    // find where the name ends: "A" becomes 'A' followed by fifteen zero bytes.
    std::array<std::uint8_t, 16> bytes{};
    std::copy(name.begin(), name.end(), bytes.begin());
    return Uuid(bytes);
}

// Turns an identifier made by id() back into its name by reading bytes up to the first zero. If it
// meets a byte that is not alphanumeric, or the first byte is zero, it returns the identifier's
// usual string form instead. That way an identifier from elsewhere still prints as something
// readable.
std::string name(const Uuid& id) {
    std::string text;
    for (auto b : id.bytes()) {
        if (b == 0)
            break;
        if (!std::isalnum(b))
            return id.string();
        text.push_back(static_cast<char>(b));
    }
    return text.empty() ? id.string() : text;
}

// Writes a tree in the same form the Reader parses. When a split has one weight per child, each
// weight follows its child. When the counts differ and there are weights, they are listed in
// braces after the closing bracket. Only printing uses that brace form; the Reader has no rule for
// braces. With exact set, weights use the hexadecimal %a form, which strtod reads back bit for
// bit. Otherwise they use %.6g, so one sixth prints as 0.166667.
std::string text(const PaneNode& node, bool exact) {
    if (const auto* leaf = node.asLeaf())
        return name(*leaf);
    const auto* split = node.asSplit();
    auto number = [&](double w) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, exact ? "%a" : "%.6g", w);
        return std::string(buffer);
    };
    // A split with no weights and at least one child is not inline. The brace block below skips it
    // too because its weights are empty, so "h[A, B]" prints with no numbers.
    bool weightsInline = split->weights.size() == split->children.size();
    std::string out = split->axis == SplitAxis::horizontal ? "h[" : "v[";
    for (std::size_t i = 0; i < split->children.size(); ++i) {
        out += (i ? ", " : "") + text(split->children[i], exact);
        if (weightsInline)
            out += " " + number(split->weights[i]);
    }
    out += "]";
    // Reached only when the weight count differs from the child count, for example two children
    // with three weights: "h[A, B]{1, 2, 3}".
    if (!weightsInline && !split->weights.empty()) {
        out += "{";
        for (std::size_t i = 0; i < split->weights.size(); ++i)
            out += (i ? ", " : "") + number(split->weights[i]);
        out += "}";
    }
    return out;
}

namespace {

// A recursive-descent parser over the text form. i_ is the read position in s_ and only moves
// forward. tree() reads one node, and split() calls tree() for each child. Any malformed input
// ends in fail(), which throws std::invalid_argument. s_ is a view, so the source text must
// outlive the Reader.
class Reader {
public:
    explicit Reader(std::string_view source) : s_(source) {}

    // After one tree only spaces may remain. "A B" parses A, then stops at B and throws.
    PaneNode whole() {
        PaneNode node = tree();
        skip();
        if (i_ != s_.size())
            fail();
        return node;
    }

private:
    // Reads a run of alphanumerics. It is a split only when the word is exactly "h" or "v" and '['
    // follows with no space between. So "h [A]" reads a leaf named h and then fails in whole(),
    // and a leaf may be called h or v. Anything else, including an empty word, becomes a leaf
    // through id(), which throws on an empty or over-long name.
    PaneNode tree() {
        skip();
        std::size_t start = i_;
        while (i_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[i_])))
            ++i_;
        auto word = s_.substr(start, i_ - start);
        if (i_ < s_.size() && s_[i_] == '[' && (word == "h" || word == "v")) {
            ++i_;
            return split(word == "h" ? SplitAxis::horizontal : SplitAxis::vertical);
        }
        return PaneNode::leaf(id(word));
    }

    // Entered just after '['. After each child, any character other than ',' or ']' must start a
    // number, which becomes that child's weight. A trailing comma, as in "h[A,]", is accepted
    // because the loop then sees ']'. Weights must be all or none: "h[A 1, B]" has two children
    // and one weight, so it fails. "h[]" gives a split with no children.
    PaneNode split(SplitAxis axis) {
        std::vector<PaneNode> children;
        std::vector<double> weights;
        skip();
        while (i_ < s_.size() && s_[i_] != ']') {
            children.push_back(tree());
            skip();
            if (i_ < s_.size() && s_[i_] != ',' && s_[i_] != ']')
                weights.push_back(number());
            skip();
            if (i_ < s_.size() && s_[i_] == ',')
                ++i_;
        }
        // Reaching the end of the text without a ']' means the bracket was never closed.
        if (i_ == s_.size() || (!weights.empty() && weights.size() != children.size()))
            fail();
        // Consumes the closing ']' so that the caller continues after this split.
        ++i_;
        return PaneNode::split(axis, std::move(children), std::move(weights));
    }

    // Copies the rest of the text into a std::string because strtod needs a null-terminated
    // string, and a view into the middle of the source does not end there. strtod also reads the
    // hexadecimal form that text(…, true) writes. If it consumes nothing, no number was there, and
    // parsing fails.
    double number() {
        std::string rest(s_.substr(i_));
        char* end = nullptr;
        double value = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str())
            fail();
        i_ += static_cast<std::size_t>(end - rest.c_str());
        return value;
    }

    // Only the space character is skipped. Tabs or newlines in a case's text make parsing fail.
    void skip() {
        while (i_ < s_.size() && s_[i_] == ' ')
            ++i_;
    }

    // The message carries the whole source text, not the position, so a failing case shows the
    // tree it was given.
    [[noreturn]] void fail() const {
        throw std::invalid_argument("bad pane text: " + std::string(s_));
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

} // namespace

// Parses a whole tree or throws std::invalid_argument. The test cases below build their input and
// expected trees with it.
PaneNode tree(std::string_view source) {
    return Reader(source).whole();
}

} // namespace pane_text

// Lets GoogleTest print a tree in the short text form when a comparison fails.
void PrintTo(const PaneNode& node, std::ostream* out) {
    *out << pane_text::text(node, false);
}

// A shape prints as its encoded JSON. The placeholder appears when encode() yields no value, as it
// does for non-finite weights.
void PrintTo(const PaneShape& shape, std::ostream* out) {
    *out << shape.encode().value_or("(cannot be encoded)");
}

// Indexes the array with the edge's value, so this list must stay in the same order as DropEdge's
// values.
void PrintTo(DropEdge edge, std::ostream* out) {
    static constexpr const char* names[] = {"left", "right", "top", "bottom", "center"};
    *out << names[edge];
}

namespace {

using pane_text::id;
using pane_text::tree;
using Json = nlohmann::json;

// A null source stands for "no tree expected" and compares equal to an empty result.
std::optional<PaneNode> maybeTree(const char* source) {
    if (!source)
        return std::nullopt;
    return tree(source);
}

// ---- DropEdge

struct EdgeCase {
    // A point within the pane, with coordinates running from 0 to 1 on each axis in these cases,
    // and the width of the band along each edge that counts as a drop on that edge.
    double x, y, margin;
    DropEdge expected;
};

class DropEdgeAt : public testing::TestWithParam<EdgeCase> {};

// Checks one point per case and prints it on failure, because the case list itself carries no
// labels.
TEST_P(DropEdgeAt, PicksTheNearestEdgeWithinTheMargin) {
    const auto& c = GetParam();
    EXPECT_EQ(DropEdge::at(c.x, c.y, c.margin), c.expected)
        << "(" << c.x << ", " << c.y << ") margin " << c.margin;
}

// Used to check that a point or margin that is not a number never picks an edge.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    DropEdge, DropEdgeAt,
    testing::Values(
        EdgeCase{0.125, 0.125, 0.25, DropEdge::left},  // tie of left and top
        EdgeCase{0.875, 0.125, 0.25, DropEdge::right}, // tie of right and top
        EdgeCase{0.5, 0.125, 0.25, DropEdge::top}, EdgeCase{0.5, 0.875, 0.25, DropEdge::bottom},
        EdgeCase{0.875, 0.875, 0.25, DropEdge::right}, // tie of right and bottom
        EdgeCase{0.5, 0.5, 0.25, DropEdge::center},
        EdgeCase{0.25, 0.5, 0.25, DropEdge::center}, // on the margin is not inside
        EdgeCase{0, 0.5, 0.25, DropEdge::left}, EdgeCase{0.5, 1, 0.25, DropEdge::bottom},
        EdgeCase{-0.5, 0.5, 0.25, DropEdge::left}, // outside the pane still picks
        EdgeCase{0.1, 0.5, 0, DropEdge::center}, EdgeCase{notANumber, 0.1, 0.25, DropEdge::center},
        EdgeCase{0.1, notANumber, 0.25, DropEdge::center},
        EdgeCase{0.1, 0.5, notANumber, DropEdge::center}));

// ---- shares

struct SharesCase {
    // Raw weights as stored in a split, and the number of children they are meant for.
    std::vector<double> weights;
    std::int64_t count;
    std::vector<double> expected;
};

class Shares : public testing::TestWithParam<SharesCase> {};

// EXPECT_DOUBLE_EQ allows a few units in the last place, so 1.0 / 3 matches however the
// implementation divides.
TEST_P(Shares, TurnRawWeightsIntoPositiveSharesSummingToOne) {
    const auto& c = GetParam();
    auto shares = PaneNode::shares(c.weights, c.count);
    ASSERT_EQ(shares.size(), c.expected.size());
    for (std::size_t i = 0; i < shares.size(); ++i)
        EXPECT_DOUBLE_EQ(shares[i], c.expected[i]) << "share " << i;
}

const double infinity = std::numeric_limits<double>::infinity();
const double third = 1.0 / 3;

INSTANTIATE_TEST_SUITE_P(
    PaneNode, Shares,
    testing::Values(SharesCase{{}, 3, {third, third, third}}, SharesCase{{1, 3}, 2, {0.25, 0.75}},
                    SharesCase{{2, 0}, 2, {0.5, 0.5}}, SharesCase{{1, 2, 3}, 2, {0.5, 0.5}},
                    SharesCase{{-1, 3}, 2, {0.5, 0.5}}, SharesCase{{notANumber, 1}, 2, {0.5, 0.5}},
                    SharesCase{{1, 1}, 0, {}}, SharesCase{{1}, -2, {}},
                    // Dividing by the sum would give a share that is not a number, zero, or
                    // that does not sum to 1: such weights do not fit.
                    SharesCase{{infinity, 1}, 2, {0.5, 0.5}},
                    SharesCase{{1e308, 1.5e308}, 2, {0.5, 0.5}},
                    SharesCase{{1e-300, 1e300}, 2, {0.5, 0.5}}));

// ---- operations, as (tree, operation, expected tree or none)

using Operation = std::function<std::optional<PaneNode>(const PaneNode&)>;

// One row of an operation table: a label, the input tree's text, the operation, and the expected
// tree's text.
struct OperationCase {
    const char* what;
    const char* tree;
    Operation operation;
    const char* expected; // null: no tree
};

// Makes GoogleTest print the label and input when it names a failing parameter, not the raw bytes
// of the struct.
void PrintTo(const OperationCase& c, std::ostream* out) {
    *out << c.what << ": " << c.tree;
}

class Operations : public testing::TestWithParam<OperationCase> {};

// Trees compare with PaneNode's ==, which compares shares within a tolerance, so an expected
// 0.166667 stands for one sixth. The second check prints the input with exact weights and compares
// it with a freshly parsed copy, to show that the operation left its const input unchanged.
TEST_P(Operations, GiveTheExpectedTree) {
    const auto& c = GetParam();
    PaneNode input = tree(c.tree);
    EXPECT_EQ(c.operation(input), maybeTree(c.expected)) << c.what;
    EXPECT_EQ(pane_text::text(input, true), pane_text::text(tree(c.tree), true))
        << "the input is left as it was";
}

// Each helper returns a closure that turns its names into identifiers only when it runs. A bad
// name therefore throws inside the test that uses it, not while the case tables are being built.
Operation normalized() {
    return [](const PaneNode& n) { return n.normalized(); };
}
Operation removing(const char* name) {
    return [=](const PaneNode& n) { return n.removing(id(name)); };
}
Operation replacing(const char* name, const char* other) {
    return [=](const PaneNode& n) { return n.replacing(id(name), id(other)); };
}
Operation swapping(const char* a, const char* b) {
    return [=](const PaneNode& n) { return n.swapping(id(a), id(b)); };
}
Operation appending(const char* name, SplitAxis axis) {
    return [=](const PaneNode& n) { return n.appending(id(name), axis); };
}
Operation inserting(const char* name, const char* target, DropEdge edge) {
    return [=](const PaneNode& n) { return n.inserting(id(name), id(target), edge); };
}
Operation moving(const char* name, const char* onto, DropEdge edge) {
    return [=](const PaneNode& n) { return n.moving(id(name), id(onto), edge); };
}
// The weights and path are captured by value, so each case keeps its own copy.
Operation settingWeights(std::vector<double> weights, std::vector<std::int64_t> path) {
    return [=](const PaneNode& n) { return n.settingWeights(weights, path); };
}

constexpr auto H = SplitAxis::horizontal;
constexpr auto V = SplitAxis::vertical;

// A lone child replaces its split. A child on the same axis is spliced in, and its shares are
// multiplied by its own share. In "splicing goes all the way down", A gets 1/2 and the inner split
// 1/2. Inside it, B gets 1/3 and h[C, D] 2/3, so B ends at 1/6, and C and D at 1/2 × 2/3 × 1/2 =
// 1/6 each. An empty split is dropped, and its share goes back to its siblings. Zero weights
// become equal shares.
INSTANTIATE_TEST_SUITE_P(
    PaneNodeNormalized, Operations,
    testing::Values(
        OperationCase{"lone child", "h[A]", normalized(), "A"},
        OperationCase{"lone child with a sound weight", "h[A 1]", normalized(), "A"},
        OperationCase{"same-axis child spliced", "h[h[A, B] 1, C 1]", normalized(),
                      "h[A 0.25, B 0.25, C 0.5]"},
        OperationCase{"same-axis child of a split whose weights are shares",
                      "h[h[A 0.5, B 0.5] 0.5, C 0.5]", normalized(), "h[A 0.25, B 0.25, C 0.5]"},
        OperationCase{"splicing goes all the way down", "h[A 1, h[B 1, h[C, D] 2] 1]", normalized(),
                      "h[A 0.5, B 0.166667, C 0.166667, D 0.166667]"},
        OperationCase{"a collapsed child splices into its parent", "h[v[h[A, B] 1] 1, C 1]",
                      normalized(), "h[A 0.25, B 0.25, C 0.5]"},
        OperationCase{"empty split", "h[]", normalized(), nullptr},
        OperationCase{"empty child dropped with its share", "h[v[] 2, A 1, B 1]", normalized(),
                      "h[A 0.5, B 0.5]"},
        OperationCase{"damaged weights become equal", "v[A 0, B 1]", normalized(), "v[A, B]"},
        OperationCase{"other axis nests", "h[v[A, B] 1, v[C] 3]", normalized(),
                      "h[v[A, B] 0.25, C 0.75]"}));

// Removing renormalises what is left: from 1, 1, 2 with B gone, A and C become 1/3 and 2/3. The
// result is normalised even when the identifier is absent, and every leaf with the identifier
// goes. In the last case, v keeps only h[A, B], collapses into it, and that splices into the
// horizontal root.
INSTANTIATE_TEST_SUITE_P(
    PaneNodeRemoving, Operations,
    testing::Values(OperationCase{"only leaf", "A", removing("A"), nullptr},
                    OperationCase{"one of two", "h[A, B]", removing("A"), "B"},
                    OperationCase{"share dropped, rest renormalised", "h[A 1, B 1, C 2]",
                                  removing("B"), "h[A 0.333333, C 0.666667]"},
                    OperationCase{"absent id still normalises", "h[h[A, B], C]", removing("X"),
                                  "h[A 0.25, B 0.25, C 0.5]"},
                    OperationCase{"every leaf of the id goes", "h[A, v[A, B]]", removing("A"), "B"},
                    OperationCase{"survivor of the other axis splices", "h[v[h[A, B], C], D]",
                                  removing("C"), "h[A 0.25, B 0.25, D 0.5]"}));

// Relabelling changes identifiers only. Structure and raw weights stay, and nothing is normalised.
// Swapping with an absent identifier just renames every A to X, since there is no X to turn into
// A.
INSTANTIATE_TEST_SUITE_P(
    PaneNodeRelabelling, Operations,
    testing::Values(
        OperationCase{"replacing keeps raw weights", "h[A 1, v[B, A] 3]", replacing("A", "X"),
                      "h[X 1, v[B, X] 3]"},
        OperationCase{"replacing does not normalise", "h[h[A]]", replacing("A", "X"), "h[h[X]]"},
        OperationCase{"replacing an absent id", "h[A, B]", replacing("X", "Y"), "h[A, B]"},
        OperationCase{"swapping", "h[A 1, v[B, C] 3]", swapping("A", "C"), "h[C 1, v[B, A] 3]"},
        OperationCase{"swapping does not normalise", "h[h[A], B]", swapping("A", "B"),
                      "h[h[B], A]"},
        OperationCase{"swapping with an absent id relabels", "h[A, B]", swapping("A", "X"),
                      "h[X, B]"}));

// Appending to a root on the same axis adds N as a last child with share 1/(n+1) and scales the
// others by n/(n+1). For h[A 1, B 3], A goes from 1/4 to 1/6, B from 3/4 to 1/2, and N gets 1/3. A
// same-axis child already there is not spliced. A root on the other axis is wrapped in a new split
// with N, half each, and v[h[A]] comes back as h[A, N].
INSTANTIATE_TEST_SUITE_P(
    PaneNodeAppending, Operations,
    testing::Values(OperationCase{"to a leaf", "A", appending("N", H), "h[A 0.5, N 0.5]"},
                    OperationCase{"to three equal panes", "h[A, B, C]", appending("N", H),
                                  "h[A 0.25, B 0.25, C 0.25, N 0.25]"},
                    OperationCase{"existing shares scaled", "h[A 1, B 3]", appending("N", H),
                                  "h[A 0.166667, B 0.5, N 0.333333]"},
                    OperationCase{"same axis is not normalised further", "h[A, h[B, C]]",
                                  appending("N", H), "h[A 0.333333, h[B, C] 0.333333, N 0.333333]"},
                    OperationCase{"other axis nests the whole tree", "v[A, B]", appending("N", H),
                                  "h[v[A, B] 0.5, N 0.5]"},
                    OperationCase{"other axis normalises", "v[h[A]]", appending("N", H),
                                  "h[A, N]"}));

// Dropping on an edge along the target's parent axis places N beside the target, and the two
// halves share the target's old share. Dropping N left of A in h[A, B] gives N and A 0.25 each
// while B keeps 0.5. An edge on the other axis wraps the target and N in a new split, half each. A
// wrapped result on its parent's axis is spliced in. Center returns the input as it was, without
// normalising. An absent target only normalises. Every occurrence of the target gets its own N.
INSTANTIATE_TEST_SUITE_P(
    PaneNodeInserting, Operations,
    testing::Values(
        OperationCase{"left", "h[A, B]", inserting("N", "A", DropEdge::left),
                      "h[N 0.25, A 0.25, B 0.5]"},
        OperationCase{"right", "h[A, B]", inserting("N", "A", DropEdge::right),
                      "h[A 0.25, N 0.25, B 0.5]"},
        OperationCase{"top nests the other axis", "h[A, B]", inserting("N", "A", DropEdge::top),
                      "h[v[N 0.5, A 0.5] 0.5, B 0.5]"},
        OperationCase{"bottom", "h[A, B]", inserting("N", "A", DropEdge::bottom), "h[v[A, N], B]"},
        OperationCase{"center leaves the tree as it was", "h[h[A], B]",
                      inserting("N", "A", DropEdge::center), "h[h[A], B]"},
        OperationCase{"beside a lone leaf", "A", inserting("N", "A", DropEdge::top), "v[N, A]"},
        OperationCase{"a leaf that is not the target", "A", inserting("N", "X", DropEdge::left),
                      "A"},
        OperationCase{"absent target only normalises", "h[h[A], B]",
                      inserting("N", "X", DropEdge::left), "h[A, B]"},
        OperationCase{"deep target", "v[h[A, B], C]", inserting("N", "B", DropEdge::left),
                      "v[h[A 0.5, N 0.25, B 0.25], C]"},
        OperationCase{"beside every occurrence", "h[A, A]", inserting("N", "A", DropEdge::right),
                      "h[A, N, A, N]"},
        OperationCase{"nested result splices into a same-axis parent", "v[h[A], B]",
                      inserting("N", "A", DropEdge::top), "v[N 0.25, A 0.25, B 0.5]"}));

// Center exchanges the two panes, and each position keeps its weight. A session that is not shown
// takes the target's place. Moving onto itself, or to the center of a target that is not shown,
// leaves the tree as it was. To an edge, the pane is removed first and then inserted. h[A, B, C]
// without A is B 0.5 and C 0.5, and putting A right of C halves C's share. If the target is
// missing, the dragged pane is only removed, unless it is the only leaf.
INSTANTIATE_TEST_SUITE_P(
    PaneNodeMoving, Operations,
    testing::Values(
        OperationCase{"center exchanges shown panes", "h[A 1, B 3]",
                      moving("A", "B", DropEdge::center), "h[B 1, A 3]"},
        OperationCase{"center with a hidden session takes the pane", "h[A, B]",
                      moving("X", "B", DropEdge::center), "h[A, X]"},
        OperationCase{"onto itself", "h[h[A], B]", moving("A", "A", DropEdge::left), "h[h[A], B]"},
        OperationCase{"only leaf onto a missing target", "A", moving("A", "X", DropEdge::left),
                      "A"},
        // A swap with a target that is not shown would drop the dragged session and show
        // the target's: nothing to land on, nothing moves.
        OperationCase{"center onto a missing target", "h[A, B]", moving("A", "X", DropEdge::center),
                      "h[A, B]"},
        OperationCase{"only leaf onto a missing target at the center", "A",
                      moving("A", "X", DropEdge::center), "A"},
        OperationCase{"to an edge", "h[A, B, C]", moving("A", "C", DropEdge::right),
                      "h[B 0.5, C 0.25, A 0.25]"},
        OperationCase{"to the other axis", "h[A, B]", moving("A", "B", DropEdge::top), "v[A, B]"},
        OperationCase{"missing target drops the dragged pane", "h[A, B, C]",
                      moving("A", "X", DropEdge::left), "h[B, C]"},
        OperationCase{"a hidden session to an edge", "h[A, B]", moving("X", "B", DropEdge::bottom),
                      "h[A, v[B, X]]"}));

// The path lists child indices from the root and must end at a split. The weights must have one
// entry per child of that split. A path that reaches a leaf, runs past the end, holds a negative
// index or is longer than the tree leaves the tree unchanged. So does a wrong weight count.
INSTANTIATE_TEST_SUITE_P(
    PaneNodeSettingWeights, Operations,
    testing::Values(
        OperationCase{"at the root", "h[A, B]", settingWeights({1, 3}, {}), "h[A 1, B 3]"},
        OperationCase{"along a path", "h[A, v[B, C]]", settingWeights({1, 3}, {1}),
                      "h[A, v[B 1, C 3]]"},
        OperationCase{"path to a leaf", "h[A, v[B, C]]", settingWeights({1, 3}, {0}),
                      "h[A, v[B, C]]"},
        OperationCase{"past the end", "h[A, v[B, C]]", settingWeights({1, 3}, {2}),
                      "h[A, v[B, C]]"},
        OperationCase{"negative index", "h[A, v[B, C]]", settingWeights({1, 3}, {-1}),
                      "h[A, v[B, C]]"},
        OperationCase{"longer than the tree", "h[A, v[B, C]]", settingWeights({1, 3}, {1, 0}),
                      "h[A, v[B, C]]"},
        OperationCase{"wrong count", "h[A, B]", settingWeights({1, 2, 3}, {}), "h[A, B]"},
        OperationCase{"a leaf", "A", settingWeights({1}, {}), "A"}));

// The chosen split keeps the weights exactly as given, even a negative one, and they are not
// turned into shares. Splits along the path are not touched, so the root's empty weights stay
// empty.
TEST(PaneNode, SettingWeightsStoresThemRaw) {
    auto result = tree("h[A, v[B, C]]").settingWeights({2, -6}, {1});
    EXPECT_EQ(result.asSplit()->children[1].asSplit()->weights, (std::vector<double>{2, -6}));
    EXPECT_EQ(result.asSplit()->weights, (std::vector<double>{}))
        << "the path's splits keep theirs";
}

// ---- preset

struct PresetCase {
    // The preset kind, the session identifiers in order, and the optional selected session; a null
    // name means none is selected.
    SessionLayout layout;
    std::vector<const char*> ids;
    const char* selected;
    const char* expected;
};

class Preset : public testing::TestWithParam<PresetCase> {};

TEST_P(Preset, BuildsTheLayoutsTree) {
    const auto& c = GetParam();
    std::vector<Uuid> ids;
    for (const char* name : c.ids)
        ids.push_back(id(name));
    auto selected = c.selected ? std::optional(id(c.selected)) : std::nullopt;
    EXPECT_EQ(PaneNode::preset(c.layout, ids, selected), maybeTree(c.expected));
}

// Tabs shows one leaf: the selected session, even when it is not among the ids, and otherwise the
// first id. With no ids and no selection it shows no tree. Side by side and stacked ignore the
// selection. With no ids they give no tree, one id gives a lone leaf, and several give a
// horizontal or vertical split with equal shares.
INSTANTIATE_TEST_SUITE_P(
    PaneNode, Preset,
    testing::Values(PresetCase{SessionLayout::tabs, {}, nullptr, nullptr},
                    PresetCase{SessionLayout::tabs, {"A", "B"}, nullptr, "A"},
                    PresetCase{SessionLayout::tabs, {"A", "B"}, "B", "B"},
                    PresetCase{SessionLayout::tabs, {"A"}, "X", "X"}, // not among the ids
                    PresetCase{SessionLayout::sideBySide, {}, "A", nullptr},
                    PresetCase{SessionLayout::sideBySide, {"A"}, nullptr, "A"},
                    PresetCase{SessionLayout::sideBySide, {"A", "B", "C"}, "B", "h[A, B, C]"},
                    PresetCase{SessionLayout::stacked, {"A", "B"}, nullptr, "v[A 0.5, B 0.5]"}));

// ---- equality

struct EqualityCase {
    const char* a;
    const char* b;
    bool equal;
};

class Equality : public testing::TestWithParam<EqualityCase> {};

// Both orders are checked, because a tolerance comparison could otherwise hold one way and not the
// other.
TEST_P(Equality, ComparesSharesWithinTolerance) {
    const auto& c = GetParam();
    EXPECT_EQ(tree(c.a) == tree(c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(tree(c.b) == tree(c.a), c.equal) << "symmetric";
}

// Raw weights compare as shares, so 1 and 1 equal 0.5 and 0.5, and also no weights at all. Shares
// 5e-7 away from 0.5 still count as equal, while 2e-6 away do not, so the tolerance lies between
// the two. Zero weights read as equal shares. Axis, child order, child count and leaf versus split
// must all match.
INSTANTIATE_TEST_SUITE_P(
    PaneNode, Equality,
    testing::Values(EqualityCase{"h[A 1, B 1]", "h[A 0.5, B 0.5]", true},
                    EqualityCase{"h[A 1, B 1]", "h[A, B]", true},
                    EqualityCase{"h[A 0.5000005, B 0.4999995]", "h[A, B]", true},
                    EqualityCase{"h[A 0.500002, B 0.499998]", "h[A, B]", false},
                    EqualityCase{"h[A 0, B 1]", "h[A, B]", true}, // damaged reads as equal
                    EqualityCase{"A", "h[A]", false}, EqualityCase{"A", "B", false},
                    EqualityCase{"h[A, B]", "v[A, B]", false},
                    EqualityCase{"h[A, B]", "h[B, A]", false},
                    EqualityCase{"h[A, B]", "h[A, B, C]", false},
                    EqualityCase{"h[A, v[B 1, C 3]]", "h[A, v[B 0.25, C 0.75]]", true},
                    EqualityCase{"h[A, v[B 1, C 3]]", "h[A, v[B, C]]", false}));

// ---- shape and from

std::vector<Uuid> ids(std::initializer_list<const char*> names) {
    // Turns names into identifiers in order; used for the session order a shape refers to.
    std::vector<Uuid> list;
    for (const char* name : names)
        list.push_back(id(name));
    return list;
}

// A null name gives an empty slot, standing for a session that was not reopened.
std::vector<std::optional<Uuid>> slots(std::initializer_list<const char*> names) {
    std::vector<std::optional<Uuid>> list;
    for (const char* name : names)
        list.push_back(name ? std::optional(id(name)) : std::nullopt);
    return list;
}

struct ShapeCase {
    const char* tree;
    std::vector<Uuid> order;
    const char* expected; // encoded; null: no shape
};

class Shape : public testing::TestWithParam<ShapeCase> {};

// shape() writes each leaf as the index of its identifier in the order. The test expects no shape,
// or the exact encoded JSON.
TEST_P(Shape, RefersToSessionsBySlot) {
    const auto& c = GetParam();
    auto shape = tree(c.tree).shape(c.order);
    if (!c.expected) {
        EXPECT_FALSE(shape);
        return;
    }
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->encode(), c.expected);
}

// A leaf is written as the slot of its first occurrence in the order, and a lone leaf missing from
// the order gives no shape. Raw weights are written as shares, 1 and 3 as 0.25 and 0.75. Leaves
// missing from the order are dropped from a split, but the survivors keep their old shares and the
// split itself stays, even with no children left.
INSTANTIATE_TEST_SUITE_P(
    PaneNode, Shape,
    testing::Values(ShapeCase{"C", ids({"A", "B", "C"}), R"({"slot":2})"},
                    ShapeCase{"A", ids({"B"}), nullptr},
                    ShapeCase{"A", ids({"B", "A", "A"}), R"({"slot":1})"}, // first occurrence
                    ShapeCase{
                        "h[A 1, B 3]", ids({"B", "A"}),
                        R"({"axis":"h","children":[{"slot":1},{"slot":0}],"weights":[0.25,0.75]})"},
                    // Shares are not renormalised after a drop.
                    ShapeCase{"h[A, B, C]", ids({"A", "C"}),
                              R"({"axis":"h","children":[{"slot":0},{"slot":1}],)"
                              R"("weights":[0.3333333333333333,0.3333333333333333]})"},
                    ShapeCase{"v[A, B]", ids({"C"}), R"({"axis":"v","children":[],"weights":[]})"},
                    // A split always has a shape, so an emptied one stays in its parent.
                    ShapeCase{"v[A, h[B, C]]", ids({}),
                              R"({"axis":"v","children":[{"axis":"h","children":[],"weights":[]}],)"
                              R"("weights":[0.5]})"}));

// One row for rebuilding a tree: a label, the shape's JSON, the sessions by slot with gaps for
// ones not reopened, and the expected tree's text or null.
struct FromCase {
    const char* what;
    const char* shape; // JSON
    std::vector<std::optional<Uuid>> ids;
    const char* expected;
};

void PrintTo(const FromCase& c, std::ostream* out) {
    *out << c.what;
}

class From : public testing::TestWithParam<FromCase> {};

// The JSON must decode; the case then checks what PaneNode::from builds from it.
TEST_P(From, RebuildsANormalTree) {
    const auto& c = GetParam();
    auto shape = PaneShape::decode(c.shape);
    ASSERT_TRUE(shape) << c.shape;
    EXPECT_EQ(PaneNode::from(*shape, c.ids), maybeTree(c.expected)) << c.what;
}

// Three reopened sessions, filling slots 0, 1 and 2.
const auto abc = slots({"A", "B", "C"});

// A slot out of range, negative or empty gives no leaf. The first leaf for a slot wins, and later
// ones are dropped. A slot takes precedence over children. Only an axis of exactly "v" is
// vertical; any other axis, or none, is horizontal. Weights of the wrong count, or with a zero,
// become equal shares. When a child is dropped, the rest share its part again: with B gone from 1,
// 2, 1, A and C become equal. The rebuilt tree is normalised, so a lone survivor replaces its
// split and same-axis nesting is spliced.
INSTANTIATE_TEST_SUITE_P(
    PaneNode, From,
    testing::Values(
        FromCase{"slot out of range", R"({"slot": 5})", abc, nullptr},
        FromCase{"negative slot", R"({"slot": -1})", abc, nullptr},
        FromCase{"slot whose session was not reopened", R"({"slot": 1})",
                 slots({"A", nullptr, "C"}), nullptr},
        FromCase{"first leaf wins its slot", R"({"children": [{"slot": 0}, {"slot": 0}]})", abc,
                 "A"},
        FromCase{"slot wins over children", R"({"slot": 1, "children": [{"slot": 0}]})", abc, "B"},
        FromCase{"neither slot nor children", R"({"axis": "v", "weights": [1]})", abc, nullptr},
        FromCase{"empty children", R"({"axis": "v", "children": [], "weights": []})", abc, nullptr},
        FromCase{"upper-case V is horizontal",
                 R"({"axis": "V", "children": [{"slot": 0}, {"slot": 1}]})", abc, "h[A, B]"},
        FromCase{"no axis is horizontal", R"({"children": [{"slot": 0}, {"slot": 1}]})", abc,
                 "h[A, B]"},
        FromCase{"v is vertical", R"({"axis": "v", "children": [{"slot": 0}, {"slot": 1}]})", abc,
                 "v[A, B]"},
        FromCase{"weights of the wrong count",
                 R"({"children": [{"slot": 0}, {"slot": 1}], "weights": [3]})", abc, "h[A, B]"},
        FromCase{"a zero weight", R"({"children": [{"slot": 0}, {"slot": 1}], "weights": [1, 0]})",
                 abc, "h[A, B]"},
        FromCase{"weights read as shares",
                 R"({"children": [{"slot": 0}, {"slot": 1}], "weights": [1, 3]})", abc,
                 "h[A 0.25, B 0.75]"},
        FromCase{"dropped child gives its share back",
                 R"({"children": [{"slot": 0}, {"slot": 1}, {"slot": 2}], "weights": [1, 2, 1]})",
                 slots({"A", nullptr, "C"}), "h[A, C]"},
        FromCase{"lone survivor replaces the split",
                 R"({"children": [{"slot": 0}, {"slot": 9}], "weights": [1, 3]})", abc, "A"},
        FromCase{"same-axis nesting is spliced",
                 R"({"axis": "h", "children": [{"axis": "h", "children": [{"slot": 0},
                    {"slot": 1}]}, {"slot": 2}]})",
                 abc, "h[A 0.25, B 0.25, C 0.5]"},
        FromCase{"a collapsed child splices",
                 R"({"axis": "v", "children": [{"axis": "h", "children": [{"axis": "v",
                    "children": [{"slot": 0}, {"slot": 1}]}, {"slot": 7}]}, {"slot": 2}]})",
                 abc, "v[A 0.25, B 0.25, C 0.5]"}));

// The order is the tree's own leaves, and every one is reopened, so no leaf is lost. The rebuilt
// tree must then equal the normalised original, which makes h[h[A], B] come back as h[A, B].
TEST(PaneShape, TreeRoundTripsThroughShapeAndText) {
    for (const char* source :
         {"A", "h[A 1, B 3]", "v[h[A 1, B 2] 1, C 2, h[D 1, v[E, F] 3] 1]", "h[h[A], B]"}) {
        PaneNode node = tree(source);
        auto order = node.leaves();
        std::vector<std::optional<Uuid>> reopened(order.begin(), order.end());
        auto encoded = node.shape(order)->encode();
        ASSERT_TRUE(encoded) << source;
        auto back = PaneNode::from(*PaneShape::decode(*encoded), reopened);
        EXPECT_EQ(back, node.normalized()) << source;
    }
}

// Shape keeps A and C at a third each, and from renormalises them to halves. A shape whose leaves
// all missed the order is still an empty split, but it rebuilds to no tree.
TEST(PaneShape, LeafNotInOrderIsDroppedWithItsShare) {
    auto shape = tree("h[A, B, C]").shape(ids({"A", "C"}));
    EXPECT_EQ(PaneNode::from(*shape, slots({"A", "C"})), tree("h[A 0.5, C 0.5]"));
    auto none = tree("h[A, B]").shape(ids({"X"}));
    ASSERT_TRUE(none);
    EXPECT_EQ(PaneNode::from(*none, slots({"X"})), std::nullopt);
}

// ---- JSON form

std::string fixture(const std::string& name) {
    return test::readFixture("pane-shapes", name);
}

struct FixtureCase {
    const char* file;
    // The expected encoding shows what decode kept: an integral float slot reads as an integer,
    // extra keys are dropped, null fields count as absent, and fields that contradict each other
    // are all kept.
    const char* encoded; // what it reads as, written again; null: reading fails
};

class ShapeFixtures : public testing::TestWithParam<FixtureCase> {};

// A missing or null field is tolerated, but a field of the wrong type anywhere fails the whole
// document. Text that is not JSON, or is empty, fails as well.
TEST_P(ShapeFixtures, ReadLenientlyAboutAbsenceAndStrictlyAboutTypes) {
    const auto& c = GetParam();
    auto shape = PaneShape::decode(fixture(c.file));
    if (!c.encoded) {
        EXPECT_FALSE(shape) << c.file;
        return;
    }
    ASSERT_TRUE(shape) << c.file;
    EXPECT_EQ(shape->encode(), c.encoded) << c.file;
}

INSTANTIATE_TEST_SUITE_P(
    PaneShape, ShapeFixtures,
    testing::Values(
        FixtureCase{"leaf.json", R"({"slot":2})"}, FixtureCase{"extra-key.json", R"({"slot":2})"},
        FixtureCase{"integral-float-slot.json", R"({"slot":2})"},
        FixtureCase{"null-fields.json", R"({"axis":"v","children":[{"slot":0},{"slot":1}]})"},
        FixtureCase{"inconsistent.json",
                    R"({"slot":1,"axis":"q","children":[{"slot":0}],"weights":[1.0,2.0,3.0]})"},
        FixtureCase{"split.json",
                    R"({"axis":"h","children":[{"slot":0},{"axis":"v","children":[{"slot":1},)"
                    R"({"slot":2}],"weights":[0.5,0.5]}],"weights":[0.25,0.75]})"},
        FixtureCase{"empty-split.json", R"({"axis":"v","children":[],"weights":[]})"},
        FixtureCase{"slot-string.json", nullptr}, FixtureCase{"slot-fraction.json", nullptr},
        FixtureCase{"slot-too-large.json", nullptr}, FixtureCase{"slot-bool.json", nullptr},
        FixtureCase{"axis-number.json", nullptr}, FixtureCase{"children-object.json", nullptr},
        FixtureCase{"child-not-object.json", nullptr},
        FixtureCase{"nested-wrong-type.json", nullptr}, FixtureCase{"weights-string.json", nullptr},
        FixtureCase{"weight-null.json", nullptr}, FixtureCase{"weight-overflow.json", nullptr},
        FixtureCase{"root-array.json", nullptr}, FixtureCase{"truncated.json", nullptr},
        FixtureCase{"not-json.txt", nullptr}, FixtureCase{"empty.txt", nullptr}));

// inconsistent.json has both a slot and children, and the slot takes precedence, so it rebuilds as
// the lone leaf B.
TEST(PaneShape, FixturesReadAsTrees) {
    auto shape = PaneShape::decode(fixture("split.json"));
    ASSERT_TRUE(shape);
    EXPECT_EQ(PaneNode::from(*shape, abc), tree("h[A 0.25, v[B, C] 0.75]"));
    EXPECT_EQ(PaneNode::from(*PaneShape::decode(fixture("inconsistent.json")), abc), tree("B"));
}

// A default shape has no fields set and encodes as an empty object. A field that is set but empty
// is still written.
TEST(PaneShape, WritesOnlyPresentFields) {
    EXPECT_EQ(PaneShape{}.encode(), "{}");
    PaneShape shape;
    shape.weights = std::vector<double>{};
    EXPECT_EQ(shape.encode(), R"({"weights":[]})");
}

// JSON has no literal for NaN or infinity, so a shape holding one gives no value from toJson or
// encode. The byte 0xFF never occurs in valid UTF-8, so that axis cannot be written either.
TEST(PaneShape, WhatCannotBeReadBackIsNotWritten) {
    for (double bad : {notANumber, infinity, -infinity}) {
        PaneShape shape;
        shape.children = std::vector<PaneShape>{};
        shape.weights = std::vector<double>{0.5, bad};
        EXPECT_FALSE(shape.toJson()) << bad;
        EXPECT_FALSE(shape.encode()) << bad;
    }
    PaneShape notUtf8;
    notUtf8.axis = "\xff";
    EXPECT_FALSE(notUtf8.encode());
}

// Unlike trees, shapes compare doubles with plain equality, so a difference of 1e-7 counts, and
// NaN differs even from NaN. An axis that is present differs from one that is absent.
TEST(PaneShape, EqualityIsExact) {
    auto a = *PaneShape::decode(R"({"children": [{"slot": 0}], "weights": [0.5]})");
    auto b = a;
    EXPECT_EQ(a, b);
    b.weights->front() = 0.5000001;
    EXPECT_NE(a, b);
    b.weights->front() = notANumber;
    a.weights->front() = notANumber;
    EXPECT_NE(a, b) << "a number that is not a number equals nothing";
    EXPECT_NE(*PaneShape::decode(R"({"axis": "h"})"), *PaneShape::decode(R"({})"));
}

// A leaf wrapped in `levels` - 1 splits: `levels` shapes deep.
std::string nested(int levels) {
    std::string text;
    for (int i = 1; i < levels; ++i)
        text += R"({"children":[)";
    text += R"({"slot":0})";
    for (int i = 1; i < levels; ++i)
        text += "]}";
    return text;
}

// Exactly maxDepth levels are accepted by decode, fromJson and encode, and one more is rejected by
// each. Refusing to encode one level too deep keeps encode from writing text that decode would
// refuse.
TEST(PaneShape, NestingIsBounded) {
    auto deepest = PaneShape::decode(nested(PaneShape::maxDepth));
    ASSERT_TRUE(deepest);
    EXPECT_EQ(PaneNode::from(*deepest, abc), tree("A"));
    EXPECT_TRUE(deepest->encode());

    EXPECT_FALSE(PaneShape::decode(nested(PaneShape::maxDepth + 1)));
    EXPECT_TRUE(PaneShape::fromJson(Json::parse(nested(PaneShape::maxDepth))));
    EXPECT_FALSE(PaneShape::fromJson(Json::parse(nested(PaneShape::maxDepth + 1))));
    PaneShape tooDeep;
    tooDeep.children = std::vector<PaneShape>{*deepest};
    EXPECT_FALSE(tooDeep.encode()) << "it could not be read back";
}

// Very deep text must make decode return no value rather than throw, so a thrown exception would
// fail this test. Brackets inside a JSON string do not count toward the depth.
TEST(PaneShape, ThousandsOfLevelsFailCleanly) {
    EXPECT_FALSE(PaneShape::decode(nested(20000)));
    EXPECT_FALSE(PaneShape::decode(std::string(200000, '[')));
    EXPECT_FALSE(PaneShape::decode(std::string(100000, '[') + std::string(100000, ']')));
    // Brackets inside strings do not count.
    EXPECT_TRUE(PaneShape::decode(R"({"slot": 0, "note": ")" + std::string(5000, '[') + R"("})"));

    // A document built in memory, as an arrangement reader would hand it over.
    Json json = {{"slot", 0}};
    // Each level moves the previous document into the new wrapper, so building 20000 levels never
    // copies the whole nest.
    for (int i = 0; i < 20000; ++i) {
        Json wrapper = Json::object();
        wrapper["children"] = Json::array();
        wrapper["children"].push_back(std::move(json));
        json = std::move(wrapper);
    }
    // The depth bound also holds for a document that never passed through text.
    EXPECT_FALSE(PaneShape::fromJson(json));
}

// 20000 children of one split all survive, and each gets an equal share of 1/20000. The names S0
// to S19999 stay within the 16-character limit of id().
TEST(PaneShape, HugeArraysYieldADefinedTree) {
    constexpr int n = 20000;
    std::string children;
    std::vector<std::optional<Uuid>> reopened;
    for (int i = 0; i < n; ++i) {
        children += (i ? "," : "") + (R"({"slot":)" + std::to_string(i) + "}");
        reopened.push_back(id("S" + std::to_string(i)));
    }
    auto wide = PaneShape::decode(R"({"axis":"v","children":[)" + children + "]}");
    ASSERT_TRUE(wide);
    auto node = PaneNode::from(*wide, reopened);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->leaves().size(), std::size_t(n));
    EXPECT_NEAR(node->asSplit()->weights.back(), 1.0 / n, 1e-12);

    // Builds "1,1,…,1" with n ones: start with 2n commas, set every even position to '1', then
    // drop the trailing comma. For n = 2, ",,,," becomes "1,1,1," before the drop… that is, "1,1,"
    // and then "1,1".
    std::string weights(2 * n, ',');
    for (int i = 0; i < n; ++i)
        weights[std::size_t(2 * i)] = '1';
    weights.pop_back();
    auto heavy =
        PaneShape::decode(R"({"children":[{"slot":0},{"slot":1}],"weights":[)" + weights + "]}");
    ASSERT_TRUE(heavy);
    // 20000 weights for two children is the wrong count, so the shares fall back to equal.
    EXPECT_EQ(PaneNode::from(*heavy, abc), tree("h[A, B]")) << "wrong count: equal shares";
}

// A document built in memory can hold infinity, which JSON text cannot. fromJson accepts it, and
// from treats the infinite weight as damaged and falls back to equal shares.
TEST(PaneShape, ReadsFromADocumentThatHoldsNumbersNoTextCanHold) {
    Json json = Json::parse(R"({"children": [{"slot": 0}, {"slot": 1}]})");
    json["weights"] = Json::array({infinity, 1.0});
    auto shape = PaneShape::fromJson(json);
    ASSERT_TRUE(shape);
    EXPECT_EQ(PaneNode::from(*shape, abc), tree("h[A, B]"));
}

} // namespace
} // namespace driftdeck
