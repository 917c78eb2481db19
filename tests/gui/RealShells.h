// For tests that run real shells and drive the X server: an environment that keeps this
// machine's startup files out of login shells, a child's working folder, and running
// programs such as xdotool to their end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <glib.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace driftdeck::test {

// Sets one variable of our environment for a scope; children get it through the base list.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Login shells read the user's startup files from HOME: point it at the test's own folder.
struct ShellEnvironment {
    explicit ShellEnvironment(const std::filesystem::path& home,
                              const char* shellPath = "/bin/bash")
        : shell("SHELL", shellPath), homeFolder("HOME", home.string()) {}
    ScopedVariable shell;
    ScopedVariable homeFolder;
};

inline std::string cwdOf(pid_t pid) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
    return error ? "" : target.string();
}

// Runs a program to its end; xdotool needs nothing from our main loop.
inline bool runProgram(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    int status = -1;
    gboolean ran = g_spawn_sync(nullptr, args.data(), nullptr,
                                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                                nullptr, nullptr, nullptr, nullptr, &status, nullptr);
    return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace driftdeck::test
