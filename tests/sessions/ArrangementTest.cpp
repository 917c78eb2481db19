/*
 * SessionStore saves its arrangement as JSON under arrangementKey in a fake key store: layout, a
 * tree of slot leaves with weights, the selected slot and the session list with harness and
 * folder. The fixture counts writes and keeps aside records it cannot read. Nothing is read or
 * written until the first showing (bootstrap). That showing restores the record, or opens the
 * startup harnesses when there is no usable record, and writes once. After that each change is
 * written, and an empty tree removes the key. A large restore starts the selected session first
 * and the rest a few per turn after the panel's slide, writing only when it ends.
 */
#include "fakes/Fixtures.h"
#include "sessions/StoreFixture.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace driftdeck {
namespace {

using nlohmann::json;

std::string fixture(const std::string& name) {
    return test::readFixture("arrangements", name);
}

class ArrangementTest : public test::StoreTest {
protected:
    // Resetting the counter makes writes count only what the store itself writes after the record
    // is planted.
    void store_(const std::string& data) {
        arrangement.values[std::string(SessionStore::arrangementKey)] = data;
        arrangement.writes = 0;
    }
    std::optional<std::string> stored() const {
        return arrangement.data(SessionStore::arrangementKey);
    }
    // A missing key gives a null json, which compares unequal to any record.
    json storedJson() const {
        auto data = stored();
        return data ? json::parse(*data) : json();
    }
    // The values are copied, changed and assigned back whole. Pending queue work then runs so the
    // store sees the change before the test goes on.
    void setPreferences(const std::function<void(Preferences::Values&)>& change) {
        auto values = world.preferences().values.get();
        change(values);
        world.preferences().values = values;
        world.queue.runPending();
    }
    void disable(const std::string& id) {
        setPreferences([&](Preferences::Values& v) {
            for (Harness& h : v.harnesses)
                if (h.id == id)
                    h.enabled = false;
        });
    }
    std::vector<std::string> harnesses() const {
        std::vector<std::string> out;
        for (const auto& s : store->sessions.get())
            out.push_back(s->harness.id);
        return out;
    }
    std::string home() const { return world.home.path().string(); }
};

// With no record, the startup harness opens in the home folder. The single write records a tabs
// layout whose only leaf is slot 0.
TEST_F(ArrangementTest, WithoutRecordTheStartupHarnessOpensAndIsWrittenOnce) {
    bootstrap();
    EXPECT_EQ(harnesses(), std::vector<std::string>{"claude"});
    EXPECT_EQ(store->sessions.get()[0]->directory, home());
    EXPECT_EQ(tree(), "A");
    EXPECT_EQ(selection(), "A");
    EXPECT_EQ(arrangement.writes, 1);
    EXPECT_EQ(storedJson(), json::parse(R"({"layout":"tabs","shape":{"slot":0},"selectedSlot":0,
        "sessions":[{"harness":"claude","directory":")" +
                                        home() + R"("}]})"));
}

// Startup ids that are unknown or disabled are skipped, and an enabled harness opens in their
// place. When every harness is off nothing opens: there is no selection, and the key is removed
// instead of written.
TEST_F(ArrangementTest, StartupHarnessChoices) {
    struct Case {
        std::vector<std::string> startup;
        std::vector<std::string> disabled;
        std::vector<std::string> opened;
    };
    for (const Case& c : {
             Case{{"codex", "claude"}, {}, {"codex", "claude"}},
             Case{{"gemini", "nope"}, {}, {"claude"}}, // gemini is off by default
             Case{{"claude"}, {"claude"}, {"codex"}},
             Case{{"claude"}, {"claude", "codex", "shell"}, {}},
         }) {
        // A fresh store per case, so only the first showing of each case is measured.
        store = std::make_unique<SessionStore>(deps());
        names.clear();
        setPreferences([&](Preferences::Values& v) {
            v.startupHarnessIDs = c.startup;
            for (Harness& h : v.harnesses)
                h.enabled =
                    h.id != "gemini" && h.id != "opencode" &&
                    std::find(c.disabled.begin(), c.disabled.end(), h.id) == c.disabled.end();
        });
        store_("{}");
        bootstrap();
        EXPECT_EQ(harnesses(), c.opened);
        EXPECT_EQ(selection(), c.opened.empty() ? "none" : "A");
        if (c.opened.empty()) {
            EXPECT_FALSE(stored()) << "no tree: the key is removed";
        }
    }
}

// The fixture's middle session uses a now disabled harness. Its slot stays empty, its pane is left
// out, and the saved selection pointed at it, so the first pane is selected.
TEST_F(ArrangementTest, DisabledMiddleSessionLeavesAnEmptySlotAndItsPaneOut) {
    setLayout(SessionLayout::sideBySide);
    disable("codex");
    store_(fixture("three-side-by-side.json"));
    bootstrap();
    EXPECT_EQ(harnesses(), (std::vector<std::string>{"shell", "shell"}));
    EXPECT_EQ(tree(), "h[A, B]");
    EXPECT_EQ(selection(), "A") << "the saved selection's slot is empty";
    // The weights of the two remaining panes survive (1 : 2).
    auto shares = PaneNode::shares(store->root.get()->asSplit()->weights, 2);
    // shares turns the two remaining weights into fractions, so a 1 : 2 ratio gives 2/3 for the
    // second pane.
    EXPECT_NEAR(shares[1], 2.0 / 3.0, 1e-9);
}

TEST_F(ArrangementTest, SavedSelectionIsRestoredWhenShown) {
    setLayout(SessionLayout::sideBySide);
    store_(fixture("three-side-by-side.json"));
    bootstrap();
    EXPECT_EQ(tree(), "h[A, B, C]");
    EXPECT_EQ(selection(), "B");
    // Restoring is itself the one write.
    EXPECT_EQ(arrangement.writes, 1);
    EXPECT_EQ(storedJson()["selectedSlot"], 1);
}

TEST_F(ArrangementTest, VanishedFolderGivesWayToTheDefaultFolderWhichIsThenStored) {
    auto gone = (world.home / "gone").string();
    auto file = world.home / "file";
    std::ofstream(file) << "x";
    // One folder does not exist and the other is a regular file. Both fall back to the home
    // folder, and the written record stores that folder.
    store_(json{{"layout", "tabs"},
                {"shape", {{"slot", 0}}},
                {"sessions",
                 {{{"harness", "shell"}, {"directory", gone}},
                  {{"harness", "shell"}, {"directory", file.string()}}}}}
               .dump());
    bootstrap();
    ASSERT_EQ(store->sessions->size(), 2u);
    for (const auto& s : store->sessions.get())
        EXPECT_EQ(s->directory, home());
    EXPECT_EQ(storedJson()["sessions"][0]["directory"], home());
}

// The sessions still reopen, but a shape saved for another layout is not used. Tabs show the first
// session alone.
TEST_F(ArrangementTest, LayoutMismatchIgnoresShapeAndSelection) {
    store_(fixture("three-side-by-side.json")); // written side by side; tabs now
    bootstrap();
    EXPECT_EQ(harnesses(), (std::vector<std::string>{"shell", "codex", "shell"}));
    EXPECT_EQ(tree(), "A");
    EXPECT_EQ(selection(), "A");
}

TEST_F(ArrangementTest, ShapeWithoutSessionsArrangesTheStartupHarnesses) {
    setLayout(SessionLayout::stacked);
    setPreferences([](Preferences::Values& v) { v.startupHarnessIDs = {"claude", "codex"}; });
    // The shape names slots 0 and 1 but no sessions, so the startup harnesses fill the slots in
    // order and the shape puts slot 1 first.
    store_(R"({"layout":"stacked","shape":{"axis":"v","children":[{"slot":1},{"slot":0}]}})");
    bootstrap();
    EXPECT_EQ(harnesses(), (std::vector<std::string>{"claude", "codex"}));
    EXPECT_EQ(tree(), "v[B, A]");
    EXPECT_EQ(selection(), "B") << "the tree's first leaf";
}

TEST_F(ArrangementTest, UnreadableRecordsAreTreatedAsNone) {
    // 5000 nested splits, well-formed JSON that decode must still refuse.
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += R"({"axis":"h","children":[)";
    deep += R"({"slot":0})";
    for (int i = 0; i < 5000; ++i)
        deep += "]}";

    // Each record is malformed in a different way: bad JSON, wrong types, missing fields, bytes
    // that are not text, or excessive depth. Each must be set aside under its key and then
    // overwritten by the startup arrangement.
    for (const std::string& data :
         {fixture("not-json.json"), fixture("unknown-layout.json"), fixture("wrong-slot-type.json"),
          fixture("no-shape.json"), fixture("session-without-directory.json"),
          fixture("fractional-selected-slot.json"), fixture("array.json"), std::string("\xff\xfe"),
          R"({"layout":"tabs","shape":)" + deep + "}"}) {
        EXPECT_FALSE(SessionStore::SavedArrangement::decode(data)) << data.substr(0, 80);
        store = std::make_unique<SessionStore>(deps());
        names.clear();
        store_(data);
        // Cleared per record so the check below sees only this bootstrap's set-aside.
        arrangement.keptAside.clear();
        bootstrap();
        EXPECT_EQ(arrangement.keptAside,
                  std::vector<std::string>{std::string(SessionStore::arrangementKey)});
        EXPECT_EQ(harnesses(), std::vector<std::string>{"claude"}) << data.substr(0, 80);
        EXPECT_EQ(storedJson()["sessions"][0]["harness"], "claude") << "replaced by the write";
    }
}

// A folder whose name cannot be stored as text is written as the home folder. The session stays in
// the list and in the shape, and nothing is set aside.
TEST_F(ArrangementTest, AFolderThatIsNotUtf8IsStoredAsTheHomeFolder) {
    setLayout(SessionLayout::sideBySide);
    bootstrap();
    store->open(*world.preferences().harness("shell"), "/tmp/caf\xe9");
    store->open(*world.preferences().harness("codex"), "/tmp");

    json saved = storedJson();
    ASSERT_EQ(saved["sessions"].size(), 3u) << "no session is forgotten";
    EXPECT_EQ(saved["sessions"][1]["directory"], home());
    EXPECT_EQ(saved["sessions"][2]["directory"], "/tmp");
    EXPECT_EQ(saved["shape"]["children"].size(), 3u);
    EXPECT_TRUE(arrangement.keptAside.empty());
}

TEST_F(ArrangementTest, OddSlotsGiveADefinedTree) {
    setLayout(SessionLayout::sideBySide);
    // Slots 7 and -1 lie outside the two sessions and slot 0 appears twice. The tree keeps one
    // leaf per session in first-seen order, and selectedSlot 9 falls back to the first pane.
    store_(R"({"layout":"sideBySide","shape":{"axis":"h","children":[{"slot":7},{"slot":0},
        {"slot":0},{"slot":-1},{"slot":1}]},"selectedSlot":9,
        "sessions":[{"harness":"shell","directory":"/"},{"harness":"shell","directory":"/"}]})");
    bootstrap();
    EXPECT_EQ(tree(), "h[A, B]");
    EXPECT_EQ(selection(), "A");
}

