// Output throughput of a session's terminal against the bare terminal widget in one run:
// both stream the same generated file through `cat` until the terminal reads end of file,
// so the difference is the session's login shell, callbacks and main-loop hops. Also what
// opening a session costs the main thread. Needs an X display (scripts/bench).
#include "fakes/FakeDialogs.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeSessions.h"
#include "fakes/TempDir.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/VteTerminalView.h"
#include "sessions/Preferences.h"
#include "sessions/SessionAttention.h"
#include "sessions/SessionStore.h"
#include "sessions/TerminalSession.h"
#include "sessions/TerminalTheme.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fstream>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <vte/vte.h>

namespace driftdeck {
namespace {

constexpr std::size_t fileBytes = 100u << 20;

const std::string& outputFile() {
    static test::TempDir dir;
    static std::string path = [] {
        std::string p = (dir / "output.txt").string();
        std::ofstream out(p, std::ios::binary);
        std::string line;
        for (std::size_t written = 0, n = 0; written < fileBytes; written += line.size(), ++n) {
            line = "line " + std::to_string(n) +
                   " \x1b[32mgreen\x1b[0m the quick brown fox jumps over the lazy dog\n";
            out << line;
        }
        return p;
    }();
    return path;
}

void runUntil(const bool& done) {
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
}

void onEof(VteTerminal*, gpointer done) {
    *static_cast<bool*>(done) = true;
}

// The same widget, colours and font as a session's, with none of our callbacks and the
// child started directly.
void BM_BareVteTerminal(benchmark::State& state) {
    const std::string& file = outputFile();
    const TerminalTheme& theme = TerminalTheme::light();
    for (auto _ : state) {
        VteTerminalView view(700, 500);
        view.setPalette(theme.terminalColors());
        view.setDefaultColors({theme.background.withAlpha(0.62), true, theme.foreground,
                               theme.cursor, theme.selection});
        view.setFont({std::nullopt, 13});
        bool done = false;
        g_signal_connect(view.gobj(), "eof", G_CALLBACK(onEof), &done);
        view.startProcess({"/bin/cat", {file}, {"TERM=xterm-256color"}, "cat", "/"});
        runUntil(done);
        g_signal_handlers_disconnect_by_data(view.gobj(), &done);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes));
}

class IgnoreAttention : public SessionAttention {
    void bell(const std::shared_ptr<TerminalSession>&) override {}
    void exited(const std::shared_ptr<TerminalSession>&) override {}
    void markSeen() override {}
    void outputBegan(const std::shared_ptr<TerminalSession>&) override {}
};

// Real terminals and loop, installed preferences on fakes, a fresh HOME with `shell`.
struct SessionBench {
    explicit SessionBench(const char* shell) {
        Preferences::installShared(std::make_unique<Preferences>(
            Preferences::Dependencies{defaults, appearance, loginItem, log, paths}));
        setenv("SHELL", shell, 1);
        setenv("HOME", home.path().c_str(), 1);
    }
    ~SessionBench() { Preferences::resetShared(); }
    SessionBench(const SessionBench&) = delete;
    SessionBench& operator=(const SessionBench&) = delete;
    std::shared_ptr<TerminalSession> open(const Harness& harness) {
        return TerminalSession::make(harness, home.path().string(),
                                     {views, queue, clock, appearance, paths, attention});
    }

    test::TempDir home;
    test::MemoryUserDefaults defaults;
    test::FakeAppearance appearance;
    test::FakeLoginItem loginItem;
    test::RecordingLog log;
    test::FakePaths paths{home.path()};
    GlibMainQueue queue;
    MonotonicClock clock;
    VteTerminalViewFactory views;
    IgnoreAttention attention;
};

void BM_DriftdeckSession(benchmark::State& state) {
    const std::string& file = outputFile();
    SessionBench bench("/bin/sh"); // a plain shell: no startup files to time
    Harness cat{"cat", "cat", "/bin/cat " + file, "terminal", true, false};

    for (auto _ : state) {
        auto session = bench.open(cat);
        auto& view = dynamic_cast<VteTerminalView&>(session->terminal.view());
        bool done = false;
        g_signal_connect(view.gobj(), "eof", G_CALLBACK(onEof), &done);
        runUntil(done);
        g_signal_handlers_disconnect_by_data(view.gobj(), &done);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes));
}

// Creating a session as the store does: its terminal, theme, font and the child's start,
// everything the main thread waits for. Closing and reaping happen outside the timing. The
// process's first terminal sets up GTK's and VTE's classes (tens of milliseconds, paid once at
// start-up, which the start-up figures hold): one untimed open does that before the 50.
void BM_OpenSession(benchmark::State& state) {
    SessionBench bench("/bin/bash");
    Harness shell = Harness::defaults().back();
    auto close = [](std::shared_ptr<TerminalSession> session) {
        session->terminate();
        session.reset();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    };
    close(bench.open(shell));

    for (auto _ : state) {
        auto session = bench.open(shell);
        state.PauseTiming();
        close(std::move(session));
        state.ResumeTiming();
    }
}

// Restoring a saved arrangement of 50 shells as the first showing does: the selected session
// at once, the others a few per idle turn of the real main loop. Counters, in the main thread's
// processor time: what the first showing waits for, the longest single turn of the loop while
// the restore runs (output of the new shells included), and the whole restore, which used to
// block the loop in one piece.
void BM_RestoreFiftySessions(benchmark::State& state) {
    SessionBench bench("/bin/sh");
    constexpr int count = 50;
    nlohmann::json saved = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        saved.push_back({{"harness", "shell"}, {"directory", bench.home.path().string()}});
    std::string record = nlohmann::json{
        {"layout", "tabs"},
        {"shape", {{"slot", 25}}},
        {"selectedSlot", 25},
        {"sessions", saved}}.dump();
    // The main thread's own processor time: what it spent, whatever else the machine ran.
    auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    double first = 0, longest = 0, whole = 0;

    for (auto _ : state) {
        bench.defaults.setData(SessionStore::arrangementKey, record);
        test::FakeDialogs dialogs;
        test::FakePanel panel;
        SessionStore store({{bench.views, bench.queue, bench.clock, bench.appearance, bench.paths,
                             bench.attention},
                            bench.defaults,
                            dialogs,
                            panel,
                            bench.log});
        double start = cpuMs();
        store.bootstrapIfNeeded();
        first += cpuMs() - start;
        panel.endSlideIn();
        double slowest = 0;
        while (store.isRestoring()) {
            double turn = cpuMs();
            if (g_main_context_iteration(nullptr, FALSE))
                slowest = std::max(slowest, cpuMs() - turn);
        }
        whole += cpuMs() - start;
        longest = std::max(longest, slowest);

        state.PauseTiming();
        if (store.sessions->size() != count)
            state.SkipWithError("not every session came back");
        for (const auto& session : store.sessions.get())
            session->terminate();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        state.ResumeTiming();
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["first_showing_cpu_ms"] = first / n;
    state.counters["longest_turn_cpu_ms"] = longest;
    state.counters["whole_restore_cpu_ms"] = whole / n;
}

BENCHMARK(BM_RestoreFiftySessions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_BareVteTerminal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DriftdeckSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace driftdeck

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "no X display: run under xvfb-run\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
