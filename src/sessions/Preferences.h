// The one store of the user's settings: publishes them, saves them as JSON on every real
// change, and applies the two settings that act on the system (appearance, login item).
#pragma once

#include "common/Published.h"
#include "common/Shared.h"
#include "sessions/Models.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftdeck {

class Appearance;
class LoginItem;
class Log;
class Paths;
class UserDefaults;

class Preferences : public Shared<Preferences> {
public:
    static constexpr std::string_view key = "driftdeck.preferences.v1";

    struct Values {
        std::vector<Harness> harnesses = Harness::defaults();
        std::vector<std::string> startupHarnessIDs{"claude"};
        AppearanceMode appearance = AppearanceMode::system;
        SessionLayout layout = SessionLayout::tabs;
        PanelEdge edge = PanelEdge::left;
        double panelWidth = 760;
        std::string fontName = "Menlo";
        double fontSize = 13;
        std::string workingDirectory;
        bool swipeEnabled = true;
        double swipeDistance = 80;
        bool hideOnClickOutside = true;
        bool launchAtLogin = false;
        std::int64_t hotKeyCode = 49;        // Space
        std::int64_t hotKeyModifiers = 6144; // control + option
        std::string hotKeyLabel = "⌃⌥Space";
        bool notifyEnabled = true;
        bool askFolderForNewSession = true;
        std::string lastSessionFolder;
        double surfaceOpacity = 0.62;

        bool operator==(const Values&) const = default;

        // Lenient: every key that is absent or unreadable keeps its default. `whole` tells
        // whether every stored key was read.
        static Values fromJson(const nlohmann::json& object);
        static Values fromJson(const nlohmann::json& object, bool& whole);
        // None when the data is not JSON or not an object.
        static std::optional<Values> decode(std::string_view data);
        static std::optional<Values> decode(std::string_view data, bool& whole);
        // Compact JSON with all twenty keys; none when the values cannot be encoded
        // (a non-finite number, text that is not UTF-8).
        std::optional<std::string> encode() const;
    };

    struct Dependencies {
        UserDefaults& defaults;
        Appearance& appearance;
        LoginItem& loginItem;
        Log& log;
        const Paths& paths;
    };

    // Loads the stored settings; writes nothing and applies nothing.
    explicit Preferences(Dependencies dependencies);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // Every assignment is published; a real change is also saved and applied.
    Published<Values> values;

    void applyAppearance();
    std::vector<Harness> enabledHarnesses() const;
    std::optional<Harness> harness(std::string_view id) const;
    std::string resolvedWorkingDirectory() const;
    std::string chooserStartFolder() const;
    bool isDark() const;
    // The system log the sessions report to.
    Log& log() const { return deps_.log; }

private:
    void didAssign(const Values& previous);
    void save();
    void applyLaunchAtLogin();

    Dependencies deps_;
};

} // namespace driftdeck
