// The status item's badge: drawn into an icon file named after its picture (tray hosts cache
// icons by name), there before any host is pointed at it, removed again when the badge clears
// or the item goes away.
#include "platform/linux/AyatanaStatusItem.h"

#include "fakes/TempDir.h"
#include "gui/FakeTrayHost.h"
#include "gui/MainLoop.h"
#include "gui/PrivateSessionBus.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <map>

namespace driftdeck {
namespace {

std::size_t filesIn(const std::filesystem::path& folder) {
    std::error_code error;
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

TEST(AyatanaStatusItem, EachBadgeIsANewIconFileAndClearingRemovesIt) {
    test::PrivateSessionBus bus; // the indicator registers on the session bus
    test::TempDir temp;
    auto folder = temp / "icons";
    std::string first, second;
    {
        AyatanaStatusItem item(folder);
        item.show("terminal", "Driftdeck", {{"Toggle Panel", "", [] {}}, MenuItem::divider()});
        EXPECT_EQ(item.iconName(), "utilities-terminal");
        EXPECT_TRUE(item.iconFile().empty());
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the theme folder exists up front";

        item.setBadge(" \u25CF", "A session has something for you");
        first = item.iconName();
        item.setBadge(" 2", "A session has something for you");
        second = item.iconName();
        EXPECT_NE(first, second);
        EXPECT_NE(second, "utilities-terminal");
        auto file = item.iconFile();
        EXPECT_EQ(file.filename(), second + ".png");
        EXPECT_EQ(file.parent_path().parent_path(), folder);
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(filesIn(folder), 1u) << "the previous badge's file is gone";
        EXPECT_EQ(filesIn(file.parent_path()), 1u) << "no temporary file is left";

        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
        ASSERT_NE(pixbuf, nullptr);
        EXPECT_TRUE(test::hasBadgeDisc(pixbuf));
        g_object_unref(pixbuf);

        // The name follows the picture: the same badge again is the same icon.
        item.setBadge(" 3", std::nullopt);
        EXPECT_NE(item.iconName(), second);
        item.setBadge(" 2", "A session has something for you");
        EXPECT_EQ(item.iconName(), second);

        item.setBadge(std::nullopt, std::nullopt);
        EXPECT_EQ(item.iconName(), "utilities-terminal");
        EXPECT_EQ(filesIn(folder), 0u);
        item.setBadge(" 3", std::nullopt);
        EXPECT_EQ(filesIn(folder), 1u);
        test::drainMainLoop();
    }
    EXPECT_EQ(filesIn(folder), 0u) << "the item leaves no icon behind";
}

// A tray host reads the icon when the item announces it: by then the file it names is there,
// whole, in the folder named with it.
TEST(AyatanaStatusItem, AHostFindsEachAnnouncedBadgeFile) {
    test::PrivateSessionBus bus;
    test::FakeTrayHost host;
    ASSERT_EQ(host.start(), "");
    test::TempDir temp;
    AyatanaStatusItem item(temp / "icons");
    item.show("terminal", "Driftdeck", {{"Toggle Panel", "", [] {}}});
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !host.icons().empty(); }))
        << "the item did not register with the watcher";
    EXPECT_EQ(host.icons().back().name, "utilities-terminal");

    // A host's icon theme may keep a folder's listing: a new picture comes in a new folder.
    std::map<std::string, std::string> folderOfIcon;
    for (const char* badge : {" \u25CF", " 2", " 3", " 12", " 2"}) {
        SCOPED_TRACE(badge);
        std::size_t seen = host.icons().size();
        item.setBadge(badge, "A session has something for you");
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            return host.icons().size() > seen && host.icons().back().name == item.iconName();
        })) << "no NewIcon announced the badge";
        const auto& icon = host.icons().back();
        EXPECT_EQ(std::filesystem::path(icon.themePath) / (icon.name + ".png"), item.iconFile());
        EXPECT_TRUE(icon.fileLoaded);
        EXPECT_TRUE(icon.orangeCorner);
        auto [known, added] = folderOfIcon.emplace(icon.name, icon.themePath);
        if (added)
            for (const auto& [name, folder] : folderOfIcon)
                EXPECT_TRUE(name == icon.name || folder != icon.themePath);
        else
            EXPECT_EQ(known->second, icon.themePath);
    }
    EXPECT_EQ(folderOfIcon.size(), 4u) << "one icon per picture";

    std::size_t seen = host.icons().size();
    item.setBadge(std::nullopt, std::nullopt);
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return host.icons().size() > seen && host.icons().back().name == "utilities-terminal";
    }));
    EXPECT_EQ(filesIn(temp / "icons"), 0u);
    test::drainMainLoop();
}

// The item is made after the panel is up, while the attention count is published from the
// start: a badge set before the item shows appears with it.
TEST(AyatanaStatusItem, ABadgeSetBeforeShowingAppearsWithTheItem) {
    test::PrivateSessionBus bus;
    test::TempDir temp;
    AyatanaStatusItem item(temp / "icons");
    item.setBadge(" 2", "A session has something for you");
    EXPECT_EQ(filesIn(temp / "icons"), 0u) << "nothing is drawn before the item exists";
    item.show("terminal", "Driftdeck", {{"Toggle Panel", "", [] {}}});
    EXPECT_NE(item.iconName(), "utilities-terminal");
    EXPECT_EQ(filesIn(temp / "icons"), 1u);
    test::drainMainLoop();
}

TEST(AyatanaStatusItem, AnItemTakesItsTitleStateAndImage) {
    test::PrivateSessionBus bus;
    test::TempDir temp;
    AyatanaStatusItem item(temp / "icons");
    item.show(
        "terminal", "Driftdeck",
        {{"Toggle Panel", "", [] {}}, MenuItem::divider(), {"Check for Updates…", "", [] {}}});
    auto items = item.menuItems();
    ASSERT_EQ(items.size(), 3u);
    GtkWidget* update = items[2];
    auto iconName = [&]() -> std::optional<std::string> {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* image = gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(update));
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!image)
            return std::nullopt;
        const gchar* name = nullptr;
        gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
        return name ? std::optional<std::string>(name) : std::nullopt;
    };
    EXPECT_EQ(iconName(), std::nullopt);

    item.updateItem(2, "Update to Driftdeck 1.2.0 (5 MB)", true, "arrow.down.circle");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(update)),
                 "Update to Driftdeck 1.2.0 (5 MB)");
    EXPECT_TRUE(gtk_widget_get_sensitive(update));
    EXPECT_EQ(iconName(), "software-update-available");

    item.updateItem(2, "Installing 1.2.0\u2026", false, "shippingbox");
    EXPECT_FALSE(gtk_widget_get_sensitive(update));
    EXPECT_EQ(iconName(), "package-x-generic");

    item.updateItem(2, "Check for Updates…", true, std::nullopt);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(update)), "Check for Updates…");
    EXPECT_TRUE(gtk_widget_get_sensitive(update));
    EXPECT_EQ(iconName(), std::nullopt);

    item.updateItem(1, "not a divider", true, std::nullopt); // ignored
    item.updateItem(7, "no such item", true, std::nullopt);  // ignored
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[0])), "Toggle Panel");
    test::drainMainLoop();
}

} // namespace
} // namespace driftdeck
