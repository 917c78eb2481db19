// In-memory stand-ins for the stored defaults, the appearance, the login item, the log
// and the user's folders, each recording what was asked of it.
#pragma once

#include "platform/Appearance.h"
#include "platform/Log.h"
#include "platform/LoginItem.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace driftdeck::test {

// Each key holds one value in a single map, typed by the variant, and a read of another type gives
// nullopt rather than converting. So after setBool("k", true), data("k") reports the key as
// absent, while boolean("k") returns true.
class MemoryUserDefaults : public UserDefaults {
public:
    using Value = std::variant<std::string, bool, Date>;

    std::optional<std::string> data(std::string_view key) const override {
        return get<std::string>(key);
    }
    std::optional<bool> boolean(std::string_view key) const override { return get<bool>(key); }
    std::optional<Date> date(std::string_view key) const override { return get<Date>(key); }

    bool setData(std::string_view key, std::string_view bytes) override {
        return put(key, std::string(bytes));
    }
    bool setBool(std::string_view key, bool value) override { return put(key, value); }
    bool setDate(std::string_view key, Date value) override { return put(key, value); }
    bool remove(std::string_view key) override {
        ++writes;
        values.erase(std::string(key));
        return true;
    }
    void keepAsideUnreadable(std::string_view key) override { keptAside.emplace_back(key); }

    // std::less<> makes the map transparent, so find() in get() can look up a string_view without
    // building a string; only put() and remove() build one.
    std::map<std::string, Value, std::less<>> values;
    // Counts every setData, setBool, setDate and remove call, changed or not. Example: setBool
    // twice, then remove of an absent key, leaves writes at 3.
    int writes = 0;
    // Keys in call order with duplicates kept; the stored value itself is left in values
    // untouched.
    std::vector<std::string> keptAside;

private:
    template <class T>
    std::optional<T> get(std::string_view key) const {
        // A missing key and a key of another type both give nullopt, so callers cannot tell them
        // apart.
        auto it = values.find(key);
        if (it == values.end() || !std::holds_alternative<T>(it->second))
            return std::nullopt;
        return std::get<T>(it->second);
    }
    bool put(std::string_view key, Value value) {
        ++writes;
        // insert_or_assign also replaces a value of another type: setDate on a key that held bytes
        // makes a later data() return nullopt.
        values.insert_or_assign(std::string(key), std::move(value));
        return true;
    }
};

// Everything the fakes are asked, in order, for tests of ordering across them.
using CallLog = std::vector<std::string>;

class FakeAppearance : public Appearance {
public:
    // With a shared CallLog, tests can check order across fakes, for example "appearance" before
    // "register"; a null log records only into applied.
    explicit FakeAppearance(CallLog* calls = nullptr) : calls_(calls) {}
    void apply(Name name) override {
        applied.push_back(name);
        if (calls_)
            calls_->push_back("appearance");
    }
    bool isDark() const override { return dark; }
    bool reducesTransparency() const override { return reduceTransparency; }
    // Returned by reference, so a test that sets dark and then calls changed.emit() reaches every
    // handler the code under test connected.
    sigc::signal<void()>& signalChanged() override { return changed; }

    std::vector<Name> applied;
    bool dark = false;
    bool reduceTransparency = false;
    sigc::signal<void()> changed;

private:
    CallLog* calls_;
};

class FakeLoginItem : public LoginItem {
public:
    explicit FakeLoginItem(CallLog* calls = nullptr) : calls_(calls) {}
    // Both calls record the request before returning, so a failing request still appears in
    // requests. Each returns the current failure, so setting it makes every later register and
    // unregister report that same text.
    std::optional<std::string> registerApp() override {
        record("register");
        return failure;
    }
    std::optional<std::string> unregisterApp() override {
        record("unregister");
        return failure;
    }

    std::vector<std::string> requests;
    std::optional<std::string> failure;

private:
    void record(const std::string& what) {
        requests.push_back(what);
        if (calls_)
            calls_->push_back(what);
    }
    CallLog* calls_;
};

// Only write is overridden, so lines holds each line exactly as the Log base hands it over.
class RecordingLog : public Log {
public:
    std::vector<std::string> lines;

protected:
    void write(const std::string& line) override { lines.push_back(line); }
};

class FakePaths : public Paths {
public:
    explicit FakePaths(std::filesystem::path homeFolder) : home_(std::move(homeFolder)) {}

    std::filesystem::path home() const override { return home_; }
    // Only a bare "~" or a "~/" prefix expands; "~user/x" and "a/~" come back unchanged. Example:
    // home "/tmp/h" and "~/notes" give "/tmp/h/notes".
    std::string expandTilde(const std::string& path) const override {
        if (path == "~")
            return home_.string();
        if (path.starts_with("~/"))
            return (home_ / path.substr(2)).string();
        return path;
    }
    // Every folder is under home, so a TempDir home keeps all writes inside it, and the optional
    // folders here never come back empty.
    std::filesystem::path preferences() const override { return home_ / ".config/driftdeck"; }
    std::optional<std::filesystem::path> applicationSupport() const override {
        return home_ / ".local/share/Driftdeck";
    }
    std::optional<std::filesystem::path> downloads() const override { return home_ / "Downloads"; }
    std::filesystem::path temporary() const override { return home_ / "tmp"; }

private:
    std::filesystem::path home_;
};

} // namespace driftdeck::test
