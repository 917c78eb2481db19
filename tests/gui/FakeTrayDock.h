// A tray host's dock for tests, as a desktop panel is one, in another X client: with the
// StatusNotifier watcher it shows the registered item's icon on a dock window and, when the
// icon is pressed, opens the item's menu the way hosts do (the menu export's AboutToShow and
// "opened" event) in a popup of its own that holds the pointer. Releasing the button on an
// entry chooses it ("clicked"); a press beside the menu closes it ("closed" either way).
#pragma once

#include "gui/FakeTrayHost.h"
#include "platform/linux/GdkScreens.h"

#include <gio/gio.h>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace driftdeck::test {

class FakeTrayDock {
public:
    // The dock along the top right of a 1920-wide screen, the icon at its right end, and the
    // menu's entries below the icon, one per row.
    static constexpr DesktopRect dock{1520, 0, 400, 32};
    static constexpr DesktopRect icon{1888, 0, 32, 32};
    static constexpr int menuX = 1720;
    static constexpr int menuY = 32;
    static constexpr int menuWidth = 200;
    static constexpr int rowHeight = 24;

    FakeTrayDock();
    ~FakeTrayDock();
    FakeTrayDock(const FakeTrayDock&) = delete;
    FakeTrayDock& operator=(const FakeTrayDock&) = delete;

    // Starts the watcher and maps the dock; an error text when that is impossible.
    std::string start();

    // An item has registered and its menu's entries are known.
    bool menuReady() const { return !entries_.empty(); }
    const std::vector<std::string>& entryLabels() const { return labels_; }
    // The centre of the menu's entry `index`, in root coordinates.
    std::pair<int, int> entryCentre(std::size_t index) const;
    bool menuShown() const { return menuShown_; }

private:
    static gboolean pump(gpointer self);
    void handle(const XEvent& event);
    void openMenu(unsigned long time);
    void closeMenu(unsigned long time, int chosen);
    void callMenu(const char* method, GVariant* parameters);
    // Calls the item; `answered`, if any, gets the reply unless the call failed.
    void callItem(const std::string& path, const char* interface, const char* method,
                  GVariant* parameters, const GVariantType* replyType,
                  void (FakeTrayDock::*answered)(GVariant* reply));
    void readMenu();
    void takeMenuPath(GVariant* reply);
    void takeLayout(GVariant* reply);

    Display* display_;
    unsigned long dockWindow_ = 0;
    unsigned long menuWindow_ = 0;
    guint pumping_ = 0;
    GCancellable* cancellable_;
    FakeTrayHost watcher_;
    bool menuRead_ = false;
    std::string menuPath_;
    std::vector<int> entries_;
    std::vector<std::string> labels_;
    bool menuShown_ = false;
};

} // namespace driftdeck::test
