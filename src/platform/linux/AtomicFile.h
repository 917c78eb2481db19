// Whole-file writes that a crash cannot tear, and bounded whole-file reads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace driftdeck {

// Replaces `path` with `bytes`: a temporary ".<name>.XXXXXX" beside it is written, synced and
// renamed over it, then the directory is synced. Missing directories are created with mode
// 0700. Answers none on success, otherwise the error's description; no temporary is left.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view bytes, mode_t mode);

// The file's bytes; none when it cannot be read or holds more than `limit` bytes.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t limit);

} // namespace driftdeck
