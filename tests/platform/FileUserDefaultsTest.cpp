// FileUserDefaults: value encodings on disk, typed reads, key rules, failed writes, the
// writer thread, and stored files that cannot be read.
#include "platform/linux/FileUserDefaults.h"

#include "fakes/FakePlatform.h"
#include "fakes/FifoDeadline.h"
#include "fakes/ReadOnlyDirectory.h"
#include "fakes/TempDir.h"
#include "platform/FileFunctions.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace driftdeck {
namespace {

using namespace std::chrono;
using test::listDirectory;
using test::readFile;
using test::writeFile;

// Each test gets a store rooted in a directory below the temporary folder that does not exist yet,
// so the store must create it on its first write.
class FileUserDefaultsTest : public testing::Test {
protected:
    test::TempDir temp;
    std::filesystem::path directory = temp / "config/driftdeck";
    // Collects the store's log lines, so tests can check the exact failure messages and how many
    // there are.
    test::RecordingLog log;
    FileUserDefaults defaults{directory, log};

    // The key's file once every accepted write is on disk.
    std::string onDisk(const std::string& key) {
        // Before flush, the store's own reads may already show values that are not yet in the
        // file.
        defaults.flush();
        return readFile(directory / key);
    }
};

// Builds a UTC time point from calendar fields plus microseconds; utc(y, 1, 2, 3, 4, 5, 6) is the
// start of the second day of that year plus 3 h 4 min 5 s 6 µs.
UserDefaults::Date utc(int y, unsigned mo, unsigned d, int h, int mi, int s, long us) {
    return UserDefaults::Date(sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} +
                              seconds{s} + microseconds{us});
}

