// The appearance through GTK: the prefer-dark setting for forced light or dark, the desktop
// portal's colour scheme (or the theme name) for the system's look, the compositor for
// translucency. Construct after GTK is initialised; use on the main thread.
#pragma once

#include "platform/Appearance.h"

#include <memory>

namespace driftdeck {

class GtkAppearance : public Appearance {
public:
    GtkAppearance();
    ~GtkAppearance() override;
    GtkAppearance(const GtkAppearance&) = delete;
    GtkAppearance& operator=(const GtkAppearance&) = delete;

    void apply(Name name) override;
    bool isDark() const override;
    bool reducesTransparency() const override;
    sigc::signal<void()>& signalChanged() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace driftdeck
