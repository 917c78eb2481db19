// XdgLoginItem: the autostart entry's text, Exec quoting of awkward paths, and removal.
#include "platform/linux/XdgLoginItem.h"

#include "fakes/ReadOnlyDirectory.h"
#include "fakes/TempDir.h"
#include "platform/FileFunctions.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace driftdeck {
namespace {

using test::readFile;

// Undoes both escaping layers of a single quoted Exec argument the way a launcher reads it.
std::optional<std::string> unquoteExec(const std::string& value) {
    // Two passes, mirroring the two layers. First undo the key file's backslash escapes, then
    // require surrounding double quotes and undo the quoting inside them. Any malformed input
    // gives nullopt.
    std::string exec;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            exec.push_back(value[i]);
            continue;
        }
        // A backslash as the last character escapes nothing.
        if (++i == value.size())
            return std::nullopt;
        // The key file's escapes: \\ \n \t \r \s.
        constexpr std::string_view escaped = "\\ntrs";
        // escaped and meaning are parallel: the position found in escaped picks the character at
        // the same position in meaning, so 's' at index 4 becomes a space.
        constexpr std::string_view meaning = "\\\n\t\r ";
        std::size_t which = escaped.find(value[i]);
        if (which == std::string_view::npos)
            return std::nullopt;
        exec.push_back(meaning[which]);
    }
    // Fewer than two characters cannot hold both quotes.
    if (exec.size() < 2 || exec.front() != '"' || exec.back() != '"')
        return std::nullopt;
    std::string argument;
    for (std::size_t i = 1; i + 1 < exec.size(); ++i) {
        char c = exec[i];
        if (c == '\\') {
            char next = exec[++i];
            // Inside the quotes only these four characters may follow a backslash.
            if (next != '"' && next != '`' && next != '$' && next != '\\')
                return std::nullopt;
            argument.push_back(next);
        } else if (c == '%') {
            // A percent sign must be doubled, since a launcher treats a single one as a field
            // code.
            if (exec[++i] != '%')
                return std::nullopt;
            argument.push_back('%');
        } else if (c == '"' || c == '`' || c == '$') {
            return std::nullopt; // must have been escaped
        } else {
            argument.push_back(c);
        }
    }
    return argument;
}

std::string execLine(const std::string& entry) {
    // The leading newline means only a key at the start of a line matches, never "Exec=" inside
    // another value.
    auto start = entry.find("\nExec=");
    if (start == std::string::npos)
        return {};
    // 6 is the length of "\nExec=", so start lands on the value. If no newline follows, find gives
    // npos and substr takes the rest. No Exec line gives an empty string.
    start += 6;
    return entry.substr(start, entry.find('\n', start) - start);
}

// desktop-file-validate's verdict: none when valid, else its output.
std::optional<std::string> validate(const std::filesystem::path& file) {
#ifdef DESKTOP_FILE_VALIDATE
    // The path is put in single quotes for the shell, and stderr is merged so any complaint ends
    // up in the returned text.
    std::string command = std::string(DESKTOP_FILE_VALIDATE) + " '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "could not run " + command;
    std::string output;
    char buffer[512];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, count);
    int status = ::pclose(pipe);
    // Only a normal exit with status 0 counts as valid. A failure with no output reports the raw
    // status instead.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return std::nullopt;
    return output.empty() ? "exit status " + std::to_string(status) : output;
#else
    (void)file;
    // Without the validator every file passes, so the calls to validate check nothing.
    return std::nullopt;
#endif
}

