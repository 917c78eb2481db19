// The GUI tests' entry point: GTK and the gtkmm wrappers are initialised once, before the
// first test runs (listing the tests needs no display), since no Gtk::Application runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <thread>

namespace {

// A test server busy with many clients at once may turn a connection away for a moment.
bool openDisplay() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (gtk_init_check(nullptr, nullptr))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // X11 only, and no accessibility bus to wait for.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    testing::InitGoogleTest(&argc, argv);
    // A test that could not run is a failure, not a skip.
    if (!GTEST_FLAG_GET(list_tests)) {
        if (!openDisplay()) {
            std::fprintf(stderr, "no X display at DISPLAY=%s (run under xvfb-run)\n",
                         std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
            return 1;
        }
        Gtk::Main::init_gtkmm_internals();
    }
    return RUN_ALL_TESTS();
}
