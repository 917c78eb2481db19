// The panel window on X11: an undecorated dock window above the others, on every workspace
// and without a taskbar entry, rounded on the side away from its edge, sliding on the frame
// clock. Until the panel's own views exist it shows the selected session's terminal.
#pragma once

#include "common/Subscription.h"
#include "platform/PanelWindow.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

typedef struct _GtkWidget GtkWidget;
namespace Gtk {
class Window;
}

namespace driftdeck {

class MainQueue;

class GtkPanelWindow : public PanelWindow {
public:
    GtkPanelWindow(PanelEdge edge, MainQueue& mainQueue);
    ~GtkPanelWindow() override;
    GtkPanelWindow(const GtkPanelWindow&) = delete;
    GtkPanelWindow& operator=(const GtkPanelWindow&) = delete;

    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override;
    void setAlpha(double alpha) override;
    void orderFrontRegardless() override;
    // A running slide stops where it is and still calls its completion.
    void orderOut() override;
    void makeKey() override;
    void animateFrame(const Rect& frame, double duration, TimingFunction timing,
                      std::function<void()> completion) override;
    void makeFirstResponder(TerminalView& terminal) override;
    std::uint64_t windowNumber() const override;

    Gtk::Window& window();

private:
    class DriftPanel;
    struct Callbacks;
    friend struct Callbacks;

    struct Slide {
        Rect from;
        Rect to;
        std::int64_t start; // monotonic microseconds
        double duration;
        TimingFunction timing;
        std::function<void()> completion;
    };
    // A terminal taken from the container it waits in while no panel shows it.
    struct Hosted {
        GtkWidget* terminal;
        GtkWidget* parking;
        unsigned long destroyHandler;
    };

    void moveTo(const Rect& frame);
    void stopSlide();
    bool step(std::int64_t frameTime);
    void followSelection();
    void host(GtkWidget* terminal);
    void giveBack();

    MainQueue& mainQueue_;
    std::unique_ptr<DriftPanel> panel_;
    Rect frame_;
    std::optional<Slide> slide_;
    unsigned tickId_ = 0;
    std::optional<Hosted> hosted_;
    std::vector<ScopedConnection> storeConnections_;
};

class GtkPanelWindowFactory : public PanelWindowFactory {
public:
    explicit GtkPanelWindowFactory(MainQueue& mainQueue) : mainQueue_(mainQueue) {}
    std::unique_ptr<PanelWindow> make(PanelEdge edge) override;

private:
    MainQueue& mainQueue_;
};

} // namespace driftdeck
