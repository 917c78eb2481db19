// Confirm and FolderChooser against a fake dialogs adapter: the exact texts for one, two and
// three sessions, titles placed unchanged, answers passed back, the folder question's texts.
#include "sessions/Confirmations.h"

#include "fakes/FakeDialogs.h"
#include "fakes/FakeSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace driftdeck {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Optional;

// Each session is made from the last default harness in "/work" and only its title is set, so the
// alert texts vary by title alone.
class ConfirmTest : public testing::Test {
protected:
    std::shared_ptr<TerminalSession> session(const std::string& title) {
        auto made = TerminalSession::make(Harness::defaults().back(), "/work", world.deps());
        made->title = title;
        return made;
    }
    Confirm::Sessions sessions(const std::vector<std::string>& titles) {
        Confirm::Sessions out;
        for (const auto& title : titles)
            out.push_back(session(title));
        return out;
    }
    // The one alert a confirmation asked for.
    template <class Ask>
    AlertRequest asked(Ask ask) {
        // Clearing first means only this call's alert is returned; if the call asked nothing,
        // at(0) throws after the EXPECT has already failed.
        dialogs.alerts.clear();
        ask();
        EXPECT_EQ(dialogs.alerts.size(), 1u);
        return dialogs.alerts.at(0);
    }

    test::SessionWorld world;
    test::FakeDialogs dialogs;
};

// Pairs the titles of the busy sessions with the informative text they must produce.
struct ListCase {
    std::vector<std::string> titles;
    std::string informative;
};

// One session reads "ends it … in it" and more read "ends them … in them"; the last two titles are
// joined by "and" with no comma before it.
TEST_F(ConfirmTest, QuittingNamesTheBusySessions) {
    const ListCase cases[] = {
        {{"Codex \u00B7 api"},
         "1 session still running: Codex \u00B7 api. Quitting ends it. Driftdeck reopens the "
         "terminals next time, but not what was running in it."},
        {{"A", "B"},
         "2 sessions still running: A and B. Quitting ends them. Driftdeck reopens the terminals "
         "next time, but not what was running in them."},
        {{"A", "B", "C"},
         "3 sessions still running: A, B and C. Quitting ends them. Driftdeck reopens the "
         "terminals next time, but not what was running in them."},
    };
    for (const auto& [titles, informative] : cases)
        EXPECT_EQ(asked([&] { Confirm::quitting(dialogs, sessions(titles)); }),
                  (AlertRequest{"Quit Driftdeck?", informative, "Quit", "Cancel"}));
}

// The version string goes into the message unchanged; the count and the title list follow the same
// joining rule as quitting.
TEST_F(ConfirmTest, InstallingNamesTheVersionAndTheBusySessions) {
    const ListCase cases[] = {
        {{"A"},
         "Restarting ends 1 session that is still running: A. The terminals reopen "
         "afterwards, but not what was running in them."},
        {{"A", "B"},
         "Restarting ends 2 sessions that are still running: A and B. The terminals "
         "reopen afterwards, but not what was running in them."},
        {{"A", "B", "C"},
         "Restarting ends 3 sessions that are still running: A, B and C. The "
         "terminals reopen afterwards, but not what was running in them."},
    };
    for (const auto& [titles, informative] : cases)
        EXPECT_EQ(
            asked([&] { Confirm::installingUpdate(dialogs, "1.10.0-beta", sessions(titles)); }),
            (AlertRequest{"Install Driftdeck 1.10.0-beta and restart?", informative,
                          "Install and Restart", "Not Now"}));
}

// Titles are read when the question is asked, so a rename made after the list was built is the one
// that shows.
TEST_F(ConfirmTest, ListsUseTheTitlesAsTheyAreNow) {
    auto busy = sessions({"first", "second"});
    busy[1]->title = "renamed by the program";
    EXPECT_THAT(asked([&] { Confirm::quitting(dialogs, busy); }).informative,
                testing::StartsWith("2 sessions still running: first and renamed by the program."));
}

