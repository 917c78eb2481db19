// The questions asked before something ends running programs (quitting, installing an update,
// closing a session) and the folder question asked when a new session is opened. Stateless;
// main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace driftdeck {

class Dialogs;
class TerminalSession;
struct Harness;

struct Confirm {
    using Sessions = std::vector<std::shared_ptr<TerminalSession>>;

    // Each blocks in a modal alert; true only when the user chose the destructive answer.
    static bool quitting(Dialogs& dialogs, const Sessions& busy);
    static bool installingUpdate(Dialogs& dialogs, const std::string& version,
                                 const Sessions& busy);
    static bool closing(Dialogs& dialogs, const std::shared_ptr<TerminalSession>& session);

private:
    // The sessions' current titles as one English list.
    static std::string described(const Sessions& sessions);
};

struct FolderChooser {
    using Completion = std::function<void(std::optional<std::string> folder)>;

    // Returns at once; `completion` runs once, later, on the main loop: the chosen folder's
    // path, or none when the user did not choose one.
    static void choose(Dialogs& dialogs, const Harness& harness, const std::string& startFolder,
                       Completion completion);
};

} // namespace driftdeck
