// Downloading, verifying and installing a release are not built yet: the update item offers
// a known release, and choosing it changes nothing until they are.
#include "update/AppUpdateChecker.h"

namespace driftdeck {

void AppUpdateChecker::fetch(const ReleaseManifest&) {}

void AppUpdateChecker::install(const std::filesystem::path&, const ReleaseManifest&,
                               std::function<void()>) {}

} // namespace driftdeck
