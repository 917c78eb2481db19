// The displays as GDK's monitors (geometry and work area) and the pointer, turned into the
// panel's bottom-up coordinates; also the conversion the panel window uses to place itself.
#pragma once

#include "platform/Screens.h"

namespace driftdeck {

// A rectangle of whole desktop pixels, origin at the top-left of the X screen.
struct DesktopRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class GdkScreens : public Screens {
public:
    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    Point mouseLocation() const override;

    // The panel's y runs up from the bottom edge of the primary monitor.
    static Rect fromDesktop(const DesktopRect& rect);
    static DesktopRect toDesktop(const Rect& rect);
};

} // namespace driftdeck
