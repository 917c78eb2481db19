// The stored arrangement and the first-show restore. Nothing is written until the first
// bootstrap ends, so a launch that never shows the panel leaves the stored value untouched;
// from then on every change the rules report is written at once.
#include "common/Utf8.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "sessions/Preferences.h"
#include "sessions/SessionPanel.h"
#include "sessions/SessionStore.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace driftdeck {

namespace {

// An empty path is refused without touching the filesystem; the error_code overload turns a
// missing or unreadable path into false instead of an exception.
bool isDirectory(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

// Copies `key` into `out` only when it holds the expected kind: a string for std::string, an
// integer for every other T. A missing key or a wrong kind returns false and leaves `out`
// unchanged.
template <class T>
bool read(const nlohmann::json& object, const char* key, T& out) {
    auto it = object.find(key);
    if (it == object.end())
        return false;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string())
            return false;
    } else if (!it->is_number_integer()) {
        return false;
    }
    out = it->template get<T>();
    return true;
}

} // namespace

// Parsing is done without exceptions, so malformed text gives a discarded value. "layout" and
// "shape" are required. "selectedSlot" and "sessions" may be absent, but if either is present and
// malformed, the whole record is rejected rather than partly kept.
std::optional<SessionStore::SavedArrangement>
SessionStore::SavedArrangement::decode(std::string_view data) {
    nlohmann::json json = nlohmann::json::parse(data, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;

    SavedArrangement record;
    std::string layout;
    if (!read(json, "layout", layout))
        return std::nullopt;
    auto parsedLayout = fromRawValue<SessionLayout>(layout);
    if (!parsedLayout)
        return std::nullopt;
    record.layout = *parsedLayout;

    auto shape = json.find("shape");
    if (shape == json.end())
        return std::nullopt;
    auto parsedShape = PaneShape::fromJson(*shape);
    if (!parsedShape)
        return std::nullopt;
    record.shape = std::move(*parsedShape);

    // A present but non-integer value, such as the string "2", rejects the record instead of being
    // treated as absent.
    if (json.contains("selectedSlot")) {
        std::int64_t slot = 0;
        if (!read(json, "selectedSlot", slot))
            return std::nullopt;
        record.selectedSlot = slot;
    }

    if (auto list = json.find("sessions"); list != json.end()) {
        if (!list->is_array())
            return std::nullopt;
        std::vector<SavedSession> saved;
        // One bad entry rejects the whole list, so no later entry moves into a wrong slot number.
        for (const auto& entry : *list) {
            SavedSession session;
            if (!entry.is_object() || !read(entry, "harness", session.harness) ||
                !read(entry, "directory", session.directory))
                return std::nullopt;
            saved.push_back(std::move(session));
        }
        record.sessions = std::move(saved);
    }
    return record;
}

// Optional fields are left out rather than written as null, which matches how decode treats absent
// keys. ordered_json keeps the keys in the order they are written.
std::optional<std::string> SessionStore::SavedArrangement::encode() const {
    auto shapeJson = shape.toJson();
    if (!shapeJson)
        return std::nullopt;
    nlohmann::ordered_json json;
    json["layout"] = rawValue(layout);
    json["shape"] = std::move(*shapeJson);
    if (selectedSlot)
        json["selectedSlot"] = *selectedSlot;
    if (sessions) {
        auto list = nlohmann::ordered_json::array();
        for (const SavedSession& s : *sessions)
            list.push_back({{"harness", s.harness}, {"directory", s.directory}});
        json["sessions"] = std::move(list);
    }
    try {
        return json.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // text that is not UTF-8
    }
}

// Gives none both when nothing is stored and when the stored data cannot be decoded. Only the
// second case sets the data aside.
std::optional<SessionStore::SavedArrangement>
SessionStore::loadArrangement(UserDefaults& defaults) {
    auto data = defaults.data(arrangementKey);
    if (!data)
        return std::nullopt;
    auto record = SavedArrangement::decode(*data);
    // The first save would replace it: keep what this run could not read.
    if (!record)
        defaults.keepAsideUnreadable(arrangementKey);
    return record;
}

// Guards nest by counting. A saveArrangement call made while any guard is held only marks a
// pending write, and the last guard to end performs it.
SessionStore::OneWrite::OneWrite(SessionStore& store) : store_(store) {
    ++store_.writesHeld_;
}

SessionStore::OneWrite::~OneWrite() {
    // std::exchange clears the pending flag before saving, so the deferred write happens once.
    // writesHeld_ is already zero at that point, so the save is not deferred again.
    if (--store_.writesHeld_ == 0 && std::exchange(store_.writeWaits_, false))
        store_.saveArrangement();
}

// Nothing is written until canSaveArrangement_ is set, which happens in finishRestore or on the
// non-restoring bootstrap path.
void SessionStore::saveArrangement() {
    if (!canSaveArrangement_)
        return;
    if (writesHeld_ > 0) {
        writeWaits_ = true;
        return;
    }
    std::vector<Uuid> order;
    for (const auto& session : sessions.get())
        order.push_back(session->id);

    // With no root, or a root whose shape cannot be expressed over the tab order, the stored
    // record is removed rather than left stale.
    std::optional<PaneShape> shape = root.get() ? root.get()->shape(order) : std::nullopt;
    if (!shape) {
        deps_.defaults.remove(arrangementKey);
        return;
    }

    SavedArrangement record;
    record.layout = Preferences::shared().values->layout;
    record.shape = std::move(*shape);
    // selectedSlot is the selected session's index in tab order. For example, order [A, B, C] with
    // B selected stores 1. A selection that is not among the sessions leaves it unset.
    if (selectedID.get()) {
        auto it = std::find(order.begin(), order.end(), *selectedID.get());
        if (it != order.end())
            record.selectedSlot = it - order.begin();
    }
    std::vector<SavedSession> saved;
    for (const auto& session : sessions.get()) {
        // A folder the record cannot carry must not cost the other sessions their place.
        saved.push_back({session->harness.id, isValidUtf8(session->directory)
                                                  ? session->directory
                                                  : deps_.sessions.paths.home().string()});
    }
    record.sessions = std::move(saved);

    // If encoding fails, the key is removed instead of keeping an older record.
    if (auto data = record.encode())
        deps_.defaults.setData(arrangementKey, *data);
    else
        deps_.defaults.remove(arrangementKey);
}

namespace {

// Root and selection both stay empty when no session is open.
struct Arranged {
    std::optional<PaneNode> root;
    std::optional<Uuid> selection;
};

// The saved tree over `slots`, each open session (in tab order) that it leaves out appended in
// the split layouts, and the saved selection or the tree's first leaf; none when the record
// does not apply.
std::optional<Arranged> savedTree(const std::optional<SessionStore::SavedArrangement>& record,
                                  const std::vector<std::optional<Uuid>>& slots,
                                  const std::vector<Uuid>& open, SessionLayout layout) {
    // A record saved under a different layout is ignored entirely.
    if (!record || record->layout != layout)
        return std::nullopt;
    std::optional<PaneNode> tree = PaneNode::from(record->shape, slots);
    if (!tree)
        return std::nullopt;
    // Only when the layout has a split axis are open sessions missing from the saved tree
    // appended. Without an axis, they stay out of the tree.
    if (auto axis = splitAxis(layout)) {
        for (Uuid id : open)
            if (!SessionStore::isLeaf(tree, id))
                tree = tree->appending(id, *axis);
    }
    Arranged arranged{tree, std::nullopt};
    // The saved slot must be inside `slots`, must hold a session and must be a leaf of the tree.
    // For example, selectedSlot 2 over three slots whose third is empty falls back to the first
    // leaf.
    if (record->selectedSlot && *record->selectedSlot >= 0 &&
        *record->selectedSlot < static_cast<std::int64_t>(slots.size())) {
        const auto& id = slots[static_cast<std::size_t>(*record->selectedSlot)];
        if (id && SessionStore::isLeaf(tree, *id))
            arranged.selection = id;
    }
    if (!arranged.selection)
        arranged.selection = tree->leaves().front();
    return arranged;
}

// What the first showing leaves when `open` are the sessions in tab order: the saved tree
// where it applies, else the tree their openings built, with the first session selected.
Arranged restoredState(const std::optional<SessionStore::SavedArrangement>& record,
                       const std::vector<std::optional<Uuid>>& slots, const std::vector<Uuid>& open,
                       SessionLayout layout) {
    if (auto saved = savedTree(record, slots, open, layout))
        return *saved;
    // Without a usable record, the tree follows tab order. For example, [A, B, C] gives leaf A
    // with B and then C appended along the axis, and A selected. With no axis, only A is in the
    // tree.
    Arranged opened;
    // No open sessions leaves both root and selection empty.
    if (open.empty())
        return opened;
    PaneNode tree = PaneNode::leaf(open.front());
    if (auto axis = splitAxis(layout))
        for (std::size_t i = 1; i < open.size(); ++i)
            tree = tree.appending(open[i], *axis);
    opened.root = tree;
    opened.selection = open.front();
    return opened;
}

} // namespace

// Runs once. Each saved session up to maxSessions becomes a slot with a fresh Uuid, and one whose
// harness is missing or disabled becomes an empty slot. This keeps slot indexes aligned with the
// saved shape and selectedSlot.
void SessionStore::bootstrapIfNeeded() {
    if (didBootstrap_)
        return;
    didBootstrap_ = true;

    Preferences& preferences = Preferences::shared();
    auto restore = std::make_unique<Restore>();
    restore->record = loadArrangement(deps_.defaults);
    if (restore->record && restore->record->sessions) {
        const auto& list = *restore->record->sessions;
        // Entries past maxSessions are logged and not reopened.
        std::size_t count = std::min(list.size(), SavedArrangement::maxSessions);
        if (count < list.size())
            deps_.log.line("the saved arrangement lists " + std::to_string(list.size()) +
                           " sessions; only the first " + std::to_string(count) + " are reopened");
        for (const SavedSession& saved : std::span(list).first(count)) {
            auto harness = preferences.harness(saved.harness);
            if (!harness || !harness->enabled) {
                // Later slots keep their numbers.
                restore->planned.emplace_back();
                restore->slots.emplace_back();
                continue;
            }
            std::optional<std::string> folder;
            // A folder that is no longer a directory is dropped, so the session opens without a
            // chosen folder.
            if (isDirectory(saved.directory))
                folder = saved.directory;
            restore->planned.push_back(Restore::Planned{*harness, folder});
            restore->slots.push_back(Uuid::random());
        }
    }

    // When no slot can be started, everything happens now. Startup harnesses open only if no
    // session exists yet, the first session is selected, and the saved tree is applied if it fits.
    // Saving is then enabled and written at once.
    bool restorable = std::any_of(restore->slots.begin(), restore->slots.end(),
                                  [](const auto& slot) { return slot.has_value(); });
    if (!restorable) {
        // openStartupSessions replaces the copy with the ids of every session in tab order. The
        // saved shape is then matched against those ids.
        std::vector<std::optional<Uuid>> slots = restore->slots;
        if (sessions->empty())
            openStartupSessions(slots);
        selectedID = sessions->empty() ? std::nullopt : std::optional<Uuid>(sessions->front()->id);
        restoreArrangement(restore->record, slots);
        canSaveArrangement_ = true;
        saveArrangement();
        return;
    }

    // The selection the whole restore ends with starts first.
    std::vector<Uuid> all;
    // The finished tab order is the sessions already open followed by every planned slot.
    // restoredState over that order predicts the final selection before anything starts.
    for (const auto& session : sessions.get()) {
        restore->before.push_back(session->id);
        all.push_back(session->id);
    }
    for (const auto& slot : restore->slots)
        if (slot)
            all.push_back(*slot);
    restore->selection =
        restoredState(restore->record, restore->slots, all, preferences.values->layout).selection;
    // order puts the selected slot first and then the rest in slot order, so the session that will
    // be shown starts in the first batch.
    restore->started.assign(restore->slots.size(), false);
    for (std::size_t i = 0; i < restore->slots.size(); ++i)
        if (restore->slots[i] && restore->slots[i] == restore->selection)
            restore->order.push_back(i);
    for (std::size_t i = 0; i < restore->slots.size(); ++i)
        if (restore->slots[i] && restore->slots[i] != restore->selection)
            restore->order.push_back(i);
    // lastSet is the selection the restore itself last set. startRestored compares against it to
    // notice a choice the user made in between.
    restore->lastSet = selectedID.get();
    restore_ = std::move(restore);

    // One session starts before the panel slides in. If it was the only one planned, the restore
    // finishes at once.
    startRestored(1);
    if (restore_->next == restore_->order.size()) {
        finishRestore();
        return;
    }
    // The others wait for the slide-in, which keeps every frame.
    std::weak_ptr<SessionStore*> weak = self_;
    deps_.panel.afterSlideIn([weak] {
        if (auto cell = weak.lock(); cell && *cell)
            (*cell)->continueRestore();
    });
}

// A few saved sessions per turn of the main loop, so that the panel answers in between.
void SessionStore::continueRestore() {
    // A callback that arrives after finishRestore finds no restore and returns.
    if (!restore_)
        return;
    if (restore_->next < restore_->order.size())
        startRestored(restoredPerTurn);
    if (restore_->next == restore_->order.size()) {
        finishRestore();
        return;
    }
    std::weak_ptr<SessionStore*> weak = self_;
    // Each further batch waits until the main queue is idle.
    deps_.sessions.mainQueue.whenIdle([weak] {
        if (auto cell = weak.lock(); cell && *cell)
            (*cell)->continueRestore();
    });
}

// Opens each enabled startup harness in list order. If none opened, it opens the first enabled
// harness, if there is one. It then refills `slots` with the ids of all sessions in tab order.
void SessionStore::openStartupSessions(std::vector<std::optional<Uuid>>& slots) {
    Preferences& preferences = Preferences::shared();
    bool opened = false;
    for (const std::string& id : preferences.values->startupHarnessIDs) {
        auto harness = preferences.harness(id);
        if (harness && harness->enabled) {
            open(*harness, std::nullopt);
            opened = true;
        }
    }
    if (!opened) {
        auto enabled = preferences.enabledHarnesses();
        if (!enabled.empty())
            open(enabled.front(), std::nullopt);
    }
    slots.clear();
    for (const auto& session : sessions.get())
        slots.emplace_back(session->id);
}

// Starts up to `count` saved sessions and arranges the sessions started so far as the finished
// restore will: their places in the tab order, the saved tree over the slots started so far,
// the restored selection. A session the user closed meanwhile stays closed; one they opened
// stays last. The store publishes once for the whole batch.
void SessionStore::startRestored(std::size_t count) {
    Restore& r = *restore_;
    // The sessions open now, by identifier: the new ones and those the store holds.
    std::unordered_map<Uuid, std::shared_ptr<TerminalSession>> byID;
    // Each started slot gets its session under the planned Uuid, so trees built earlier already
    // named it. Only slots holding an id are in order, so planned[slot] is set for each of them.
    for (; count > 0 && r.next < r.order.size(); --count) {
        std::size_t slot = r.order[r.next++];
        const Restore::Planned& planned = *r.planned[slot];
        auto session =
            TerminalSession::make(planned.harness, planned.folder, deps_.sessions, *r.slots[slot]);
        r.started[slot] = true;
        byID.emplace(session->id, std::move(session));
    }
    const Sessions& current = sessions.get();
    for (const auto& session : current)
        byID.emplace(session->id, session);
    auto openNow = [&](Uuid id) -> std::shared_ptr<TerminalSession> {
        auto it = byID.find(id);
        return it == byID.end() ? nullptr : it->second;
    };
    std::unordered_set<Uuid> before(r.before.begin(), r.before.end());
    std::unordered_set<Uuid> restored;
    for (const auto& slot : r.slots)
        if (slot)
            restored.insert(*slot);
    // The list is rebuilt in three parts. First come sessions open before the restore that still
    // exist, then started slots in slot order, then sessions the user opened meanwhile. A session
    // closed meanwhile is in neither map source and is left out.
    Sessions list;
    for (Uuid id : r.before)
        if (auto session = openNow(id))
            list.push_back(session);
    // Only started slots whose session is still open are filled. The tree is built over these, and
    // unstarted slots count as empty.
    std::vector<std::optional<Uuid>> slots(r.slots.size());
    for (std::size_t i = 0; i < r.slots.size(); ++i) {
        if (!r.started[i])
            continue;
        if (auto session = openNow(*r.slots[i])) {
            list.push_back(session);
            slots[i] = session->id;
        }
    }
    for (const auto& session : current)
        if (!before.contains(session->id) && !restored.contains(session->id))
            list.push_back(session);

    std::optional<Uuid> chosen = selectedID.get();
    // A selection that changed since the restore last set it, and whose session is open, becomes
    // the planned selection for the rest of the restore.
    bool userChose = chosen != r.lastSet && chosen && openNow(*chosen);
    std::vector<Uuid> ids;
    for (const auto& session : list)
        ids.push_back(session->id);
    Arranged arranged = restoredState(r.record, slots, ids, Preferences::shared().values->layout);
    if (userChose)
        r.selection = chosen;
    // If the planned selection's session is closed, the tree's own choice is used.
    std::optional<Uuid> selection =
        r.selection && openNow(*r.selection) ? r.selection : arranged.selection;
    // The selection is always shown: in place of the one the tree would select.
    if (selection && !SessionStore::isLeaf(arranged.root, *selection))
        arranged.root =
            arranged.selection && SessionStore::isLeaf(arranged.root, *arranged.selection)
                ? arranged.root->replacing(*arranged.selection, *selection)
                : PaneNode::leaf(*selection);

    sessions = std::move(list);
    root = arranged.root;
    selectedID = selection;
    r.lastSet = selectedID.get();
}

// Saving is enabled only after the last batch, then the complete arrangement is written once.
void SessionStore::finishRestore() {
    restore_.reset();
    canSaveArrangement_ = true;
    saveArrangement();
}

void SessionStore::restoreArrangement(const std::optional<SavedArrangement>& record,
                                      const std::vector<std::optional<Uuid>>& slots) {
    std::vector<Uuid> open;
    for (const auto& session : sessions.get())
        open.push_back(session->id);
    auto arranged = savedTree(record, slots, open, Preferences::shared().values->layout);
    // When the record does not apply, the root and selection set so far are kept.
    if (!arranged)
        return;
    root = arranged->root;
    selectedID = arranged->selection;
}

} // namespace driftdeck
