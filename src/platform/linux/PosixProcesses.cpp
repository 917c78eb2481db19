// A launched program outlives us; a thread of its own waits for it so that, should we outlive
// it instead, it leaves no zombie behind.
#include "platform/linux/PosixProcesses.h"

#include "platform/linux/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace driftdeck {

namespace {

// A posix_spawn object, made and destroyed by its own pair of functions.
template <typename T, int (*init)(T*), int (*destroy)(T*)>
class SpawnObject {
public:
    SpawnObject() { init(&object_); }
    ~SpawnObject() { destroy(&object_); }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    T* get() { return &object_; }

private:
    T object_;
};
using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using Attributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Standard input and output on the null device, standard error on `errorFd` (or the null
// device), nothing else open; signal dispositions and mask back to the defaults.
pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            int errorFd, bool newSession) {
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2(actions.get(), errorFd, 2);
    else
        posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    Attributes attributes;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(attributes.get(), flags);

    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copies(arguments);
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int error =
        posix_spawn(&pid, name.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), name);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

} // namespace

Processes::Outcome PosixProcesses::run(const std::filesystem::path& tool,
                                       const std::vector<std::string>& arguments) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    pid_t pid = spawn(tool, arguments, writeEnd.get(), false);
    writeEnd.reset();

    Outcome outcome;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        outcome.standardError.append(buffer, static_cast<std::size_t>(n));
    }
    outcome.exitStatus = waitFor(pid);
    return outcome;
}

int PosixProcesses::launch(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) {
    pid_t pid = spawn(program, arguments, -1, true);
    try {
        std::thread([pid] { waitFor(pid); }).detach();
    } catch (const std::system_error&) {
        // The program runs all the same; without a thread it is reaped when we end.
    }
    return pid;
}

} // namespace driftdeck
