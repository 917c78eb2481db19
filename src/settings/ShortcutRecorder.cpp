// The rollback writes the previous shortcut back field by field, in the order it was written,
// so every subscriber sees the same sequence of single-field changes both ways.
#include "settings/ShortcutRecorder.h"

#include "sessions/Preferences.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsText.h"
#include "shell/AppDelegate.h"
#include "shell/ShortcutFormat.h"

namespace driftdeck {

namespace {

// Each field is its own write, so subscribers see three separate publications; apply uses this for
// the new shortcut and, in the same order, for the rollback.
void writeShortcut(std::int64_t code, std::int64_t modifiers, const std::string& label) {
    SettingsBindings::write([&](Preferences::Values& v) { v.hotKeyCode = code; });
    SettingsBindings::write([&](Preferences::Values& v) { v.hotKeyModifiers = modifiers; });
    SettingsBindings::write([&](Preferences::Values& v) { v.hotKeyLabel = label; });
}

// The stored shortcut as the desktop registers it; a missing delegate counts as a refusal.
bool registerStored() {
    // Reads the stored values, so it must run after writeShortcut; only the code and modifiers
    // reach the registrar, and the label is for display only.
    AppDelegate* delegate = AppDelegate::shared();
    const Preferences::Values& v = Preferences::shared().values.get();
    return delegate && delegate->registerHotKey(v.hotKeyCode, v.hotKeyModifiers);
}

} // namespace

ShortcutRecorder::ShortcutRecorder(InstallKeyMonitor installKeyMonitor)
    : installKeyMonitor_(std::move(installKeyMonitor)) {}

ShortcutRecorder::~ShortcutRecorder() {
    monitor_.reset();
}

void ShortcutRecorder::start() {
    problem_.reset();
    recording_ = true;
    // The token kept in monitor_ ends the monitor on stop or destruction, so the handler capturing
    // this never outlives the recorder.
    monitor_ = installKeyMonitor_([this](const std::optional<RecordedKey>& key) { keyDown(key); });
    changed_.emit();
}

void ShortcutRecorder::stop() {
    recording_ = false;
    monitor_.reset();
    changed_.emit();
}

void ShortcutRecorder::toggle() {
    if (recording_)
        stop();
    else
        start();
}

void ShortcutRecorder::keyDown(const std::optional<RecordedKey>& key) {
    // Presses after stop and keys without a code are dropped; Escape ends recording and leaves the
    // stored shortcut as it was.
    if (!recording_ || !key)
        return;
    if (key->keyCode == escapeKeyCode) {
        stop();
        return;
    }
    std::int64_t modifiers = ShortcutFormat::carbonModifiers(key->modifiers);
    // Shift alone does not count: Shift+A carries none of the control, option or command bits, so
    // the problem shows and recording goes on.
    if ((modifiers &
         (CarbonModifier::control | CarbonModifier::option | CarbonModifier::command)) == 0) {
        problem_ = missingModifierProblem;
        changed_.emit();
        return;
    }
    apply(key->keyCode, modifiers, ShortcutFormat::label(key->keyCode, modifiers, key->characters));
}

void ShortcutRecorder::apply(std::int64_t code, std::int64_t modifiers, const std::string& label) {
    // Copied before the writes so a refusal can restore it. On success stop() emits the change. On
    // refusal the previous shortcut is registered again, with that result ignored, and the problem
    // names the refused label in the desktop's names, e.g. "Ctrl+Alt+Space is already used…".
    const Preferences::Values previous = Preferences::shared().values.get();
    writeShortcut(code, modifiers, label);
    if (registerStored()) {
        problem_.reset();
        stop();
        return;
    }
    writeShortcut(previous.hotKeyCode, previous.hotKeyModifiers, previous.hotKeyLabel);
    registerStored();
    problem_ = SettingsText::shortcut(label) + refusedProblem;
    changed_.emit();
}

void ShortcutRecorder::reset() {
    // Goes through apply, so the default is registered too, and a refusal keeps the previous
    // shortcut.
    apply(defaultKeyCode, defaultModifiers, defaultLabel);
}

std::string ShortcutRecorder::buttonTitle() const {
    return recording_ ? std::string("Press a shortcut…")
                      : SettingsText::shortcut(Preferences::shared().values->hotKeyLabel);
}

bool ShortcutRecorder::showsReset() const {
    return Preferences::shared().values->hotKeyLabel != defaultLabel || problem_.has_value();
}

} // namespace driftdeck
