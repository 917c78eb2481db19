// Session titles and English enumerations.
#include "sessions/SessionText.h"

#include "common/PathText.h"
#include "common/Utf8.h"

namespace driftdeck::SessionText {

std::string title(std::string_view harness, std::string_view directory, std::string_view home) {
    // Titles are shown, read out in alerts and sent in notifications: they must be UTF-8.
    std::string label = directory == home ? "~" : displayableUtf8(lastPathComponent(directory));
    std::string out(harness);
    if (!label.empty())
        out += " \u00B7 " + label;
    return out;
}

std::string list(const std::vector<std::string>& items) {
    if (items.empty())
        return {};
    std::string out = items.front();
    for (std::size_t i = 1; i < items.size(); ++i)
        out += (i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

} // namespace driftdeck::SessionText