// A damaged file must not reach outside the slot list: the tree's first pane is selected.
TEST_F(ArrangementTest, ANegativeSelectedSlotSelectsTheFirstPane) {
    setLayout(SessionLayout::sideBySide);
    store_(fixture("negative-selected-slot.json"));
    bootstrap();
    EXPECT_EQ(harnesses(), (std::vector<std::string>{"shell", "codex"}));
    EXPECT_EQ(tree(), "h[A, B]");
    EXPECT_EQ(selection(), "A");
    // The stored selection is rewritten as slot 0, not kept negative.
    EXPECT_EQ(storedJson()["selectedSlot"], 0);
}

// The writer keeps every open session; the reader reopens as many as it allows, the first ones,
// instead of refusing the whole record.
TEST_F(ArrangementTest, OfMoreSavedSessionsThanAreReopenedTheFirstOnesComeBack) {
    constexpr std::size_t saved = 300;
    // decode accepts the full list; only reopening is capped, and the logged line names the cap as
    // 256. The tree keeps only leaves for reopened sessions, slot 7 is still selected, and the
    // written record drops the sessions past the cap.
    constexpr std::size_t reopened = SessionStore::SavedArrangement::maxSessions;
    setLayout(SessionLayout::sideBySide);
    json children = json::array(), list = json::array();
    for (std::size_t i = 0; i < saved; ++i) {
        auto folder = world.home / ("d" + std::to_string(i));
        std::filesystem::create_directories(folder);
        children.push_back({{"slot", i}});
        list.push_back({{"harness", "shell"}, {"directory", folder.string()}});
    }
    json record{{"layout", "sideBySide"},
                {"shape", {{"axis", "h"}, {"children", children}}},
                {"selectedSlot", 7},
                {"sessions", list}};
    ASSERT_TRUE(SessionStore::SavedArrangement::decode(record.dump()));
    store_(record.dump());
    bootstrap();

    EXPECT_TRUE(arrangement.keptAside.empty());
    ASSERT_EQ(store->sessions->size(), reopened);
    EXPECT_EQ(store->sessions.get().back()->directory, list[reopened - 1]["directory"]);
    EXPECT_EQ(store->root.get()->leaves().size(), reopened);
    EXPECT_EQ(store->selected()->directory, list[7]["directory"]);
    EXPECT_EQ(world.log.lines, std::vector<std::string>{
                                   "Driftdeck: the saved arrangement lists 300 sessions; only the "
                                   "first 256 are reopened"});
    json written = storedJson();
    EXPECT_EQ(written["sessions"], json(list.begin(), list.begin() + reopened));
    EXPECT_EQ(written["selectedSlot"], 7);
}

