// Touchpads read through evdev (libevdev): every event node in the input folder that we may
// read and whose device is a touchpad. One reader thread serves them all and reports a frame
// of the touching fingers at every SYN_REPORT. Without the input group nothing can be read
// usually, and the source is absent.
#pragma once

#include "platform/Multitouch.h"
#include "platform/linux/UniqueFd.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

namespace driftdeck {

class EvdevMultitouch : public Multitouch {
public:
    explicit EvdevMultitouch(std::filesystem::path folder = "/dev/input");
    // Stops the reader thread and closes every touchpad.
    ~EvdevMultitouch() override;
    EvdevMultitouch(const EvdevMultitouch&) = delete;
    EvdevMultitouch& operator=(const EvdevMultitouch&) = delete;

    // Opens the readable touchpads that do not run yet. False when an input node we may not
    // open could be a touchpad: none was found among those we may open.
    bool load() override;
    // What the last load() opened.
    std::optional<std::vector<std::shared_ptr<MultitouchDevice>>> createDeviceList() override;
    void registerContactFrameCallback(MultitouchDevice& device,
                                      ContactFrameCallback callback) override;
    void start(MultitouchDevice& device) override;

    // A position on an axis as 0…1 of its range, clamped.
    static float normalised(int value, int minimum, int maximum);

private:
    class Touchpad;

    void run();
    void wake();

    std::filesystem::path folder_;
    std::vector<std::shared_ptr<Touchpad>> found_; // opened by the last load()
    std::mutex mutex_; // guards running_ between the main and the reader thread
    std::vector<std::shared_ptr<Touchpad>> running_;
    UniqueFd wake_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

} // namespace driftdeck
