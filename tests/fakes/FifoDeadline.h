// A FIFO without a writer blocks whoever opens it for reading, for good. Code that must not
// open it so would hang its test: once the deadline has passed, this guard stands in as the
// writer until the code returns, so that the test ends and fails instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace driftdeck::test {

class FifoDeadline {
public:
    explicit FifoDeadline(std::filesystem::path fifo,
                          std::chrono::milliseconds deadline = std::chrono::seconds(5))
        : thread_([this, fifo = std::move(fifo), deadline] { watch(fifo, deadline); }) {}
    FifoDeadline(const FifoDeadline&) = delete;
    FifoDeadline& operator=(const FifoDeadline&) = delete;
    ~FifoDeadline() { blocked(); }

    // Call once the code under test has returned: whether it blocked on the FIFO until the
    // stand-in writer let it go.
    bool blocked() {
        {
            std::lock_guard lock(mutex_);
            returned_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return blocked_;
    }

private:
    void watch(const std::filesystem::path& fifo, std::chrono::milliseconds deadline) {
        auto returned = [this] { return returned_; };
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, deadline, returned))
            return;
        // A non-blocking writer's open succeeds only while a reader has the FIFO open, and
        // wakes a reader blocked in its open, which then reads an empty file. Code that is
        // merely slow is left alone; a blocked one is freed at every open it makes.
        while (!changed_.wait_for(lock, std::chrono::milliseconds(10), returned)) {
            // The code may have put a file in the FIFO's place meanwhile.
            int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            struct stat opened {};
            if (writer >= 0 && ::fstat(writer, &opened) == 0 && S_ISFIFO(opened.st_mode))
                blocked_ = true;
            if (writer >= 0)
                ::close(writer);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool returned_ = false;
    bool blocked_ = false;
    std::thread thread_;
};

} // namespace driftdeck::test