// Straight quotes, typographic quotes, an empty title and a title holding commas and "and" all
// appear verbatim between the typographic quotes.
TEST_F(ConfirmTest, ClosingPlacesTheTitleUnchangedBetweenTypographicQuotes) {
    const std::pair<std::string, std::string> cases[] = {
        {"Shell \u00B7 ~", "Close \u201CShell \u00B7 ~\u201D?"},
        {"say \"hi\"", "Close \u201Csay \"hi\"\u201D?"},
        {"\u201Calready\u201D", "Close \u201C\u201Calready\u201D\u201D?"},
        {"", "Close \u201C\u201D?"},
        {"a, b and c", "Close \u201Ca, b and c\u201D?"},
    };
    for (const auto& [title, message] : cases)
        EXPECT_EQ(
            asked([&] { Confirm::closing(dialogs, session(title)); }),
            (AlertRequest{message, "Its program is still running. Closing the session ends it.",
                          "Close Session", "Cancel"}));
}

// Two rounds of three confirmations give six alerts, and every call returns the fake's answer.
TEST_F(ConfirmTest, EachConfirmationAnswersWhatTheUserChose) {
    auto busy = sessions({"A"});
    for (bool chosen : {false, true}) {
        dialogs.answer = chosen;
        EXPECT_EQ(Confirm::quitting(dialogs, busy), chosen);
        EXPECT_EQ(Confirm::installingUpdate(dialogs, "2.0", busy), chosen);
        EXPECT_EQ(Confirm::closing(dialogs, busy[0]), chosen);
    }
    EXPECT_EQ(dialogs.alerts.size(), 6u);
}

// The queued answers are used one per call; the fourth call, after the queue is empty, must return
// false.
TEST_F(ConfirmTest, EveryCallAsksAfresh) {
    auto busy = sessions({"A"});
    dialogs.answers = {true, false, true};
    EXPECT_TRUE(Confirm::closing(dialogs, busy[0]));
    EXPECT_FALSE(Confirm::closing(dialogs, busy[0]));
    EXPECT_TRUE(Confirm::closing(dialogs, busy[0]));
    EXPECT_FALSE(Confirm::closing(dialogs, busy[0])) << "the queue is used up";
    EXPECT_EQ(dialogs.alerts.size(), 4u);
}

class FolderChooserTest : public testing::Test {
protected:
    std::vector<std::optional<std::string>> answers;
    // The completion captures this and appends every answer in order, including a nullopt.
    FolderChooser::Completion recording() {
        return [this](std::optional<std::string> folder) { answers.push_back(std::move(folder)); };
    }

    test::FakeDialogs dialogs;
};

// The title, message and button text all take the harness name, and the start folder is passed
// through unchanged; no answer exists until the fake gives one.
TEST_F(FolderChooserTest, AsksWithTheHarnessNameAndTheStartFolder) {
    Harness harness = Harness::defaults().front();
    harness.name = "Claude Code";
    FolderChooser::choose(dialogs, harness, "/home/ada/src", recording());
    EXPECT_THAT(dialogs.folders,
                ElementsAre(FolderRequest{"Start Claude Code in\u2026",
                                          "Choose the folder to start Claude Code in.",
                                          "Start Here", "/home/ada/src"}));
    EXPECT_THAT(answers, IsEmpty()) << "the answer comes later";
}

// Two questions are waiting; answers go to them in the order they were asked, so "/a" gets the
// path and "/b" gets nullopt.
TEST_F(FolderChooserTest, TheCompletionReceivesTheAnswer) {
    const Harness& harness = Harness::defaults().back();
    FolderChooser::choose(dialogs, harness, "/a", recording());
    FolderChooser::choose(dialogs, harness, "/b", recording());
    dialogs.answerFolder("/a/chosen folder");
    dialogs.answerFolder(std::nullopt);
    EXPECT_THAT(answers, ElementsAre(Optional(std::string("/a/chosen folder")), std::nullopt));
}

} // namespace
} // namespace driftdeck
