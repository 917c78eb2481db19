/*
 * Defines the application id from the build's DRIFTDECK_APP_ID value.
 */
#include "platform/linux/ApplicationId.h"

namespace driftdeck {

const char* const applicationId = DRIFTDECK_APP_ID;

} // namespace driftdeck
