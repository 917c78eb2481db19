// Texts of the confirmations and of the folder question; the dialogs adapter shows them.
#include "sessions/Confirmations.h"

#include "platform/Dialogs.h"
#include "sessions/Models.h"
#include "sessions/SessionText.h"
#include "sessions/TerminalSession.h"

namespace driftdeck {

namespace {

// "1 session", "2 sessions".
std::string counted(std::size_t count) {
    // A count of 0 gives "0 sessions".
    return count == 1 ? "1 session" : std::to_string(count) + " sessions";
}

} // namespace

bool Confirm::quitting(Dialogs& dialogs, const Sessions& busy) {
    // The pronoun follows the number of sessions. With two busy sessions A and B, the text reads
    // "2 sessions still running: A and B. Quitting ends them." runAlert's answer is returned
    // unchanged.
    const std::string them = busy.size() == 1 ? "it" : "them";
    return dialogs.runAlert({
        .message = "Quit Driftdeck?",
        .informative = counted(busy.size()) + " still running: " + described(busy) +
                       ". Quitting ends " + them +
                       ". Driftdeck reopens the terminals next time, but not what was running in " +
                       them + ".",
        .destructiveButton = "Quit",
        .safeButton = "Cancel",
    });
}

bool Confirm::installingUpdate(Dialogs& dialogs, const std::string& version, const Sessions& busy) {
    // The verb agrees with the count: "1 session that is", "3 sessions that are".
    const std::string are = busy.size() == 1 ? "is" : "are";
    return dialogs.runAlert({
        .message = "Install Driftdeck " + version + " and restart?",
        .informative = "Restarting ends " + counted(busy.size()) + " that " + are +
                       " still running: " + described(busy) +
                       ". The terminals reopen afterwards, but not what was running in them.",
        .destructiveButton = "Install and Restart",
        .safeButton = "Not Now",
    });
}

bool Confirm::closing(Dialogs& dialogs, const std::shared_ptr<TerminalSession>& session) {
    // The title is wrapped in curly quotation marks (U+201C, U+201D). The dialog states that the
    // program is running, so it is meant only for sessions whose program has not exited.
    return dialogs.runAlert({
        .message = "Close \u201C" + session->title.get() + "\u201D?",
        .informative = "Its program is still running. Closing the session ends it.",
        .destructiveButton = "Close Session",
        .safeButton = "Cancel",
    });
}

std::string Confirm::described(const Sessions& sessions) {
    // Titles are read at call time, in the order of `sessions`. SessionText::list then joins them,
    // so a renamed session shows its new title.
    std::vector<std::string> titles;
    titles.reserve(sessions.size());
    for (const auto& session : sessions)
        titles.push_back(session->title.get());
    return SessionText::list(titles);
}

void FolderChooser::choose(Dialogs& dialogs, const Harness& harness, const std::string& startFolder,
                           Completion completion) {
    // Both the window title and the message name the harness. The completion is moved into
    // chooseFolder, which calls it once the user answers.
    dialogs.chooseFolder(
        {
            .title = "Start " + harness.name + " in\u2026",
            .message = "Choose the folder to start " + harness.name + " in.",
            .prompt = "Start Here",
            .startFolder = startFolder,
        },
        std::move(completion));
}

} // namespace driftdeck
