// The process-wide instance of a long-lived object. The composition root installs it once;
// tests install one built on fakes and reset it afterwards.
#pragma once

#include <cassert>
#include <memory>
#include <utility>

namespace driftdeck {

template <class T>
class Shared {
public:
    static T& shared() {
        assert(slot() && "shared instance used before it was installed");
        return *slot();
    }
    static bool hasShared() { return slot() != nullptr; }
    static T& installShared(std::unique_ptr<T> instance) {
        slot() = std::move(instance);
        return *slot();
    }
    static void resetShared() { slot().reset(); }

private:
    static std::unique_ptr<T>& slot() {
        static std::unique_ptr<T> instance;
        return instance;
    }
};

} // namespace driftdeck
