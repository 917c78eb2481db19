// The texts that describe sessions to the user: a session's first title and the list of
// titles the confirmation dialogs name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace driftdeck::SessionText {

// "name · folder", with "~" for the home folder; the name alone when the folder has no label.
std::string title(std::string_view harness, std::string_view directory, std::string_view home);

// "A", "A and B", "A, B and C".
std::string list(const std::vector<std::string>& items);

} // namespace driftdeck::SessionText
