// One file per key: data is stored byte for byte, booleans as "true"/"false", dates as
// ISO-8601 UTC text; every write replaces the file atomically.
#include "platform/linux/FileUserDefaults.h"

#include "platform/Log.h"
#include "platform/linux/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace driftdeck {

namespace {

constexpr std::size_t maximumValueSize = 64 * 1024 * 1024;

std::string_view withoutTrailingNewline(std::string_view text) {
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    return text;
}

// Reads exactly `count` decimal digits at `position`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& position, std::size_t count) {
    if (position + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[position + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    position += count;
    return value;
}

bool literal(std::string_view text, std::size_t& position, char expected) {
    if (position >= text.size() || text[position] != expected)
        return false;
    ++position;
    return true;
}

} // namespace

FileUserDefaults::FileUserDefaults(std::filesystem::path directory, Log& log)
    : directory_(std::move(directory)), log_(log) {}

bool FileUserDefaults::isValidKey(std::string_view key) {
    return !key.empty() && key.front() != '.' && key.find('/') == std::string_view::npos &&
           key.find('\0') == std::string_view::npos;
}

std::optional<std::string> FileUserDefaults::data(std::string_view key) const {
    if (!isValidKey(key))
        return std::nullopt;
    return readWholeFile(directory_ / key, maximumValueSize);
}

std::optional<bool> FileUserDefaults::boolean(std::string_view key) const {
    auto bytes = data(key);
    if (!bytes)
        return std::nullopt;
    std::string_view text = withoutTrailingNewline(*bytes);
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return std::nullopt;
}

std::optional<UserDefaults::Date> FileUserDefaults::date(std::string_view key) const {
    auto bytes = data(key);
    return bytes ? parseDate(*bytes) : std::nullopt;
}

bool FileUserDefaults::setData(std::string_view key, std::string_view bytes) {
    return store(key, bytes);
}

bool FileUserDefaults::setBool(std::string_view key, bool value) {
    return store(key, value ? "true" : "false");
}

bool FileUserDefaults::setDate(std::string_view key, Date value) {
    return store(key, formatDate(value));
}

bool FileUserDefaults::remove(std::string_view key) {
    if (!isValidKey(key))
        return false;
    return ::unlink((directory_ / key).c_str()) == 0 || errno == ENOENT;
}

bool FileUserDefaults::store(std::string_view key, std::string_view bytes) {
    std::optional<std::string> error = isValidKey(key)
                                           ? writeFileAtomically(directory_ / key, bytes, 0600)
                                           : std::optional<std::string>("not a valid key");
    if (!error)
        return true;
    log_.line("could not save " + std::string(key) + ": " + *error);
    return false;
}

std::string FileUserDefaults::formatDate(Date value) {
    using namespace std::chrono;
    auto micros = floor<microseconds>(value);
    auto day = floor<days>(micros);
    year_month_day calendar{day};
    hh_mm_ss time{micros - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ",
                  static_cast<int>(calendar.year()), static_cast<unsigned>(calendar.month()),
                  static_cast<unsigned>(calendar.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<long long>(time.subseconds().count()));
    return text;
}

std::optional<UserDefaults::Date> FileUserDefaults::parseDate(std::string_view text) {
    using namespace std::chrono;
    text = withoutTrailingNewline(text);
    std::size_t at = 0;
    auto year = digits(text, at, 4);
    bool dash1 = literal(text, at, '-');
    auto month = digits(text, at, 2);
    bool dash2 = literal(text, at, '-');
    auto dayOfMonth = digits(text, at, 2);
    bool separator = literal(text, at, 'T');
    auto hour = digits(text, at, 2);
    bool colon1 = literal(text, at, ':');
    auto minute = digits(text, at, 2);
    bool colon2 = literal(text, at, ':');
    auto second = digits(text, at, 2);
    if (!year || !dash1 || !month || !dash2 || !dayOfMonth || !separator || !hour || !colon1 ||
        !minute || !colon2 || !second)
        return std::nullopt;

    // Up to nanosecond digits are accepted; the value keeps microseconds.
    long long fractionMicros = 0;
    if (literal(text, at, '.')) {
        std::size_t start = at;
        long long scale = 100000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fractionMicros += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start || at - start > 9)
            return std::nullopt;
    }
    if (!literal(text, at, 'Z') || at != text.size())
        return std::nullopt;

    year_month_day calendar{std::chrono::year{*year}, std::chrono::month{unsigned(*month)},
                            std::chrono::day{unsigned(*dayOfMonth)}};
    if (!calendar.ok() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    return Date(sys_days{calendar} + hours{*hour} + minutes{*minute} + seconds{*second} +
                microseconds{fractionMicros});
}

} // namespace driftdeck
