// Small typed values stored under string keys that outlive the process.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace driftdeck {

class UserDefaults {
public:
    using Date = std::chrono::system_clock::time_point;

    virtual ~UserDefaults() = default;

    // None when the key holds nothing or a value of another type.
    virtual std::optional<std::string> data(std::string_view key) const = 0;
    virtual std::optional<bool> boolean(std::string_view key) const = 0;
    virtual std::optional<Date> date(std::string_view key) const = 0;

    // Each write replaces the key's value whole and is seen by every later read at once;
    // false when the key cannot hold a value. Persisting may happen later and never stalls
    // the caller; a value that then cannot be persisted is logged.
    virtual bool setData(std::string_view key, std::string_view bytes) = 0;
    virtual bool setBool(std::string_view key, bool value) = 0;
    virtual bool setDate(std::string_view key, Date value) = 0;
    virtual bool remove(std::string_view key) = 0;

    // The stored value of `key` exists but its reader could not use it: it is kept aside,
    // not lost, when the key is next written or removed.
    virtual void keepAsideUnreadable(std::string_view key) = 0;
};

} // namespace driftdeck
