// The comparison's tables from the records of interleaved runs: every figure as median
// (min–max) per terminal, Driftdeck's same-run ratios against each peer, its own start-up
// milestones, and the goals with their verdicts.
#pragma once

#include "PeerFigures.h"

#include <string>
#include <vector>

namespace driftdeck::bench {

struct Terminal {
    std::string name;
    std::vector<Record> runs; // in run order, so index i of every terminal is the same run
};

// `ours` is first; `openSession` holds the session-opening benchmark's figures when it ran.
std::string reportTables(const std::vector<Terminal>& terminals, const Record& openSession);

// peer_probe report [--open-session FILE] DIR NAME...: reads DIR/run<N>-<NAME>.txt.
int report(int argc, char** argv);

} // namespace driftdeck::bench
