// Starting the desktop's own programs and showing files: programs found on the search path
// and started detached; a file shown by the file manager on the (private) session bus, or its
// folder opened where none answers.
#include "platform/linux/X11Workspace.h"

#include "fakes/TempDir.h"
#include "gui/BusService.h"
#include "gui/MainLoop.h"
#include "gui/PrivateSessionBus.h"
#include "platform/FileFunctions.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace driftdeck {
namespace {

namespace fs = std::filesystem;

// Checks that isInstalled finds "sh" on the search path but not an unlikely name. It also checks
// that launch refuses both a program that is not installed and an empty argument list, and that a
// program it does start really runs.
TEST(X11Workspace, LaunchesInstalledProgramsOnly) {
    X11Workspace workspace;
    EXPECT_TRUE(workspace.isInstalled("sh"));
    EXPECT_FALSE(workspace.isInstalled("driftdeck-no-such-program"));
    EXPECT_FALSE(workspace.launch({"driftdeck-no-such-program"}));
    EXPECT_FALSE(workspace.launch({}));

    test::TempDir folder;
    auto mark = folder / "ran";
    // With sh -c the first argument after the script becomes $0, so the quoted "$0" expands to the
    // mark file's path, spaces included. A true result only means the program was started, not
    // that it has finished.
    ASSERT_TRUE(workspace.launch({"sh", "-c", "echo ran > \"$0\"", mark.string()}));
    // The child writes the file on its own schedule, so the test turns the main loop until the
    // file shows up instead of checking once.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return fs::exists(mark); }));
}

// A file manager on the bus: records the items it is asked to show.
class FakeFileManager {
public:
    // Registers one method, ShowItems, taking an array of strings (the item URIs) and a string (a
    // startup id), under the path and name the workspace calls. It hands back whatever the bus
    // service's start returns; the test expects that to be empty.
    std::string start() {
        // Only method calls are routed; the property handlers are null because the interface
        // declares no properties.
        static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
        return service_.start(R"(<node><interface name="org.freedesktop.FileManager1">
            <method name="ShowItems"><arg type="as" direction="in"/>
            <arg type="s" direction="in"/></method></interface></node>)",
                              "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                              vtable, this);
    }
    // One entry per ShowItems call, in arrival order, each holding that call's URIs.
    std::vector<std::vector<std::string>> shown;

private:
    static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self) {
        GVariantIter* uris = nullptr;
        const gchar* startupId = nullptr;
        // "as" yields an iterator the handler must free. "&s" yields a pointer into parameters,
        // valid only while parameters lives.
        g_variant_get(parameters, "(as&s)", &uris, &startupId);
        std::vector<std::string> items;
        // "&s" borrows each string from the message, so emplace_back copies it before the iterator
        // is freed below.
        for (const gchar* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);)
            items.emplace_back(uri);
        g_variant_iter_free(uris);
        // self is the this pointer that start passed at registration.
        static_cast<FakeFileManager*>(self)->shown.push_back(items);
        // A reply with no values ends the caller's pending call instead of leaving it to time out.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    test::BusService service_;
};

// reveal must send exactly one ShowItems call with one file URI. The spaces in "Driftdeck
// 1.0.1.dmg" are percent-encoded, giving "Driftdeck%201.0.1.dmg" after the folder path.
TEST(X11Workspace, RevealAsksTheFileManagerToShowTheFile) {
    test::PrivateSessionBus bus;
    ASSERT_EQ(bus.failure(), "");
    FakeFileManager fileManager;
    ASSERT_EQ(fileManager.start(), "");
    test::TempDir folder;
    auto image = folder / "Driftdeck 1.0.1.dmg";
    test::writeFile(image, "image");

    X11Workspace().reveal(image);
    // reveal returns before the call arrives, and the fake records it only when the main loop
    // dispatches the message.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !fileManager.shown.empty(); }));
    EXPECT_EQ(fileManager.shown,
              std::vector<std::vector<std::string>>{
                  {"file://" + folder.path().string() + "/Driftdeck%201.0.1.dmg"}});
}

// On a private bus where no file manager is registered, reveal falls back to opening the file's
// folder with the default application for inode/directory.
TEST(X11Workspace, WithoutAFileManagerRevealOpensTheFolder) {
    test::PrivateSessionBus bus;
    ASSERT_EQ(bus.failure(), "");
    // The desktop's default application for folders: a program that writes what it opened.
    test::TempDir home;
    auto opened = home / "opened";
    auto opener = home / "open-folder";
    // The script writes to a .tmp name and then renames it, so fs::exists becomes true only once
    // the content is complete, never on a half-written file.
    test::writeFile(opener, "#!/bin/sh\necho \"$1\" > '" + opened.string() + ".tmp'\nmv '" +
                                opened.string() + ".tmp' '" + opened.string() + "'\n");
    // owner_all includes execute permission, which the desktop entry's Exec needs.
    fs::permissions(opener, fs::perms::owner_all);
    fs::create_directories(home / "data" / "applications");
    // The desktop entry names the script as the folder handler, with %u standing for the item
    // being opened.
    test::writeFile(home / "data" / "applications" / "folder-opener.desktop",
                    "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + opener.string() +
                        " %u\nMimeType=inode/directory;\n");
    fs::create_directories(home / "config");
    // Makes folder-opener.desktop the default for inode/directory in the user's mimeapps.list.
    test::writeFile(home / "config" / "mimeapps.list",
                    "[Default Applications]\ninode/directory=folder-opener.desktop\n");
    g_setenv("XDG_DATA_HOME", (home / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (home / "config").c_str(), TRUE);
    // Pointing the system data folders at a path that does not exist leaves the temporary home's
    // entry as the only candidate.
    g_setenv("XDG_DATA_DIRS", (home / "none").c_str(), TRUE);
    test::TempDir folder;

    // The file itself is never created; only its folder must exist for the opener to receive.
    X11Workspace().reveal(folder / "Driftdeck-1.0.1.dmg");
    ASSERT_TRUE(
        test::runMainLoopUntil([&] { return fs::exists(opened); }, std::chrono::seconds(20)));
    // The opener receives the folder, not the file. echo adds the trailing newline.
    EXPECT_EQ(test::readFile(opened), folder.path().string() + "\n");
}

} // namespace
} // namespace driftdeck
