// Launch wires the hot key, the edge swipe, menus, status badge and attention centre, then honours
// --show and --settings. Every quit passes through applicationShouldTerminate: busy sessions are
// confirmed unless the system itself is ending us. Quitting asks children to end and
// waits for none.
#include "shell/AppDelegate.h"

#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/StatusItem.h"
#include "platform/TerminalView.h"
#include "sessions/AttentionCenter.h"
#include "sessions/Confirmations.h"
#include "sessions/Preferences.h"
#include "sessions/SessionStore.h"
#include "shell/HotKey.h"
#include "shell/PanelController.h"
#include "shell/ShortcutFormat.h"
#include "update/AppUpdateChecker.h"
#include "update/UpdateButtonPresentation.h"

#include <algorithm>

namespace driftdeck {

namespace {
// The delegate that last finished launching; shared() returns it, and the destructor clears it
// only while it still points at this one.
AppDelegate* running = nullptr;

// The update item's place in the status menu, dividers counted.
constexpr std::size_t updateItemIndex = 3;
constexpr const char* checkForUpdatesTitle = "Check for Updates…";

// Matches whole arguments exactly, so "--show=1" does not count as "--show".
bool contains(const std::vector<std::string>& arguments, const char* argument) {
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}
} // namespace

AppDelegate::AppDelegate(Dependencies dependencies) : deps_(std::move(dependencies)) {}

AppDelegate::~AppDelegate() {
    if (running == this)
        running = nullptr;
    // Resetting self_ makes every weak copy handed to the update checker and the panel fail to
    // lock, so callbacks that fire later do nothing.
    self_.reset();
}

AppDelegate* AppDelegate::shared() {
    return running;
}

// Order matters: running is set first so shared() works from callbacks below, and arguments are
// handled only after the hot key, swipe, attention and update wiring exist.
void AppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
    running = this;
    Preferences& preferences = Preferences::shared();
    preferences.applyAppearance();
    SessionStore::shared(); // exists from launch on, with no session
    buildMenus();

    hotKey_ = std::make_unique<HotKey>(deps_.hotKeys, deps_.mainQueue, [this] { togglePanel(); });
    const auto& values = preferences.values.get();
    if (!hotKey_->registerKey(values.hotKeyCode, values.hotKeyModifiers))
        deps_.log.line(
            "the panel shortcut " +
            ShortcutFormat::label(values.hotKeyCode, values.hotKeyModifiers, std::nullopt) +
            " is taken by another application or not a valid shortcut; the status "
            "menu's Toggle Panel still shows and hides the panel");

    // A swipe only shows the panel; it never hides it.
    swipe_ = std::make_unique<EdgeSwipeMonitor>(
        deps_.edgeSwipe, [] { PanelController::shared().show(std::nullopt); });
    swipe_->start();

    AttentionCenter& attention = AttentionCenter::shared();
    attention.start();
    // The pending count is delivered on the main queue before the badge is touched; the
    // cancellable stays in cancellables_ for the delegate's lifetime.
    cancellables_.push_back(
        attention.pending.stream().receiveOn(deps_.mainQueue).sink([this](std::int64_t count) {
            showAttention(count);
        }));

    AppUpdateChecker& updates = deps_.updates;
    // The update callbacks capture a weak copy of self_ rather than this, since the checker may
    // call them after the delegate is gone.
    std::weak_ptr<AppDelegate*> weak = self_;
    updates.onChange = [weak] {
        if (auto self = weak.lock())
            (*self)->refreshUpdateItem();
    };
    updates.onUpToDate = [weak] {
        if (auto self = weak.lock())
            (*self)->showUpToDate();
    };
    // A cached release is restored only from Idle, so a state the checker already reached is kept;
    // then a non-forced staleness check runs and periodic checks begin.
    if (updates.state().is<AppUpdateChecker::State::Idle>())
        updates.restoreCachedRelease();
    updates.refreshIfStale(false);
    updates.checkPeriodically();

