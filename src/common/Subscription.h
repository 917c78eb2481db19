// A cancellable subscription: cancelling (or destroying) it disconnects the sink and
// drops every delivery still queued for a later turn of the main loop.
#pragma once

#include <memory>
#include <sigc++/connection.h>
#include <utility>

namespace driftdeck {

// Shared between a subscription and the deliveries it has queued; false once cancelled.
using ActiveFlag = std::shared_ptr<bool>;

class Subscription {
public:
    Subscription() = default;
    Subscription(ActiveFlag active, sigc::connection connection)
        : active_(std::move(active)), connection_(connection) {}
    Subscription(Subscription&& other) noexcept
        : active_(std::move(other.active_)), connection_(std::exchange(other.connection_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            active_ = std::move(other.active_);
            connection_ = std::exchange(other.connection_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (active_) {
            *active_ = false;
            active_.reset();
        }
        connection_.disconnect();
    }
    bool isActive() const { return active_ && *active_; }

private:
    ActiveFlag active_;
    sigc::connection connection_;
};

// A sigc++ connection that disconnects when it goes away (sigc++ 2 has none).
class ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(sigc::connection connection) : connection_(connection) {} // NOLINT
    ScopedConnection(ScopedConnection&& other) noexcept
        : connection_(std::exchange(other.connection_, {})) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            connection_.disconnect();
            connection_ = std::exchange(other.connection_, {});
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { connection_.disconnect(); }

    void disconnect() { connection_.disconnect(); }
    bool connected() const { return connection_.connected(); }

private:
    sigc::connection connection_;
};

} // namespace driftdeck
