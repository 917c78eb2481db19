// Indicator, menu, badge icons and application shortcuts.
//
// Badge icons: each drawn badge is a PNG named after a digest of its bytes, alone in a folder
// of the same name, and the indicator is pointed at that folder and name only once the file
// is complete. Hosts cache icons by name and their icon themes cache folder listings; a new
// folder per badge makes every host look afresh, and equal names always mean equal pictures.
// The previous badge's folder goes as soon as the indicator points elsewhere.
//
// Without a StatusNotifier host the indicator falls back to an XEmbed tray icon. Ours replaces
// the library's: that one names its tray icon after it has docked, which makes GTK rebuild
// the docked window (and log a Gdk-CRITICAL), and it looks badges up through GTK's icon theme,
// whose stale folder listing showed a broken image; ours loads the badge file itself.
//
// A StatusNotifier host shows the menu from its D-Bus export and tells the export's root item
// when it is about to show it, has opened and has closed it.
#include "platform/linux/AyatanaStatusItem.h"

#include "platform/KeyEquivalent.h"
#include "platform/StatusMenuPresses.h"
#include "platform/linux/AtomicFile.h"
#include "platform/linux/GlibHandles.h"
#include "platform/linux/Symbols.h"

#include <algorithm>
#include <cairo.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <string_view>
#include <system_error>

namespace driftdeck {

namespace {
constexpr int iconSize = 22;
constexpr const char* indicatorId = "driftdeck";
constexpr std::string_view badgePrefix = "driftdeck-badge-";

void activate(GtkMenuItem*, gpointer action) {
    (*static_cast<std::function<void()>*>(action))();
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// Shows what the indicator shows: its badge file when the icon names one in the icon folder,
// otherwise the theme icon.
void refreshTrayIcon(AppIndicator* indicator, GtkStatusIcon* icon) {
    const char* name = app_indicator_get_icon(indicator);
    const char* folder = app_indicator_get_icon_theme_path(indicator);
    std::error_code error;
    std::filesystem::path file;
    if (name && folder)
        file = std::filesystem::path(folder) / (std::string(name) + ".png");
    if (!file.empty() && std::filesystem::is_regular_file(file, error))
        gtk_status_icon_set_from_file(icon, file.c_str());
    else if (name)
        gtk_status_icon_set_from_icon_name(icon, name);
    // Setting a tooltip, even the same one, makes GTK ask the server where the pointer is.
    const char* title = app_indicator_get_title(indicator);
    const char* tooltip = title && *title ? title : nullptr;
    CharPtr shown(gtk_status_icon_get_tooltip_text(icon));
    if (std::string_view(shown ? shown.get() : "") != std::string_view(tooltip ? tooltip : ""))
        gtk_status_icon_set_tooltip_text(icon, tooltip);
    gtk_status_icon_set_visible(icon, app_indicator_get_status(indicator) !=
                                          APP_INDICATOR_STATUS_PASSIVE);
}

void popUpMenu(AppIndicator* indicator) {
    if (GtkMenu* menu = app_indicator_get_menu(indicator))
        gtk_menu_popup_at_pointer(menu, nullptr);
}

GtkStatusIcon* trayFallback(AppIndicator* indicator) {
    // Left with the program's name: naming a tray icon that has docked (it docks as it is
    // made) rebuilds its window, and GDK then miscounts the window's maps.
    GtkStatusIcon* icon = gtk_status_icon_new();
    gtk_status_icon_set_title(icon, app_indicator_get_title(indicator));
    auto refresh = G_CALLBACK(
        +[](AppIndicator* self, gpointer icon) { refreshTrayIcon(self, GTK_STATUS_ICON(icon)); });
    g_signal_connect(indicator, "new-icon", refresh, icon);
    g_signal_connect(indicator, "notify::title",
                     G_CALLBACK(+[](AppIndicator* self, GParamSpec*, gpointer icon) {
                         refreshTrayIcon(self, GTK_STATUS_ICON(icon));
                     }),
                     icon);
    g_signal_connect(indicator, "new-status",
                     G_CALLBACK(+[](AppIndicator* self, const gchar*, gpointer icon) {
                         refreshTrayIcon(self, GTK_STATUS_ICON(icon));
                     }),
                     icon);
    g_signal_connect(icon, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                         popUpMenu(APP_INDICATOR(self));
                     }),
                     indicator);
    g_signal_connect(icon, "popup-menu",
                     G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                         popUpMenu(APP_INDICATOR(self));
                     }),
                     indicator);
    refreshTrayIcon(indicator, icon);
    return icon;
}

void trayUnfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
    g_signal_handlers_disconnect_by_data(indicator, icon);
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

// The application indicator with our XEmbed fallback.
GType indicatorType() {
    static const GType type = [] {
        GTypeQuery parent;
        g_type_query(APP_INDICATOR_TYPE, &parent);
        return g_type_register_static_simple(
            APP_INDICATOR_TYPE, "DriftdeckIndicator", parent.class_size,
            [](gpointer klass, gpointer) {
                auto* indicator = static_cast<AppIndicatorClass*>(klass);
                indicator->fallback = trayFallback;
                indicator->unfallback = trayUnfallback;
            },
            parent.instance_size, nullptr, GTypeFlags(0));
    }();
    return type;
}

AppIndicator* newIndicator(const std::string& icon, const std::filesystem::path& folder) {
    // The category as the indicator's own property spells it.
    return APP_INDICATOR(g_object_new(indicatorType(), "id", indicatorId, "category",
                                      "ApplicationStatus", "icon-name", icon.c_str(),
                                      "icon-theme-path", folder.c_str(), nullptr));
}

// The PNG encoding of a drawn surface.
std::optional<std::string> pngBytes(cairo_surface_t* surface) {
    std::string bytes;
    auto append = [](void* target, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(target)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    if (cairo_surface_write_to_png_stream(surface, append, &bytes) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return bytes;
}

gboolean aboutToShow(DbusmenuMenuitem*, gpointer presses) {
    static_cast<StatusMenuPresses*>(presses)->opening(StatusMenuPresses::now(), false);
    return FALSE;
}

gboolean menuEvent(DbusmenuMenuitem*, const gchar* name, GVariant*, guint, gpointer presses) {
    auto* menu = static_cast<StatusMenuPresses*>(presses);
    if (g_strcmp0(name, DBUSMENU_MENUITEM_EVENT_OPENED) == 0)
        menu->opening(StatusMenuPresses::now(), true);
    else if (g_strcmp0(name, DBUSMENU_MENUITEM_EVENT_CLOSED) == 0)
        menu->closed();
    return FALSE; // the export handles the event as before
}

// Whether a StatusNotifier watcher, the door to the tray hosts, runs on the session bus.
bool watcherRuns() {
    ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return false;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

// The indicator looks for the watcher and for its own bus connection at once; when the watcher
// answers first, it never registers. Made again, it usually does.
constexpr unsigned registrationGraceSeconds = 2;
constexpr int registrationAttempts = 3;

// A host that goes away takes its open menu with it.
void connectionChanged(AppIndicator*, gboolean, gpointer presses) {
    static_cast<StatusMenuPresses*>(presses)->closed();
}
} // namespace

struct AyatanaStatusItem::State {
    std::filesystem::path folder;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;     // sunk reference
    std::vector<GtkWidget*> items; // owned by the menu
    std::vector<std::unique_ptr<std::function<void()>>> actions;
    std::string symbol = "utilities-terminal";
    std::string description;
    std::string currentIcon;
    std::filesystem::path currentFile;
    std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>> badge;
    StatusMenuPresses* presses = nullptr;
    DbusmenuMenuitem* exportedRoot = nullptr; // referenced while we listen to it
    guint registrationCheck = 0;
    int attempts = 0;

    // Listens to the host's word on the menu through the indicator's export.
    void watchMenu() {
        if (!presses)
            return;
        g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                         G_CALLBACK(connectionChanged), presses);
        DbusmenuServer* server = nullptr;
        g_object_get(indicator, "dbus-menu-server", &server, nullptr);
        if (!server)
            return;
        g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &exportedRoot, nullptr);
        g_object_unref(server);
        if (!exportedRoot)
            return;
        g_signal_connect(exportedRoot, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW,
                         G_CALLBACK(aboutToShow), presses);
        g_signal_connect(exportedRoot, DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(menuEvent),
                         presses);
    }

    void unwatchMenu() {
        if (indicator && presses)
            g_signal_handlers_disconnect_by_data(indicator, presses);
        if (exportedRoot) {
            g_signal_handlers_disconnect_by_data(exportedRoot, presses);
            g_object_unref(exportedRoot);
            exportedRoot = nullptr;
        }
        if (presses)
            presses->closed();
    }

    // The theme icon with an orange disc and the text in its lower right corner, as PNG.
    std::optional<std::string> drawBadge(const std::string& text) const {
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iconSize, iconSize);
        cairo_t* cr = cairo_create(surface);
        ObjectPtr<GdkPixbuf> base(gtk_icon_theme_load_icon(gtk_icon_theme_get_default(),
                                                           symbol.c_str(), iconSize,
                                                           GTK_ICON_LOOKUP_FORCE_SIZE, nullptr));
        if (base) {
            gdk_cairo_set_source_pixbuf(cr, base.get(), 0, 0);
            cairo_paint(cr);
        }
        Color orange = systemOrange();
        cairo_set_source_rgb(cr, orange.red, orange.green, orange.blue);
        cairo_arc(cr, iconSize - 7, iconSize - 7, 7, 0, 2 * G_PI);
        cairo_fill(cr);
        std::string digits = text.find_first_of("0123456789") == std::string::npos
                                 ? std::string()
                                 : text.substr(text.find_first_of("0123456789"));
        if (!digits.empty()) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
            cairo_set_font_size(cr, digits.size() > 1 ? 7 : 9);
            cairo_text_extents_t extents;
            cairo_text_extents(cr, digits.c_str(), &extents);
            cairo_move_to(cr, iconSize - 7 - extents.width / 2 - extents.x_bearing,
                          iconSize - 7 - extents.height / 2 - extents.y_bearing);
            cairo_show_text(cr, digits.c_str());
        }
        cairo_destroy(cr);
        auto bytes = pngBytes(surface);
        cairo_surface_destroy(surface);
        return bytes;
    }

    // Writes the badge's file, complete, under its digest's name; answers the icon name.
    std::optional<std::string> storeBadge(const std::string& png) const {
        CharPtr digest(g_compute_checksum_for_data(
            G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(png.data()), png.size()));
        std::string name = std::string(badgePrefix) + std::string(digest.get(), 16);
        auto file = folder / name / (name + ".png");
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error))
            return name; // equal digest, equal picture
        if (auto failure = writeFileAtomically(file, png, 0644)) {
            g_warning("could not write the badge icon %s: %s", file.c_str(), failure->c_str());
            return std::nullopt;
        }
        return name;
    }

    // Points the indicator at `icon`, found in `themePath`, then drops every badge folder
    // but the one shown.
    void point(const std::string& icon, const std::filesystem::path& themePath,
               const std::string& title) {
        app_indicator_set_icon_theme_path(indicator, themePath.c_str());
        app_indicator_set_icon_full(indicator, icon.c_str(), title.c_str());
        currentIcon = icon;
        currentFile = themePath == folder ? std::filesystem::path() : themePath / (icon + ".png");
        removeBadges(currentFile.empty() ? std::string() : icon);
    }

    void removeBadges(const std::string& keep) const {
        std::error_code error;
        std::vector<std::filesystem::path> stale;
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            std::string name = it->path().filename().string();
            if (name.starts_with(badgePrefix) && name != keep)
                stale.push_back(it->path());
        }
        for (const auto& path : stale)
            std::filesystem::remove_all(path, error);
    }
};

