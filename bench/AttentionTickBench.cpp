// What one run of the attention centre's tick costs with N sessions while the panel shows one
// of them: the quiet test of every session, the on-screen test and the recount.
#include "fakes/AttentionWorld.h"

#include <benchmark/benchmark.h>

namespace driftdeck {
namespace {

// Sessions in tabs, the panel shown, and a mark on a session in another tab, which keeps
// the tick running.
struct AttentionOnFakes : test::AttentionWorld {
    explicit AttentionOnFakes(int sessions) {
        for (int i = 0; i < sessions; ++i)
            store->open(Harness::defaults().back(), world.home.path().string());
        world.queue.runPending();
        panel.visible = true;
        store->sessions.get().front()->needsAttention = true;
    }
};

void BM_AttentionTick(benchmark::State& state) {
    AttentionOnFakes fakes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        fakes.world.clock.advance(1);
        fakes.center->tick();
    }
}
BENCHMARK(BM_AttentionTick)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace driftdeck
