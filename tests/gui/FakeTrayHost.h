// A StatusNotifier watcher that is its own host: items register with it, and at each NewIcon
// it reads the item's icon back as a tray host does and records whether the named file was
// there to load.
#pragma once

#include "gui/BusService.h"

#include <gio/gio.h>
#include <string>

typedef struct _GdkPixbuf GdkPixbuf;
#include <vector>

namespace driftdeck::test {

// Whether a status icon's lower right corner holds the orange disc of the badge.
bool hasBadgeDisc(GdkPixbuf* icon);

class FakeTrayHost {
public:
    struct Icon {
        std::string name;      // IconName
        std::string themePath; // IconThemePath
        bool fileLoaded;       // themePath/name.png existed and decoded as a picture
        bool orangeCorner;     // and its lower right corner holds the orange badge disc
    };

    FakeTrayHost() = default;
    ~FakeTrayHost();
    FakeTrayHost(const FakeTrayHost&) = delete;
    FakeTrayHost& operator=(const FakeTrayHost&) = delete;

    // Takes the watcher's name on a connection of its own; an error text on failure.
    std::string start();

    bool hasItem() const { return !item_.empty(); }
    // The registered item's unique bus name and object path, and the host's connection.
    const std::string& itemName() const { return item_; }
    const std::string& itemPath() const { return itemPath_; }
    GDBusConnection* connection() const { return service_.connection(); }
    // Every icon read back, in order: once at registration, then once per NewIcon.
    const std::vector<Icon>& icons() const { return icons_; }

private:
    static void onMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError**, gpointer self);
    void readIcon();

    BusService service_;
    std::string item_;     // the item's unique bus name
    std::string itemPath_; // and object path
    guint subscription_ = 0;
    GCancellable* cancellable_ = g_cancellable_new();
    std::vector<Icon> icons_;
};

} // namespace driftdeck::test
