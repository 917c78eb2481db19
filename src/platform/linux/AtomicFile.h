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

// A stored file as read: absent, present but unusable (not a regular file, unreadable, or
// larger than the reader's limit), or its bytes.
struct StoredFile {
    enum class State { absent, unreadable, read };
    State state = State::absent;
    std::string bytes;
};

// Reads a regular file of at most `limit` bytes. The open never blocks, so a FIFO or device
// at the path is reported unreadable instead of stalling the caller.
StoredFile readStoredFile(const std::filesystem::path& path, std::size_t limit);

// The file's bytes; none when it is absent, unreadable or holds more than `limit` bytes.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t limit);

} // namespace driftdeck
