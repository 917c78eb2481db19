// One file per key: data is stored byte for byte, booleans as "true"/"false", dates as
// ISO-8601 UTC text. A write lands in memory and a writer thread replaces the key's file
// atomically with the latest value, so a burst of writes to one key costs one file write.
#include "platform/linux/FileUserDefaults.h"

#include "platform/Log.h"
#include "platform/linux/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace driftdeck {

namespace {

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

// ".<key>.XXXXXX", the name the atomic writer gives its temporaries.
bool isTemporaryName(std::string_view name) {
    constexpr std::size_t suffix = 7;
    if (name.size() < 2 + suffix || name.front() != '.' || name[name.size() - suffix] != '.')
        return false;
    auto random = name.substr(name.size() - suffix + 1);
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }) &&
           FileUserDefaults::isValidKey(name.substr(1, name.size() - 1 - suffix));
}

std::string describe(int error) {
    return std::generic_category().message(error);
}

// Every live instance, for flushes on the way out of the process. Never destroyed, so it
// outlives the exit handlers that use it.
struct Instances {
    std::mutex mutex;
    std::set<FileUserDefaults*> all;
};

Instances& instances() {
    static auto* shared = new Instances;
    return *shared;
}

} // namespace

FileUserDefaults::FileUserDefaults(std::filesystem::path directory, Log& log)
    : directory_(std::move(directory)), log_(log) {
    // Past the file-size limit a write must fail like a full disk, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // File times lag the clock by up to a tick: a margin keeps the temporaries of another
    // live writer safe.
    staleBefore_ = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
    writing_ = true; // the writer starts by clearing up after an interrupted process
    writer_ = std::thread([this] { writeLoop(); });
    std::lock_guard lock(instances().mutex);
    instances().all.insert(this);
}

FileUserDefaults::~FileUserDefaults() {
    {
        std::lock_guard lock(instances().mutex);
        instances().all.erase(this);
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join(); // the writer drains the queue before it stops
}

void FileUserDefaults::flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

void FileUserDefaults::flushAll() {
    std::lock_guard lock(instances().mutex);
    for (FileUserDefaults* defaults : instances().all)
        defaults->flush();
}

bool FileUserDefaults::isValidKey(std::string_view key) {
    return !key.empty() && key.front() != '.' && key.find('/') == std::string_view::npos &&
           key.find('\0') == std::string_view::npos;
}

std::optional<std::string> FileUserDefaults::data(std::string_view key) const {
    if (!isValidKey(key))
        return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        if (auto it = memory_.find(key); it != memory_.end())
            return it->second ? std::optional(*it->second) : std::nullopt;
    }
    StoredFile stored = readStoredFile(directory_ / key, maximumValueSize);
    if (stored.state == StoredFile::State::unreadable) {
        std::lock_guard lock(mutex_);
        unreadable_.emplace(key);
    }
    if (stored.state != StoredFile::State::read)
        return std::nullopt;
    return std::move(stored.bytes);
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
    return assign(key, std::make_shared<const std::string>(bytes));
}

bool FileUserDefaults::setBool(std::string_view key, bool value) {
    return assign(key, std::make_shared<const std::string>(value ? "true" : "false"));
}

bool FileUserDefaults::setDate(std::string_view key, Date value) {
    return assign(key, std::make_shared<const std::string>(formatDate(value)));
}

bool FileUserDefaults::remove(std::string_view key) {
    return assign(key, nullptr);
}

void FileUserDefaults::keepAsideUnreadable(std::string_view key) {
    if (!isValidKey(key))
        return;
    std::lock_guard lock(mutex_);
    // A value written by this process is ours to replace.
    if (!memory_.contains(key))
        unreadable_.emplace(key);
}

bool FileUserDefaults::assign(std::string_view key, Value value) {
    if (!isValidKey(key)) {
        log_.line("could not save " + std::string(key) + ": not a valid key");
        return false;
    }
    // Nothing is kept that a later read would refuse.
    if (value && value->size() > maximumValueSize) {
        log_.line("could not save " + std::string(key) + ": larger than 1 MiB");
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        memory_.insert_or_assign(std::string(key), std::move(value));
        if (!queued_.emplace(key).second)
            return true; // the queued write will take the latest value
        queue_.emplace_back(key);
    }
    wake_.notify_one();
    return true;
}

void FileUserDefaults::writeLoop() {
    removeStaleTemporaries();
    std::unique_lock lock(mutex_);
    writing_ = false;
    idle_.notify_all();
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, and nothing is left to write
        std::string key = std::move(queue_.front());
        queue_.pop_front();
        queued_.erase(key);
        Value value = memory_.at(key);
        bool keepAside = unreadable_.erase(key) > 0;
        writing_ = true;
        lock.unlock();

        persist(key, value, keepAside);

        lock.lock();
        writing_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}

void FileUserDefaults::persist(const std::string& key, const Value& value, bool keepAside) {
    std::filesystem::path path = directory_ / key;
    if (keepAside) {
        std::filesystem::path aside = directory_ / (key + ".unreadable");
        struct stat file {};
        if (::rename(path.c_str(), aside.c_str()) == 0)
            log_.line("could not read " + key + "; kept it as " + aside.string());
        else if (int error = errno; error != ENOENT && ::lstat(path.c_str(), &file) == 0)
            log_.line("could not keep the unreadable " + key + " aside: " + describe(error));
    }
    std::optional<std::string> failure;
    if (!value) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            failure = "could not remove " + key + ": " + describe(errno);
    } else if (auto error = writeFileAtomically(path, *value, 0600)) {
        failure = "could not save " + key + ": " + *error;
    }
    // A key that keeps failing (a read-only folder under a divider drag) is logged once, and
    // again only after it has been stored since.
    if (!failure)
        failing_.erase(key);
    else if (failing_.insert(key).second)
        log_.line(*failure);
}

// Temporaries older than this instance belong to a process that ended mid-write.
void FileUserDefaults::removeStaleTemporaries() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
        std::string name = entry.path().filename().string();
        std::error_code ignored;
        if (isTemporaryName(name) && entry.is_regular_file(ignored) &&
            entry.last_write_time(ignored) < staleBefore_)
            std::filesystem::remove(entry.path(), ignored);
    }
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
