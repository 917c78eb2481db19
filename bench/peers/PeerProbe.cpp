// Measures one drop-down terminal under the running X server and window manager and prints
// its figures as `name value` lines (times in ms from the start, memory in MiB):
//   peer_probe measure --key ctrl+alt+space [options] -- COMMAND ARGS...
// It starts COMMAND itself, so the start is the moment of the fork; it sees the panel through
// X structure events (PanelWatch), sends the hot key through XTest, learns that the shell runs
// from a marker file its start-up files write, and reads the process's memory, context
// switches and run time from /proc. `peer_probe report` turns the records into tables.
#include "PanelWatch.h"
#include "PeerFigures.h"
#include "PeerReport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace driftdeck::bench {
namespace {

// Returns milliseconds as a double from the given clock. The monotonic clock times all events; the
// real-time clock is read only to match the wall-clock marker the shell writes.
double nowMs(clockid_t clock = CLOCK_MONOTONIC) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Defaults apply when a flag is absent; presses is read as a double and truncated in parse.
struct Options {
    std::string key;
    int presses = 30;
    double idleSeconds = 30;
    double settleSeconds = 5;
    double warmupSeconds = 2; // after start-up, before the first hot key
    std::string marker;       // written by the shell's start-up files
    std::string milestones;   // written by Driftdeck, when it offers them
    std::string timeline;     // every sample, for a look at what was seen
    std::vector<std::string> command;
};

[[noreturn]] void usage(const char* complaint) {
    std::fprintf(stderr,
                 "peer_probe: %s\n"
                 "usage: peer_probe measure --key KEYS [--presses N] [--idle SECONDS]\n"
                 "         [--settle SECONDS] [--warmup SECONDS] [--marker FILE] [--milestones "
                 "FILE] [--timeline FILE]\n"
                 "         -- COMMAND...\n"
                 "       peer_probe report [--open-session FILE] DIR NAME...\n",
                 complaint);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    // argv[0] is the program and argv[1] the subcommand, so options start at index 2.
    int i = 2;
    // value consumes the next argument by advancing the shared index i, so the loop's own ++i then
    // steps past it. A flag given as the last argument exits through usage.
    auto value = [&](const char* flag) -> std::string {
        if (i + 1 >= argc)
            usage((std::string(flag) + " needs a value").c_str());
        return argv[++i];
    };
    auto number = [&](const char* flag) {
        std::string text = value(flag);
        char* end = nullptr;
        double n = std::strtod(text.c_str(), &end);
        // Rejects empty text, trailing characters, infinity, NaN and negatives; "2.5" is accepted,
        // "2s" is not.
        if (text.empty() || *end || !std::isfinite(n) || n < 0)
            usage((std::string(flag) + " needs a number").c_str());
        return n;
    };
    // presses goes through the double table like the other numbers and is truncated to int after
    // the loop, so --presses 2.9 gives 2 presses.
    double presses = o.presses;
    const std::pair<const char*, std::string*> texts[] = {{"--key", &o.key},
                                                          {"--marker", &o.marker},
                                                          {"--milestones", &o.milestones},
                                                          {"--timeline", &o.timeline}};
    const std::pair<const char*, double*> numbers[] = {{"--presses", &presses},
                                                       {"--idle", &o.idleSeconds},
                                                       {"--settle", &o.settleSeconds},
                                                       {"--warmup", &o.warmupSeconds}};
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        // Everything after -- is the command, taken verbatim even when it looks like a flag.
        if (arg == "--") {
            o.command.assign(argv + i + 1, argv + argc);
            break;
        }
        auto text = std::find_if(std::begin(texts), std::end(texts),
                                 [&](const auto& t) { return arg == t.first; });
        auto count = std::find_if(std::begin(numbers), std::end(numbers),
                                  [&](const auto& n) { return arg == n.first; });
        if (text != std::end(texts))
            *text->second = value(text->first);
        else if (count != std::end(numbers))
            *count->second = number(count->first);
        else
            usage(("unknown option " + arg).c_str());
    }
    o.presses = static_cast<int>(presses);
    if (o.key.empty() || o.command.empty())
        usage("--key and a command are needed");
    return o;
}

// Run time and context switches of every thread of a process, from /proc.
struct Activity {
    double cpuMs = 0;
    long long switches = 0;
};

