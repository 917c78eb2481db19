// The shown panel with many sessions, on the real X adapters and real shells: what the main
// thread spends on opening one more session as the tab strip grows, and restoring a large saved
// arrangement at the first showing. Needs an X display (scripts/bench).
#include "gui/EventSigns.h"
#include "gui/MainLoop.h"
#include "gui/RealPanel.h"
#include "sessions/Preferences.h"
#include "sessions/SessionStore.h"
#include "sessions/TerminalSession.h"
#include "shell/views/PanelRootView.h"
#include "shell/views/TabChip.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <gtkmm/main.h>
#include <nlohmann/json.hpp>

namespace driftdeck {
namespace {

using namespace std::chrono_literals;
using test::framePainted;
using test::runMainLoopUntil;

// The main thread's own processor time, whatever else the machine runs.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The real panel window holding the root view, in the tabs layout.
struct PanelWithStrip : test::RealPanel {
    PanelWithStrip() : RealPanel([this] { return makeRoot(); }) {
        auto values = world.preferences().values.get();
        values.askFolderForNewSession = false;
        values.layout = SessionLayout::tabs;
        world.preferences().values = values;
        world.appearance.reduceTransparency = true;
    }
    std::unique_ptr<Gtk::Widget> makeRoot() {
        auto view = std::make_unique<PanelRootView>(PanelRootView::Dependencies{
            *store, world.preferences(), *controller, world.appearance, dialogs, queue});
        root = view.get();
        return view;
    }
    bool shown() {
        controller->show();
        return runMainLoopUntil([&] { return root && root->get_mapped(); }, 10s) &&
               framePainted(*root);
    }
    std::shared_ptr<TerminalSession> openShell() {
        return store->open(Harness::defaults().back(), world.home.path().string());
    }
    // Runs the loop until the panel has drawn the chip of `session` in its place: the first
    // frame that shows it.
    bool drawn(const std::shared_ptr<TerminalSession>& session) {
        auto chips = root->chips();
        auto chip = std::find_if(chips.begin(), chips.end(),
                                 [&](TabChip* c) { return c->session() == session; });
        if (chip == chips.end())
            return false;
        bool painted = false;
        sigc::connection drawing = (*chip)->signal_draw().connect(
            [&, chip = *chip](const Cairo::RefPtr<Cairo::Context>&) {
                painted = chip->get_mapped() && chip->get_allocated_width() > 20;
                return false;
            },
            true);
        bool shown = runMainLoopUntil([&] { return painted; }, 30s);
        drawing.disconnect();
        return shown;
    }
    bool allRunning() {
        return runMainLoopUntil(
            [&] {
                const auto& list = store->sessions.get();
                return std::all_of(list.begin(), list.end(),
                                   [](const auto& s) { return s->terminal->hasProcess(); });
            },
            60s);
    }

    PanelRootView* root = nullptr;
};

// Opening the session that makes `range(0)` sessions in the shown panel: the store's open, the
// views it updates and the loop's turns until a frame shows the new chip, in the main thread's
// processor time. Counters split it into the open call and the turns after it.
// The session is closed again, untimed, before the next iteration.
void BM_OpenInShownPanel(benchmark::State& state) {
    auto count = static_cast<std::size_t>(state.range(0));
    PanelWithStrip panel;
    if (!panel.shown()) {
        state.SkipWithError("the panel did not show");
        return;
    }
    while (panel.store->sessions->size() + 1 < count)
        panel.openShell();
    double open = 0;
    double frame = 0;
    for (auto _ : state) {
        if (!panel.allRunning() || !framePainted(*panel.root)) {
            state.SkipWithError("the panel did not settle");
            return;
        }
        double start = cpuSeconds();
        auto session = panel.openShell();
        double opened = cpuSeconds();
        bool shown = panel.drawn(session);
        double end = cpuSeconds();
        state.SetIterationTime(end - start);
        open += opened - start;
        frame += end - opened;
        if (!shown || panel.store->sessions->size() != count) {
            state.SkipWithError("the new chip did not show");
            return;
        }
        panel.store->close(session);
        test::drainMainLoop();
    }
    auto perOpen = [&](double seconds) {
        return benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
    };
    state.counters["open_call_ms"] = perOpen(open);
    state.counters["until_drawn_ms"] = perOpen(frame);
}

// Restoring 250 saved shells at the first showing, from the show until the last one started,
// in real time. Counters: the main thread's processor time over that span and its longest
// single turn of the loop (how long the panel may not answer).
void BM_RestoreInShownPanel(benchmark::State& state) {
    constexpr int count = 250;
    double cpu = 0;
    double longest = 0;
    for (auto _ : state) {
        PanelWithStrip panel;
        nlohmann::json saved = nlohmann::json::array();
        for (int i = 0; i < count; ++i)
            saved.push_back(
                {{"harness", "shell"}, {"directory", panel.world.home.path().string()}});
        panel.arrangement.setData(SessionStore::arrangementKey,
                                  nlohmann::json{{"layout", "tabs"},
                                                 {"shape", {{"slot", count / 2}}},
                                                 {"selectedSlot", count / 2},
                                                 {"sessions", saved}}
                                      .dump());

        auto wallStart = std::chrono::steady_clock::now();
        double cpuStart = cpuSeconds();
        panel.controller->show();
        while (panel.store->isRestoring()) {
            double turn = cpuSeconds();
            g_main_context_iteration(nullptr, TRUE);
            longest = std::max(longest, cpuSeconds() - turn);
        }
        cpu += cpuSeconds() - cpuStart;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
        if (panel.store->sessions->size() != count) {
            state.SkipWithError("not every session came back");
            return;
        }
    }
    state.counters["main_thread_cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["longest_turn_ms"] = longest * 1e3;
}

BENCHMARK(BM_OpenInShownPanel)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);
BENCHMARK(BM_RestoreInShownPanel)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace
} // namespace driftdeck

int main(int argc, char** argv) {
    setenv("GDK_BACKEND", "x11", 1);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no X display: run under xvfb-run\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
