// Starts other programs: a tool run to its end with its error output kept, or a program
// started to go on by itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace driftdeck {

class Processes {
public:
    struct Outcome {
        int exitStatus = 0; // the exit status, or 128 + the signal that ended it
        std::string standardError;
    };

    virtual ~Processes() = default;

    // Runs the executable at `tool` (no search) with `arguments` and waits for its end.
    // Standard input and output are the null device; standard error is read in full while the
    // tool runs, so a tool that writes much never blocks. Throws std::system_error when the
    // tool cannot be started. Blocks: never call it on the main thread.
    virtual Outcome run(const std::filesystem::path& tool,
                        const std::vector<std::string>& arguments) = 0;

    // Starts `program` with `arguments` in a session of its own, standard input, output and
    // error on the null device, and returns its process identifier at once. It is reaped when
    // it ends and never waited for. Throws std::system_error when it cannot be started.
    virtual int launch(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments) = 0;
};

} // namespace driftdeck
