// Touchpads as sources of finger positions, frame by frame. Where no touchpad can be read
// (no permission on its device node, no touchpad at all) the source is absent, which is a
// normal case: callers fall back to other input.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace driftdeck {

// A finger on the touchpad: 0…1 in each direction, x growing to the right.
struct TouchPoint {
    float x = 0;
    float y = 0;
    bool operator==(const TouchPoint&) const = default;
};

// One touchpad; the source keeps it open and running once started.
class MultitouchDevice {
public:
    virtual ~MultitouchDevice() = default;
};

// The fingers touching in one frame and the frame's time in seconds on the monotonic clock.
using ContactFrameCallback =
    std::function<void(const std::vector<TouchPoint>& fingers, double timestamp)>;

class Multitouch {
public:
    virtual ~Multitouch() = default;

    // Whether touchpads can be read at all now (also when none is attached: its list is then
    // empty); asked again on every attempt.
    virtual bool load() = 0;
    // The touchpads not yet started; none when the list cannot be made.
    virtual std::optional<std::vector<std::shared_ptr<MultitouchDevice>>> createDeviceList() = 0;
    // The callback runs on the source's own reader thread, for every frame of the device.
    virtual void registerContactFrameCallback(MultitouchDevice& device,
                                              ContactFrameCallback callback) = 0;
    // Starts delivering frames; a started device runs for the life of the source.
    virtual void start(MultitouchDevice& device) = 0;
};

} // namespace driftdeck