TEST_F(ArrangementTest, LaunchWithoutShowingLeavesTheStoredBytesAlone) {
    // The trailing spaces make a byte comparison fail if anything rewrites the record. Neither a
    // layout change, an appearance signal nor destroying the store may write before a showing.
    std::string original = fixture("three-side-by-side.json") + "  ";
    store_(original);
    world.queue.runPending();
    setLayout(SessionLayout::stacked);
    world.appearance.changed.emit();
    world.queue.runPending();
    store.reset();
    EXPECT_EQ(stored(), original);
    EXPECT_EQ(arrangement.writes, 0);
}

TEST_F(ArrangementTest, SecondShowingReopensNothing) {
    bootstrap();
    // Restoring happens only once per store, so a second bootstrap adds no session.
    bootstrap();
    EXPECT_EQ(store->sessions->size(), 1u);
}

TEST_F(ArrangementTest, SessionOpenedBeforeTheFirstShowingStaysFirst) {
    setLayout(SessionLayout::sideBySide);
    store_(fixture("three-side-by-side.json"));
    // This session opens before the record is read and causes no write. It stays first in the list
    // but its pane goes after the restored ones. The saved selection, slot 1, lands on the second
    // restored session, C.
    openShell();
    EXPECT_EQ(arrangement.writes, 0);
    bootstrap();
    EXPECT_EQ(harnesses(), (std::vector<std::string>{"shell", "shell", "codex", "shell"}));
    // The saved shape covers the restored three; the first session joins at the end.
    EXPECT_EQ(tree(), "h[B, C, D, A]");
    EXPECT_EQ(selection(), "C");
}

