// GtkAppearance: forced light/dark through the prefer-dark setting, the system's look from
// the portal's colour scheme or else the theme name, change signals, and translucency.
#include "platform/linux/GtkAppearance.h"

#include "common/Subscription.h"
#include "gui/FakePortal.h"
#include "gui/MainLoop.h"
#include "gui/PrivateSessionBus.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

namespace driftdeck {
namespace {

using Name = Appearance::Name;
using test::runMainLoopUntil;

// GtkSettings' default object is shared by the whole process, so each test saves the two settings
// it changes and puts them back afterwards.
class GtkAppearanceTest : public testing::Test {
protected:
    void SetUp() override {
        // The portal's name on a bus of this test's own: parallel tests would compete for it.
        bus_.emplace();
        // g_object_get hands back a newly allocated copy of the theme name, which TearDown frees.
        g_object_get(settings(), "gtk-theme-name", &savedTheme_,
                     "gtk-application-prefer-dark-theme", &savedPreferDark_, nullptr);
        // The baseline is a light theme with no dark preference, so any dark result must come from
        // the code under test.
        setTheme("Adwaita");
        setPreferDark(false);
    }
    // Draining first lets late portal replies and change signals land while the private bus still
    // exists. The bus goes last, after the settings are restored.
    void TearDown() override {
        test::drainMainLoop();
        g_object_set(settings(), "gtk-theme-name", savedTheme_, "gtk-application-prefer-dark-theme",
                     savedPreferDark_, nullptr);
        g_free(savedTheme_);
        bus_.reset();
    }