// Sums over every thread listed under task: run time is the first field of schedstat, in
// nanoseconds, and switches add both ctxt_switches lines. A vanished process or an unreadable file
// contributes zeros.
Activity activityOf(pid_t pid) {
    Activity a;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(tasks.c_str()), closedir);
    if (!dir)
        return a;
    while (dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        std::string task = tasks + "/" + entry->d_name;
        std::ifstream schedstat(task + "/schedstat");
        long long runNs = 0;
        if (schedstat >> runNs)
            a.cpuMs += static_cast<double>(runNs) / 1e6;
        std::ifstream status(task + "/status");
        std::string line;
        while (std::getline(status, line)) {
            // voluntary_ctxt_switches and nonvoluntary_ctxt_switches: every time a thread
            // slept or was put aside; a thread that sleeps on its own woke up before.
            if (line.find("ctxt_switches:") != std::string::npos)
                a.switches += std::atoll(line.substr(line.find(':') + 1).c_str());
        }
    }
    return a;
}

// Rss, Pss, Private_Clean and Private_Dirty in kB.
std::map<std::string, double> memoryOf(pid_t pid) {
    std::map<std::string, double> kb;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string name;
    double value;
    std::string line;
    while (std::getline(rollup, line)) {
        std::istringstream fields(line);
        // Each line reads `Name: value kB`, and the trailing colon is cut from the name, so keys
        // come out as Rss, Pss and so on. A missing file gives an empty map, and run() then reads
        // zeros through operator[].
        if (fields >> name >> value)
            kb[name.substr(0, name.size() - 1)] = value;
    }
    return kb;
}

// Scans every /proc entry and reads its stat file, so each call is a full scan; descendantsOf pays
// one scan per process it visits.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> found;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    // A failed opendir ends the loop at once, giving no children.
    while (dirent* entry = dir ? readdir(dir.get()) : nullptr) {
        pid_t pid = std::atoi(entry->d_name);
        // Non-numeric entries such as self make atoi return 0 and are skipped.
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The name in parentheses may hold spaces; the parent follows the state after it.
        auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        char state;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent)
            found.push_back(pid);
    }
    return found;
}

// Walks the parent links depth-first and returns the descendants; root itself is not in the
// result.
std::vector<pid_t> descendantsOf(pid_t root) {
    std::vector<pid_t> all;
    std::vector<pid_t> next{root};
    while (!next.empty()) {
        pid_t p = next.back();
        next.pop_back();
        for (pid_t child : childrenOf(p)) {
            all.push_back(child);
            next.push_back(child);
        }
    }
    return all;
}

int ignoreXErrors(Display*, XErrorEvent*) {
    // Windows come and go while we look at them; a vanished one is simply forgotten.
    return 0;
}

class Probe {
public:
    // Opens the display named by the environment and installs the error handler before any request
    // can fail. It exits through usage when the display or XTest is missing, or when a key name is
    // unknown.
    explicit Probe(Options options) : o_(std::move(options)) {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            usage("cannot open the X display");
        XSetErrorHandler(ignoreXErrors);
        int event, error, major, minor;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
            usage("the X server lacks the XTest extension");
        parseKey();
        if (!o_.marker.empty()) {
            inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            // The watch is set on the marker's folder rather than the file, so the file's creation
            // is seen. A bare file name leaves an empty prefix, and the current directory is
            // watched instead. IN_CLOSE_WRITE and IN_MOVED_TO cover a file written in place and
            // one renamed into place.
            std::string folder = o_.marker.substr(0, o_.marker.rfind('/') + 1);
            inotify_add_watch(inotify_, folder.empty() ? "." : folder.c_str(),
                              IN_CLOSE_WRITE | IN_MOVED_TO);
        }
    }

    ~Probe() {
        if (inotify_ >= 0)
            close(inotify_);
        XCloseDisplay(display_);
    }

    int run();

private:
    void parseKey();
    void pressHotKey();
    void drain();
    bool pumpUntil(double deadline, const std::function<bool()>& done);
    // The condition never holds, so this always runs to the deadline while still dispatching
    // events.
    void pumpFor(double ms) {
        double end = nowMs() + ms;
        pumpUntil(end, [] { return false; });
    }
    // Waits until the panel has not moved for `quiet` ms (at most `limit` ms).
    void settle(double quiet, double limit);
    void readMarker();
    bool alive();
    void hotKeyCycles();
    void idleFigures(const char* prefix);
    void milestones();
    void finish();
    void writeTimeline();
    // Flushes after each line so a reader of a pipe sees each figure as soon as it is made.
    void out(const std::string& name, double value) {
        std::printf("%s %.3f\n", name.c_str(), value);
        std::fflush(stdout);
    }

