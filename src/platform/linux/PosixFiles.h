// Files through the temp-file, fsync and rename writes of AtomicFile; private to the user.
#pragma once

#include "platform/Files.h"

namespace driftdeck {

class PosixFiles : public Files {
public:
    std::optional<std::string> read(const std::filesystem::path& path,
                                    std::size_t limit) const override;
    std::optional<std::string> writeAtomically(const std::filesystem::path& path,
                                               std::string_view bytes) override;
};

} // namespace driftdeck
