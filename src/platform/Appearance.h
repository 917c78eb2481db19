// The application's look: forcing light or dark or following the system, whether it
// currently looks dark, and whether translucency can (or should) be shown.
#pragma once

#include <sigc++/signal.h>

namespace driftdeck {

class Appearance {
public:
    enum class Name { none, light, dark }; // none follows the system

    virtual ~Appearance() = default;

    virtual void apply(Name name) = 0;
    virtual bool isDark() const = 0;
    virtual bool reducesTransparency() const = 0;
    // Fired on the main loop when isDark() or reducesTransparency() may have changed.
    virtual sigc::signal<void()>& signalChanged() = 0;
};

} // namespace driftdeck
