/*
 * Many descriptors share one epoll descriptor, which GLib watches as a single source. When that
 * source is readable, dispatch() collects up to 64 ready events and deliver() runs each entry's
 * callback, removing the watch when the callback answers false. Entries sit in a map keyed by ids
 * counted up from 1, and each id travels in the epoll event's data. A descriptor that epoll
 * refuses, or every descriptor when no epoll set could be made, gets its own GLib fd source
 * through watchAlone(), and a one-shot watch there ends its source on firing until rearm() makes a
 * new one.
 */
#include "platform/linux/DescriptorWatches.h"

#include <array>
#include <cerrno>
#include <glib-unix.h>
#include <sys/epoll.h>
#include <utility>

namespace driftdeck {

// GLib's conditions are poll()'s bits, which are epoll's too.
constexpr bool sameBits(GIOCondition condition, EPOLL_EVENTS event) {
    return static_cast<unsigned>(condition) == static_cast<unsigned>(event);
}
// This lets deliver() and watchAlone() pass events between GLib conditions and epoll masks with a
// plain cast.
static_assert(sameBits(G_IO_IN, EPOLLIN) && sameBits(G_IO_OUT, EPOLLOUT) &&
              sameBits(G_IO_PRI, EPOLLPRI) && sameBits(G_IO_ERR, EPOLLERR) &&
              sameBits(G_IO_HUP, EPOLLHUP));

struct DescriptorWatches::Entry {
    UniqueFd fd;
    std::uint32_t events;
    bool oneShot;
    Callback callback;
    // True when epoll accepted the descriptor; such an entry never gets an alone source.
    bool inSet = false;
    unsigned alone = 0; // GLib source id while watched on its own and armed
};

namespace {

struct AloneWatch {
    DescriptorWatches* owner;
    DescriptorWatches::Id id;
};

} // namespace

// A function-local static, so it is made on the first call and destroyed at program exit.
DescriptorWatches& DescriptorWatches::onMainContext() {
    static DescriptorWatches watches;
    return watches;
}

// If epoll_create1 fails, epoll_ is empty and no set source is added, so add() sends every
// descriptor to watchAlone().
DescriptorWatches::DescriptorWatches() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_)
        source_ = g_unix_fd_add_full(
            G_PRIORITY_DEFAULT, epoll_.get(), G_IO_IN,
            [](gint, GIOCondition, gpointer data) -> gboolean {
                static_cast<DescriptorWatches*>(data)->dispatch();
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
}

// Removes every GLib source whose callback points at this object; the destroy notifiers of the
// alone sources free their AloneWatch.
DescriptorWatches::~DescriptorWatches() {
    if (source_)
        g_source_remove(source_);
    for (auto& [id, entry] : entries_)
        if (entry->alone)
            g_source_remove(std::exchange(entry->alone, 0));
}

DescriptorWatches::Id DescriptorWatches::add(UniqueFd fd, std::uint32_t events, bool oneShot,
                                             Callback callback) {
    // Ids go up by one for each add and are not handed out again, so a stale id passed to rearm()
    // or remove() finds nothing.
    Id id = next_++;
    auto entry =
        std::make_shared<Entry>(Entry{std::move(fd), events, oneShot, std::move(callback)});
    epoll_event wanted{};
    wanted.events = events | (oneShot ? EPOLLONESHOT : 0u);
    wanted.data.u64 = id;
    // epoll refuses some descriptors, regular files among them (EPERM); those fall back to
    // watchAlone().
    entry->inSet = epoll_ && epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, entry->fd.get(), &wanted) == 0;
    if (!entry->inSet)
        watchAlone(id, *entry);
    entries_.emplace(id, std::move(entry));
    return id;
}

void DescriptorWatches::rearm(Id id) {
    auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    Entry& entry = *it->second;
    // A one-shot alone watch cleared `alone` when it fired, so rearm() makes a new source; a
    // continuing alone watch still has its source and is left as it is.
    if (!entry.inSet) {
        if (!entry.alone)
            watchAlone(id, entry);
        return;
    }
    epoll_event wanted{};
    wanted.events = entry.events | (entry.oneShot ? EPOLLONESHOT : 0u);
    wanted.data.u64 = id;
    // EPOLL_CTL_MOD re-enables a one-shot watch that has fired; for a continuing watch it writes
    // back the same mask.
    epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, entry.fd.get(), &wanted);
}

void DescriptorWatches::remove(Id id) {
    auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    Entry& entry = *it->second;
    if (entry.inSet)
        epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, entry.fd.get(), nullptr);
    if (entry.alone)
        g_source_remove(std::exchange(entry.alone, 0));
    // A callback running now keeps its entry (and the descriptor) until it returns.
    entries_.erase(it);
}

void DescriptorWatches::dispatch() {
    // The timeout is 0 because the set is already known to be readable. Any events beyond 64 stay
    // in the set, so the source fires again on the next turn.
    std::array<epoll_event, 64> ready{};
    int count = epoll_wait(epoll_.get(), ready.data(), static_cast<int>(ready.size()), 0);
    for (int i = 0; i < count; ++i)
        deliver(ready[static_cast<std::size_t>(i)].data.u64,
                ready[static_cast<std::size_t>(i)].events);
}

void DescriptorWatches::deliver(Id id, std::uint32_t events) {
    auto it = entries_.find(id);
    if (it == entries_.end())
        return; // removed by an earlier callback of the same turn
    // This copy keeps the entry, its descriptor and its callback alive even when the callback
    // removes its own watch.
    std::shared_ptr<Entry> entry = it->second;
    if (!entry->callback(events))
        remove(id);
}

void DescriptorWatches::watchAlone(Id id, Entry& entry) {
    entry.alone = g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, entry.fd.get(), static_cast<GIOCondition>(entry.events),
        [](gint, GIOCondition condition, gpointer data) -> gboolean {
            auto* watch = static_cast<AloneWatch*>(data);
            DescriptorWatches& owner = *watch->owner;
            auto it = owner.entries_.find(watch->id);
            if (it == owner.entries_.end())
                return G_SOURCE_REMOVE;
            bool oneShot = it->second->oneShot;
            // `alone` is cleared before delivering, so a rearm() from inside the callback sees no
            // source and makes a fresh one, while this source returns REMOVE.
            if (oneShot)
                it->second->alone = 0; // this source ends here; rearm() makes the next
            owner.deliver(watch->id, static_cast<std::uint32_t>(condition));
            return oneShot ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
        },
        new AloneWatch{this, id}, [](gpointer data) { delete static_cast<AloneWatch*>(data); });
}

} // namespace driftdeck
