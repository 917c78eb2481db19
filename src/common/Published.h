// Published values and the small stream algebra the stores' subscribers use: current value
// first, then every assignment; map, duplicate removal, dropping, delivery on the main loop.
#pragma once

#include "common/Subscription.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <sigc++/signal.h>
#include <type_traits>
#include <utility>

namespace driftdeck {

template <class T>
class Stream {
public:
    using Sink = std::function<void(const T&)>;
    // Connects a sink; may deliver synchronously before returning.
    using Connect = std::function<sigc::connection(Sink, const ActiveFlag&)>;

    explicit Stream(Connect connect) : connect_(std::move(connect)) {}

    template <class F>
    auto map(F transform) const {
        using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
        return Stream<U>([connect = connect_, transform](typename Stream<U>::Sink sink,
                                                         const ActiveFlag& active) {
            return connect([transform, sink = std::move(sink)](const T& v) { sink(transform(v)); },
                           active);
        });
    }

    // Drops a value equal to the one delivered just before it.
    Stream removeDuplicates() const {
        return Stream([connect = connect_](Sink sink, const ActiveFlag& active) {
            auto last = std::make_shared<std::optional<T>>();
            return connect(
                [last, sink = std::move(sink)](const T& v) {
                    if (*last && **last == v)
                        return;
                    *last = v;
                    sink(v);
                },
                active);
        });
    }

    Stream dropFirst(std::size_t count = 1) const {
        return Stream([connect = connect_, count](Sink sink, const ActiveFlag& active) {
            auto left = std::make_shared<std::size_t>(count);
            return connect(
                [left, sink = std::move(sink)](const T& v) {
                    if (*left > 0) {
                        --*left;
                        return;
                    }
                    sink(v);
                },
                active);
        });
    }

    // Each value is delivered on a later turn of the main loop, unless cancelled by then.
    // Any queue with `async(std::function<void()>)` will do; in practice the main queue.
    template <class Queue>
    requires requires(Queue& q, std::function<void()> task) { q.async(std::move(task)); }
    Stream receiveOn(Queue& queue) const {
        return Stream([connect = connect_, &queue](Sink sink, const ActiveFlag& active) {
            return connect(
                [&queue, active, sink = std::move(sink)](const T& v) {
                    queue.async([active, sink, v] {
                        if (*active)
                            sink(v);
                    });
                },
                active);
        });
    }

    [[nodiscard]] Subscription sink(Sink sink) const {
        auto active = std::make_shared<bool>(true);
        auto connection = connect_(std::move(sink), active);
        return Subscription(std::move(active), connection);
    }

private:
    Connect connect_;
};

// A value whose every assignment is published, also when it equals the previous value.
// The owner may install one change rule that runs after each assignment with the old value.
template <class T>
class Published {
public:
    using Rule = std::function<void(const T& previous)>;

    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    void set(T value) {
        T previous = std::exchange(value_, std::move(value));
        assigned_.emit(value_);
        if (rule_)
            rule_(previous);
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    void setRule(Rule rule) { rule_ = std::move(rule); }

    // Fired synchronously on every assignment, after the value is stored.
    sigc::signal<void(const T&)>& signalAssigned() { return assigned_; }

    // The current value at once, then every assignment.
    Stream<T> stream() {
        return Stream<T>([this](typename Stream<T>::Sink sink, const ActiveFlag&) {
            sink(value_);
            return assigned_.connect(std::move(sink));
        });
    }

private:
    T value_{};
    Rule rule_;
    sigc::signal<void(const T&)> assigned_;
};

} // namespace driftdeck
