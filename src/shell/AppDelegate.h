// The application's decisions at launch and at quit, its menus and status item, and the
// commands they run on the panel, the sessions and the settings.
#pragma once

#include "common/Subscription.h"
#include "shell/EdgeSwipeMonitor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace driftdeck {

class AppUpdateChecker;
class Dialogs;
class HotKey;
class HotKeyRegistrar;
class Log;
class MainMenu;
class MainQueue;
class StatusItem;
class TerminalView;

class AppDelegate {
public:
    struct Dependencies {
        StatusItem& statusItem;
        MainMenu& mainMenu;
        HotKeyRegistrar& hotKeys;
        MainQueue& mainQueue;
        Dialogs& dialogs;
        Log& log;
        EdgeSwipeMonitor::Dependencies edgeSwipe;
        // The one update checker, made with the standard defaults and no cache folder.
        AppUpdateChecker& updates;
        // Ends the event loop; the quit decision has been taken by then.
        std::function<void()> quitApplication;
        // Brings the settings window in; made at its first showing.
        std::function<void()> showSettings;
    };

    explicit AppDelegate(Dependencies dependencies);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The running delegate, if any.
    static AppDelegate* shared();

    // The launch sequence; the session store, the attention centre and the panel controller
    // are installed by then.
    void applicationDidFinishLaunching(const std::vector<std::string>& arguments);
    // A second launch hands its arguments over.
    void handleArguments(const std::vector<std::string>& arguments);

    // `systemIsEnding`: the session manager or a signal ends us (log-out, shut-down, kill);
    // no question is asked then.
    bool applicationShouldTerminate(bool systemIsEnding);
    void applicationWillTerminate();
    // "Quit Driftdeck": asks when sessions are busy, then ends the application.
    void terminate();

    void togglePanel();
    void openSettings();
    void newSession();
    void closeSession();
    void selectSession(int tag);

    bool registerHotKey(std::int64_t keyCode, std::int64_t modifiers);
    // After the panel edge or the edge-swipe switch changed: starts the edge-swipe monitor
    // again for the current settings.
    void restartSwipeMonitor();

    // The update item's action, by the checker's state.
    void updateAction();

    // The badge for a count of sessions that need attention.
    static std::optional<std::string> badgeTitle(std::int64_t count);
    static constexpr const char* badgeToolTip = "A session has something for you";

private:
    void buildMenus();
    void buildStatusItem();
    void showAttention(std::int64_t count);
    void refreshUpdateItem();
    void showUpToDate();
    // The first responder's edit commands go to the selected session's terminal.
    void editSelected(void (*command)(TerminalView&));

    Dependencies deps_;
    std::unique_ptr<HotKey> hotKey_;
    std::unique_ptr<EdgeSwipeMonitor> swipe_;
    std::vector<Subscription> cancellables_;
    bool quitAlreadyConfirmed_ = false;
    bool hasUpdateItem_ = false;
    // The checker's callbacks hold the delegate through this, weakly.
    std::shared_ptr<AppDelegate*> self_ = std::make_shared<AppDelegate*>(this);
};

} // namespace driftdeck
