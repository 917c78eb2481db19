// Once launching has finished: the running bundle's lock for the rest of the run, and, when no
// other copy of the bundle runs, the removal of what an interrupted download, staging or swap
// left behind, on a worker thread.
#pragma once

#include <functional>
#include <future>
#include <memory>

namespace driftdeck {

class BundleLock;
class MainQueue;
class Timer;

class StartupRecovery {
public:
    // `removeLeftovers` blocks; it runs off the main thread while the lock is held exclusively.
    StartupRecovery(MainQueue& mainQueue, std::unique_ptr<BundleLock> lock,
                    std::function<void()> removeLeftovers);
    // Waits for a removal still running.
    ~StartupRecovery();
    StartupRecovery(const StartupRecovery&) = delete;
    StartupRecovery& operator=(const StartupRecovery&) = delete;

    // Whether the lock is held shared, as it is for the rest of the run once the removal (if
    // any) is done.
    bool isShared() const { return shared_; }

private:
    void holdShared();

    MainQueue& mainQueue_;
    std::unique_ptr<BundleLock> lock_;
    std::unique_ptr<Timer> retry_;
    bool shared_ = false;
    std::future<void> removal_;
    // The removal's hand-back holds us through this, weakly.
    std::shared_ptr<StartupRecovery*> self_;
};

} // namespace driftdeck
