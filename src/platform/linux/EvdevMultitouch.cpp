// The reader thread polls every running touchpad and an eventfd that tells it to look at the
// list again (a touchpad started) or to end (destruction). libevdev keeps each multitouch
// slot's state, also across a dropped-events resync, so a frame is read from the slots.
#include "platform/linux/EvdevMultitouch.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <time.h>

namespace driftdeck {

namespace {

// Deleter that lets a unique_ptr release a libevdev handle with libevdev_free.
struct EvdevFree {
    void operator()(libevdev* device) const { libevdev_free(device); }
};

// Multitouch slots, a relative pointer rather than a touchscreen, and finger tools.
bool isTouchpad(const libevdev* device) {
    // All five tests must pass: slot and position axes plus the finger tool make a multitouch pad,
    // and the missing INPUT_PROP_DIRECT keeps touchscreens out.
    return libevdev_has_event_code(device, EV_ABS, ABS_MT_SLOT) &&
           libevdev_has_event_code(device, EV_ABS, ABS_MT_POSITION_X) &&
           libevdev_has_event_code(device, EV_ABS, ABS_MT_POSITION_Y) &&
           libevdev_has_event_code(device, EV_KEY, BTN_TOOL_FINGER) &&
           !libevdev_has_property(device, INPUT_PROP_DIRECT);
}

} // namespace

// One opened touchpad owns its node's descriptor and the libevdev handle that reads it. It is held
// by shared_ptr because found_, running_ and the reader's local copy can all hold it at once.
class EvdevMultitouch::Touchpad : public MultitouchDevice {
public:
    Touchpad(std::filesystem::path path, UniqueFd fd, std::unique_ptr<libevdev, EvdevFree> device)
        : path(std::move(path)), fd(std::move(fd)), device(std::move(device)) {}

    // Reads what is there; false when the device is gone or broken.
    bool drain() {
        input_event event{};
        // The descriptor is non-blocking, so this returns at once when nothing is queued. libevdev
        // updates its per-slot state as each event passes through.
        int status = libevdev_next_event(device.get(), LIBEVDEV_READ_FLAG_NORMAL, &event);
        while (status == LIBEVDEV_READ_STATUS_SUCCESS || status == LIBEVDEV_READ_STATUS_SYNC) {
            // In SYNC mode libevdev replays the catch-up events. The inner loop consumes all of
            // them, then one frame reports the repaired slots with the last replayed event's time.
            if (status == LIBEVDEV_READ_STATUS_SYNC) {
                // Events were dropped: catch the slots up, then report them as they are.
                while (status == LIBEVDEV_READ_STATUS_SYNC)
                    status = libevdev_next_event(device.get(), LIBEVDEV_READ_FLAG_SYNC, &event);
                report(event);
            } else if (event.type == EV_SYN && event.code == SYN_REPORT) {
                report(event);
            }
            status = libevdev_next_event(device.get(), LIBEVDEV_READ_FLAG_NORMAL, &event);
        }
        // -EAGAIN is the normal end, when every queued event has been read. Any other status makes
        // run() drop the touchpad.
        return status == -EAGAIN;
    }

    std::filesystem::path path;
    UniqueFd fd;
    std::unique_ptr<libevdev, EvdevFree> device;
    ContactFrameCallback callback; // set before the touchpad starts, then only read

private:
    // The frame comes from libevdev's current slot values rather than from the events, so it lists
    // every finger still down.
    void report(const input_event& event) {
        if (!callback)
            return;
        const input_absinfo* x = libevdev_get_abs_info(device.get(), ABS_MT_POSITION_X);
        const input_absinfo* y = libevdev_get_abs_info(device.get(), ABS_MT_POSITION_Y);
        fingers_.clear();
        const int slots = libevdev_get_num_slots(device.get());
        // Without axis info for X or Y no slot is read, and an empty frame is still reported.
        for (int slot = 0; x && y && slot < slots; ++slot) {
            // A negative tracking ID marks an empty slot, such as a finger that has lifted.
            if (libevdev_get_slot_value(device.get(), slot, ABS_MT_TRACKING_ID) < 0)
                continue;
            fingers_.push_back(
                {normalised(libevdev_get_slot_value(device.get(), slot, ABS_MT_POSITION_X),
                            x->minimum, x->maximum),
                 normalised(libevdev_get_slot_value(device.get(), slot, ABS_MT_POSITION_Y),
                            y->minimum, y->maximum)});
        }
        // The time is in seconds on the monotonic clock that load() set. For example, sec 12 and
        // usec 500000 give 12.5.
        callback(fingers_, static_cast<double>(event.input_event_sec) +
                               static_cast<double>(event.input_event_usec) / 1e6);
    }

