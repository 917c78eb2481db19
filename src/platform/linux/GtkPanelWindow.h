// The panel window on X11: an undecorated dock window above the others, on every workspace
// and without a taskbar entry, rounded on the side away from its edge, sliding on the frame
// clock. It shows the content its maker builds (the panel's views), which paints the surface
// and hosts the terminals.
#pragma once

#include "platform/PanelWindow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
typedef struct _GtkGesture GtkGesture;
namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace driftdeck {

class MainQueue;

class GtkPanelWindow : public PanelWindow {
public:
    // Builds the window's whole content; called once per window.
    using ContentMaker = std::function<std::unique_ptr<Gtk::Widget>()>;

    GtkPanelWindow(PanelEdge edge, MainQueue& mainQueue, const ContentMaker& content);
    ~GtkPanelWindow() override;
    GtkPanelWindow(const GtkPanelWindow&) = delete;
    GtkPanelWindow& operator=(const GtkPanelWindow&) = delete;

    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override;
    void setAlpha(double alpha) override;
    void confine(const Rect& area) override;
    void orderFrontRegardless() override;
    // A running slide stops where it is and still calls its completion.
    void orderOut() override;
    void makeKey() override;
    void animateFrame(const Rect& frame, double duration, TimingFunction timing,
                      std::function<void()> completion) override;
    void makeFirstResponder(TerminalView& terminal) override;
    void onFirstResponderChange(std::function<void(TerminalView&)> handler) override;
    void onClickOutsideTerminals(std::function<void()> handler) override;
    std::uint64_t windowNumber() const override;

    Gtk::Window& window();

private:
    class DriftPanel;
    struct Callbacks;
    friend struct Callbacks;

    struct Slide {
        Rect from;
        Rect to;
        // Monotonic microseconds; set by the first frame after the window has painted.
        std::optional<std::int64_t> start;
        double duration;
        TimingFunction timing;
        std::function<void()> completion;
        // The process's first slide reports its frames as start-up milestones.
        bool reported = false;
        int frames = 0;
        std::int64_t lastFrame = 0;
        std::int64_t longestInterval = 0;
    };
    void moveTo(const Rect& frame);
    void clip(const Rect& from, const Rect& to);
    void sendNow();
    void stopSlide();
    bool step(std::int64_t frameTime, std::int64_t frameInterval);
    void reportFrame(std::int64_t frameTime);
    // A press while another application is active takes the keyboard for the panel.
    void pressed(GdkEvent* press);
    void released();
    // The content may host the terminal on a later turn: then one more try.
    void focus(GtkWidget* terminal, bool retry);

    MainQueue& mainQueue_;
    std::unique_ptr<DriftPanel> panel_;
    Rect frame_;
    std::optional<Rect> area_;
    std::optional<Slide> slide_;
    unsigned tickId_ = 0;
    std::unique_ptr<Gtk::Widget> content_;
    std::function<void(TerminalView&)> firstResponderChanged_;
    std::function<void()> clickedOutsideTerminals_;
    struct GestureUnref {
        void operator()(GtkGesture* gesture) const;
    };
    std::unique_ptr<GtkGesture, GestureUnref> clicks_;
    // The press that activated the window landed outside every terminal.
    bool activatedOutsideTerminals_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class GtkPanelWindowFactory : public PanelWindowFactory {
public:
    GtkPanelWindowFactory(MainQueue& mainQueue, GtkPanelWindow::ContentMaker content)
        : mainQueue_(mainQueue), content_(std::move(content)) {}
    std::unique_ptr<PanelWindow> make(PanelEdge edge) override;

private:
    MainQueue& mainQueue_;
    GtkPanelWindow::ContentMaker content_;
};

} // namespace driftdeck