    Options o_;
    Display* display_ = nullptr;
    int inotify_ = -1;
    std::vector<KeyCode> keys_; // modifiers first, the key last
    pid_t pid_ = -1;
    std::optional<PanelWatch> watch_;
    double startMono_ = 0, startReal_ = 0;
    std::optional<double> shellMs_;
    bool exited_ = false;
};

// Splits the key on '+', maps modifier words case-insensitively to left-hand keysyms, and looks
// any other part up by its name as written. For example ctrl+alt+space gives Control_L, Alt_L,
// space, and that order is the press order.
void Probe::parseKey() {
    std::istringstream parts(o_.key);
    std::string part;
    while (std::getline(parts, part, '+')) {
        std::string lower = part;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        const char* name = lower == "ctrl" || lower == "control" ? "Control_L"
                           : lower == "alt"                      ? "Alt_L"
                           : lower == "shift"                    ? "Shift_L"
                           : lower == "super"                    ? "Super_L"
                                                                 : part.c_str();
        KeySym sym = XStringToKeysym(name);
        KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
        if (!code)
            usage(("no key for " + part).c_str());
        keys_.push_back(code);
    }
}

// Presses every key in order, then releases them in reverse, so the modifiers stay held while the
// last key goes down and up.
void Probe::pressHotKey() {
    for (KeyCode k : keys_)
        XTestFakeKeyEvent(display_, k, True, CurrentTime);
    for (auto k = keys_.rbegin(); k != keys_.rend(); ++k)
        XTestFakeKeyEvent(display_, *k, False, CurrentTime);
    XFlush(display_);
}

// Stamps each queued X event with the time it was read and hands it to the watch, then empties the
// inotify queue. Any notification, for any file in the folder, triggers one read of the marker.
// watch_ must already exist, so this may run only after run() creates it.
void Probe::drain() {
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        watch_->handle(event, nowMs());
    }
    if (inotify_ >= 0) {
        alignas(inotify_event) char buffer[4096];
        bool any = false;
        while (read(inotify_, buffer, sizeof buffer) > 0)
            any = true;
        if (any)
            readMarker();
    }
}

// Each round drains, tests done, then waits on the X connection and inotify for the remaining
// time, capped at 1 s. The cap means done is retested at least once a second even without events.
// ceil turns a sub-millisecond remainder into a 1 ms wait rather than a zero-timeout spin.
bool Probe::pumpUntil(double deadline, const std::function<bool()>& done) {
    for (;;) {
        drain();
        if (done())
            return true;
        double left = deadline - nowMs();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {inotify_, POLLIN, 0}};
        poll(fds, inotify_ >= 0 ? 2 : 1, static_cast<int>(std::ceil(std::min(left, 1000.0))));
    }
}

// quiet is measured from the last sample's read time; with no samples at all the condition never
// holds, so it waits the full limit.
void Probe::settle(double quiet, double limit) {
    double end = nowMs() + limit;
    pumpUntil(end, [&] {
        const auto& s = watch_->samples();
        return !s.empty() && nowMs() - s.back().ms >= quiet;
    });
}

// Only the first valid reading counts. An empty or partly written file reads nothing and is
// retried on the next notification.
void Probe::readMarker() {
    if (shellMs_)
        return;
    std::ifstream marker(o_.marker);
    double seconds = 0;
    // Bash's EPOCHREALTIME: wall-clock seconds with microseconds.
    if (marker >> seconds && seconds > 0)
        shellMs_ = seconds * 1e3 - startReal_;
}

// The child is reaped once with WNOHANG and exited_ remembers it, because a second waitpid on a
// reaped pid would not report it again.
bool Probe::alive() {
    if (exited_)
        return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_)
        exited_ = true;
    return !exited_;
}