// One key is overwritten with each value in turn: empty, JSON text, bytes with zeros and high
// bytes, and one two bytes short of the limit followed by a two-byte UTF-8 sequence, so exactly
// maximumValueSize bytes.
TEST_F(FileUserDefaultsTest, DataIsStoredByteForByte) {
    const std::string cases[] = {
        "",
        R"({"hotKey":{"keyCode":49},"side":"left"})",
        std::string("\0\x01\xff\xfe\n\r\0", 7),
        std::string(FileUserDefaults::maximumValueSize - 2, 'x') + "\xc3\xa9",
    };
    for (const std::string& bytes : cases) {
        ASSERT_TRUE(defaults.setData("driftdeck.preferences.v1", bytes));
        EXPECT_EQ(defaults.data("driftdeck.preferences.v1"), bytes);
        EXPECT_EQ(onDisk("driftdeck.preferences.v1"), bytes);
    }
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(FileUserDefaultsTest, BooleansAreStoredAsTheirNames) {
    for (bool value : {true, false}) {
        ASSERT_TRUE(defaults.setBool("flag", value));
        EXPECT_EQ(onDisk("flag"), value ? "true" : "false");
        EXPECT_EQ(defaults.boolean("flag"), value);
    }
}

// true or false with at most one trailing line feed; any other case, a leading space, a carriage
// return, a second newline or trailing text gives no value.
TEST_F(FileUserDefaultsTest, BooleanReadsAcceptOnlyTheNamesAndOneNewline) {
    const std::pair<std::string, std::optional<bool>> cases[] = {
        {"true", true}, {"false", false}, {"true\n", true},  {"false\n", false},
        {"TRUE", {}},   {"true\n\n", {}}, {" true", {}},     {"1", {}},
        {"", {}},       {"yes", {}},      {"false\r\n", {}}, {"truex", {}},
    };
    // The files are written directly, past the store, to test what it accepts from disk.
    std::filesystem::create_directories(directory);
    for (const auto& [text, expected] : cases) {
        writeFile(directory / "flag", text);
        EXPECT_EQ(defaults.boolean("flag"), expected) << "file holds \"" << text << "\"";
    }
}

// Written as UTC with exactly six fraction digits, and read back to the same time point, including
// a time before the epoch and a leap day.
TEST_F(FileUserDefaultsTest, DatesKeepMicrosecondsInUtc) {
    const std::pair<UserDefaults::Date, std::string> cases[] = {
        {utc(2026, 12, 16, 12, 43, 20, 123456), "2026-12-16T12:43:20.123456Z"},
        {utc(2000, 2, 29, 0, 0, 0, 0), "2000-02-29T00:00:00.000000Z"},
        {utc(1969, 7, 20, 20, 17, 40, 1), "1969-07-20T20:17:40.000001Z"},
        {utc(1970, 1, 1, 0, 0, 0, 0), "1970-01-01T00:00:00.000000Z"},
    };
    for (const auto& [date, text] : cases) {
        ASSERT_TRUE(defaults.setDate("lastCheck", date));
        EXPECT_EQ(onDisk("lastCheck"), text);
        EXPECT_EQ(defaults.date("lastCheck"), date) << text;
    }
}

// The extra part is cut, not rounded: 6 µs plus 789 ns reads back as 6 µs, not 7.
TEST_F(FileUserDefaultsTest, StoredDatesDropSubMicrosecondParts) {
    auto date = utc(2026, 1, 2, 3, 4, 5, 6) + nanoseconds{789};
    ASSERT_TRUE(defaults.setDate("d", date));
    EXPECT_EQ(defaults.date("d"), utc(2026, 1, 2, 3, 4, 5, 6));
}

// The fraction may be absent or as short as one digit (.5 reads as 500000 µs), but not a bare dot.
// A missing Z, an offset, a space for T, an impossible date or time, a two-digit year, extra
// newlines or leading space are refused.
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

// Typed reads give no value when the text does not fit their type, while data returns the file's
// text as it is.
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

// Removing a missing key succeeds, before the directory exists and again after a removal; after
// flush no file is left.
TEST_F(FileUserDefaultsTest, MissingKeysReadAsNoneAndRemoveIsIdempotent) {
    EXPECT_EQ(defaults.data("absent"), std::nullopt);
    EXPECT_EQ(defaults.boolean("absent"), std::nullopt);
    EXPECT_EQ(defaults.date("absent"), std::nullopt);
    EXPECT_TRUE(defaults.remove("absent")); // the directory does not even exist yet

    ASSERT_TRUE(defaults.setBool("present", true));
    EXPECT_TRUE(defaults.remove("present"));
    EXPECT_EQ(defaults.data("present"), std::nullopt);
    EXPECT_TRUE(defaults.remove("present"));
    defaults.flush();
    EXPECT_TRUE(listDirectory(directory).empty());
}

// Refused keys: empty, dot names, any leading dot (".k.AbC123" has the form of a temporary name),
// a slash, or a zero byte. .hidden is planted first to show that a refused read does not fall back
// to an existing file.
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
    // Only the planted file remains, and nothing reached the parent folder.
    EXPECT_EQ(listDirectory(directory), std::set<std::string>{".hidden"});
    EXPECT_FALSE(std::filesystem::exists(temp / "config/escape"));
}

// Keys with spaces and UTF-8 are used as file names unchanged; after each key is overwritten, the
// folder lists exactly the keys, so no temporary is left. The directory must be 0700 and each file
// 0600.
TEST_F(FileUserDefaultsTest, EachKeyIsOneFileNamedAsTheKeyInAPrivateDirectory) {
    const std::set<std::string> keys = {"driftdeck.preferences.v1", "with space", "caf\xc3\xa9",
                                        "a.b.c", "x"};
    for (const std::string& key : keys)
        ASSERT_TRUE(defaults.setData(key, key));
    for (const std::string& key : keys)
        ASSERT_TRUE(defaults.setData(key, key + key)); // replacing leaves no temporary behind
    defaults.flush();

    EXPECT_EQ(listDirectory(directory), keys);
    for (const std::string& key : keys)
        EXPECT_EQ(readFile(directory / key), key + key);

    struct stat info {};
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((directory / "x").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// maximumValueSize is the cutoff: a file of exactly that size reads, one byte more does not, and a
// longer value is refused and logged without being stored.
TEST_F(FileUserDefaultsTest, FilesUpToTheLimitAreReadAndLargerFilesAndValuesAreNot) {
    std::filesystem::create_directories(directory);
    const std::string largest(FileUserDefaults::maximumValueSize, 'x');
    writeFile(directory / "largest", largest);
    EXPECT_EQ(defaults.data("largest"), largest) << "read from its file";
    {
        // Seeking past the limit and writing one byte gives a file one byte too long without
        // writing its contents.
        std::ofstream big(directory / "big", std::ios::binary);
        big.seekp(FileUserDefaults::maximumValueSize); // 1 MiB + 1 byte, sparse
        big.put('x');
    }
    EXPECT_EQ(defaults.data("big"), std::nullopt);

    EXPECT_FALSE(defaults.setData("k", std::string(FileUserDefaults::maximumValueSize + 1, 'x')));
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"Driftdeck: could not save k: larger than 1 MiB"});
    EXPECT_EQ(defaults.data("k"), std::nullopt);
}

