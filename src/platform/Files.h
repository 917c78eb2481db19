// Whole-file reads and crash-safe whole-file writes for data the application keeps itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace driftdeck {

class Files {
public:
    virtual ~Files() = default;
    // The file's bytes; none when it cannot be read or holds more than `limit` bytes.
    virtual std::optional<std::string> read(const std::filesystem::path& path,
                                            std::size_t limit) const = 0;
    // Replaces the file with `bytes` so that a crash leaves the old or the new file, creating
    // missing folders (private to the user). None on success, otherwise why it failed.
    virtual std::optional<std::string> writeAtomically(const std::filesystem::path& path,
                                                       std::string_view bytes) = 0;
};

} // namespace driftdeck
