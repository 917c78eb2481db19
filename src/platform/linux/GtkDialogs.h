// The dialogs as GTK windows: a warning message dialog run modally for the confirmations and a
// non-modal select-folder file chooser for new sessions, both belonging to the panel while it is
// shown. Use after GTK is initialised, on the main thread.
#pragma once

#include "platform/Dialogs.h"
#include "platform/linux/PanelTransients.h"

#include <vector>

typedef struct _GtkDialog GtkDialog;

namespace driftdeck {

class GtkDialogs : public Dialogs {
public:
    GtkDialogs() = default;
    explicit GtkDialogs(PanelTransients transients) : transients_(std::move(transients)) {}

    bool runAlert(const AlertRequest& request) override;
    void showInformation(const std::string& message, const std::string& informative) override;
    void chooseFolder(const FolderRequest& request,
                      std::function<void(std::optional<std::string>)> completion) override;

    // The process is ending: every alert still running answers as its safe button does, and
    // any later one answers so at once, without showing. Their nested loops would otherwise
    // keep the process waiting for the user.
    void endAlerts();

private:
    // Shows `dialog` and runs it in a nested loop until it answers: its response.
    int run(GtkDialog* dialog, int safeResponse);

    PanelTransients transients_;
    // Innermost last.
    std::vector<std::pair<GtkDialog*, int>> running_;
    bool ending_ = false;
};

} // namespace driftdeck