int Probe::run() {
    // Watching starts before the fork, so no window of the new process goes unseen.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    // XSync makes the server apply the event selection before the clocks are read.
    XSync(display_, False);
    // Both clocks are read right before fork, so every start figure counts from the fork.
    startReal_ = nowMs(CLOCK_REALTIME);
    startMono_ = nowMs();
    pid_ = fork();
    if (pid_ < 0)
        usage("cannot fork");
    if (pid_ == 0) {
        // Its own process group, so nothing it leaves behind outlives the run.
        setpgid(0, 0);
        // Closes the inherited X socket so the executed command does not hold the probe's
        // connection.
        close(ConnectionNumber(display_));
        std::vector<char*> argv;
        for (auto& a : o_.command)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when exec fails; _exit skips the atexit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // The watch needs the child's pid, so it is created only after fork. Events that arrive in
    // between wait in Xlib's queue until the first drain.
    watch_.emplace(display_, pid_);
    XSync(display_, False);
    out("start_unix_ms", startReal_);

    // Ready means the panel is mapped and, when a marker was asked for, the shell has written it.
    // A child that exits also ends the wait early.
    bool ready = pumpUntil(startMono_ + 30000, [&] {
        return (watch_->mapped() && (o_.marker.empty() || shellMs_)) || !alive();
    });
    const auto& samples = watch_->samples();
    if (!ready || samples.empty()) {
        std::fprintf(stderr, "peer_probe: %s did not show a panel with its shell in 30 s\n",
                     o_.command[0].c_str());
        finish();
        return 1;
    }
    // The first sample stands for the map, measured from the monotonic start.
    double mapped = samples.front().ms - startMono_;
    out("start_mapped_ms", mapped);
    out("panel_width", samples.front().width);
    out("panel_height", samples.front().height);
    if (shellMs_) {
        out("start_shell_ms", *shellMs_);
        // Ready is whichever came later; a map at 180 ms and a shell at 240 ms give 240.
        out("start_ready_ms", std::max(mapped, *shellMs_));
    }
    // Waits until the panel has stood still for 500 ms (at most 3 s), so the whole start-up slide
    // is in the samples before it is measured from sample 0.
    settle(500, 3000);
    Slide slide = slideOf(samples, 0, samples.size());
    out("startup_positions", slide.positions);
    if (slide.firstMoveMs)
        out("startup_first_move_ms", *slide.firstMoveMs);
    if (slide.largestIntervalMs)
        out("startup_largest_interval_ms", *slide.largestIntervalMs);
    // Whatever the terminal defers until it is up runs before the hot key is pressed.
    pumpFor(o_.warmupSeconds * 1000);

    hotKeyCycles();
    pumpFor(o_.settleSeconds * 1000);
    auto kb = memoryOf(pid_);
    out("rss_mib", kb["Rss"] / 1024);
    out("pss_mib", kb["Pss"] / 1024);
    out("private_mib", (kb["Private_Clean"] + kb["Private_Dirty"]) / 1024);
    // The panel is shown here, because hotKeyCycles ends by showing it if its last press left it
    // hidden.
    idleFigures("shown");

    // One more press hides the panel. Hidden idle figures are taken only if the hide is seen
    // within 2 s, after the panel settles and another 2 s pass.
    pressHotKey();
    if (pumpUntil(nowMs() + 2000, [&] { return !watch_->onScreen(); })) {
        settle(500, 3000);
        pumpFor(2000);
        idleFigures("hidden");
    } else {
        std::fprintf(stderr, "peer_probe: the hot key did not hide the panel\n");
    }
    out("idle_s", o_.idleSeconds);
    milestones();
    finish();
    writeTimeline();
    return 0;
}

// Alternating presses, hiding and showing, each waiting for its effect. A press without an
// effect within 2 s is missed; the next press then asks for the same change again.
void Probe::hotKeyCycles() {
    std::vector<double> mappedMs, onScreenMs, positions, intervals;
    int missed = 0;
    for (int i = 0; i < o_.presses; ++i) {
        // Each press asks for the opposite of the current on-screen state, so after a miss the
        // next press asks for the same change again instead of flipping the expectation.
        bool show = !watch_->onScreen();
        bool wasMapped = watch_->mapped();
        // before marks where this press's samples begin, so the searches below see only changes
        // after the press.
        std::size_t before = watch_->samples().size();
        double pressed = nowMs();
        pressHotKey();
        bool done = pumpUntil(pressed + 2000, [&] { return watch_->onScreen() == show; });
        if (!done) {
            ++missed;
            continue;
        }
        const auto& samples = watch_->samples();
        if (show) {
            std::size_t mappedAt = before;
            while (mappedAt < samples.size() && !samples[mappedAt].mapped)
                ++mappedAt;
            // Map time is recorded only when the window was unmapped before the press; a terminal
            // that hides by moving off screen yields on-screen times only.
            if (!wasMapped && mappedAt < samples.size())
                mappedMs.push_back(samples[mappedAt].ms - pressed);
            // A match always exists here: show means the panel was not on screen at the press, and
            // done means the last sample is on screen, so that sample lies at or after before.
            auto firstOn = std::find_if(samples.begin() + static_cast<long>(before), samples.end(),
                                        [](const PanelSample& s) { return s.onScreen; });
            onScreenMs.push_back(firstOn->ms - pressed);
            settle(300, 2000);
            // samples is a reference, so after settle it also holds the slide's later positions.
            // mappedAt is the first mapped sample after the press, which for a window that stays
            // mapped is simply the first new sample; when there is none, slideOf returns an empty
            // slide.
            Slide slide = slideOf(samples, mappedAt, samples.size());
            positions.push_back(slide.positions);
            if (slide.largestIntervalMs)
                intervals.push_back(*slide.largestIntervalMs);
        } else {
            settle(300, 2000);
        }
        pumpFor(100);
    }
    // The loop can end hidden after a miss or an odd count. One more press restores the shown
    // state that the memory and shown-idle figures expect.
    if (!watch_->onScreen()) {
        pressHotKey();
        pumpUntil(nowMs() + 2000, [&] { return watch_->onScreen(); });
        settle(300, 2000);
    }
    if (auto s = spread(mappedMs)) {
        out("hotkey_mapped_ms", s->median);
        out("hotkey_mapped_worst_ms", s->max);
    }
    if (auto s = spread(onScreenMs))
        out("hotkey_on_screen_ms", s->median);
    out("hotkey_missed", missed);
    // Printed so the report can total misses against presses over all runs.
    out("hotkey_presses", o_.presses);
    if (auto s = spread(positions))
        out("hotkey_positions", s->median);
    if (auto s = spread(intervals))
        out("hotkey_largest_interval_ms", s->median);
}

// Idle activity is the change in run time and context switches across idleSeconds, while X events
// are still dispatched.
void Probe::idleFigures(const char* prefix) {
    Activity before = activityOf(pid_);
    pumpFor(o_.idleSeconds * 1000);
    Activity after = activityOf(pid_);
    out(std::string(prefix) + "_wakeups", static_cast<double>(after.switches - before.switches));
    out(std::string(prefix) + "_cpu_ms", after.cpuMs - before.cpuMs);
}

// Driftdeck's own milestones, one line each: `<CLOCK_MONOTONIC ms> <name>[ key=value…]`.
// Each name's first time is printed from the start; numeric details (a slide's frame count)
// are printed as they are.
void Probe::milestones() {
    if (o_.milestones.empty())
        return;
    std::ifstream file(o_.milestones);
    std::string line;
    std::set<std::string> seen;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        double ms;
        std::string name;
        // Only each name's first line counts; repeats and lines without a leading time and name
        // are skipped.
        if (!(fields >> ms >> name) || !seen.insert(name).second)
            continue;
        // Milestone times are on CLOCK_MONOTONIC, so subtracting startMono_ gives ms since the
        // fork; for example 1250 with a start of 1000 gives 250.
        out("milestone." + name, ms - startMono_);
        std::string detail;
        while (fields >> detail) {
            auto equals = detail.find('=');
            if (equals == std::string::npos)
                continue;
            std::string key = detail.substr(0, equals);
            char* end = nullptr;
            double value = std::strtod(detail.c_str() + equals + 1, &end);
            // Process ids and positions mean nothing across runs.
            if (*end || key == "pid" || key == "x")
                continue;
            out("detail." + name + "." + key, value);
        }
    }
}

