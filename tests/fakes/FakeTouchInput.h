// Touchpads and a keyboard the test drives: a multitouch source that can be absent, give no
// device list or an empty one, and delivers the frames the test sends; a keyboard idle time
// the test sets.
#pragma once

#include "platform/InputIdle.h"
#include "platform/Multitouch.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace driftdeck::test {

class FakeInputIdle : public InputIdle {
public:
    double secondsSinceLastKeyPress() const override { return seconds; }
    double seconds = 100;
};

class FakeMultitouch : public Multitouch {
public:
    enum class Mode { absent, noList, emptyList, devices };

    bool load() override {
        ++loads;
        return mode != Mode::absent;
    }
    std::optional<std::vector<std::shared_ptr<MultitouchDevice>>> createDeviceList() override {
        ++lists;
        if (mode == Mode::noList)
            return std::nullopt;
        std::vector<std::shared_ptr<MultitouchDevice>> list;
        if (mode == Mode::devices)
            for (int i = 0; i < deviceCount; ++i)
                list.push_back(std::make_shared<MultitouchDevice>());
        return list;
    }
    void registerContactFrameCallback(MultitouchDevice& device,
                                      ContactFrameCallback callback) override {
        callbacks[&device] = std::move(callback);
    }
    void start(MultitouchDevice& device) override { started.push_back(&device); }

    // One frame from every started device, as its reader thread would deliver it.
    void frame(const std::vector<TouchPoint>& fingers, double timestamp) {
        for (MultitouchDevice* device : started)
            callbacks.at(device)(fingers, timestamp);
    }

    Mode mode = Mode::absent;
    int deviceCount = 1;
    int loads = 0;
    int lists = 0;
    std::map<MultitouchDevice*, ContactFrameCallback> callbacks;
    std::vector<MultitouchDevice*> started;
};

} // namespace driftdeck::test
