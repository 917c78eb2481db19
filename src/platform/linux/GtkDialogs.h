// The dialogs as GTK windows: a warning message dialog run modally for the confirmations and a
// non-modal select-folder file chooser for new sessions, both belonging to the panel while it is
// shown. Use after GTK is initialised, on the main thread.
#pragma once

#include "platform/Dialogs.h"
#include "platform/linux/PanelTransients.h"

namespace driftdeck {

class GtkDialogs : public Dialogs {
public:
    GtkDialogs() = default;
    explicit GtkDialogs(PanelTransients transients) : transients_(std::move(transients)) {}

    bool runAlert(const AlertRequest& request) override;
    void showInformation(const std::string& message, const std::string& informative) override;
    void chooseFolder(const FolderRequest& request,
                      std::function<void(std::optional<std::string>)> completion) override;

private:
    PanelTransients transients_;
};

} // namespace driftdeck
