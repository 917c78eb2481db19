// The one table from the system symbol names the views use to freedesktop icon names, and
// the accent and orange colours.
#pragma once

#include "platform/TerminalColor.h"

#include <string>
#include <string_view>

namespace driftdeck {

// A freedesktop icon name for a symbol; `symbolic` asks for the monochrome variant. Unknown
// symbols get a generic fallback.
std::string symbolicIconName(std::string_view symbol, bool symbolic = true);

Color systemOrange();
Color accentColor();

} // namespace driftdeck
