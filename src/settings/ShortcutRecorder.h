// The panel-shortcut row's logic: records the next key press sent to the settings window,
// refuses combinations without Ctrl, Alt or Super, stores an accepted one and registers it
// as the global hot key, and puts the previous shortcut back when the desktop refuses it.
#pragma once

#include "platform/EventMonitors.h"
#include "platform/HotKeyRegistrar.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sigc++/signal.h>
#include <string>

namespace driftdeck {

class ShortcutRecorder {
public:
    // A key press of the settings window in the stored form; none for a key that has no
    // virtual key code (a modifier alone, a key outside the table).
    using KeyHandler = std::function<void(const std::optional<RecordedKey>&)>;
    // Installs a monitor that hands every key press to the handler and swallows it, until
    // the returned token is destroyed.
    using InstallKeyMonitor = std::function<std::unique_ptr<EventMonitor>(KeyHandler)>;

    static constexpr std::int64_t defaultKeyCode = 49;     // Space
    static constexpr std::int64_t defaultModifiers = 6144; // control + option
    static constexpr const char* defaultLabel = "⌃⌥Space";
    static constexpr std::int64_t escapeKeyCode = 53;
    static constexpr const char* missingModifierProblem =
        "Include Ctrl, Alt or Super, so the shortcut does not fire while you type.";
    static constexpr const char* refusedProblem =
        " is already used by another app or by the system. Try a different combination.";

    explicit ShortcutRecorder(InstallKeyMonitor installKeyMonitor);
    ~ShortcutRecorder();
    ShortcutRecorder(const ShortcutRecorder&) = delete;
    ShortcutRecorder& operator=(const ShortcutRecorder&) = delete;

    bool recording() const { return recording_; }
    const std::optional<std::string>& problem() const { return problem_; }

    void start();
    // Also when the row leaves the screen (tab switched, window closed).
    void stop();
    // The shortcut button: stops while recording, starts otherwise.
    void toggle();
    // Stores the combination (three writes) and registers it; a refusal writes the previous
    // one back, registers it again and keeps recording.
    void apply(std::int64_t code, std::int64_t modifiers, const std::string& label);
    void reset();

    // "Press a shortcut…" while recording, otherwise the stored label in the desktop's names.
    std::string buttonTitle() const;
    // Present when the stored label is not the default one or a problem is shown.
    bool showsReset() const;

    // Recording or the problem changed (the stored shortcut is published by the preferences).
    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    void keyDown(const std::optional<RecordedKey>& key);

    InstallKeyMonitor installKeyMonitor_;
    bool recording_ = false;
    std::unique_ptr<EventMonitor> monitor_;
    std::optional<std::string> problem_;
    sigc::signal<void()> changed_;
};

} // namespace driftdeck
