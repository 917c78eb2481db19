// Removing folders we made that may hold folders without write permission (a disk image's
// mount point), in folders others may write to as well: no link is followed and nothing
// another user owns is touched.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace driftdeck::TreeRemoval {

// Removes `path`: a file or a link is unlinked; a folder of ours gets its write permission back
// and is emptied and removed. False when something stayed.
bool remove(const std::filesystem::path& path);

// Removes everything inside `folder`, keeping the folder itself.
bool removeContents(const std::filesystem::path& folder);

// Removes each entry of `folder` that we own and whose name starts with one of `prefixes`.
void removeOwnEntries(const std::filesystem::path& folder,
                      const std::vector<std::string_view>& prefixes);

} // namespace driftdeck::TreeRemoval