    handleArguments(arguments);
    // Setting up the indicator takes tens of milliseconds: a panel shown at launch comes first.
    // The delegate may be gone by the time the slide-in ends.
    PanelController::shared().afterSlideIn([weak] {
        if (auto self = weak.lock())
            (*self)->buildStatusItem();
    });
}

void AppDelegate::handleArguments(const std::vector<std::string>& arguments) {
    if (contains(arguments, "--show"))
        PanelController::shared().show(std::nullopt);
    if (contains(arguments, "--settings"))
        openSettings();
}

void AppDelegate::buildMenus() {
    // Hide Panel runs togglePanel, so it also shows a hidden panel.
    std::vector<MenuItem> items{
        {"Settings…", ",", [this] { openSettings(); }},
        {"Hide Panel", "\\", [this] { togglePanel(); }},
        {"Quit Driftdeck", "q", [this] { terminate(); }},
        {"Copy", "c", [this] { editSelected([](TerminalView& v) { v.copy(); }); }},
        {"Paste", "v", [this] { editSelected([](TerminalView& v) { v.paste(); }); }},
        {"Select All", "a", [this] { editSelected([](TerminalView& v) { v.selectAll(); }); }},
        {"New Session", "t", [this] { newSession(); }},
        {"Close Session", "w", [this] { closeSession(); }},
    };
    // Session 1 to Session 9 select tags 0 to 8; for example, Session 3 calls selectSession(2).
    for (int n = 1; n <= 9; ++n)
        items.push_back({"Session " + std::to_string(n), std::to_string(n),
                         [this, n] { selectSession(n - 1); }});
    deps_.mainMenu.install(items);
}

// Counting dividers, the update entry is index 3 (Toggle 0, divider 1, Settings 2), and
// updateItemIndex must match if this list changes.
void AppDelegate::buildStatusItem() {
    deps_.statusItem.show("terminal", "Driftdeck",
                          {
                              {"Toggle Panel", "", [this] { togglePanel(); }},
                              MenuItem::divider(),
                              {"Settings…", ",", [this] { openSettings(); }},
                              {checkForUpdatesTitle, "", [this] { updateAction(); }},
                              MenuItem::divider(),
                              {"Quit Driftdeck", "q", [this] { terminate(); }},
                          });
    // Set before refreshing, because refreshUpdateItem returns early while this is false.
    hasUpdateItem_ = true;
    // The item may be made after launch (once the panel is up): it shows the state reached.
    refreshUpdateItem();
}

// A count of 0 or below gives no badge, 1 gives the fixed symbol title, and 7 gives " 7".
std::optional<std::string> AppDelegate::badgeTitle(std::int64_t count) {
    if (count < 1)
        return std::nullopt;
    return count == 1 ? std::string(" \u25CF") : " " + std::to_string(count);
}

void AppDelegate::showAttention(std::int64_t count) {
    auto title = badgeTitle(count);
    // The tool tip is set only alongside a badge, so clearing the badge clears both.
    deps_.statusItem.setBadge(title,
                              title ? std::optional<std::string>(badgeToolTip) : std::nullopt);
}

void AppDelegate::refreshUpdateItem() {
    if (!hasUpdateItem_)
        return;
    // States with no presentation fall back to an enabled, plain Check for Updates entry.
    if (auto presentation = UpdateButtonPresentation::of(deps_.updates.state()))
        deps_.statusItem.updateItem(updateItemIndex, presentation->title, presentation->isEnabled,
                                    presentation->symbol);
    else
        deps_.statusItem.updateItem(updateItemIndex, checkForUpdatesTitle, true, std::nullopt);
}

void AppDelegate::showUpToDate() {
    deps_.dialogs.showInformation("Driftdeck is up to date", "You have the latest version (" +
                                                                 ReleaseManifest::runningVersion() +
                                                                 ").");
}