// Makes every write of more than `limit` bytes fail with EFBIG, whoever the user is.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ turns a write past RLIMIT_FSIZE into a failed write (EFBIG) instead of the
    // end of the process. Only the soft limit is lowered, so the destructor can raise it back
    // without privilege.
    explicit FileSizeLimit(rlim_t limit) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // The limit is restored before the handler, so the default action is never back while the low
    // limit still holds.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

// setData still reports success, since the failure happens only when the write is carried out. It
// shows up as one log line; the old file stays, no temporary is left, and this process keeps
// serving the new value.
TEST_F(FileUserDefaultsTest, AFailedWriteLogsOneLineAndKeepsTheOldFile) {
    ASSERT_TRUE(defaults.setData("k", "old"));
    defaults.flush();
    const std::string large(4096, 'n');
    {
        FileSizeLimit limit(1024);
        EXPECT_TRUE(defaults.setData("k", large));
        defaults.flush();
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{"Driftdeck: could not save k: File too large"});
    EXPECT_EQ(defaults.data("k"), large) << "this process keeps the value it was given";
    EXPECT_EQ(readFile(directory / "k"), "old");
    EXPECT_EQ(listDirectory(directory), std::set<std::string>{"k"});
}

// Under a file-size limit, with the signal's default action of ending the process.
TEST(FileUserDefaultsFileSizeLimit, AWritePastTheLimitFailsInsteadOfEndingTheProcess) {
    // Runs in a child because, with the default SIGXFSZ action, a write past the limit would end
    // the whole test runner. Exit 0 means exactly the expected log line and no files; 3 means
    // anything else.
    test::TempDir temp;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        // Soft and hard limit are both 1024 bytes, so the 4096-byte value cannot fit.
        rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        test::RecordingLog log;
        {
            // The scope ends the store before the checks, and
            // EveryAcceptedWriteIsOnDiskWhenTheStoreIsDestroyed shows that this writes out every
            // accepted value.
            FileUserDefaults defaults(temp.path(), log);
            defaults.setData("k", std::string(4096, 'x'));
        }
        bool logged =
            log.lines == std::vector<std::string>{"Driftdeck: could not save k: File too large"};
        ::_exit(logged && listDirectory(temp.path()).empty() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A key that keeps failing, as the arrangement does under a divider drag in a read-only folder,
// is logged once, and again only after it has been stored since.
TEST_F(FileUserDefaultsTest, AReadOnlyDirectoryFailsEveryTypedWriteAndEachKeyIsLoggedOnce) {
    // k fails 103 times under the read-only folder, but only the first failure is logged; other
    // gets its own line. Once k is stored again, a new failure is logged again, for three lines in
    // all.
    const std::string failed = "Driftdeck: could not save k: Permission denied";
    ASSERT_TRUE(defaults.setBool("k", true));
    defaults.flush();
    {
        // holds() must confirm the folder now refuses writes, or the test would show nothing.
        test::ReadOnlyDirectory readOnly(directory);
        ASSERT_TRUE(readOnly.holds());
        EXPECT_TRUE(defaults.setData("k", "x"));
        defaults.flush();
        EXPECT_TRUE(defaults.setBool("k", false));
        defaults.flush();
        EXPECT_TRUE(defaults.setDate("k", system_clock::now()));
        defaults.flush();
        for (int i = 0; i < 100; ++i) {
            defaults.setData("k", std::to_string(i));
            defaults.flush();
        }
        EXPECT_TRUE(defaults.setData("other", "y"));
        defaults.flush();
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             failed, "Driftdeck: could not save other: Permission denied"}));
    // The file written before the read-only spell keeps its value.
    EXPECT_EQ(readFile(directory / "k"), "true");
    EXPECT_EQ(listDirectory(directory), std::set<std::string>{"k"});

    ASSERT_TRUE(defaults.setData("k", "stored"));
    EXPECT_EQ(onDisk("k"), "stored") << "once the folder can be written again";
    {
        test::ReadOnlyDirectory readOnly(directory);
        ASSERT_TRUE(readOnly.holds());
        EXPECT_TRUE(defaults.setData("k", "again"));
        defaults.flush();
    }
    EXPECT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines.back(), failed);
}

