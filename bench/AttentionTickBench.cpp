// What one run of the attention centre's tick costs with N sessions while the panel shows one
// of them: the quiet test of every session, the on-screen test and the recount.
#include "fakes/FakeDesktop.h"
#include "fakes/FakeDialogs.h"
#include "fakes/FakeSessions.h"
#include "sessions/AttentionCenter.h"
#include "sessions/SessionStore.h"

#include <benchmark/benchmark.h>

namespace driftdeck {
namespace {

struct AttentionOnFakes {
    explicit AttentionOnFakes(int sessions) {
        center = &AttentionCenter::installShared(
            std::make_unique<AttentionCenter>(AttentionCenter::Dependencies{
                panel, workspace, notifications, bundle, world.queue, world.clock}));
        store =
            &SessionStore::installShared(std::make_unique<SessionStore>(SessionStore::Dependencies{
                {world.views, world.queue, world.clock, world.appearance, world.paths, *center},
                defaults,
                dialogs,
                panel}));
        center->start();
        for (int i = 0; i < sessions; ++i)
            store->open(Harness::defaults().back(), world.home.path().string());
        world.queue.runPending();
        panel.visible = true;
        // A mark on a session in another tab keeps the tick running.
        store->sessions.get().front()->needsAttention = true;
    }
    ~AttentionOnFakes() {
        SessionStore::resetShared();
        AttentionCenter::resetShared();
    }
    AttentionOnFakes(const AttentionOnFakes&) = delete;
    AttentionOnFakes& operator=(const AttentionOnFakes&) = delete;

    test::SessionWorld world;
    test::FakePanel panel;
    test::FakeWorkspace workspace;
    test::FakeNotifications notifications;
    test::FakeBundle bundle;
    test::MemoryUserDefaults defaults;
    test::FakeDialogs dialogs;
    AttentionCenter* center = nullptr;
    SessionStore* store = nullptr;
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