    std::vector<TouchPoint> fingers_; // reused: no allocation per frame
};

// If eventfd fails, wake_ stays empty and start() never launches the reader.
EvdevMultitouch::EvdevMultitouch(std::filesystem::path folder)
    : folder_(std::move(folder)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EvdevMultitouch::~EvdevMultitouch() {
    // stopping_ is set before the wake, so the woken loop sees it at its top and returns before
    // join.
    stopping_ = true;
    wake();
    if (reader_.joinable())
        reader_.join();
}

// Example: 550 on a 100…1000 axis gives 450 / 900 = 0.5. 1100 clamps to 1, and an empty or
// inverted range gives 0.
float EvdevMultitouch::normalised(int value, int minimum, int maximum) {
    if (maximum <= minimum)
        return 0;
    double share =
        (static_cast<double>(value) - minimum) / (static_cast<double>(maximum) - minimum);
    return static_cast<float>(std::clamp(share, 0.0, 1.0));
}

// found_ holds only this call's openings. Running paths are copied under the lock so the reader
// thread is not held up while nodes are opened.
bool EvdevMultitouch::load() {
    found_.clear();
    std::vector<std::filesystem::path> running;
    {
        std::lock_guard lock(mutex_);
        for (const auto& touchpad : running_)
            running.push_back(touchpad->path);
    }
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder_, ec);
    // Without an input folder there is no touchpad; one we may not list hides them.
    if (ec)
        return ec == std::errc::no_such_file_or_directory;
    bool refused = false;
    for (const auto& entry : entries) {
        const auto& path = entry.path();
        // Only eventN nodes are tried, and a running touchpad is never opened a second time.
        if (path.filename().string().rfind("event", 0) != 0 ||
            std::find(running.begin(), running.end(), path) != running.end())
            continue;
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            // Usually EACCES: not in the input group. A node that went away hides nothing.
            refused = refused || errno == EACCES || errno == EPERM;
            continue;
        }
        libevdev* raw = nullptr;
        if (libevdev_new_from_fd(fd.get(), &raw) < 0)
            continue;
        std::unique_ptr<libevdev, EvdevFree> device(raw);
        if (!isTouchpad(device.get()) || libevdev_set_clock_id(device.get(), CLOCK_MONOTONIC) < 0)
            continue;
        found_.push_back(std::make_shared<Touchpad>(path, std::move(fd), std::move(device)));
    }
    std::sort(found_.begin(), found_.end(),
              [](const auto& a, const auto& b) { return a->path < b->path; });
    // False only when nothing was found and at least one node refused permission.
    return !found_.empty() || !refused;
}

std::optional<std::vector<std::shared_ptr<MultitouchDevice>>> EvdevMultitouch::createDeviceList() {
    return std::vector<std::shared_ptr<MultitouchDevice>>(found_.begin(), found_.end());
}

void EvdevMultitouch::registerContactFrameCallback(MultitouchDevice& device,
                                                   ContactFrameCallback callback) {
    static_cast<Touchpad&>(device).callback = std::move(callback);
}

void EvdevMultitouch::start(MultitouchDevice& device) {
    auto it = std::find_if(found_.begin(), found_.end(),
                           [&](const auto& t) { return t.get() == &device; });
    // An unknown device is ignored. Without an eventfd the reader could be neither woken nor
    // stopped, so nothing starts.
    if (it == found_.end() || !wake_)
        return;
    std::lock_guard lock(mutex_);
    running_.push_back(*it);
    // The first start launches the reader. Later starts wake it so it rebuilds its poll list.
    if (!reader_.joinable())
        reader_ = std::thread([this] { run(); });
    else
        wake();
}

void EvdevMultitouch::wake() {
    if (wake_) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
    }
}

void EvdevMultitouch::run() {
    std::vector<std::shared_ptr<Touchpad>> touchpads;
    std::vector<pollfd> fds;
    while (!stopping_) {
        {
            std::lock_guard lock(mutex_);
            // The list is copied under the lock and polled without it, so start() can add
            // touchpads meanwhile.
            touchpads = running_;
        }
        // Entry 0 is always the eventfd, and touchpad i sits at entry i + 1.
        fds.assign(1, {wake_.get(), POLLIN, 0});
        for (const auto& touchpad : touchpads)
            fds.push_back({touchpad->fd.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A wake clears the counter and goes round again to check stopping_ and take the new list.
        // Any input still pending is reported by the next poll.
        if (fds[0].revents) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto read = ::read(wake_.get(), &count, sizeof count);
            continue;
        }
        for (std::size_t i = 0; i < touchpads.size(); ++i) {
            if (!fds[i + 1].revents)
                continue;
            // Error flags or a failed drain mean the device is gone. Its Touchpad stays in found_
            // until the next load().
            if (!(fds[i + 1].revents & (POLLERR | POLLHUP | POLLNVAL)) && touchpads[i]->drain())
                continue;
            // Unplugged or broken: read no more from it.
            std::lock_guard lock(mutex_);
            std::erase(running_, touchpads[i]);
        }
    }
}

} // namespace driftdeck
