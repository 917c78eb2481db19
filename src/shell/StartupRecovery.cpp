#include "shell/StartupRecovery.h"

#include "platform/BundleLock.h"
#include "platform/MainQueue.h"

#include <system_error>

namespace driftdeck {

namespace {

// The swap script holds the lock exclusively only for the moment of its test.
constexpr double retryDelay = 0.05;

} // namespace

StartupRecovery::StartupRecovery(MainQueue& mainQueue, std::unique_ptr<BundleLock> lock,
                                 std::function<void()> removeLeftovers)
    : mainQueue_(mainQueue), lock_(std::move(lock)),
      self_(std::make_shared<StartupRecovery*>(this)) {
    if (!lock_->holdAlone()) {
        holdShared();
        return;
    }
    auto removal = [removeLeftovers = std::move(removeLeftovers), &queue = mainQueue_,
                    weak = std::weak_ptr<StartupRecovery*>(self_)] {
        removeLeftovers();
        queue.async([weak] {
            if (auto self = weak.lock())
                (*self)->holdShared();
        });
    };
    try {
        removal_ = std::async(std::launch::async, std::move(removal));
    } catch (const std::system_error&) {
        holdShared(); // no thread to be had: the leftovers wait for a later start
    }
}

StartupRecovery::~StartupRecovery() {
    self_.reset();
    retry_.reset();
    if (removal_.valid())
        removal_.wait();
}

void StartupRecovery::holdShared() {
    shared_ = lock_->holdShared();
    if (!shared_)
        retry_ = mainQueue_.after(retryDelay, [this] { holdShared(); });
}

} // namespace driftdeck
