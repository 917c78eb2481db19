// The lock a running program holds on its bundle folder from the end of its launch until it
// exits. The update's swap script reads it as "the new version is up"; taken exclusively
// first, it tells whether any other copy of the bundle runs.
#pragma once

namespace driftdeck {

class BundleLock {
public:
    virtual ~BundleLock() = default;
    // Holds the lock exclusively when no one else holds it in any way; true then.
    virtual bool holdAlone() = 0;
    // Holds it shared from now on; false while someone else holds it exclusively (for a
    // moment: the swap script's test, or another copy's start), so it is to be tried again.
    virtual bool holdShared() = 0;
};

} // namespace driftdeck