// A directory where k's file should be makes the write fail with "Is a directory"; it and its
// contents are left alone, and no temporary is left beside it.
TEST_F(FileUserDefaultsTest, AKeyOccupiedByADirectoryFailsWithoutLeavingATemporary) {
    std::filesystem::create_directories(directory / "k" / "inner");
    EXPECT_TRUE(defaults.setBool("k", true));
    defaults.flush();
    EXPECT_EQ(log.lines, std::vector<std::string>{"Driftdeck: could not save k: Is a directory"});
    EXPECT_TRUE(std::filesystem::is_directory(directory / "k" / "inner"));
    EXPECT_EQ(listDirectory(directory), std::set<std::string>{"k"});
}

// Nothing can be read there either, yet no file is there to be kept aside.
TEST_F(FileUserDefaultsTest, ADirectoryPathThroughAFileFails) {
    // The store's directory path names a regular file, so the read gives nothing and the write
    // fails with "Not a directory", logged once.
    std::filesystem::create_directories(temp / "config");
    writeFile(directory, "a file where the directory should be");
    EXPECT_EQ(defaults.data("k"), std::nullopt);
    EXPECT_TRUE(defaults.setBool("k", true));
    defaults.flush();
    EXPECT_EQ(log.lines, std::vector<std::string>{"Driftdeck: could not save k: Not a directory"});
}

// Every third round removes and sets the key again. Reads must show the last call each time; after
// flush only the last value is on disk, with no temporary.
TEST_F(FileUserDefaultsTest, ReadsSeeTheLatestWriteBeforeItIsOnDisk) {
    for (int i = 0; i < 1000; ++i) {
        std::string value = "value " + std::to_string(i);
        ASSERT_TRUE(defaults.setData("k", value));
        ASSERT_EQ(defaults.data("k"), value);
        if (i % 3 == 0) {
            ASSERT_TRUE(defaults.remove("k"));
            ASSERT_EQ(defaults.data("k"), std::nullopt);
            ASSERT_TRUE(defaults.setData("k", value));
        }
    }
    EXPECT_EQ(onDisk("k"), "value 999");
    EXPECT_EQ(listDirectory(directory), std::set<std::string>{"k"});
    EXPECT_TRUE(log.lines.empty());
}

// Destroying the store writes every queued change. key1 to key9 hold their last values, 40 + i
// (key1 holds 41), and key0's removal is carried out.
TEST_F(FileUserDefaultsTest, EveryAcceptedWriteIsOnDiskWhenTheStoreIsDestroyed) {
    {
        FileUserDefaults shortLived(directory, log);
        for (int i = 0; i < 50; ++i)
            shortLived.setData("key" + std::to_string(i % 10), std::to_string(i));
        shortLived.remove("key0");
    }
    EXPECT_FALSE(std::filesystem::exists(directory / "key0"));
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(readFile(directory / ("key" + std::to_string(i))), std::to_string(40 + i));
}

