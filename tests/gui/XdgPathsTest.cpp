// XdgPaths: folders from the environment (read at each call) and tilde expansion.
#include "platform/linux/XdgPaths.h"

#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>
#include <map>
#include <pwd.h>

namespace driftdeck {
namespace {

// Sets variables for one test and puts the previous values back afterwards.
class XdgPathsTest : public testing::Test {
protected:
    // Puts back every variable that set touched: the saved value if it had one, otherwise the
    // variable is unset again.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // Only the first set of a name in a test saves the old value, so repeated sets still restore
    // what was there before the test. A null value unsets the variable.
    void set(const std::string& name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }

    // Falls back to "/" when the password database has no entry for this user or the entry has no
    // home folder.
    static std::string passwordHome() {
        const passwd* entry = ::getpwuid(::getuid());
        return entry && entry->pw_dir ? entry->pw_dir : "/";
    }

    // One XdgPaths serves each loop below, since it reads the environment at each call and sees
    // every change made through set.
    XdgPaths paths;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Only an absolute HOME is taken. A relative, empty or unset HOME all give the password database's
// home instead.
TEST_F(XdgPathsTest, HomeIsAnAbsoluteHomeVariableElseThePasswordDatabase) {
    const std::pair<const char*, std::string> cases[] = {
        {"/home/tester", "/home/tester"},
        {"relative/home", passwordHome()},
        {"", passwordHome()},
        {nullptr, passwordHome()},
    };
    for (const auto& [home, expected] : cases) {
        set("HOME", home);
        // The streamed value names the failing case, with "(unset)" for null.
        EXPECT_EQ(paths.home(), expected) << (home ? home : "(unset)");
    }
}

// Each XDG variable counts only when absolute. Unset, relative and empty values fall back to
// HOME/.config and HOME/.local/share. The subfolders differ in case: preferences ends in
// "driftdeck" and applicationSupport in "Driftdeck".
TEST_F(XdgPathsTest, FoldersFollowTheXdgVariablesWhenAbsolute) {
    struct Case {
        const char* configHome;
        const char* dataHome;
        std::string preferences;
        std::string applicationSupport;
    };
    const Case cases[] = {
        {"/x/config", "/x/data", "/x/config/driftdeck", "/x/data/Driftdeck"},
        {nullptr, nullptr, "/home/tester/.config/driftdeck", "/home/tester/.local/share/Driftdeck"},
        {"relative/config", "relative/data", "/home/tester/.config/driftdeck",
         "/home/tester/.local/share/Driftdeck"},
        {"", "", "/home/tester/.config/driftdeck", "/home/tester/.local/share/Driftdeck"},
    };
    set("HOME", "/home/tester");
    for (const Case& c : cases) {
        set("XDG_CONFIG_HOME", c.configHome);
        set("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(paths.preferences(), c.preferences);
        EXPECT_EQ(paths.applicationSupport(), c.applicationSupport);
    }
}

// Only a leading "~" or "~name" is expanded: "~" alone and "~/" use HOME, while "~root" uses
// root's password entry. An unknown user, a "~" anywhere but the start, and the empty string all
// come back unchanged.
TEST_F(XdgPathsTest, TildeExpansion) {
    set("HOME", "/home/tester");
    const passwd* root = ::getpwnam("root");
    // The ~root cases need a root entry in the password database.
    ASSERT_NE(root, nullptr);
    const std::string rootHome = root->pw_dir;
    const std::pair<std::string, std::string> cases[] = {
        {"~", "/home/tester"},
        {"~/", "/home/tester/"},
        {"~/x", "/home/tester/x"},
        {"~/x/y z", "/home/tester/x/y z"},
        {"~root", rootHome},
        {"~root/x", rootHome + "/x"},
        {"~nosuchuser/x", "~nosuchuser/x"},
        {"/abs", "/abs"},
        {"relative/~", "relative/~"},
        {"x~/y", "x~/y"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(paths.expandTilde(path), expected) << "\"" << path << "\"";
}

// Both folders must agree with GLib. downloads is empty exactly when GLib knows no download
// folder.
TEST_F(XdgPathsTest, TemporaryAndDownloadsComeFromGlib) {
    EXPECT_EQ(paths.temporary(), g_get_tmp_dir());
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads)
        EXPECT_EQ(paths.downloads(), std::filesystem::path(downloads));
    else
        EXPECT_EQ(paths.downloads(), std::nullopt);
}

} // namespace
} // namespace driftdeck
