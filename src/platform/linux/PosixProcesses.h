// Processes with posix_spawn: no descriptor of ours but the three standard ones reaches them.
#pragma once

#include "platform/Processes.h"

namespace driftdeck {

class PosixProcesses : public Processes {
public:
    Outcome run(const std::filesystem::path& tool,
                const std::vector<std::string>& arguments) override;
    int launch(const std::filesystem::path& program,
               const std::vector<std::string>& arguments) override;
};

} // namespace driftdeck
