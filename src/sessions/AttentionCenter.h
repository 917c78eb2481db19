// Notices when a session the user is not looking at needs them (a bell, output going quiet
// after a burst of work, its program ending): marks the session, keeps the count of marked
// sessions and posts a desktop notification whose click brings the session into view.
#pragma once

#include "common/Published.h"
#include "common/Shared.h"
#include "common/Subscription.h"
#include "platform/Notifications.h"
#include "sessions/SessionAttention.h"

#include <memory>
#include <optional>

namespace driftdeck {

class Bundle;
class Clock;
class MainQueue;
class Timer;
class SessionPanel;
class Workspace;

class AttentionCenter : public SessionAttention, public Shared<AttentionCenter> {
public:
    struct Dependencies {
        SessionPanel& panel;
        Workspace& workspace;
        Notifications& notifications;
        const Bundle& bundle;
        MainQueue& mainQueue;
        const Clock& clock;
    };

    explicit AttentionCenter(Dependencies dependencies);
    ~AttentionCenter() override;
    AttentionCenter(const AttentionCenter&) = delete;
    AttentionCenter& operator=(const AttentionCenter&) = delete;

    // Sessions whose mark is set; assigned only when the count changes.
    Published<std::int64_t> pending{0};

    // Takes notification clicks (installed bundles only) and starts the one-second tick.
    void start();
    void markSeen() override;
    void bell(const std::shared_ptr<TerminalSession>& session) override;
    void exited(const std::shared_ptr<TerminalSession>& session) override;
    void outputBegan(const std::shared_ptr<TerminalSession>& session) override;
    // Asks once per run whether notifications can be shown.
    void ensureAuthorization();

    void tick();

private:
    enum class Reason { quiet, bell, exited };

    class OnScreen;
    bool isOnScreen(const TerminalSession& session) const;
    void recount();
    std::optional<double> nextUsefulTick() const;
    void schedule();
    void fire();
    void raise(const std::shared_ptr<TerminalSession>& session, Reason reason);
    void post(const TerminalSession& session, Reason reason);
    void clicked(const UserInfo& userInfo);
    static bool notificationsOn();

    Dependencies deps_;
    // The tick keeps to a one-second grid from start(), but the timer is armed only for the
    // next tick of it that can change something.
    bool started_ = false;
    double gridOrigin_ = 0;
    std::optional<double> armedFor_;
    std::unique_ptr<Timer> timer_;
    bool askedForPermission_ = false;
    ScopedConnection clicks_;
    // Queued work finds out through this whether the centre still exists.
    std::shared_ptr<AttentionCenter*> self_;
};

} // namespace driftdeck
