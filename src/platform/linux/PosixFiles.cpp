/*
 * Implements Files by handing reads and writes straight to AtomicFile's helpers. Every write
 * replaces the file as a whole with mode 0600, so only the owning user may read or write it.
 */
#include "platform/linux/PosixFiles.h"

#include "platform/linux/AtomicFile.h"

namespace driftdeck {

std::optional<std::string> PosixFiles::read(const std::filesystem::path& path,
                                            std::size_t limit) const {
    return readWholeFile(path, limit);
}

std::optional<std::string> PosixFiles::writeAtomically(const std::filesystem::path& path,
                                                       std::string_view bytes) {
    return writeFileAtomically(path, bytes, 0600);
}

} // namespace driftdeck
