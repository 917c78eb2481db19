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

    // Each write replaces the key's value whole; false when it could not be stored.
    virtual bool setData(std::string_view key, std::string_view bytes) = 0;
    virtual bool setBool(std::string_view key, bool value) = 0;
    virtual bool setDate(std::string_view key, Date value) = 0;
    virtual bool remove(std::string_view key) = 0;
};

} // namespace driftdeck
