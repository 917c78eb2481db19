// The dialogs as GTK windows: a warning message dialog run modally for the confirmations and a
// non-modal select-folder file chooser for new sessions. Use after GTK is initialised, on the
// main thread.
#pragma once

#include "platform/Dialogs.h"

namespace driftdeck {

class GtkDialogs : public Dialogs {
public:
    bool runAlert(const AlertRequest& request) override;
    void chooseFolder(const FolderRequest& request,
                      std::function<void(std::optional<std::string>)> completion) override;
};

} // namespace driftdeck
