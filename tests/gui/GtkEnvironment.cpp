// The GUI tests' entry point: GTK and the gtkmm wrappers are initialised once, before the
// first test runs (listing the tests needs no display), since no Gtk::Application runs.
#include <cstdlib>
#include <gtest/gtest.h>
#include <gtkmm.h>

namespace {

class GtkEnvironment : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display (run under xvfb-run)";
        Gtk::Main::init_gtkmm_internals();
    }
};

} // namespace

int main(int argc, char** argv) {
    // X11 only, and no accessibility bus to wait for.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new GtkEnvironment);
    return RUN_ALL_TESTS();
}
