// Pane tree operations on a 64-leaf tree, as the session store runs them on every selection,
// drag and divider move, and the pane shape's round trip through JSON.
#include "sessions/PaneLayout.h"

#include <benchmark/benchmark.h>

namespace {

using driftdeck::DropEdge;
using driftdeck::PaneNode;
using driftdeck::PaneShape;
using driftdeck::SessionLayout;
using driftdeck::SplitAxis;
using driftdeck::Uuid;

// Puts the low byte of i in byte 0 and a fixed byte in byte 1, so ids 0 to 255 are distinct and
// idAt(256) would equal idAt(0).
Uuid idAt(int i) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = static_cast<std::uint8_t>(i);
    bytes[1] = 0xd0;
    return Uuid(bytes);
}

// The 64 leaf ids in the order build numbers them, which is the slot order that shape and from use
// below.
std::vector<Uuid> ids() {
    std::vector<Uuid> list;
    for (int i = 0; i < 64; ++i)
        list.push_back(idAt(i));
    return list;
}

// Three levels of four, alternating axes, with raw unequal weights: 64 leaves, 21 splits.
PaneNode build(int& next, int level) {
    // Because next is shared by reference, leaves are numbered depth-first, left to right; leaf 37
    // is 2*16+1*4+1, so it lies under the root's third child, that child's second and that child's
    // second.
    if (level == 3)
        return PaneNode::leaf(idAt(next++));
    std::vector<PaneNode> children;
    for (int i = 0; i < 4; ++i)
        children.push_back(build(next, level + 1));
    // Levels 0 and 2 split horizontally and level 1 vertically, so the root is horizontal.
    return PaneNode::split(level % 2 ? SplitAxis::vertical : SplitAxis::horizontal,
                           std::move(children), {1, 2, 3, 4});
}

// A fresh counter on each call, so every call yields the same ids in the same places.
PaneNode rawTree() {
    int next = 0;
    return build(next, 0);
}

// The session store's trees are normal: every operation that changes their shape normalises.
PaneNode tree() {
    return *rawTree().normalized();
}

// A leaf deep in the tree and one in another branch.
const Uuid deep = idAt(37);
// Leaf 5 is 0*16+1*4+1, under the root's first child, a different top-level branch from leaf 37.
const Uuid other = idAt(5);
// Byte 200 lies outside 0 to 63, so this id names no leaf of the tree.
const Uuid outsider = idAt(200);

// The tree is built once, before timing. Each iteration gets the same const root, so every
// operation starts from an identical tree.
template <class F>
void run(benchmark::State& state, F operation) {
    PaneNode root = tree();
    for (auto _ : state)
        benchmark::DoNotOptimize(operation(root));
}

// Sixty-four equal weights of 1.5, with 64 as the count.
void shares(benchmark::State& state) {
    std::vector<double> weights(64, 1.5);
    for (auto _ : state)
        benchmark::DoNotOptimize(PaneNode::shares(weights, 64));
}
BENCHMARK(shares);

void leaves(benchmark::State& state) {
    run(state, [](const PaneNode& n) { return n.leaves(); });
}
BENCHMARK(leaves);

void normalized(benchmark::State& state) {
    PaneNode raw = rawTree(); // every split's weights change: a whole new tree
    for (auto _ : state)
        benchmark::DoNotOptimize(raw.normalized());
}
BENCHMARK(normalized);

// Paired with normalized above, this times the input that is already normal.
void normalizedAlreadyNormal(benchmark::State& state) {
    run(state, [](const PaneNode& n) { return n.normalized(); });
}
BENCHMARK(normalizedAlreadyNormal);

void removing(benchmark::State& state) {
    run(state, [](const PaneNode& n) { return n.removing(deep); });
}
BENCHMARK(removing);

void replacing(benchmark::State& state) {
    run(state, [](const PaneNode& n) { return n.replacing(deep, outsider); });
}
BENCHMARK(replacing);

void swapping(benchmark::State& state) {
    run(state, [](const PaneNode& n) { return n.swapping(deep, other); });
}
BENCHMARK(swapping);

// The root is horizontal, so these two differ only in whether the new leaf's axis matches the
// root's.
void appendingSameAxis(benchmark::State& state) {
    run(state, [](const PaneNode& n) { return n.appending(outsider, SplitAxis::horizontal); });
}
BENCHMARK(appendingSameAxis);

void appendingOtherAxis(benchmark::State& state) {
    run(state, [](const PaneNode& n) { return n.appending(outsider, SplitAxis::vertical); });
}
BENCHMARK(appendingOtherAxis);

void inserting(benchmark::State& state) {
    run(state, [](const PaneNode& n) { return n.inserting(outsider, deep, DropEdge::left); });
}
BENCHMARK(inserting);

// Moves leaf 5 beside leaf 37 in another branch, against its bottom edge here and its centre
// below.
void movingToEdge(benchmark::State& state) {
    run(state, [](const PaneNode& n) { return n.moving(other, deep, DropEdge::bottom); });
}
BENCHMARK(movingToEdge);

void movingToCenter(benchmark::State& state) {
    run(state, [](const PaneNode& n) { return n.moving(other, deep, DropEdge::center); });
}
BENCHMARK(movingToCenter);

void settingWeights(benchmark::State& state) {
    run(state, [](const PaneNode& n) { return n.settingWeights({1, 1, 1, 1}, {2, 1}); });
}
BENCHMARK(settingWeights);

// All 64 ids, with the fourth passed as the extra id.
void preset(benchmark::State& state) {
    auto list = ids();
    for (auto _ : state)
        benchmark::DoNotOptimize(PaneNode::preset(SessionLayout::sideBySide, list, list[3]));
}
BENCHMARK(preset);

void equality(benchmark::State& state) {
    PaneNode a = tree();
    PaneNode b = tree(); // built apart: no shared splits to short-cut the comparison
    for (auto _ : state)
        benchmark::DoNotOptimize(a == b);
}
BENCHMARK(equality);

// x steps by 0.01 from 0.1 and wraps back to 0.1 once it passes 0.9, while the other two arguments
// stay fixed.
void dropEdgeAt(benchmark::State& state) {
    double x = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DropEdge::at(x, 0.7, 0.25));
        x = x > 0.9 ? 0.1 : x + 0.01;
    }
}
BENCHMARK(dropEdgeAt);

void shape(benchmark::State& state) {
    auto order = ids();
    run(state, [&](const PaneNode& n) { return n.shape(order); });
}
BENCHMARK(shape);

// Every slot reopens with its own id, so the whole stored shape is rebuilt on each iteration.
void from(benchmark::State& state) {
    auto order = ids();
    PaneShape stored = *tree().shape(order);
    std::vector<std::optional<Uuid>> reopened(order.begin(), order.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(PaneNode::from(stored, reopened));
}
BENCHMARK(from);

void shapeEncode(benchmark::State& state) {
    PaneShape stored = *tree().shape(ids());
    for (auto _ : state)
        benchmark::DoNotOptimize(stored.encode());
}
BENCHMARK(shapeEncode);

// Bytes processed is iterations times the encoded length, so the report gives decode throughput.
void shapeDecode(benchmark::State& state) {
    std::string data = *tree().shape(ids())->encode();
    for (auto _ : state)
        benchmark::DoNotOptimize(PaneShape::decode(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(shapeDecode);

} // namespace
