// What one turn of the default main loop polls: the descriptors of every source, whatever its
// priority.
#pragma once

#include <cstddef>
#include <glib.h>

namespace driftdeck::test {

inline std::size_t polledDescriptors() {
    GMainContext* context = g_main_context_default();
    g_main_context_acquire(context);
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    gint timeout = 0;
    // Asked for none, it answers how many there are; the next turn prepares afresh.
    gint count = g_main_context_query(context, G_MAXINT, &timeout, nullptr, 0);
    g_main_context_release(context);
    return static_cast<std::size_t>(count);
}

} // namespace driftdeck::test
