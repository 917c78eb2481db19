// One write(2) per line on an append-only descriptor: lines stay whole, and nothing is
// buffered that a crash or a kill could lose.
#include "platform/linux/Milestones.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

namespace driftdeck::Milestones {

namespace {

constexpr const char* variable = "DRIFTDECK_MILESTONES";

// Process-wide state: fd stays -1 until open() succeeds, the mutex serialises writers, and marked
// holds every name once() has already written.
struct File {
    int fd = -1;
    std::mutex mutex;
    std::set<std::string, std::less<>> marked;
};

File& file() {
    // A function-local static: built on first use, with thread-safe initialisation.
    static File f;
    return f;
}

void write(File& f, std::string_view name, std::string_view details) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char stamp[32];
    // Milliseconds, then the microsecond remainder as three digits: tv_sec 12 with tv_nsec
    // 345678901 gives 12345.678 and a space.
    int length = std::snprintf(stamp, sizeof stamp, "%lld.%03ld ",
                               static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                               (now.tv_nsec / 1000) % 1000);
    std::string line(stamp, static_cast<std::size_t>(length));
    line += name;
    if (!details.empty()) {
        line += ' ';
        line += details;
    }
    line += '\n';
    // The whole line goes out in one write on the O_APPEND descriptor; its result is discarded.
    ssize_t ignored = ::write(f.fd, line.data(), line.size());
    (void)ignored;
}

} // namespace

void open() {
    const char* path = std::getenv(variable);
    File& f = file();
    if (path && *path && f.fd < 0)
        f.fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Removed even when no file was opened, so child processes never see it.
    unsetenv(variable);
}

bool enabled() {
    return file().fd >= 0;
}

void once(std::string_view name, std::string_view details) {
    File& f = file();
    if (f.fd < 0)
        return;
    std::lock_guard lock(f.mutex);
    // emplace reports false for a name already in the set, so a repeated once() writes nothing.
    if (!f.marked.emplace(name).second)
        return;
    write(f, name, details);
}

void mark(std::string_view name, std::string_view details) {
    File& f = file();
    if (f.fd < 0)
        return;
    std::lock_guard lock(f.mutex);
    write(f, name, details);
}

} // namespace driftdeck::Milestones
