// The screen edge the panel slides in from. A plain value so the window adapter can shape its
// corners without knowing how preferences store it.
#pragma once

namespace driftdeck {

enum class PanelEdge { left, right };

} // namespace driftdeck
