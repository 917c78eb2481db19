// The one owner of the running sessions: the sessions in tab order, the selection and the
// pane tree, kept consistent by rules in their setters and written to the stored arrangement
// after every change once the panel has first been shown, which restores them.
#pragma once

#include "common/Published.h"
#include "common/Shared.h"
#include "common/Subscription.h"
#include "common/Uuid.h"
#include "sessions/PaneLayout.h"
#include "sessions/TerminalSession.h"

#include <memory>
#include <optional>
#include <sigc++/signal.h>
#include <string>
#include <string_view>
#include <vector>

namespace driftdeck {

class Dialogs;
class Log;
class MainQueue;
class SessionPanel;
class UserDefaults;

class SessionStore : public Shared<SessionStore> {
public:
    static constexpr std::string_view arrangementKey = "driftdeck.arrangement.v1";

    struct SavedSession {
        std::string harness; // Harness::id
        std::string directory;
        bool operator==(const SavedSession&) const = default;
    };

    struct SavedArrangement {
        SessionLayout layout = SessionLayout::tabs;
        PaneShape shape;
        std::optional<std::int64_t> selectedSlot;
        std::optional<std::vector<SavedSession>> sessions;
        bool operator==(const SavedArrangement&) const = default;

        // At most this many saved sessions are reopened, the first ones of the list: each one
        // starts a process and a pseudo-terminal.
        static constexpr std::size_t maxSessions = 256;

        static std::optional<SavedArrangement> decode(std::string_view data);
        std::optional<std::string> encode() const;
    };

    struct Dependencies {
        TerminalSession::Dependencies sessions;
        UserDefaults& defaults;
        Dialogs& dialogs;
        SessionPanel& panel;
        Log& log;
    };

    using Sessions = std::vector<std::shared_ptr<TerminalSession>>;

    explicit SessionStore(Dependencies dependencies);
    ~SessionStore();
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    // Every assignment is published, also of an equal value.
    Published<Sessions> sessions;
    Published<std::optional<Uuid>> selectedID;
    Published<std::optional<PaneNode>> root;
    // Announces a change of the whole store (theme and font re-applied).
    sigc::signal<void()> signalChanged;

    std::shared_ptr<TerminalSession> selected() const;
    Sessions busySessions() const;

    std::shared_ptr<TerminalSession> open(const Harness& harness,
                                          std::optional<std::string> directory);
    // Asks for a folder first when the preferences say so; shows the panel and focuses the
    // new terminal.
    void openInteractively(const Harness& harness);
    void select(std::int64_t index);
    void close(const std::shared_ptr<TerminalSession>& session);
    void move(Uuid dragged, Uuid onto, DropEdge edge);
    void setWeights(const std::vector<double>& weights, const std::vector<std::int64_t>& path);

    // Restores the saved arrangement at the panel's first showing; later calls do nothing.
    // The session to be selected starts at once; the others start `restoredPerTurn` per turn of
    // the main loop once the panel has slid in, and nothing is written until the last one runs.
    void bootstrapIfNeeded();
    static constexpr std::size_t restoredPerTurn = 4;
    // Saved sessions are still being started.
    bool isRestoring() const { return restore_ != nullptr; }
    // Whether `tree` shows the session `id` in one of its panes.
    static bool isLeaf(const std::optional<PaneNode>& tree, Uuid id);
    // A stored record that does not decode is kept aside before it is replaced.
    static std::optional<SavedArrangement> loadArrangement(UserDefaults& defaults);

private:
    void refreshAppearance();
    void applyLayoutPreset();
    void saveArrangement();
    // Holds the arrangement's writes while it lives and makes one at its end, if any was asked.
    class OneWrite {
    public:
        explicit OneWrite(SessionStore& store);
        ~OneWrite();
        OneWrite(const OneWrite&) = delete;
        OneWrite& operator=(const OneWrite&) = delete;

    private:
        SessionStore& store_;
    };
    void restoreArrangement(const std::optional<SavedArrangement>& arrangement,
                            const std::vector<std::optional<Uuid>>& slots);
    struct Restore;
    void openStartupSessions(std::vector<std::optional<Uuid>>& slots);
    void startRestored(std::size_t count);
    void continueRestore();
    void finishRestore();
    void selectionChanged(const std::optional<Uuid>& previous);
    void markSeen();
    void focusSelectedLater();

    Dependencies deps_;
    bool didBootstrap_ = false;
    bool canSaveArrangement_ = false;
    int writesHeld_ = 0;
    bool writeWaits_ = false;
    std::unique_ptr<Restore> restore_;
    std::vector<Subscription> cancellables_;
    // Lets the folder chooser's answer find out whether the store still exists.
    std::shared_ptr<SessionStore*> self_;
};

// A restore under way: what each saved session starts as, and the identifiers the sessions get
// before they run, so that the saved tree and selection can name them from the start.
struct SessionStore::Restore {
    struct Planned {
        Harness harness;
        std::optional<std::string> folder;
    };
    std::optional<SavedArrangement> record;
    // One per saved session; none where its harness is gone or disabled.
    std::vector<std::optional<Planned>> planned;
    std::vector<std::optional<Uuid>> slots;
    std::vector<bool> started;
    // Slots in the order they start: the selected one first, then the others in order.
    std::vector<std::size_t> order;
    std::size_t next = 0;
    // Sessions open before the first showing; they stay in front of the restored ones.
    std::vector<Uuid> before;
    std::optional<Uuid> selection;
    // The selection as the restore last left it: another one is the user's choice and stays.
    std::optional<Uuid> lastSet;
};

} // namespace driftdeck
