/*
 * Applies settings changes. Each setter writes the preference through write and then tells the
 * parts that depend on it: the panel, the swipe monitor, notification authorization or the update
 * checker. Harness and startup-list edits only change the stored values.
 */
#include "settings/SettingsBindings.h"

#include "common/Uuid.h"
#include "sessions/AttentionCenter.h"
#include "shell/AppDelegate.h"
#include "shell/PanelController.h"
#include "update/AppUpdateChecker.h"

#include <algorithm>
#include <vector>

namespace driftdeck::SettingsBindings {

namespace {

void restartSwipeMonitor() {
    // Does nothing when there is no app delegate.
    if (AppDelegate* delegate = AppDelegate::shared())
        delegate->restartSwipeMonitor();
}

} // namespace

void setEdge(PanelEdge edge) {
    write([edge](Preferences::Values& v) { v.edge = edge; });
    // An edge change invalidates the panel and restarts the swipe monitor.
    PanelController::shared().invalidatePanel();
    restartSwipeMonitor();
}

void setSwipeEnabled(bool on) {
    write([on](Preferences::Values& v) { v.swipeEnabled = on; });
    restartSwipeMonitor();
}

void setNotifyEnabled(bool on) {
    write([on](Preferences::Values& v) { v.notifyEnabled = on; });
    // Authorization is requested only when switching on; switching off leaves it as it is.
    if (on)
        AttentionCenter::shared().ensureAuthorization();
}

// Without a checker the switch shows on and changes nothing.
bool checksAutomatically() {
    return !AppUpdateChecker::hasShared() || AppUpdateChecker::shared().checksAutomatically();
}

void setChecksAutomatically(bool on) {
    // Without a checker, the change is dropped.
    if (AppUpdateChecker::hasShared())
        AppUpdateChecker::shared().setChecksAutomatically(on);
}

bool showsGestureConflict(PanelEdge edge, bool systemGestureOn) {
    return edge == PanelEdge::right && systemGestureOn;
}

void setHarnessEnabled(std::string_view id, bool on) {
    // An unknown id changes nothing.
    write([&](Preferences::Values& v) {
        auto it = std::find_if(v.harnesses.begin(), v.harnesses.end(),
                               [&](const Harness& h) { return h.id == id; });
        if (it != v.harnesses.end())
            it->enabled = on;
    });
}

void deleteHarness(std::string_view id) {
    write([&](Preferences::Values& v) {
        // Removes every harness with that id. startupHarnessIDs is not changed here.
        std::erase_if(v.harnesses, [&](const Harness& h) { return h.id == id; });
    });
}

bool startsAutomatically(std::string_view id) {
    const auto& ids = Preferences::shared().values->startupHarnessIDs;
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void setStartsAutomatically(std::string_view id, bool on) {
    // Erasing first removes every copy of the id, so switching on leaves exactly one copy, at the
    // end of the startup order.
    write([&](Preferences::Values& v) { std::erase(v.startupHarnessIDs, id); });
    if (on)
        write([&](Preferences::Values& v) { v.startupHarnessIDs.emplace_back(id); });
}

std::optional<Harness> addHarness(std::string_view name, std::string_view command) {
    // Trims spaces and tabs from both ends of the name, so "  Tool\t" becomes "Tool". The command
    // is not trimmed, so only an empty command is refused.
    auto first = name.find_first_not_of(" \t");
    std::string_view trimmed = first == std::string_view::npos
                                   ? std::string_view()
                                   : name.substr(first, name.find_last_not_of(" \t") - first + 1);
    if (trimmed.empty() || command.empty())
        return std::nullopt;
    // Each new harness gets a fresh random Uuid string as its id and starts enabled.
    Harness harness{Uuid::random().string(),
                    std::string(trimmed),
                    std::string(command),
                    "terminal.fill",
                    true,
                    false};
    write([&](Preferences::Values& v) { v.harnesses.push_back(harness); });
    return harness;
}

} // namespace driftdeck::SettingsBindings
