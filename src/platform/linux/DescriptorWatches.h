// Many descriptors watched through one: an epoll set that the main loop polls as a single
// source. GLib polls every watched descriptor on each turn of the loop, so two watches per
// terminal (its output, its child's exit) made every turn, and so every open, slower as
// sessions grew; through the set a turn costs the same with ten terminals or a hundred.
#pragma once

#include "platform/linux/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace driftdeck {

class DescriptorWatches {
public:
    // The set on the default main context, made on first use; callbacks run on the main thread
    // at the default priority.
    static DescriptorWatches& onMainContext();

    // Called with the epoll events that came; answers whether to keep the watch.
    using Callback = std::function<bool(std::uint32_t events)>;
    using Id = std::uint64_t;

    // Watches `fd`, which the watch owns from now on (close it and the watch is gone with it, so
    // pass a duplicate of a descriptor owned elsewhere). A one-shot watch reports once and then
    // waits, still kept, until rearm(); any other reports for as long as the descriptor is ready.
    // Where the kernel refuses the descriptor, it is watched on its own by the main loop, with
    // the same behaviour.
    Id add(UniqueFd fd, std::uint32_t events, bool oneShot, Callback callback);
    void rearm(Id id);
    void remove(Id id);

    DescriptorWatches();
    ~DescriptorWatches();
    DescriptorWatches(const DescriptorWatches&) = delete;
    DescriptorWatches& operator=(const DescriptorWatches&) = delete;

private:
    struct Entry;
    void dispatch();
    void deliver(Id id, std::uint32_t events);
    void watchAlone(Id id, Entry& entry);

    UniqueFd epoll_;
    unsigned source_ = 0; // GLib source id of the set
    Id next_ = 1;
    std::unordered_map<Id, std::shared_ptr<Entry>> entries_;
};

} // namespace driftdeck