TEST_F(ArrangementTest, AfterTheFirstShowingEveryChangeIsWritten) {
    setLayout(SessionLayout::sideBySide);
    store_(fixture("three-side-by-side.json"));
    bootstrap();

    store->select(2);
    EXPECT_EQ(storedJson()["selectedSlot"], 2);

    int writes = arrangement.writes;
    // Closing changes the list, the tree and the selection in turn, and each change is written
    // separately.
    store->close(store->sessions.get()[2]); // removal, tree, selection
    EXPECT_EQ(arrangement.writes, writes + 3);
    EXPECT_EQ(storedJson()["sessions"].size(), 2u);

    store->close(store->sessions.get()[0]);
    store->close(store->sessions.get()[0]);
    // Once the last session closes the tree is empty and the key is removed.
    EXPECT_FALSE(stored());
}

// An open changes the list, then the tree and the selection: one write, of where they end.
TEST_F(ArrangementTest, AnOpenIsOneWriteOfTheNewSessionSelectedInItsPane) {
    // Both a single-leaf and a split layout must place the new session, as the last slot, in the
    // shape.
    for (SessionLayout layout : {SessionLayout::tabs, SessionLayout::sideBySide}) {
        SCOPED_TRACE(static_cast<int>(layout));
        setLayout(layout);
        store_(fixture("three-side-by-side.json"));
        bootstrap();
        int writes = arrangement.writes;
        store->open(Harness::defaults().back(), home());
        EXPECT_EQ(arrangement.writes, writes + 1);
        json saved = storedJson();
        EXPECT_EQ(saved["sessions"].size(), store->sessions->size());
        EXPECT_EQ(saved["selectedSlot"], store->sessions->size() - 1);
        std::vector<int> slots;
        // collect walks the saved shape and gathers every leaf's slot, however deeply the splits
        // nest.
        std::function<void(const json&)> collect = [&](const json& shape) {
            if (shape.contains("slot"))
                slots.push_back(shape["slot"]);
            for (const json& child : shape.value("children", json::array()))
                collect(child);
        };
        collect(saved["shape"]);
        EXPECT_THAT(slots, testing::Contains(static_cast<int>(store->sessions->size()) - 1))
            << saved["shape"].dump();
        // A new store for the next layout, since this one has already been shown.
        store = std::make_unique<SessionStore>(deps());
    }
}

