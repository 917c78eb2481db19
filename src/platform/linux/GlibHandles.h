// Owning pointers for the C handles of GLib and friends, released by their own functions.
#pragma once

#include <glib-object.h>
#include <memory>

namespace driftdeck {

template <auto release>
struct Release {
    template <typename T>
    void operator()(T* handle) const {
        release(handle);
    }
};

using ErrorPtr = std::unique_ptr<GError, Release<g_error_free>>;
using VariantPtr = std::unique_ptr<GVariant, Release<g_variant_unref>>;
using CharPtr = std::unique_ptr<gchar, Release<g_free>>;
template <typename T>
using ObjectPtr = std::unique_ptr<T, Release<g_object_unref>>;

} // namespace driftdeck
