// What the touchpad's reader thread pays per frame: one step of the edge-swipe recogniser.
#include "shell/EdgeSwipeRecognizer.h"

#include <benchmark/benchmark.h>
#include <vector>

// Touches of 20 frames each: two fingers from the left edge drifting inward too slowly to
// fire, then lifted, so that every phase is passed through.
static void BM_EdgeSwipeFeed(benchmark::State& state) {
    using Point = driftdeck::EdgeSwipeRecognizer::Point;
    std::vector<std::vector<Point>> frames;
    for (int i = 0; i < 19; ++i) {
        float x = 0.05f + 0.01f * static_cast<float>(i);
        frames.push_back({{x, 0.5f}, {x + 0.15f, 0.5f}});
    }
    frames.emplace_back();
    driftdeck::EdgeSwipeRecognizer recognizer;
    double time = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(recognizer.feed(frames[i], time, 5.0));
        time += 0.008;
        i = (i + 1) % frames.size();
    }
}
BENCHMARK(BM_EdgeSwipeFeed);