// Saved sessions in folders d0, d1, … side by side, the one in `selected` selected.
class LargeRestoreTest : public ArrangementTest {
protected:
    // 12 sessions with slot 5 selected leave 11 to start in turns, which the static_assert below
    // needs to end in a partial turn.
    static constexpr int count = 12;
    static constexpr int selectedSlot = 5;

    LargeRestoreTest() {
        setLayout(SessionLayout::sideBySide);
        json children = json::array(), weights = json::array(), saved = json::array();
        for (int i = 0; i < count; ++i) {
            auto folder = world.home / ("d" + std::to_string(i));
            std::filesystem::create_directories(folder);
            children.push_back({{"slot", i}});
            weights.push_back(1.0 / count);
            saved.push_back({{"harness", "shell"}, {"directory", folder.string()}});
        }
        record = {{"layout", "sideBySide"},
                  {"shape", {{"axis", "h"}, {"children", children}, {"weights", weights}}},
                  {"selectedSlot", selectedSlot},
                  {"sessions", saved}};
        store_(record.dump());
    }
    std::string folders() const {
        std::string out;
        for (const auto& s : store->sessions.get())
            out += std::filesystem::path(s->directory).filename().string() + " ";
        return out;
    }
    // The panes' folders, left to right.
    std::string panes() const {
        // Leaf ids are matched to sessions to list folders in pane order rather than list order.
        std::string out;
        for (Uuid id : store->root.get()->leaves())
            for (const auto& s : store->sessions.get())
                if (s->id == id)
                    out += std::filesystem::path(s->directory).filename().string() + " ";
        return out;
    }
    std::string selectedFolder() const {
        auto s = store->selected();
        return s ? std::filesystem::path(s->directory).filename().string() : "none";
    }

    json record;
};

TEST_F(LargeRestoreTest, TheSelectedSessionStartsFirstAndTheOthersAFewPerTurnAfterTheSlide) {
    constexpr std::size_t perTurn = SessionStore::restoredPerTurn;
    // The expectations below start from 1 + perTurn sessions after the slide and add perTurn per
    // queue turn, capped at count.
    static_assert(perTurn > 1 && (count - 1) % perTurn != 0, "full turns and a partial one");
    store->bootstrapIfNeeded();
    EXPECT_EQ(folders(), "d5 ");
    EXPECT_EQ(selectedFolder(), "d5");
    EXPECT_EQ(panes(), "d5 ");
    EXPECT_TRUE(store->isRestoring());
    // Until the slide ends only the selected session exists, and no further starts are queued.
    EXPECT_EQ(world.queue.pendingCount(), 0u) << "nothing more starts during the slide";

    int published = 0;
    // Counts how many times the session list is assigned, so each turn must publish all its new
    // sessions at once.
    sigc::connection counting =
        store->sessions.signalAssigned().connect([&](const auto&) { ++published; });
    panel.endSlideIn();
    // Sessions are kept in slot order, not start order, so d5 sits after the first slots started.
    EXPECT_EQ(folders(), "d0 d1 d2 d3 d5 ");
    EXPECT_EQ(published, 1) << "one change of the sessions per turn";
    std::size_t started = 1 + perTurn;
    while (world.queue.runNext()) {
        started = std::min<std::size_t>(started + perTurn, count);
        EXPECT_EQ(store->sessions->size(), started) << "a few sessions per turn";
        EXPECT_EQ(selectedFolder(), "d5");
        // Writes are held back while restoring, so a quit mid-restore cannot store a partial list.
        if (store->isRestoring()) {
            EXPECT_EQ(arrangement.writes, 0) << "no partial arrangement is written";
        }
    }
    counting.disconnect();
    EXPECT_EQ(published, 3);
    EXPECT_FALSE(store->isRestoring());
    EXPECT_EQ(folders(), "d0 d1 d2 d3 d4 d5 d6 d7 d8 d9 d10 d11 ");
    EXPECT_EQ(panes(), "d0 d1 d2 d3 d4 d5 d6 d7 d8 d9 d10 d11 ");
    EXPECT_EQ(store->root.get()->asSplit()->axis, SplitAxis::horizontal);
    EXPECT_EQ(selectedFolder(), "d5");
    EXPECT_EQ(arrangement.writes, 1);
    // The single final write reproduces the planted record exactly, weights and selected slot
    // included.
    EXPECT_EQ(storedJson(), record) << "the arrangement comes back as it was stored";
}

