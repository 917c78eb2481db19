// FileUserDefaults: value encodings on disk, typed reads, key rules and failed writes.
#include "platform/linux/FileUserDefaults.h"

#include "fakes/FakePlatform.h"
#include "fakes/TempDir.h"
#include "platform/FileFunctions.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace driftdeck {
namespace {

using namespace std::chrono;
using test::listDirectory;
using test::readFile;
using test::writeFile;

class FileUserDefaultsTest : public testing::Test {
protected:
    test::TempDir temp;
    std::filesystem::path directory = temp / "config/driftdeck";
    test::RecordingLog log;
    FileUserDefaults defaults{directory, log};
};

UserDefaults::Date utc(int y, unsigned mo, unsigned d, int h, int mi, int s, long us) {
    return UserDefaults::Date(sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} +
                              seconds{s} + microseconds{us});
}

TEST_F(FileUserDefaultsTest, DataIsStoredByteForByte) {
    const std::string cases[] = {
        "",
        R"({"hotKey":{"keyCode":49},"side":"left"})",
        std::string("\0\x01\xff\xfe\n\r\0", 7),
        std::string(1 << 20, 'x') + "\xc3\xa9",
    };
    for (const std::string& bytes : cases) {
        ASSERT_TRUE(defaults.setData("driftdeck.preferences.v1", bytes));
        EXPECT_EQ(defaults.data("driftdeck.preferences.v1"), bytes);
        EXPECT_EQ(readFile(directory / "driftdeck.preferences.v1"), bytes);
    }
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(FileUserDefaultsTest, BooleansAreStoredAsTheirNames) {
    for (bool value : {true, false}) {
        ASSERT_TRUE(defaults.setBool("flag", value));
        EXPECT_EQ(readFile(directory / "flag"), value ? "true" : "false");
        EXPECT_EQ(defaults.boolean("flag"), value);
    }
}

TEST_F(FileUserDefaultsTest, BooleanReadsAcceptOnlyTheNamesAndOneNewline) {
    const std::pair<std::string, std::optional<bool>> cases[] = {
        {"true", true}, {"false", false}, {"true\n", true},  {"false\n", false},
        {"TRUE", {}},   {"true\n\n", {}}, {" true", {}},     {"1", {}},
        {"", {}},       {"yes", {}},      {"false\r\n", {}}, {"truex", {}},
    };
    std::filesystem::create_directories(directory);
    for (const auto& [text, expected] : cases) {
        writeFile(directory / "flag", text);
        EXPECT_EQ(defaults.boolean("flag"), expected) << "file holds \"" << text << "\"";
    }
}

TEST_F(FileUserDefaultsTest, DatesKeepMicrosecondsInUtc) {
    const std::pair<UserDefaults::Date, std::string> cases[] = {
        {utc(2026, 12, 16, 12, 43, 20, 123456), "2026-12-16T12:43:20.123456Z"},
        {utc(2000, 2, 29, 0, 0, 0, 0), "2000-02-29T00:00:00.000000Z"},
        {utc(1969, 7, 20, 20, 17, 40, 1), "1969-07-20T20:17:40.000001Z"},
        {utc(1970, 1, 1, 0, 0, 0, 0), "1970-01-01T00:00:00.000000Z"},
    };
    for (const auto& [date, text] : cases) {
        ASSERT_TRUE(defaults.setDate("lastCheck", date));
        EXPECT_EQ(readFile(directory / "lastCheck"), text);
        EXPECT_EQ(defaults.date("lastCheck"), date) << text;
    }
}

TEST_F(FileUserDefaultsTest, StoredDatesDropSubMicrosecondParts) {
    auto date = utc(2026, 1, 2, 3, 4, 5, 6) + nanoseconds{789};
    ASSERT_TRUE(defaults.setDate("d", date));
    EXPECT_EQ(defaults.date("d"), utc(2026, 1, 2, 3, 4, 5, 6));
}

TEST(FileUserDefaultsDateText, ParsesOnlyTheStoredForm) {
    const std::pair<std::string, std::optional<UserDefaults::Date>> cases[] = {
        {"2026-12-16T12:43:20.123456Z", utc(2026, 12, 16, 12, 43, 20, 123456)},
        {"2026-12-16T12:43:20.123456Z\n", utc(2026, 12, 16, 12, 43, 20, 123456)},
        {"2026-12-16T12:43:20Z", utc(2026, 12, 16, 12, 43, 20, 0)},
        {"2026-12-16T12:43:20Z\n", utc(2026, 12, 16, 12, 43, 20, 0)},
        {"2026-12-16T12:43:20.5Z", utc(2026, 12, 16, 12, 43, 20, 500000)},
        {"2026-12-16T12:43:20.Z", {}},
        {"2026-12-16T12:43:20.123456", {}},
        {"2026-12-16T12:43:20.123456+00:00", {}},
        {"2026-12-16 12:43:20Z", {}},
        {"2026-02-30T12:43:20Z", {}},
        {"2026-13-01T12:43:20Z", {}},
        {"2026-12-16T24:00:00Z", {}},
        {"2026-12-16T12:60:00Z", {}},
        {"2026-12-16T12:43:60Z", {}},
        {"26-12-16T12:43:20Z", {}},
        {"2026-12-16T12:43:20Z\n\n", {}},
        {" 2026-12-16T12:43:20Z", {}},
        {"true", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(FileUserDefaults::parseDate(text), expected) << "\"" << text << "\"";
}

TEST_F(FileUserDefaultsTest, TypedReadsOfAnotherTypeAreNone) {
    ASSERT_TRUE(defaults.setBool("flag", true));
    ASSERT_TRUE(defaults.setDate("date", utc(2026, 12, 16, 12, 43, 20, 0)));
    ASSERT_TRUE(defaults.setData("blob", std::string("\0\xff", 2)));

    EXPECT_EQ(defaults.date("flag"), std::nullopt);
    EXPECT_EQ(defaults.boolean("date"), std::nullopt);
    EXPECT_EQ(defaults.boolean("blob"), std::nullopt);
    EXPECT_EQ(defaults.date("blob"), std::nullopt);
    // Data is whatever the file holds.
    EXPECT_EQ(defaults.data("flag"), "true");
    EXPECT_EQ(defaults.data("date"), "2026-12-16T12:43:20.000000Z");
}

TEST_F(FileUserDefaultsTest, MissingKeysReadAsNoneAndRemoveIsIdempotent) {
    EXPECT_EQ(defaults.data("absent"), std::nullopt);
    EXPECT_EQ(defaults.boolean("absent"), std::nullopt);
    EXPECT_EQ(defaults.date("absent"), std::nullopt);
    EXPECT_TRUE(defaults.remove("absent")); // the directory does not even exist yet

    ASSERT_TRUE(defaults.setBool("present", true));
    EXPECT_TRUE(defaults.remove("present"));
    EXPECT_EQ(defaults.data("present"), std::nullopt);
    EXPECT_TRUE(defaults.remove("present"));
    EXPECT_TRUE(listDirectory(directory).empty());
}

TEST_F(FileUserDefaultsTest, KeysThatAreNotPlainFileNamesAreRejected) {
    const std::string keys[] = {"",
                                ".",
                                "..",
                                ".hidden",
                                ".k.AbC123",
                                "a/b",
                                "/etc/passwd",
                                "../escape",
                                std::string("a\0b", 3)};
    std::filesystem::create_directories(directory);
    writeFile(directory / ".hidden", "true");
    for (const std::string& key : keys) {
        SCOPED_TRACE("key \"" + key + "\"");
        EXPECT_FALSE(defaults.setData(key, "x"));
        EXPECT_FALSE(defaults.setBool(key, true));
        EXPECT_FALSE(defaults.setDate(key, system_clock::now()));
        EXPECT_FALSE(defaults.remove(key));
        EXPECT_EQ(defaults.data(key), std::nullopt);
        EXPECT_EQ(defaults.boolean(key), std::nullopt);
    }
    EXPECT_EQ(listDirectory(directory), std::set<std::string>{".hidden"});
    EXPECT_FALSE(std::filesystem::exists(temp / "config/escape"));
}

TEST_F(FileUserDefaultsTest, EachKeyIsOneFileNamedAsTheKeyInAPrivateDirectory) {
    const std::set<std::string> keys = {"driftdeck.preferences.v1", "with space", "caf\xc3\xa9",
                                        "a.b.c", "x"};
    for (const std::string& key : keys)
        ASSERT_TRUE(defaults.setData(key, key));
    for (const std::string& key : keys)
        ASSERT_TRUE(defaults.setData(key, key + key)); // replacing leaves no temporary behind

    EXPECT_EQ(listDirectory(directory), keys);
    for (const std::string& key : keys)
        EXPECT_EQ(readFile(directory / key), key + key);

    struct stat info {};
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((directory / "x").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(FileUserDefaultsTest, OversizedFilesAreNotRead) {
    std::filesystem::create_directories(directory);
    {
        std::ofstream big(directory / "big", std::ios::binary);
        big.seekp((64 << 20)); // 64 MiB + 1 byte, sparse
        big.put('x');
    }
    EXPECT_EQ(defaults.data("big"), std::nullopt);
}

// Makes every write of more than `limit` bytes fail with EFBIG, whoever the user is.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

TEST_F(FileUserDefaultsTest, AFailedWriteLogsOneLineAndKeepsTheOldValue) {
    ASSERT_TRUE(defaults.setData("k", "old"));
    {
        FileSizeLimit limit(1024);
        EXPECT_FALSE(defaults.setData("k", std::string(4096, 'n')));
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{"Driftdeck: could not save k: File too large"});
    EXPECT_EQ(defaults.data("k"), "old");
    EXPECT_EQ(listDirectory(directory), std::set<std::string>{"k"});
}

TEST_F(FileUserDefaultsTest, AReadOnlyDirectoryFailsEveryTypedWrite) {
    ASSERT_TRUE(defaults.setBool("k", true));
    std::filesystem::permissions(directory, std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_exec);
    bool writable = ::access(directory.c_str(), W_OK) == 0;
    if (writable) {
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
        GTEST_SKIP() << "this user may write into read-only directories";
    }

    EXPECT_FALSE(defaults.setData("k", "x"));
    EXPECT_FALSE(defaults.setBool("k", false));
    EXPECT_FALSE(defaults.setDate("k", system_clock::now()));
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all);

    EXPECT_EQ(log.lines,
              std::vector<std::string>(3, "Driftdeck: could not save k: Permission denied"));
    EXPECT_EQ(defaults.boolean("k"), true);
    EXPECT_EQ(listDirectory(directory), std::set<std::string>{"k"});
}

TEST_F(FileUserDefaultsTest, AKeyOccupiedByADirectoryFailsWithoutLeavingATemporary) {
    std::filesystem::create_directories(directory / "k" / "inner");
    EXPECT_FALSE(defaults.setBool("k", true));
    EXPECT_EQ(log.lines, std::vector<std::string>{"Driftdeck: could not save k: Is a directory"});
    EXPECT_EQ(defaults.data("k"), std::nullopt);
    EXPECT_EQ(listDirectory(directory), std::set<std::string>{"k"});
}

TEST_F(FileUserDefaultsTest, ADirectoryPathThroughAFileFails) {
    std::filesystem::create_directories(temp / "config");
    writeFile(directory, "a file where the directory should be");
    EXPECT_FALSE(defaults.setBool("k", true));
    EXPECT_EQ(log.lines, std::vector<std::string>{"Driftdeck: could not save k: Not a directory"});
}

} // namespace
} // namespace driftdeck