TEST(XdgLoginItem, RegisterWritesTheAutostartEntry) {
    test::TempDir temp;
    XdgLoginItem item(temp / "config/autostart", "/usr/local/bin/driftdeck");
    // nullopt means success. The entry is written under the missing config/autostart directory, so
    // registerApp creates the directories it needs.
    EXPECT_EQ(item.registerApp(), std::nullopt);
    EXPECT_EQ(readFile(temp / "config/autostart/driftdeck.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Driftdeck\n"
              "Comment=Terminal sessions in a panel at the screen edge\n"
              "Exec=\"/usr/local/bin/driftdeck\"\n"
              "Icon=utilities-terminal\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n"
              "NoDisplay=true\n");
}

TEST(XdgLoginItem, ExecQuotesAwkwardPaths) {
    // Each expected value is the file's bytes. A space stays as it is. $, " and ` get a backslash
    // for the Exec layer, which the key-file layer doubles. A literal backslash thus becomes four.
    // % is doubled, a single quote is untouched, and a tab is written as the key file's \t.
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/Drift Deck/bin/driftdeck", R"("/opt/Drift Deck/bin/driftdeck")"},
        {"/opt/a$b \"q\"/driftdeck", R"("/opt/a\\$b \\"q\\"/driftdeck")"},
        {"/opt/back\\slash/`tick`/driftdeck", R"("/opt/back\\\\slash/\\`tick\\`/driftdeck")"},
        {"/opt/100%/it's/driftdeck", R"("/opt/100%%/it's/driftdeck")"},
        {"/opt/tab\there/driftdeck", R"("/opt/tab\there/driftdeck")"},
    };
    for (const auto& [executable, exec] : cases) {
        SCOPED_TRACE(executable);
        test::TempDir temp;
        XdgLoginItem item(temp.path(), executable);
        ASSERT_EQ(item.registerApp(), std::nullopt);
        std::string entry = readFile(temp / "driftdeck.desktop");
        EXPECT_EQ(execLine(entry), exec);
        // The round trip shows a launcher reading the line gets back the exact executable path.
        EXPECT_EQ(unquoteExec(execLine(entry)), executable);
        EXPECT_EQ(validate(temp / "driftdeck.desktop"), std::nullopt);
    }
}

TEST(XdgLoginItem, TheEntryPassesDesktopFileValidate) {
#ifndef DESKTOP_FILE_VALIDATE
    // GTEST_SKIP returns from the test, so nothing below runs without the validator.
    GTEST_SKIP() << "desktop-file-validate is not installed";
#endif
    test::TempDir temp;
    XdgLoginItem item(temp.path(), "/home/user/Apps/Driftdeck.app/bin/driftdeck");
    ASSERT_EQ(item.registerApp(), std::nullopt);
    EXPECT_EQ(validate(temp / "driftdeck.desktop"), std::nullopt);
}

TEST(XdgLoginItem, UnregisterRemovesTheEntryAndToleratesItsAbsence) {
    test::TempDir temp;
    XdgLoginItem item(temp.path(), "/usr/bin/driftdeck");
    ASSERT_EQ(item.registerApp(), std::nullopt);
    ASSERT_TRUE(std::filesystem::exists(temp / "driftdeck.desktop"));
    EXPECT_EQ(item.unregisterApp(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(temp / "driftdeck.desktop"));
    // The second call finds nothing to remove and still succeeds. The directory ends up empty.
    EXPECT_EQ(item.unregisterApp(), std::nullopt);
    EXPECT_TRUE(test::listDirectory(temp.path()).empty());

    XdgLoginItem neverCreated(temp / "missing/autostart", "/usr/bin/driftdeck");
    // Unregistering under a directory that never existed also counts as success.
    EXPECT_EQ(neverCreated.unregisterApp(), std::nullopt);
}

TEST(XdgLoginItem, FailuresAnswerTheErrorsDescription) {
    test::TempDir temp;
    test::writeFile(temp / "file", "not a directory");
    // A path that goes through a regular file. Both operations answer the system's error text
    // rather than nullopt.
    XdgLoginItem throughAFile(temp / "file/autostart", "/usr/bin/driftdeck");
    EXPECT_EQ(throughAFile.registerApp(), "Not a directory");
    EXPECT_EQ(throughAFile.unregisterApp(), "Not a directory");

    // The entry's name is taken by a non-empty directory. Neither operation removes it, as the
    // final listing shows.
    std::filesystem::create_directories(temp / "occupied/driftdeck.desktop/inner");
    XdgLoginItem occupied(temp / "occupied", "/usr/bin/driftdeck");
    EXPECT_EQ(occupied.registerApp(), "Is a directory");
    EXPECT_EQ(occupied.unregisterApp(), "Is a directory");
    EXPECT_EQ(test::listDirectory(temp / "occupied"), std::set<std::string>{"driftdeck.desktop"});
}

TEST(XdgLoginItem, AReadOnlyAutostartDirectoryRefusesTheEntry) {
    test::TempDir temp;
    std::filesystem::create_directories(temp / "autostart");
    test::ReadOnlyDirectory readOnly(temp / "autostart");
    // If the directory could not be made read-only, the expectation below would test nothing, so
    // the test stops here.
    ASSERT_TRUE(readOnly.holds());
    XdgLoginItem item(temp / "autostart", "/usr/bin/driftdeck");
    EXPECT_EQ(item.registerApp(), "Permission denied");
}

} // namespace
} // namespace driftdeck