    static GtkSettings* settings() { return gtk_settings_get_default(); }
    static void setTheme(const char* name) {
        g_object_set(settings(), "gtk-theme-name", name, nullptr);
    }
    static void setPreferDark(bool value) {
        // The explicit gboolean matches the int-sized value that g_object_set's varargs read for a
        // boolean property.
        g_object_set(settings(), "gtk-application-prefer-dark-theme", gboolean(value), nullptr);
    }
    static bool preferDark() {
        gboolean value = FALSE;
        g_object_get(settings(), "gtk-application-prefer-dark-theme", &value, nullptr);
        return value;
    }

private:
    // Optional so that SetUp can create the bus and TearDown can destroy it at a chosen point.
    std::optional<test::PrivateSessionBus> bus_;
    gchar* savedTheme_ = nullptr;
    gboolean savedPreferDark_ = FALSE;
};

TEST_F(GtkAppearanceTest, ForcedNamesSetThePreferDarkSetting) {
    const std::tuple<Name, bool> cases[] = {{Name::dark, true}, {Name::light, false}};
    for (const auto& [name, dark] : cases) {
        // Both starting values are tried, so that forcing a name must overwrite the setting and
        // not just leave it as it was.
        for (bool initial : {false, true}) {
            setPreferDark(initial);
            GtkAppearance appearance;
            appearance.apply(name);
            EXPECT_EQ(preferDark(), dark);
            EXPECT_EQ(appearance.isDark(), dark);
        }
    }
}

TEST_F(GtkAppearanceTest, NoneRestoresThePreferenceFoundAtCreation) {
    for (bool initial : {false, true}) {
        SCOPED_TRACE(initial ? "initially dark" : "initially light");
        setPreferDark(initial);
        GtkAppearance appearance;
        appearance.apply(Name::dark);
        appearance.apply(Name::light);
        appearance.apply(Name::none);
        EXPECT_EQ(preferDark(), initial);
        EXPECT_EQ(appearance.isDark(), initial); // the theme "Adwaita" is light
    }
}

TEST_F(GtkAppearanceTest, WithoutAPortalNoneFollowsTheThemeName) {
    const std::pair<const char*, bool> cases[] = {
        {"Adwaita-dark", true}, {"Adwaita", false}, {"HighContrast", false}, {"Yaru-DARK", true}};
    GtkAppearance appearance;
    appearance.apply(Name::none);
    for (const auto& [theme, dark] : cases) {
        setTheme(theme);
        EXPECT_EQ(appearance.isDark(), dark) << theme;
    }
}

TEST_F(GtkAppearanceTest, ChangesAreSignalledOncePerApplyAndOnSettingChanges) {
    GtkAppearance appearance;
    int changes = 0;
    ScopedConnection counting(
        sigc::connection(appearance.signalChanged().connect([&changes] { ++changes; })));
    for (Name name : {Name::dark, Name::light, Name::none}) {
        int before = changes;
        appearance.apply(name);
        EXPECT_EQ(changes, before + 1);
    }

    int before = changes;
    setTheme("Adwaita-dark");
    // GT rather than EQ: a single setting change may be signalled more than once.
    EXPECT_GT(changes, before);
    before = changes;
    setPreferDark(true);
    EXPECT_GT(changes, before);
}

TEST_F(GtkAppearanceTest, TranslucencyIsReducedWithoutACompositor) {
    GtkAppearance appearance;
    // These runs take place without a compositor.
    EXPECT_TRUE(appearance.reducesTransparency());
}

class GtkAppearancePortalTest : public GtkAppearanceTest,
                                public testing::WithParamInterface<bool> {};

TEST_P(GtkAppearancePortalTest, ThePortalsColourSchemeDecidesAndIsFollowed) {
    // The parameter selects the portal's ReadOne or Read answer, as the suite names below show.
    // The scheme uses the freedesktop colour-scheme values: 0 for no preference, 1 to prefer dark,
    // 2 to prefer light.
    test::FakePortal portal(GetParam(), 1);
    std::string failure = portal.start();
    if (!failure.empty())
        GTEST_SKIP() << "no session bus for a fake portal: " << failure;

    GtkAppearance appearance;
    int changes = 0;
    ScopedConnection counting(
        sigc::connection(appearance.signalChanged().connect([&changes] { ++changes; })));
    // The portal is read asynchronously, so the loop runs until the answer arrives.
    EXPECT_TRUE(runMainLoopUntil([&] { return appearance.isDark(); }))
        << "the portal's prefer-dark was not read while the theme is light";
    EXPECT_TRUE(preferDark()) << "our GTK widgets follow the system's scheme too";

    int before = changes;
    portal.change(2);
    EXPECT_TRUE(runMainLoopUntil([&] { return !appearance.isDark(); }));
    EXPECT_GT(changes, before);
    EXPECT_FALSE(preferDark());

    setTheme("Adwaita-dark");
    // Checked without running the loop: a theme change alone must not override the portal's
    // answer.
    EXPECT_FALSE(appearance.isDark()) << "the portal's prefer-light outranks the theme";
    portal.change(0);
    EXPECT_TRUE(runMainLoopUntil([&] { return appearance.isDark(); }))
        << "no preference falls back to the dark theme";

    // A forced name wins over the portal's scheme.
    appearance.apply(Name::light);
    EXPECT_FALSE(appearance.isDark());
}

INSTANTIATE_TEST_SUITE_P(ReadOneOrRead, GtkAppearancePortalTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithReadOne" : "OnlyRead";
                         });

TEST_F(GtkAppearanceTest, AReplyArrivingAfterDestructionIsIgnored) {
    test::FakePortal portal(true, 1);
    std::string failure = portal.start();
    if (!failure.empty())
        GTEST_SKIP() << "no session bus for a fake portal: " << failure;

    // Holding replies lets the first appearance be destroyed while its request is still
    // unanswered.
    portal.holdReplies(true);
    auto first = std::make_unique<GtkAppearance>();
    // Waiting for requests == 1 makes sure the request was sent before the destruction.
    ASSERT_TRUE(runMainLoopUntil([&] { return portal.requests == 1; }));
    first.reset();
    portal.releaseHeld();
    // Holding stops here so that the second appearance's own request is answered.
    portal.holdReplies(false);

    // Replies arrive in order on the shared connection: once the second appearance has its
    // answer, the first one's reply has been delivered (and must have been dropped).
    GtkAppearance second;
    EXPECT_TRUE(runMainLoopUntil([&] { return second.isDark(); }));
}

} // namespace
} // namespace driftdeck
