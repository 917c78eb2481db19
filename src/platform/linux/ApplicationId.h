// The application's id, set where it is built: the name it claims on the session bus and the
// installed launcher's file name without ".desktop", by which notification servers find the
// application's name and icon.
#pragma once

namespace driftdeck {

extern const char* const applicationId;

} // namespace driftdeck