AyatanaStatusItem::AyatanaStatusItem(std::filesystem::path iconFolder,
                                     StatusMenuPresses* statusMenu)
    : state_(std::make_unique<State>()) {
    state_->folder = std::move(iconFolder);
    state_->presses = statusMenu;
}

AyatanaStatusItem::~AyatanaStatusItem() {
    if (state_->registrationCheck)
        g_source_remove(state_->registrationCheck);
    state_->unwatchMenu();
    if (state_->indicator)
        g_object_unref(state_->indicator);
    if (state_->menu) {
        gtk_widget_destroy(state_->menu);
        g_object_unref(state_->menu);
    }
    state_->removeBadges({});
    std::error_code error;
    std::filesystem::remove(state_->folder, error); // only when nothing else is in it
}

void AyatanaStatusItem::show(const std::string& symbol, const std::string& description,
                             std::vector<MenuItem> items) {
    state_->unwatchMenu();
    state_->symbol = symbolicIconName(symbol, false);
    state_->description = description;
    state_->currentIcon = state_->symbol;
    GtkWidget* menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    for (MenuItem& item : items) {
        // Image menu items: the only kind whose image the indicator's menu export carries.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* widget = item.separator ? gtk_separator_menu_item_new()
                                           : gtk_image_menu_item_new_with_label(item.title.c_str());
        if (!item.separator)
            gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(widget), TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        state_->items.push_back(widget);
        if (!item.separator && item.action) {
            state_->actions.push_back(
                std::make_unique<std::function<void()>>(std::move(item.action)));
            g_signal_connect(widget, "activate", G_CALLBACK(activate),
                             state_->actions.back().get());
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    state_->menu = menu;

    // The theme folder exists before any host is pointed at it.
    std::error_code error;
    std::filesystem::create_directories(state_->folder, error);
    state_->attempts = 0;
    makeIndicator();
}

void AyatanaStatusItem::makeIndicator() {
    State& state = *state_;
    if (state.indicator) {
        state.unwatchMenu();
        // Others may still hold it: its exports must go now, or the new one cannot make them.
        g_object_run_dispose(G_OBJECT(state.indicator));
        g_object_unref(std::exchange(state.indicator, nullptr));
    }
    state.indicator = newIndicator(state.symbol, state.folder);
    app_indicator_set_icon_full(state.indicator, state.symbol.c_str(), state.description.c_str());
    app_indicator_set_title(state.indicator, state.description.c_str());
    app_indicator_set_menu(state.indicator, GTK_MENU(state.menu));
    app_indicator_set_status(state.indicator, APP_INDICATOR_STATUS_ACTIVE);
    state.watchMenu();
    if (auto badge = state.badge; badge && badge->first)
        setBadge(badge->first, badge->second);
    if (++state.attempts < registrationAttempts && !state.registrationCheck)
        state.registrationCheck =
            g_timeout_add_seconds(registrationGraceSeconds, checkRegistration, this);
}

int AyatanaStatusItem::checkRegistration(void* self) {
    auto* item = static_cast<AyatanaStatusItem*>(self);
    item->state_->registrationCheck = 0;
    gboolean connected = FALSE;
    g_object_get(item->state_->indicator, "connected", &connected, nullptr);
    if (!connected && watcherRuns()) {
        g_message("the status item did not register with the tray host; making it again");
        item->makeIndicator();
    }
    return G_SOURCE_REMOVE;
}

void AyatanaStatusItem::updateItem(std::size_t index, const std::string& title, bool isEnabled,
                                   const std::optional<std::string>& symbol) {
    if (index >= state_->items.size() || GTK_IS_SEPARATOR_MENU_ITEM(state_->items[index]))
        return;
    GtkWidget* item = state_->items[index];
    gtk_menu_item_set_label(GTK_MENU_ITEM(item), title.c_str());
    gtk_widget_set_sensitive(item, isEnabled);
    GtkWidget* image = symbol ? gtk_image_new_from_icon_name(
                                    symbolicIconName(*symbol, false).c_str(), GTK_ICON_SIZE_MENU)
                              : nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

std::vector<GtkWidget*> AyatanaStatusItem::menuItems() const {
    return state_->items;
}

void AyatanaStatusItem::setBadge(const std::optional<std::string>& title,
                                 const std::optional<std::string>& toolTip) {
    // A badge that comes before the indicator is shown with it.
    state_->badge = {title, toolTip};
    if (!state_->indicator)
        return;
    if (!title) {
        app_indicator_set_label(state_->indicator, "", "");
        app_indicator_set_title(state_->indicator, state_->description.c_str());
        state_->point(state_->symbol, state_->folder, state_->description);
        return;
    }
    const std::string& tip = toolTip ? *toolTip : state_->description;
    app_indicator_set_label(state_->indicator, title->c_str(), " 00");
    app_indicator_set_title(state_->indicator, tip.c_str());
    auto png = state_->drawBadge(*title);
    if (auto name = png ? state_->storeBadge(*png) : std::nullopt)
        state_->point(*name, state_->folder / *name, tip);
}

std::string AyatanaStatusItem::iconName() const {
    return state_->currentIcon;
}

std::filesystem::path AyatanaStatusItem::iconFile() const {
    return state_->currentFile;
}

GtkMainMenu::~GtkMainMenu() {
    if (application_) {
        g_signal_handler_disconnect(application_, windowAdded_);
        g_object_weak_unref(application_, windowGone, this);
    }
    for (auto [window, handler] : watched_) {
        g_signal_handler_disconnect(window, handler);
        g_object_weak_unref(G_OBJECT(window), windowGone, this);
    }
}

void GtkMainMenu::install(const std::vector<MenuItem>& items) {
    shortcuts_.clear();
    for (const MenuItem& item : items)
        if (!item.separator && item.action && !item.keyEquivalent.empty())
            shortcuts_.push_back({static_cast<unsigned char>(item.keyEquivalent[0]), item.action});
    GApplication* app = g_application_get_default();
    if (application_ || !app || !GTK_IS_APPLICATION(app))
        return;
    application_ = G_OBJECT(app);
    g_object_weak_ref(application_, windowGone, this);
    windowAdded_ = g_signal_connect(
        app, "window-added", G_CALLBACK(+[](GtkApplication*, GtkWindow* window, gpointer self) {
            static_cast<GtkMainMenu*>(self)->watch(window);
        }),
        this);
    for (GList* window = gtk_application_get_windows(GTK_APPLICATION(app)); window;
         window = window->next)
        watch(GTK_WINDOW(window->data));
}

void GtkMainMenu::watch(GtkWindow* window) {
    if (std::any_of(watched_.begin(), watched_.end(),
                    [&](const auto& entry) { return entry.first == window; }))
        return;
    // Ahead of the window's own handling, which hands keys to the focused terminal.
    gulong handler =
        g_signal_connect(window, "key-press-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventKey* press, gpointer self) -> gboolean {
                             return static_cast<GtkMainMenu*>(self)->handle(*press);
                         }),
                         this);
    g_object_weak_ref(G_OBJECT(window), windowGone, this);
    watched_.emplace_back(window, handler);
}

void GtkMainMenu::windowGone(gpointer data, GObject* gone) {
    auto* self = static_cast<GtkMainMenu*>(data);
    if (gone == self->application_) {
        self->application_ = nullptr;
        return;
    }
    std::erase_if(self->watched_, [&](const auto& entry) { return G_OBJECT(entry.first) == gone; });
}

bool GtkMainMenu::handle(const GdkEventKey& press) {
    // Lock, NumLock and the level-shift keys do not make another shortcut.
    constexpr guint modifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_MOD4_MASK |
                                GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK;
    if ((press.state & modifiers) != (GDK_CONTROL_MASK | GDK_SHIFT_MASK) || shortcuts_.empty())
        return false;
    GdkDisplay* display =
        press.window ? gdk_window_get_display(press.window) : gdk_display_get_default();
    GdkKeymapKey* keys = nullptr;
    guint* keyvals = nullptr;
    gint count = 0;
    if (!gdk_keymap_get_entries_for_keycode(gdk_keymap_get_for_display(display),
                                            press.hardware_keycode, &keys, &keyvals, &count))
        return false;
    std::vector<KeyLevel> levels;
    for (gint i = 0; i < count; ++i)
        levels.push_back(
            {keys[i].group, keys[i].level, gdk_keyval_to_unicode(gdk_keyval_to_lower(keyvals[i]))});
    g_free(keys);
    g_free(keyvals);
    for (const Shortcut& shortcut : shortcuts_)
        if (isKeyEquivalent(levels, press.group, shortcut.key)) {
            // The command may close a window: keep it while it runs.
            auto action = shortcut.action;
            action();
            return true;
        }
    return false;
}

} // namespace driftdeck
