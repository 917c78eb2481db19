// The panel as the owner of Driftdeck's dialogs and windows: its GTK window while it is shown,
// and taking the keyboard back once they close.
#pragma once

#include "platform/linux/GtkPanelWindow.h"
#include "platform/linux/PanelTransients.h"
#include "shell/PanelController.h"

#include <functional>
#include <gtkmm/window.h>

namespace driftdeck {

// `controller` answers the panel controller of the moment, if any.
inline PanelTransients::Owner panelOwner(std::function<PanelController*()> controller) {
    return {
        [controller]() -> GtkWindow* {
            PanelController* panel = controller();
            auto* window = panel && panel->isVisible()
                               ? dynamic_cast<GtkPanelWindow*>(panel->window())
                               : nullptr;
            return window ? window->window().gobj() : nullptr;
        },
        [controller] {
            if (PanelController* panel = controller())
                panel->takeKeyboardBack();
        },
    };
}

} // namespace driftdeck
