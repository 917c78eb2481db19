// The per-chunk cost that the terminal's output path pays, and proof that it allocates nothing.
#include "sessions/ActivityTracker.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

// Replacing the global pair pairs malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts every allocation in this program so a benchmark can report its own.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

static void BM_RecordOutput(benchmark::State& state) {
    driftdeck::ActivityTracker tracker(8, 4);
    double t = 0;
    long before = allocations.load();
    for (auto _ : state) {
        tracker.recordOutput(t);
        t += 0.001;
    }
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
}
BENCHMARK(BM_RecordOutput);
