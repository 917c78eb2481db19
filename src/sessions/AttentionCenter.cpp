// Marks, the pending count and notifications. A session is on screen when the panel shows,
// Driftdeck is the active application (or the panel is sliding in) and the session is a pane
// of the tree; marks are only set off screen and cleared as soon as the session is seen.
#include "sessions/AttentionCenter.h"

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/Workspace.h"
#include "sessions/Preferences.h"
#include "sessions/SessionPanel.h"
#include "sessions/SessionStore.h"

#include <algorithm>
#include <cmath>

namespace driftdeck {

AttentionCenter::AttentionCenter(Dependencies dependencies)
    : deps_(dependencies), self_(std::make_shared<AttentionCenter*>(this)) {}

AttentionCenter::~AttentionCenter() {
    *self_ = nullptr;
}

bool AttentionCenter::notificationsOn() {
    return Preferences::shared().values->notifyEnabled;
}

namespace {
constexpr double tickInterval = 1.0;
} // namespace

// Who is on screen at one moment: the panel's and the application's state, and the shown
// panes, asked once (and only when a session needs the answer) rather than per session. A
// panel sliding in counts as the active application: it has asked for the keyboard, and the
// user watches its sessions come in (a program that ends at once, as one that is not
// installed does, ends before the desktop has handed the keyboard over).
class AttentionCenter::OnScreen {
public:
    explicit OnScreen(const AttentionCenter& centre) : centre_(centre) {}
    bool contains(const TerminalSession& session) {
        if (!leaves_) {
            leaves_.emplace();
            const SessionPanel& panel = centre_.deps_.panel;
            if (panel.isVisible() &&
                (panel.isSlidingIn() || centre_.deps_.workspace.isApplicationActive()))
                if (const auto& root = SessionStore::shared().root.get())
                    leaves_ = root->leaves();
        }
        return std::find(leaves_->begin(), leaves_->end(), session.id) != leaves_->end();
    }

private:
    const AttentionCenter& centre_;
    std::optional<std::vector<Uuid>> leaves_;
};

void AttentionCenter::start() {
    if (deps_.bundle.isApplicationBundle())
        clicks_ = sigc::connection(deps_.notifications.signalClicked().connect(
            [this](const UserInfo& userInfo) { clicked(userInfo); }));
    started_ = true;
    gridOrigin_ = deps_.clock.uptime();
    schedule();
}

// A tick changes something only when a burst's quiet test can close it, or a mark can be
// cleared (marks are set only here, so none can appear unseen), or the count is stale.
// Every other tick of the grid is skipped, and with nothing to watch the timer is not armed.
std::optional<double> AttentionCenter::nextUsefulTick() const {
    double now = deps_.clock.uptime();
    double next = gridOrigin_ + (std::floor((now - gridOrigin_) / tickInterval) + 1) * tickInterval;
    std::optional<double> due;
    std::int64_t marked = 0;
    for (const auto& session : SessionStore::shared().sessions.get()) {
        if (session->needsAttention.get()) {
            ++marked;
            due = next;
        } else if (auto quiet = session->activity->quietTestDue(gridOrigin_, tickInterval)) {
            double at = std::max(*quiet, next);
            due = due ? std::min(*due, at) : at;
        }
    }
    if (marked != pending.get())
        due = next;
    return due;
}

void AttentionCenter::schedule() {
    if (!started_)
        return;
    auto due = nextUsefulTick();
    if (due == armedFor_)
        return;
    armedFor_ = due;
    timer_.reset();
    if (!due)
        return;
    std::weak_ptr<AttentionCenter*> weak = self_;
    timer_ = deps_.mainQueue.after(*due - deps_.clock.uptime(), [weak] {
        if (auto cell = weak.lock(); cell && *cell)
            (*cell)->fire();
    });
}

void AttentionCenter::fire() {
    double due = *armedFor_;
    armedFor_.reset();
    timer_.reset(); // fired; the loop keeps this callback alive until it returns
    // A loop that wakes a hair early waits for the grid rather than testing too soon.
    if (deps_.clock.uptime() >= due)
        tick();
    schedule();
}

bool AttentionCenter::isOnScreen(const TerminalSession& session) const {
    return OnScreen(*this).contains(session);
}

void AttentionCenter::tick() {
    double now = deps_.clock.uptime();
    bool notify = notificationsOn();
    OnScreen onScreen(*this);
    // A copy: posting may run code that changes the list.
    auto sessions = SessionStore::shared().sessions.get();
    for (const auto& session : sessions) {
        bool quiet = session->activity->wentQuiet(now);
        if (onScreen.contains(*session)) {
            if (session->needsAttention.get())
                session->needsAttention = false;
            continue;
        }
        if (quiet && notify) {
            session->needsAttention = true;
            recount();
            post(*session, Reason::quiet);
        }
    }
    recount();
}

void AttentionCenter::markSeen() {
    OnScreen onScreen(*this);
    auto sessions = SessionStore::shared().sessions.get();
    for (const auto& session : sessions)
        if (session->needsAttention.get() && onScreen.contains(*session))
            session->needsAttention = false;
    recount();
    schedule();
}

void AttentionCenter::outputBegan(const std::shared_ptr<TerminalSession>&) {
    schedule();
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
    schedule();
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
