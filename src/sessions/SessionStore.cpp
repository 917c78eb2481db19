// The store's sessions, selection and tree. The three change rules live in the published
// values' setters, so they hold for every assignment, including the views' direct writes of
// the selection.
#include "sessions/SessionStore.h"

#include "platform/Appearance.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "sessions/Confirmations.h"
#include "sessions/Preferences.h"
#include "sessions/SessionAttention.h"
#include "sessions/SessionPanel.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace driftdeck {

namespace {
bool contains(const std::vector<Uuid>& ids, Uuid id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

bool SessionStore::isLeaf(const std::optional<PaneNode>& tree, Uuid id) {
    return tree && contains(tree->leaves(), id);
}

SessionStore::SessionStore(Dependencies dependencies)
    : deps_(dependencies), self_(std::make_shared<SessionStore*>(this)) {
    // Every assignment of the list asks for a save, even one of an equal list.
    sessions.setRule([this](const Sessions&) { saveArrangement(); });
    root.setRule([this](const std::optional<PaneNode>& previous) {
        // The tree asks for a save only when it actually differs from the previous one.
        if (previous != root.get())
            saveArrangement();
    });
    selectedID.setRule([this](const std::optional<Uuid>& previous) { selectionChanged(previous); });

    MainQueue& queue = deps_.sessions.mainQueue;
    Preferences& preferences = Preferences::shared();
    // `dropFirst` skips the value delivered at subscription, so only later assignments of the
    // preferences refresh the theme and font.
    cancellables_.push_back(preferences.values.stream().dropFirst().receiveOn(queue).sink(
        [this](const Preferences::Values&) { refreshAppearance(); }));
    // `removeDuplicates` ignores assignments that keep the layout, and `dropFirst` skips the
    // current one, so only a real layout change rebuilds the panes.
    cancellables_.push_back(preferences.values.stream()
                                .map([](const Preferences::Values& v) { return v.layout; })
                                .removeDuplicates()
                                .dropFirst()
                                .receiveOn(queue)
                                .sink([this](SessionLayout) { applyLayoutPreset(); }));
    // The effective appearance: its current value too, so the theme is applied once soon.
    Appearance& appearance = deps_.sessions.appearance;
    // Delivers the current darkness as soon as it is subscribed, then again on each change signal;
    // the returned connection ends the watching.
    Stream<bool> looks([&appearance](Stream<bool>::Sink sink, const ActiveFlag&) {
        sink(appearance.isDark());
        return appearance.signalChanged().connect(
            [&appearance, sink] { sink(appearance.isDark()); });
    });
    // There is no `dropFirst` here, so sessions get the theme once soon after construction.
    cancellables_.push_back(looks.receiveOn(queue).sink([this](bool) { refreshAppearance(); }));
}

SessionStore::~SessionStore() {
    *self_ = nullptr;
}

std::shared_ptr<TerminalSession> SessionStore::selected() const {
    if (!selectedID.get())
        return nullptr;
    for (const auto& session : sessions.get())
        if (session->id == *selectedID.get())
            return session;
    return nullptr;
}

SessionStore::Sessions SessionStore::busySessions() const {
    Sessions busy;
    for (const auto& session : sessions.get())
        if (session->isBusy())
            busy.push_back(session);
    return busy;
}

void SessionStore::selectionChanged(const std::optional<Uuid>& previous) {
    const std::optional<Uuid>& current = selectedID.get();
    if (current == previous)
        return;
    // A selection of none, or one already shown in a pane, leaves the tree alone.
    if (current && !isLeaf(root.get(), *current)) {
        // Example: panes A|B with A selected, then C is selected; C takes A's pane and gives C|B.
        // Otherwise the tree becomes C alone.
        if (previous && isLeaf(root.get(), *previous))
            root = root.get()->replacing(*previous, *current);
        else
            root = PaneNode::leaf(*current);
    }
    markSeen();
    saveArrangement();
}

std::shared_ptr<TerminalSession> SessionStore::open(const Harness& harness,
                                                    std::optional<std::string> directory) {
    auto session = TerminalSession::make(harness, std::move(directory), deps_.sessions);
    // The list, the tree and the selection change in turn: one write of where they end.
    OneWrite write(*this);
    Sessions list = sessions.get();
    list.push_back(session);
    sessions = std::move(list);
    auto axis = splitAxis(Preferences::shared().values->layout);
    // Without a split axis or a tree, the selection rule places the session instead, in the
    // previously selected pane or alone.
    if (axis && root.get())
        root = root.get()->appending(session->id, *axis);
    selectedID = session->id;
    return session;
}

void SessionStore::openInteractively(const Harness& harness) {
    std::weak_ptr<SessionStore*> weak = self_;
    auto proceed = [weak, harness](std::optional<std::string> folder) {
        auto cell = weak.lock();
        // The store is gone, or is being destroyed.
        if (!cell || !*cell)
            return;
        SessionStore& store = **cell;
        store.open(harness, std::move(folder));
        // The panel is shown before the focus is queued.
        if (!store.deps_.panel.isVisible())
            store.deps_.panel.show();
        store.focusSelectedLater();
    };

    Preferences& preferences = Preferences::shared();
    if (!preferences.values->askFolderForNewSession) {
        // No folder means the session starts in the default working directory.
        proceed(std::nullopt);
        return;
    }
    FolderChooser::choose(deps_.dialogs, harness, preferences.chooserStartFolder(),
                          [proceed, weak](std::optional<std::string> folder) {
                              auto cell = weak.lock();
                              // A cancelled chooser, or a store gone meanwhile, opens nothing.
                              if (!folder || !cell || !*cell)
                                  return;
                              Preferences& prefs = Preferences::shared();
                              // A folder gone by now, or a file, is neither used nor kept: the
                              // session starts in the default folder, as a restored one does.
                              std::error_code error;
                              // The error_code overload does not throw: an error counts as not a
                              // folder.
                              if (!std::filesystem::is_directory(*folder, error)) {
                                  (*cell)->deps_.log.line(
                                      "chosen folder " + *folder +
                                      " is missing or not a folder; starting in " +
                                      prefs.resolvedWorkingDirectory());
                                  proceed(std::nullopt);
                                  return;
                              }
                              // The values are copied, changed and assigned whole, so the
                              // preferences' rule sees a change and saves it.
                              auto values = prefs.values.get();
                              values.lastSessionFolder = *folder;
                              prefs.values = std::move(values);
                              proceed(std::move(folder));
                          });
}

void SessionStore::select(std::int64_t index) {
    // A negative or out-of-range index is ignored.
    if (index < 0 || index >= static_cast<std::int64_t>(sessions->size()))
        return;
    selectedID = sessions.get()[static_cast<std::size_t>(index)]->id;
}

void SessionStore::close(const std::shared_ptr<TerminalSession>& session) {
    // The session is terminated even when the store does not list it; in that case nothing else
    // changes.
    session->terminate();
    Uuid id = session->id;
    const Sessions& current = sessions.get();
    auto it =
        std::find_if(current.begin(), current.end(), [id](const auto& s) { return s->id == id; });
    if (it == current.end())
        return;
    auto position = static_cast<std::size_t>(it - current.begin());
    Sessions list = current;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
    sessions = std::move(list);

    // Checked before the removal, while the closed session is still in the tree.
    bool wasShown = isLeaf(root.get(), id);
    if (root.get())
        root = root.get()->removing(id);

    if (selectedID.get() == id) {
        std::optional<Uuid> candidate;
        if (!sessions->empty())
            candidate = sessions.get()[std::min(position, sessions->size() - 1)]->id;
        if (root.get()) {
            auto leaves = root.get()->leaves();
            // A candidate that is not shown yields to the tree's first pane, so the selection rule
            // does not rebuild the tree.
            if (!candidate || !contains(leaves, *candidate))
                candidate = leaves.empty() ? std::nullopt : std::optional<Uuid>(leaves.front());
        }
        selectedID = candidate;
        // The closed terminal took the keyboard with it: typing goes on in the one selected now.
        if (deps_.panel.isVisible())
            focusSelectedLater();
    }
    // Attention is cleared only when what is on screen changed.
    if (wasShown)
        markSeen();
}

// Once the views have handled the change and the terminal is in the window.
void SessionStore::focusSelectedLater() {
    // Queued so it runs after the views have handled the change; a destroyed store is skipped.
    deps_.sessions.mainQueue.async([weak = std::weak_ptr<SessionStore*>(self_)] {
        if (auto cell = weak.lock(); cell && *cell)
            (*cell)->deps_.panel.focusSelectedTerminal();
    });
}

void SessionStore::move(Uuid dragged, Uuid onto, DropEdge edge) {
    const Sessions& list = sessions.get();
    // The dragged session must exist, and its target must be a pane shown in the tree.
    if (std::none_of(list.begin(), list.end(),
                     [dragged](const auto& s) { return s->id == dragged; }))
        return;
    if (!isLeaf(root.get(), onto))
        return;
    root = root.get()->moving(dragged, onto, edge);
    selectedID = dragged;
    markSeen();
}

void SessionStore::setWeights(const std::vector<double>& weights,
                              const std::vector<std::int64_t>& path) {
    if (root.get())
        root = root.get()->settingWeights(weights, path);
}

void SessionStore::applyLayoutPreset() {
    std::vector<Uuid> ids;
    for (const auto& session : sessions.get())
        ids.push_back(session->id);
    // Rebuilds the whole tree from the layout, all sessions in tab order and the current
    // selection.
    root = PaneNode::preset(Preferences::shared().values->layout, ids, selectedID.get());
    markSeen();
}

void SessionStore::refreshAppearance() {
    for (const auto& session : sessions.get()) {
        session->applyTheme();
        session->applyFont();
    }
    // Emitted once after every session has taken the theme and font.
    signalChanged.emit();
}

void SessionStore::markSeen() {
    deps_.sessions.attention.markSeen();
}

} // namespace driftdeck
