// Marks, the pending count and notifications. A session is on screen when the panel shows,
// Driftdeck is the active application and the session is a pane of the tree; marks are only
// set off screen and cleared as soon as the session is seen.
#include "sessions/AttentionCenter.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/Workspace.h"
#include "sessions/Preferences.h"
#include "sessions/SessionPanel.h"
#include "sessions/SessionStore.h"

#include <algorithm>

namespace driftdeck {

AttentionCenter::AttentionCenter(Dependencies dependencies)
    : deps_(dependencies), self_(std::make_shared<AttentionCenter*>(this)) {}

AttentionCenter::~AttentionCenter() {
    *self_ = nullptr;
}

bool AttentionCenter::notificationsOn() {
    return Preferences::shared().values->notifyEnabled;
}

void AttentionCenter::start() {
    if (deps_.bundle.isApplicationBundle())
        clicks_ = sigc::connection(deps_.notifications.signalClicked().connect(
            [this](const UserInfo& userInfo) { clicked(userInfo); }));
    std::weak_ptr<AttentionCenter*> weak = self_;
    timer_ = deps_.mainQueue.repeating(1.0, 0.1, [weak] {
        if (auto cell = weak.lock(); cell && *cell)
            (*cell)->tick();
    });
}

bool AttentionCenter::isOnScreen(const TerminalSession& session) const {
    if (!deps_.panel.isVisible() || !deps_.workspace.isApplicationActive())
        return false;
    const auto& root = SessionStore::shared().root.get();
    if (!root)
        return false;
    auto leaves = root->leaves();
    return std::find(leaves.begin(), leaves.end(), session.id) != leaves.end();
}

void AttentionCenter::tick() {
    double now = deps_.clock.uptime();
    // A copy: posting may run code that changes the list.
    auto sessions = SessionStore::shared().sessions.get();
    for (const auto& session : sessions) {
        bool quiet = session->activity->wentQuiet(now);
        if (isOnScreen(*session)) {
            if (session->needsAttention.get())
                session->needsAttention = false;
            continue;
        }
        if (quiet && notificationsOn()) {
            session->needsAttention = true;
            recount();
            post(*session, Reason::quiet);
        }
    }
    recount();
}

void AttentionCenter::markSeen() {
    auto sessions = SessionStore::shared().sessions.get();
    for (const auto& session : sessions)
        if (session->needsAttention.get() && isOnScreen(*session))
            session->needsAttention = false;
    recount();
}

void AttentionCenter::recount() {
    const auto& sessions = SessionStore::shared().sessions.get();
    auto count = static_cast<std::int64_t>(std::count_if(
        sessions.begin(), sessions.end(), [](const auto& s) { return s->needsAttention.get(); }));
    if (count != pending.get())
        pending = count;
}

void AttentionCenter::bell(const std::shared_ptr<TerminalSession>& session) {
    if (!isOnScreen(*session))
        raise(session, Reason::bell);
}

void AttentionCenter::exited(const std::shared_ptr<TerminalSession>& session) {
    if (!isOnScreen(*session))
        raise(session, Reason::exited);
}

void AttentionCenter::raise(const std::shared_ptr<TerminalSession>& session, Reason reason) {
    if (!notificationsOn())
        return;
    session->needsAttention = true;
    recount();
    post(*session, reason);
}

void AttentionCenter::post(const TerminalSession& session, Reason reason) {
    if (!deps_.bundle.isApplicationBundle())
        return;
    ensureAuthorization();

    NotificationRequest request;
    const std::string& title = session.title.get();
    switch (reason) {
    case Reason::quiet:
        request.title = title + " went quiet";
        request.body = "It may have finished, or it may be waiting for you.";
        break;
    case Reason::bell:
        request.title = title + " needs you";
        request.body = "The program rang the terminal bell.";
        break;
    case Reason::exited:
        request.title = title + " ended";
        request.body =
            "Its program exited (code " + std::to_string(session.exitCode.get().value_or(0)) + ").";
        break;
    }
    request.identifier = Uuid::random().string();
    request.sound = true;
    request.threadIdentifier = session.id.string();
    request.userInfo = {{"session", session.id.string()}};
    deps_.notifications.post(request);
}

void AttentionCenter::ensureAuthorization() {
    if (!deps_.bundle.isApplicationBundle() || askedForPermission_ || !notificationsOn())
        return;
    askedForPermission_ = true;
    deps_.notifications.requestAuthorization([](bool) {}); // the answer changes nothing
}

void AttentionCenter::clicked(const UserInfo& userInfo) {
    std::optional<std::string> identifier;
    if (auto it = userInfo.find("session"); it != userInfo.end())
        identifier = it->second;
    std::weak_ptr<AttentionCenter*> weak = self_;
    deps_.mainQueue.async([weak, identifier] {
        auto cell = weak.lock();
        if (!cell || !*cell)
            return;
        AttentionCenter& centre = **cell;
        SessionStore& store = SessionStore::shared();
        if (auto id = identifier ? Uuid::parse(*identifier) : std::nullopt) {
            const auto& sessions = store.sessions.get();
            if (std::any_of(sessions.begin(), sessions.end(),
                            [&](const auto& s) { return s->id == *id; }))
                store.selectedID = *id;
        }
        centre.deps_.panel.show();
        centre.markSeen();
    });
}

} // namespace driftdeck
