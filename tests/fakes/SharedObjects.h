// Installs the attention centre and the session store around a panel, as the program does
// (each reporting to the next), and removes them again.
#pragma once

#include "sessions/AttentionCenter.h"
#include "sessions/SessionStore.h"

namespace driftdeck::test {

struct SharedObjectsAround {
    // The centre is installed first because the store's session dependencies take *center as their
    // attention sink. This relies on center being declared before store.
    SharedObjectsAround(SessionPanel& panel, Workspace& workspace, Notifications& notifications,
                        const Bundle& bundle, MainQueue& queue, const Clock& clock,
                        TerminalViewFactory& views, Appearance& appearance, const Paths& paths,
                        UserDefaults& arrangement, Dialogs& dialogs, Log& log)
        : center(&AttentionCenter::installShared(
              std::make_unique<AttentionCenter>(AttentionCenter::Dependencies{
                  panel, workspace, notifications, bundle, queue, clock}))),
          store(&SessionStore::installShared(std::make_unique<SessionStore>(
              SessionStore::Dependencies{{views, queue, clock, appearance, paths, *center},
                                         arrangement,
                                         dialogs,
                                         panel,
                                         log}))) {}
    // Removal runs in reverse of install, so the store is gone before the centre it reports to.
    ~SharedObjectsAround() {
        SessionStore::resetShared();
        AttentionCenter::resetShared();
    }
    SharedObjectsAround(const SharedObjectsAround&) = delete;
    SharedObjectsAround& operator=(const SharedObjectsAround&) = delete;

    // Both pointers stay valid only until the destructor resets the shared objects.
    AttentionCenter* center;
    SessionStore* store;
};

} // namespace driftdeck::test
