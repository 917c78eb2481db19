// The VTE terminal view: only the child's output counts as output (moving a terminal between
// windows, resizing it and changing its colours or font redraw and reflow the screen, but are
// no activity), a terminal back in its parking window keeps its size, and font sizes are
// logical pixels.
#include "gui/MainLoop.h"
#include "platform/linux/VteTerminalView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <vte/vte.h>

namespace driftdeck {
namespace {

using test::runMainLoopUntil;

TerminalLaunch launchOf(std::vector<std::string> arguments) {
    TerminalLaunch launch;
    launch.executable = "/bin/sh";
    launch.argv0 = "sh";
    launch.arguments = std::move(arguments);
    launch.environment = {"TERM=xterm-256color", "PATH=/usr/bin:/bin"};
    launch.workingDirectory = "/";
    return launch;
}

class TerminalOutputActivityTest : public testing::Test {
protected:
    TerminalOutputActivityTest() {
        view.setOutputActivity([this] { ++outputs; });
        g_signal_connect(
            view.gobj(), "contents-changed",
            G_CALLBACK(+[](VteTerminal*, gpointer count) { ++*static_cast<int*>(count); }),
            &redraws);
        g_signal_connect(view.gobj(), "size-allocate",
                         G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer count) {
                             ++*static_cast<int*>(count);
                         }),
                         &allocations);
    }
    ~TerminalOutputActivityTest() override {
        view.terminateProcess();
        gtk_widget_destroy(host);
    }
    void moveInto(GtkWidget* container) {
        GtkWidget* terminal = view.gobj();
        g_object_ref(terminal);
        gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(terminal)), terminal);
        gtk_container_add(GTK_CONTAINER(container), terminal);
        g_object_unref(terminal);
    }
    long columns() { return vte_terminal_get_column_count(VTE_TERMINAL(view.gobj())); }

    VteTerminalView view{700, 500};
    GtkWidget* host = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    int outputs = 0;
    int redraws = 0;
    int allocations = 0;
};

TEST_F(TerminalOutputActivityTest, AChildThatNeverWritesIsNeverActiveWhateverTheViewGoesThrough) {
    GtkWidget* parking = gtk_widget_get_parent(view.gobj());
    view.startProcess(launchOf({"-c", "exec sleep 1000"}));
    gtk_widget_show_all(host);

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Into a window of another size, restyled, and back to the parking window.
        int before = redraws;
        long previousColumns = columns();
        moveInto(host);
        gtk_window_resize(GTK_WINDOW(host), 300 + 40 * round, 200 + 20 * round);
        view.setFont({std::string("Monospace"), 9.0 + round});
        view.setDefaultColors({Color{0.1 * (round % 3), 0, 0, 1}, false, Color{1, 1, 1, 1},
                               Color{1, 1, 1, 1}, Color{0.5, 0.5, 0.5, 1}});
        // Signs that the reflow happened: a new grid and a redraw of the contents.
        ASSERT_TRUE(runMainLoopUntil([&] {
            return columns() != previousColumns && redraws > before;
        })) << columns()
            << " columns, " << redraws - before << " redraws";
        // Parked, it keeps the size it had: a new one would make the child redraw.
        previousColumns = columns();
        GtkAllocation shown;
        gtk_widget_get_allocation(view.gobj(), &shown);
        int allocated = allocations;
        moveInto(parking);
        ASSERT_TRUE(runMainLoopUntil([&] { return allocations > allocated; }));
        GtkAllocation parked;
        gtk_widget_get_allocation(view.gobj(), &parked);
        EXPECT_EQ(std::pair(parked.width, parked.height), std::pair(shown.width, shown.height));
        EXPECT_EQ(columns(), previousColumns);
    }
    EXPECT_EQ(outputs, 0);
}

TEST_F(TerminalOutputActivityTest, WhatTheChildWritesIsActivity) {
    view.startProcess(launchOf({"-c", "read line; echo \"$line\"; exec sleep 1000"}));
    vte_terminal_feed_child(VTE_TERMINAL(view.gobj()), "hello\n", -1);
    EXPECT_TRUE(runMainLoopUntil([&] { return outputs > 0; }));
}

// Font sizes are pixels: a monospaced cell is about 0.6 of the size wide and a little more
// than the size high (13 typographic points would be 17.3 pixels).
TEST_F(TerminalOutputActivityTest, FontSizesAreLogicalPixels) {
    auto* terminal = VTE_TERMINAL(view.gobj());
    for (double size : {9.0, 13.0, 28.0}) {
        long previousHeight = vte_terminal_get_char_height(terminal);
        view.setFont({std::string("DejaVu Sans Mono"), size});
        // Each size differs from the one before (the default is 10 points, 13.3 pixels).
        ASSERT_TRUE(runMainLoopUntil(
            [&] { return vte_terminal_get_char_height(terminal) != previousHeight; }));
        double width = static_cast<double>(vte_terminal_get_char_width(terminal));
        double height = static_cast<double>(vte_terminal_get_char_height(terminal));
        EXPECT_GE(width, 0.5 * size) << size;
        EXPECT_LE(width, 0.7 * size) << size;
        EXPECT_GE(height, size) << size;
        EXPECT_LE(height, 1.4 * size) << size;
    }
}

} // namespace
} // namespace driftdeck