void Probe::writeTimeline() {
    if (o_.timeline.empty())
        return;
    std::ofstream file(o_.timeline);
    // Times are written relative to the fork, and the booleans as 0 or 1.
    file << "ms mapped on-screen x y width height\n";
    for (const PanelSample& s : watch_->samples())
        file << s.ms - startMono_ << ' ' << s.mapped << ' ' << s.onScreen << ' ' << s.x << ' '
             << s.y << ' ' << s.width << ' ' << s.height << '\n';
}

void Probe::finish() {
    // The process tree is taken before any signal, since the children of a terminal that exits are
    // re-parented and could no longer be found under it. The terminal gets SIGTERM and up to 3 s,
    // then SIGKILL; the remembered descendants and the child's whole process group are killed
    // afterwards.
    std::vector<pid_t> family = descendantsOf(pid_);
    if (alive()) {
        kill(pid_, SIGTERM);
        double end = nowMs() + 3000;
        while (alive() && nowMs() < end)
            usleep(10000);
        if (alive()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    for (pid_t p : family)
        kill(p, SIGKILL);
    // A negative pid targets the process group the child created with setpgid.
    kill(-pid_, SIGKILL);
}

} // namespace
} // namespace driftdeck::bench

int main(int argc, char** argv) {
    using namespace driftdeck::bench;
    // argv[1] picks the subcommand. report receives only the arguments after it, while parse
    // starts reading at index 2 itself.
    if (argc < 2)
        usage("no command");
    std::string command = argv[1];
    if (command == "report")
        return report(argc - 2, argv + 2);
    if (command != "measure")
        usage("the command is measure or report");
    Probe probe(parse(argc, argv));
    return probe.run();
}
