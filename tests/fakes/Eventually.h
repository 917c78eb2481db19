// Waiting for a positive sign from another process or thread, with a generous bound.
#pragma once

#include <chrono>
#include <thread>

namespace driftdeck::test {

// Polls `done` every 10 ms for up to twenty seconds; true once it holds.
template <typename Condition>
bool eventually(Condition done) {
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

} // namespace driftdeck::test
