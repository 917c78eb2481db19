// The terminal view on Linux: one VteTerminal, with the child started by us on a VTE
// pseudo-terminal so that its environment and argv[0] are exactly what the session asked
// for, and reaped by a watch of our own that outlives the widget.
#pragma once

#include "platform/TerminalView.h"

#include <cstdint>
#include <memory>
#include <utility>

typedef struct _GtkWidget GtkWidget;
namespace Gtk {
class Widget;
}

namespace driftdeck {

class VteTerminalView : public TerminalView {
public:
    VteTerminalView(int width, int height);
    ~VteTerminalView() override;
    VteTerminalView(const VteTerminalView&) = delete;
    VteTerminalView& operator=(const VteTerminalView&) = delete;

    // The widget, for the views that host it; it is moved between containers, never re-made.
    Gtk::Widget& widget();
    GtkWidget* gobj() const { return terminal_; }
    // The view whose widget this is; null for any other widget.
    static VteTerminalView* of(GtkWidget* widget);

    void setDelegate(std::weak_ptr<TerminalViewDelegate> delegate) override;
    void setOutputActivity(std::function<void()> callback) override;
    void setBellHook(std::function<void()> hook) override;
    std::vector<std::string> baseEnvironment(std::string_view terminalName,
                                             bool trueColor) const override;
    void startProcess(const TerminalLaunch& launch) override;
    bool hasProcess() const override { return pid_ > 0; }
    pid_t processId() const override { return pid_; }
    int ptyMasterFd() const override;
    void terminateProcess() override;
    void setPalette(const std::vector<TerminalColor>& palette) override;
    void setDefaultColors(const TerminalDefaultColors& colors) override;
    bool hasFontFamily(const std::string& family) const override;
    void setFont(const TerminalFont& font) override;
    void reset() override;
    void copy() override;
    void paste() override;
    void selectAll() override;

private:
    struct Signals;
    friend struct Signals;
    void childEnded(pid_t pid, int waitStatus);
    void reportFailure();
    void watchOutput();
    void watchChild(pid_t pid);
    void stopWatchingOutput();
    void park();

    // How long the output watch rests after reporting, so VTE can read what is waiting.
    static constexpr unsigned outputRestMilliseconds = 50;

    GtkWidget* terminal_; // our own reference, sunk
    // Holds the terminal while no pane shows it, so it is realized before its child starts;
    // at the frame it was made with, later at the size it last had.
    GtkWidget* parking_;
    bool parked_ = false;
    std::weak_ptr<TerminalViewDelegate> delegate_;
    std::function<void()> outputActivity_;
    std::function<void()> bellHook_;
    pid_t pid_ = -1;
    std::uint64_t outputWatch_ = 0; // in DescriptorWatches
    unsigned outputRest_ = 0;       // GLib source id
    int columns_ = 0;
    int rows_ = 0;
    std::pair<int, int> lastSize_{0, 0}; // the latest allocation, kept while parked
    // Child watches outlive the view; they reach it through this cell, emptied on destruction.
    std::shared_ptr<VteTerminalView*> self_;
};

class VteTerminalViewFactory : public TerminalViewFactory {
public:
    std::unique_ptr<TerminalView> make(int width, int height) override;
};

} // namespace driftdeck
