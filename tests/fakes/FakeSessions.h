// Stand-ins for what a terminal session talks to: a terminal view that records what it is
// asked and lets a test play the child's side, and an attention sink that records reports.
// SessionWorld bundles them with installed preferences for tests of sessions and the store.
#pragma once

#include "fakes/FakeMainQueue.h"
#include "fakes/FakePlatform.h"
#include "fakes/TempDir.h"
#include "platform/TerminalView.h"
#include "sessions/Preferences.h"
#include "sessions/SessionAttention.h"
#include "sessions/SessionPanel.h"
#include "sessions/TerminalSession.h"

#include <set>
#include <utility>
#include <vector>

namespace driftdeck::test {

// calls records, in order, delegate, start, palette, colors, font, reset, copy, paste and
// selectAll, so tests can check the order of setup. terminateProcess only counts and leaves
// running true, so hasProcess stays true afterwards.
class FakeTerminalView : public TerminalView {
public:
    void setDelegate(std::weak_ptr<TerminalViewDelegate> d) override {
        delegate = std::move(d);
        calls.push_back("delegate");
    }
    void setOutputActivity(std::function<void()> callback) override {
        outputActivity = std::move(callback);
    }
    void setBellHook(std::function<void()> hook) override { bellHook = std::move(hook); }
    // HOME is fixed so results never depend on the real home. Example: ("xterm-256color", true)
    // gives TERM=xterm-256color, COLORTERM=truecolor, HOME=/home/test.
    std::vector<std::string> baseEnvironment(std::string_view terminalName,
                                             bool trueColor) const override {
        std::vector<std::string> out{"TERM=" + std::string(terminalName)};
        if (trueColor)
            out.push_back("COLORTERM=truecolor");
        out.push_back("HOME=/home/test");
        return out;
    }
    // Each launch is kept by value in order; running becomes true here and nothing in the fake
    // clears it.
    void startProcess(const TerminalLaunch& launch) override {
        launches.push_back(launch);
        calls.push_back("start");
        running = true;
    }
    bool hasProcess() const override { return running; }
    pid_t processId() const override { return pid; }
    int ptyMasterFd() const override { return fd; }
    void terminateProcess() override { ++terminations; }
    void setPalette(const std::vector<TerminalColor>& p) override {
        palette = p;
        calls.push_back("palette");
    }
    void setDefaultColors(const TerminalDefaultColors& c) override {
        colors = c;
        calls.push_back("colors");
    }
    // Only families in fontFamilies exist, so by default any family but DejaVu Sans Mono is
    // missing unless the test adds it.
    bool hasFontFamily(const std::string& family) const override {
        return fontFamilies.contains(family);
    }
    void setFont(const TerminalFont& f) override {
        font = f;
        calls.push_back("font");
    }
    void reset() override { calls.push_back("reset"); }
    void copy() override { calls.push_back("copy"); }
    void paste() override { calls.push_back("paste"); }
    void selectAll() override { calls.push_back("selectAll"); }

    // The child's side.
    void ring() const {
        // ring and output run whatever hook the session installed and do nothing before one is
        // set, so a bell rung before setup produces no report.
        if (bellHook)
            bellHook();
    }
    void output() const {
        if (outputActivity)
            outputActivity();
    }
    // Null once the delegate's owner is gone, because the view holds it only weakly.
    std::shared_ptr<TerminalViewDelegate> lockedDelegate() const { return delegate.lock(); }

    std::weak_ptr<TerminalViewDelegate> delegate;
    std::function<void()> outputActivity;
    std::function<void()> bellHook;
    std::vector<TerminalLaunch> launches;
    std::vector<std::string> calls;
    bool running = false;
    pid_t pid = 4242;
    int fd = -1;
    int terminations = 0;
    std::vector<TerminalColor> palette;
    std::optional<TerminalDefaultColors> colors;
    std::optional<TerminalFont> font;
    std::set<std::string> fontFamilies{"DejaVu Sans Mono"};
};

class FakeTerminalViewFactory : public TerminalViewFactory {
public:
    // The size asked for and a raw pointer are kept; ownership of the view goes to the caller.
    std::unique_ptr<TerminalView> make(int width, int height) override {
        sizes.emplace_back(width, height);
        auto view = std::make_unique<FakeTerminalView>();
        made.push_back(view.get());
        return view;
    }
    std::vector<FakeTerminalView*> made; // valid while their sessions live
    std::vector<std::pair<int, int>> sizes;
};

class RecordingAttention : public SessionAttention {
public:
    // Only the session's id is kept, in call order per kind, and the session is dereferenced, so
    // it must not be null.
    void bell(const std::shared_ptr<TerminalSession>& session) override {
        bells.push_back(session->id);
    }
    void exited(const std::shared_ptr<TerminalSession>& session) override {
        exits.push_back(session->id);
    }
    void markSeen() override { ++marks; }
    void outputBegan(const std::shared_ptr<TerminalSession>& session) override {
        bursts.push_back(session->id);
    }
    std::vector<Uuid> bells;
    std::vector<Uuid> exits;
    std::vector<Uuid> bursts;
    int marks = 0;
};

class FakePanel : public SessionPanel {
public:
    bool isVisible() const override { return visible; }
    bool isSlidingIn() const override { return slidingIn; }
    // Only visible changes; slidingIn stays as the test set it.
    void show() override {
        ++shows;
        visible = true;
    }
    void focusSelectedTerminal() override { ++focusRequests; }
    // Held until the test ends the slide.
    void afterSlideIn(std::function<void()> work) override {
        slideInWork.push_back(std::move(work));
    }
    void endSlideIn() {
        // std::exchange empties the list before the loop, so work queued while running waits for
        // the next endSlideIn instead of growing the vector being iterated. Neither visible nor
        // slidingIn changes here.
        for (auto& work : std::exchange(slideInWork, {}))
            work();
    }
    std::vector<std::function<void()>> slideInWork;
    bool visible = false;
    bool slidingIn = false;
    int shows = 0;
    int focusRequests = 0;
};

// Shared preferences on fakes, installed for the life of the fixture.
struct PreferencesWorld {
    // Members are built before this body in declaration order, so every fake exists before
    // Preferences takes references to them.
    PreferencesWorld() {
        Preferences::installShared(std::make_unique<Preferences>(
            Preferences::Dependencies{defaults, appearance, loginItem, log, paths}));
    }
    // The body runs before members are destroyed, so the shared Preferences is gone before the
    // fakes it refers to.
    ~PreferencesWorld() { Preferences::resetShared(); }
    PreferencesWorld(const PreferencesWorld&) = delete;
    PreferencesWorld& operator=(const PreferencesWorld&) = delete;
    Preferences& preferences() { return Preferences::shared(); }

    TempDir home;
    MemoryUserDefaults defaults;
    FakeAppearance appearance;
    FakeLoginItem loginItem;
    RecordingLog log;
    // Must stay declared after home, whose path it copies at construction.
    FakePaths paths{home.path()};
};

// Sessions on fake views, a fake main loop and a fake clock.
struct SessionWorld : PreferencesWorld {
    // Holds references into this world, so sessions made from it must not outlive it.
    TerminalSession::Dependencies deps() {
        return {views, queue, clock, appearance, paths, attention};
    }

    FakeClock clock;
    // Declared after clock so the clock is built before the queue takes it.
    FakeMainQueue queue{clock};
    FakeTerminalViewFactory views;
    RecordingAttention attention;
};

} // namespace driftdeck::test