// Available starts a download, Ready installs after busy sessions are confirmed, and Failed or
// Idle force a fresh check; other states are ignored.
void AppDelegate::updateAction() {
    using State = AppUpdateChecker::State;
    AppUpdateChecker& updates = deps_.updates;
    const State& state = updates.state();
    if (auto available = state.as<State::Available>()) {
        updates.fetch(available->manifest);
    } else if (auto ready = state.as<State::Ready>()) {
        SessionStore::Sessions busy;
        // Checked first, so the store is read only when it already exists.
        if (SessionStore::hasShared())
            busy = SessionStore::shared().busySessions();
        State::Ready chosen = *ready; // the alert below may change the state meanwhile
        if (!busy.empty()) {
            if (!Confirm::installingUpdate(deps_.dialogs, chosen.manifest.version, busy))
                return;
            // Marked so that the terminate following installation skips the quit confirmation just
            // answered.
            quitAlreadyConfirmed_ = true;
        }
        // The install's completion quits through terminate, and only while the delegate still
        // exists.
        updates.install(chosen.file, chosen.manifest, [weak = std::weak_ptr<AppDelegate*>(self_)] {
            if (auto self = weak.lock())
                (*self)->terminate();
        });
    } else if (state.is<State::Failed>() || state.is<State::Idle>()) {
        updates.refreshIfStale(true);
    }
}

void AppDelegate::togglePanel() {
    PanelController& panel = PanelController::shared();
    if (panel.isVisible())
        panel.hide(true);
    else
        panel.show(std::nullopt);
}

void AppDelegate::openSettings() {
    if (deps_.showSettings)
        deps_.showSettings();
}

// The harness comes from the selected session, otherwise from the first enabled harness; with
// neither, nothing opens.
void AppDelegate::newSession() {
    SessionStore& store = SessionStore::shared();
    std::optional<Harness> harness;
    if (auto selected = store.selected())
        harness = selected->harness;
    else if (auto enabled = Preferences::shared().enabledHarnesses(); !enabled.empty())
        harness = enabled.front();
    if (harness)
        store.openInteractively(*harness);
}

void AppDelegate::closeSession() {
    SessionStore& store = SessionStore::shared();
    auto selected = store.selected();
    if (!selected)
        return;
    // Only a busy session needs confirming; an idle one closes at once.
    if (!selected->isBusy() || Confirm::closing(deps_.dialogs, selected))
        store.close(selected);
}

void AppDelegate::selectSession(int tag) {
    SessionStore::shared().select(tag);
    // Focusing waits for a later main-queue turn, after this call has returned.
    deps_.mainQueue.async([] { PanelController::shared().focusSelectedTerminal(); });
}

// Does nothing when no session is selected.
void AppDelegate::editSelected(void (*command)(TerminalView&)) {
    if (auto selected = SessionStore::shared().selected())
        command(selected->terminal.view());
}

bool AppDelegate::registerHotKey(std::int64_t keyCode, std::int64_t modifiers) {
    return hotKey_ && hotKey_->registerKey(keyCode, modifiers);
}

void AppDelegate::restartSwipeMonitor() {
    if (swipe_)
        swipe_->start();
}

// An already confirmed update install or a system shutdown quits without asking; with no store or
// no busy session there is nothing to confirm.
bool AppDelegate::applicationShouldTerminate(bool systemIsEnding) {
    if (quitAlreadyConfirmed_ || systemIsEnding)
        return true;
    if (!SessionStore::hasShared())
        return true;
    auto busy = SessionStore::shared().busySessions();
    return busy.empty() || Confirm::quitting(deps_.dialogs, busy);
}

// Skipped when no store exists, so quitting never creates one just to end its sessions.
void AppDelegate::applicationWillTerminate() {
    if (!SessionStore::hasShared())
        return;
    for (const auto& session : SessionStore::shared().sessions.get())
        session->terminate();
}

// The quit path for the menus and for installs: confirmation, then session shutdown, then the
// injected quit. A declined confirmation leaves everything running.
void AppDelegate::terminate() {
    if (!applicationShouldTerminate(false))
        return;
    applicationWillTerminate();
    if (deps_.quitApplication)
        deps_.quitApplication();
}

} // namespace driftdeck
