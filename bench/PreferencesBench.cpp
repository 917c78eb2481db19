// Reading and writing the settings JSON, which happens at launch and on every change.
#include "sessions/Preferences.h"

#include <benchmark/benchmark.h>

namespace {

using driftdeck::Harness;
using Values = driftdeck::Preferences::Values;

// Adds count harnesses named custom-0, custom-1 and so on. Count 0 leaves Values as constructed,
// so Arg(0) against Arg(50) shows what fifty extra harnesses cost.
Values withCustomHarnesses(int count) {
    Values v;
    for (int i = 0; i < count; ++i)
        v.harnesses.push_back(Harness{"custom-" + std::to_string(i), "Agent " + std::to_string(i),
                                      "agent --flag", "terminal", true, false});
    return v;
}

void encodeSettings(benchmark::State& state) {
    Values v = withCustomHarnesses(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(v.encode());
}
BENCHMARK(encodeSettings)->Arg(0)->Arg(50);

void decodeSettings(benchmark::State& state) {
    // Encoded once before timing; the text decoded each iteration is what a launch reads.
    std::string data = *withCustomHarnesses(static_cast<int>(state.range(0))).encode();
    for (auto _ : state)
        benchmark::DoNotOptimize(Values::decode(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(decodeSettings)->Arg(0)->Arg(50);

} // namespace