// A stored file that exists but cannot be used is moved aside once, as "<key>.unreadable",
// before the first write over it.
TEST_F(FileUserDefaultsTest, UnreadableFilesAreKeptAsideBeforeTheFirstWrite) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        bool readable; // read whole, but its reader could not decode it
    };
    // A FIFO and an oversized file cannot be read at all. Truncated JSON reads fine, so the caller
    // marks it with keepAsideUnreadable.
    const Case cases[] = {
        {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false},
        {"an oversized file",
         [](const auto& path) {
             writeFile(path, std::string(FileUserDefaults::maximumValueSize + 1, '{'));
         },
         false},
        {"a file its reader could not decode",
         [](const auto& path) { writeFile(path, "{\"truncated"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir caseTemp;
        test::RecordingLog caseLog;
        FileUserDefaults store(caseTemp.path(), caseLog);
        const auto path = caseTemp / "driftdeck.preferences.v1";
        const auto aside = caseTemp / "driftdeck.preferences.v1.unreadable";
        c.make(path);
        // An older aside file is planted to show that the newer unreadable file replaces it.
        writeFile(aside, "an older unreadable file");
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);

        // A blocking open of the FIFO would hang without a writer; the deadline reports whether
        // the read got stuck.
        test::FifoDeadline deadline(path);
        auto read = store.data("driftdeck.preferences.v1");
        EXPECT_FALSE(deadline.blocked()) << "the read waited for a writer";
        EXPECT_EQ(read.has_value(), c.readable);
        if (c.readable)
            store.keepAsideUnreadable("driftdeck.preferences.v1");
        // Three writes and two flushes, yet the file is moved aside only once: one log line, and
        // the kept file is the one stat'ed before.
        store.setData("driftdeck.preferences.v1", "new");
        store.setData("driftdeck.preferences.v1", "newer");
        store.flush();
        store.setData("driftdeck.preferences.v1", "newest");
        store.flush();

        EXPECT_EQ(readFile(path), "newest");
        struct stat kept {};
        ASSERT_EQ(::stat(aside.c_str(), &kept), 0);
        // The same inode shows the file itself was renamed, not copied or rewritten.
        EXPECT_EQ(kept.st_ino, before.st_ino) << "the newest unreadable file is kept";
        EXPECT_EQ(caseLog.lines, std::vector<std::string>{
                                     "Driftdeck: could not read driftdeck.preferences.v1; kept "
                                     "it as " +
                                     aside.string()});
    }
}

// Removing a key marked unreadable moves its file aside instead of deleting it, so only the aside
// copy remains, with its text.
TEST_F(FileUserDefaultsTest, RemovingAnUnreadableKeyKeepsItAside) {
    std::filesystem::create_directories(directory);
    writeFile(directory / "driftdeck.arrangement.v1", "[1,");
    ASSERT_TRUE(defaults.data("driftdeck.arrangement.v1"));
    defaults.keepAsideUnreadable("driftdeck.arrangement.v1");
    defaults.remove("driftdeck.arrangement.v1");
    defaults.flush();
    EXPECT_EQ(listDirectory(directory),
              std::set<std::string>{"driftdeck.arrangement.v1.unreadable"});
    EXPECT_EQ(readFile(directory / "driftdeck.arrangement.v1.unreadable"), "[1,");
}

// keepAsideUnreadable does nothing for a value this store wrote itself: no aside file and no log
// line.
TEST_F(FileUserDefaultsTest, AValueWrittenByThisProcessIsNotKeptAside) {
    defaults.setData("k", "ours");
    defaults.flush();
    defaults.keepAsideUnreadable("k");
    defaults.setData("k", "ours again");
    defaults.flush();
    EXPECT_EQ(listDirectory(directory), std::set<std::string>{"k"});
    EXPECT_TRUE(log.lines.empty());
}

// Starting a store deletes the two files shaped like its temporaries: a leading dot, a key, a dot
// and six letters or digits. Names with no suffix, three letters, no leading dot or a
// non-alphanumeric character stay. Every file is first dated a minute back.
TEST(FileUserDefaultsStart, TemporariesOfAnEndedProcessAreRemoved) {
    test::TempDir temp;
    const std::set<std::string> kept = {"k", ".hidden", ".k.ABC", "notes.XyZ123", ".k.AbC12!"};
    for (const std::string& name : kept)
        writeFile(temp / name, "x");
    for (const char* name : {".k.AbC123", ".driftdeck.preferences.v1.q9Z0aB"})
        writeFile(temp / name, "torn");
    auto past = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        std::filesystem::last_write_time(entry.path(), past);

    test::RecordingLog log;
    FileUserDefaults defaults(temp.path(), log);
    defaults.flush();
    EXPECT_EQ(listDirectory(temp.path()), kept);
}

} // namespace
} // namespace driftdeck
