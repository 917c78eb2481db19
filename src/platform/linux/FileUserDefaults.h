// User defaults stored as one file per key, named exactly as the key, in one directory.
#pragma once

#include "platform/UserDefaults.h"

#include <filesystem>

namespace driftdeck {

class Log;

class FileUserDefaults : public UserDefaults {
public:
    // `directory` is created (mode 0700) on the first write.
    FileUserDefaults(std::filesystem::path directory, Log& log);

    std::optional<std::string> data(std::string_view key) const override;
    std::optional<bool> boolean(std::string_view key) const override;
    std::optional<Date> date(std::string_view key) const override;

    bool setData(std::string_view key, std::string_view bytes) override;
    bool setBool(std::string_view key, bool value) override;
    bool setDate(std::string_view key, Date value) override;
    bool remove(std::string_view key) override;

    // A key is a plain file name that cannot be taken for a temporary (".name.XXXXXX").
    static bool isValidKey(std::string_view key);
    // ISO-8601 UTC with microseconds, as stored: "2026-12-16T12:43:20.123456Z".
    static std::string formatDate(Date value);
    // Accepts the stored form with or without the fraction and one trailing newline.
    static std::optional<Date> parseDate(std::string_view text);

private:
    bool store(std::string_view key, std::string_view bytes);

    std::filesystem::path directory_;
    Log& log_;
};

} // namespace driftdeck
