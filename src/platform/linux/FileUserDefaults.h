// User defaults stored as one file per key, named exactly as the key, in one directory.
// Values live in memory at once and a writer thread persists them.
#pragma once

#include "platform/UserDefaults.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace driftdeck {

class Log;

class FileUserDefaults : public UserDefaults {
public:
    // The largest stored value a read accepts; a larger file is unreadable.
    static constexpr std::size_t maximumValueSize = 1024 * 1024;

    // `directory` is created (mode 0700) on the first write. Temporaries that an earlier,
    // interrupted process left in it are removed.
    FileUserDefaults(std::filesystem::path directory, Log& log);
    // Persists every accepted write before it returns.
    ~FileUserDefaults() override;
    FileUserDefaults(const FileUserDefaults&) = delete;
    FileUserDefaults& operator=(const FileUserDefaults&) = delete;

    std::optional<std::string> data(std::string_view key) const override;
    std::optional<bool> boolean(std::string_view key) const override;
    std::optional<Date> date(std::string_view key) const override;

    bool setData(std::string_view key, std::string_view bytes) override;
    bool setBool(std::string_view key, bool value) override;
    bool setDate(std::string_view key, Date value) override;
    bool remove(std::string_view key) override;
    void keepAsideUnreadable(std::string_view key) override;

    // Blocks until every write accepted so far is on disk (or has failed and been logged).
    void flush();
    // flush() of every live instance; for the paths that end the process without unwinding.
    static void flushAll();

    // A key is a plain file name that cannot be taken for a temporary (".name.XXXXXX").
    static bool isValidKey(std::string_view key);
    // ISO-8601 UTC with microseconds, as stored: "2026-12-16T12:43:20.123456Z".
    static std::string formatDate(Date value);
    // Accepts the stored form with or without the fraction and one trailing newline.
    static std::optional<Date> parseDate(std::string_view text);

private:
    // A key's latest value; null when it was removed.
    using Value = std::shared_ptr<const std::string>;

    bool assign(std::string_view key, Value value);
    void writeLoop();
    void persist(const std::string& key, const Value& value, bool keepAside);
    void removeStaleTemporaries();

    std::filesystem::path directory_;
    Log& log_;
    std::filesystem::file_time_type staleBefore_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    // Every key written in this process: reads answer from here, never from a file that is
    // still being replaced.
    std::map<std::string, Value, std::less<>> memory_;
    // Keys waiting for the writer, once each: repeated writes coalesce into the latest value.
    std::deque<std::string> queue_;
    std::set<std::string, std::less<>> queued_;
    // Keys whose stored file is kept aside before it is first replaced.
    mutable std::set<std::string, std::less<>> unreadable_;
    bool writing_ = false;
    bool stopping_ = false;
    // The writer's own: keys whose last write failed, and was logged.
    std::set<std::string, std::less<>> failing_;
    std::thread writer_;
};

} // namespace driftdeck
