// Alerts that ask before something ends running programs, and the folder picker for new
// sessions. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace driftdeck {

struct AlertRequest {
    std::string message;           // the title line
    std::string informative;       // the explanation under it
    std::string destructiveButton; // first; never the default
    std::string safeButton;        // second; chosen by Return
    bool operator==(const AlertRequest&) const = default;
};

struct FolderRequest {
    std::string title;
    std::string message;
    std::string prompt; // the confirm button
    std::string startFolder;
    bool operator==(const FolderRequest&) const = default;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Brings the application to the front, then runs the alert modally; true exactly when
    // the destructive button ended it.
    virtual bool runAlert(const AlertRequest& request) = 0;

    // Brings the application to the front, then runs an informational alert with its one
    // default button until the user closes it.
    virtual void showInformation(const std::string& message, const std::string& informative) = 0;

    // Brings the application to the front and shows a non-modal folder picker; returns at
    // once. `completion` runs once on the main loop: the chosen folder, or none.
    virtual void chooseFolder(const FolderRequest& request,
                              std::function<void(std::optional<std::string>)> completion) = 0;
};

} // namespace driftdeck
