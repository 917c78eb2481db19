// What a change of the arrangement costs the main thread with the real file store: one
// selection change for 1, 10 and 100 sessions, and a divider drag's stream of weight changes.
// The store writes on its own thread; each run ends by waiting for it, outside the timing.
#include "fakes/FakeDialogs.h"
#include "fakes/FakeSessions.h"
#include "platform/linux/FileUserDefaults.h"
#include "sessions/SessionStore.h"

#include <benchmark/benchmark.h>

namespace driftdeck {
namespace {

struct StoreOnDisk {
    explicit StoreOnDisk(int sessions) {
        auto values = world.preferences().values.get();
        values.layout = SessionLayout::sideBySide;
        world.preferences().values = values;
        store.bootstrapIfNeeded(); // from here on every change is written
        while (static_cast<int>(store.sessions->size()) < sessions)
            store.open(Harness::defaults().back(), world.home.path().string());
        world.queue.runPending();
    }
    test::SessionWorld world;
    test::RecordingLog log;
    FileUserDefaults defaults{world.home / "config", log};
    test::FakeDialogs dialogs;
    test::FakePanel panel;
    SessionStore store{{world.deps(), defaults, dialogs, panel, log}};
};

void BM_SelectionChangeWritesTheArrangement(benchmark::State& state) {
    StoreOnDisk disk(static_cast<int>(state.range(0)));
    // Between the first session and no selection: one write per change at any size.
    Uuid first = disk.store.sessions.get().front()->id;
    for (auto _ : state)
        disk.store.selectedID = disk.store.selectedID.get() ? std::nullopt : std::optional(first);
    disk.defaults.flush();
    state.counters["bytes"] =
        static_cast<double>(disk.defaults.data(SessionStore::arrangementKey).value_or("").size());
}
BENCHMARK(BM_SelectionChangeWritesTheArrangement)->Arg(1)->Arg(10)->Arg(100);

void BM_DividerDragOfAThousandChanges(benchmark::State& state) {
    StoreOnDisk disk(2);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            double left = 0.2 + 0.6 * (i % 100) / 100.0;
            disk.store.setWeights({left, 1 - left}, {});
        }
        state.PauseTiming();
        disk.defaults.flush(); // the next drag starts with nothing queued
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DividerDragOfAThousandChanges)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace driftdeck