TEST_F(LargeRestoreTest, WhatTheUserDoesDuringTheRestoreStays) {
    store->bootstrapIfNeeded();
    panel.endSlideIn();    // d0 d1 d2 d3 d5
    world.queue.runNext(); // and d4 d6 d7 d8
    ASSERT_TRUE(store->isRestoring());
    // The user's changes during the restore: close d1, open a shell in /tmp and select slot 0.
    // None of them is written while the restore runs.
    store->close(store->sessions.get()[1]);
    auto added = store->open(shellHarness(), "/tmp");
    store->select(0);
    EXPECT_EQ(arrangement.writes, 0);
    world.queue.runPending();

    // The remaining starts skip the closed session, the opened one stays last, and the user's
    // selection survives the later turns.
    EXPECT_EQ(folders(), "d0 d2 d3 d4 d5 d6 d7 d8 d9 d10 d11 tmp ")
        << "closed stays closed, opened stays last";
    EXPECT_EQ(selectedFolder(), "d0") << "the user's choice";
    EXPECT_EQ(store->root.get()->leaves().size(), 12u);
    EXPECT_EQ(arrangement.writes, 1);
    EXPECT_EQ(storedJson()["sessions"].size(), 12u);
    EXPECT_EQ(storedJson()["selectedSlot"], 0);
    EXPECT_EQ(storedJson()["sessions"][11]["directory"], added->directory);
}

TEST_F(LargeRestoreTest, QuittingDuringTheRestoreLeavesTheStoredArrangementAlone) {
    store->bootstrapIfNeeded();
    panel.endSlideIn();
    world.queue.runNext();
    // Destroying the store mid-restore, then running what it queued, must leave the planted record
    // unwritten.
    store.reset();
    world.queue.runPending();
    EXPECT_EQ(storedJson(), record);
    EXPECT_EQ(arrangement.writes, 0);
}

TEST_F(LargeRestoreTest, TabsShowTheRestoredSelectionAloneWhileTheOthersStart) {
    record["layout"] = "tabs";
    record["shape"] = {{"slot", selectedSlot}};
    store_(record.dump());
    setLayout(SessionLayout::tabs);
    store->bootstrapIfNeeded();
    panel.endSlideIn();
    // At every turn the tabs tree holds only the selected session, however many have started.
    while (world.queue.runNext())
        EXPECT_EQ(store->root.get()->leaves(), std::vector<Uuid>{store->selected()->id});
    EXPECT_EQ(folders(), "d0 d1 d2 d3 d4 d5 d6 d7 d8 d9 d10 d11 ");
    EXPECT_EQ(selectedFolder(), "d5");
    EXPECT_EQ(storedJson(), record);
}

TEST_F(ArrangementTest, RecordsRoundTrip) {
    auto record = SessionStore::SavedArrangement::decode(fixture("three-side-by-side.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->layout, SessionLayout::sideBySide);
    EXPECT_EQ(record->selectedSlot, 1);
    ASSERT_TRUE(record->sessions);
    // SavedSession compares by harness and folder, here the fixture's second session.
    EXPECT_EQ(record->sessions->at(1), (SessionStore::SavedSession{"codex", "/"}));
    auto encoded = record->encode();
    ASSERT_TRUE(encoded);
    // encode gives an optional. Decoding it back gives an equal record, and the JSON matches the
    // fixture by value rather than by bytes.
    EXPECT_EQ(SessionStore::SavedArrangement::decode(*encoded), record);
    EXPECT_EQ(json::parse(*encoded), json::parse(fixture("three-side-by-side.json")));
}

} // namespace
} // namespace driftdeck
