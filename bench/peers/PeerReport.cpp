/*
 * Builds the comparison report as text tables from saved runs. report reads one `runN-NAME.txt`
 * file per terminal per run into Terminal records. reportTables prints a row per known figure with
 * each terminal's median and range, and for ratio rows the first terminal's same-run ratios
 * against each other terminal. It then lists the first terminal's milestones and details, and
 * addGoals closes with a goal table judged against fixed limits and the terminal named Tilda. The
 * first name given is treated as ours throughout.
 */
#include "PeerReport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <numeric>
#include <sstream>

namespace driftdeck::bench {
namespace {

// figure is the record key and label the table text; a false ratio leaves that row's ratio cells
// empty.
struct Row {
    const char* figure;
    const char* label;
    bool ratio = true; // counts and sizes are compared by eye, not divided
};

// In the order a user meets them.
constexpr Row rows[] = {
    {"panel_width", "panel width at the map (px)", false},
    {"start_mapped_ms", "start → panel mapped (ms)"},
    {"start_shell_ms", "start → shell running (ms)"},
    {"start_ready_ms", "start → panel mapped with its shell running (ms)"},
    {"startup_positions", "start-up slide: positions shown after the map", false},
    {"startup_first_move_ms", "start-up slide: map → first move (ms)"},
    {"startup_largest_interval_ms", "start-up slide: largest frame interval (ms)"},
    {"hotkey_mapped_ms", "hot key → mapped, run's median (ms)"},
    {"hotkey_mapped_worst_ms", "hot key → mapped, run's slowest (ms)"},
    {"hotkey_on_screen_ms", "hot key → window on screen (ms)"},
    {"hotkey_missed", "hot key: missed presses", false},
    {"hotkey_positions", "hot-key slide: positions shown", false},
    {"hotkey_largest_interval_ms", "hot-key slide: largest frame interval (ms)"},
    {"rss_mib", "RSS, one session (MiB)"},
    {"pss_mib", "PSS, one session (MiB)"},
    {"private_mib", "private memory, one session (MiB)"},
    {"shown_wakeups", "shown idle: wake-ups"},
    {"shown_cpu_ms", "shown idle: CPU (ms)"},
    {"hidden_wakeups", "hidden: wake-ups"},
    {"hidden_cpu_ms", "hidden: CPU (ms)"},
};

// Looks a terminal up by name, ignoring case, so "tilda" finds Tilda. The first match wins, and a
// missing name gives null.
const Terminal* named(const std::vector<Terminal>& terminals, const std::string& name) {
    auto found = std::find_if(terminals.begin(), terminals.end(), [&](const Terminal& t) {
        std::string a = t.name, b = name;
        std::transform(a.begin(), a.end(), a.begin(), ::tolower);
        std::transform(b.begin(), b.end(), b.begin(), ::tolower);
        return a == b;
    });
    return found == terminals.end() ? nullptr : &*found;
}

// The median over the runs that measured the figure; none when no run did.
std::optional<double> median(const std::vector<Record>& runs, const std::string& figure) {
    auto s = spread(valuesOf(runs, figure));
    return s ? std::optional(s->median) : std::nullopt;
}

struct Verdict {
    std::string measured;
    // Pairs the text shown in the measured column with the yes/no/n/a judgement.
    std::optional<bool> met; // none: not measured
};

void addGoals(std::ostringstream& out, const std::vector<Terminal>& t, const Record& open) {
    const Terminal& ours = t.front();
    const Terminal* tilda = named(t, "Tilda");
    // Judges the median of the same-run ratios of ours over Tilda's. A missing Tilda terminal, or
    // no run pair with both values, gives an undecided verdict.
    auto ratioVsTilda = [&](const char* figure, double limit) -> Verdict {
        if (!tilda)
            return {"no Tilda runs", std::nullopt};
        auto s = spread(sameRunRatios(ours.runs, tilda->runs, figure));
        if (!s)
            return {"n/a", std::nullopt};
        return {formatSpread(s, true) + " × Tilda's", s->median <= limit};
    };
    auto atMost = [&](const char* figure, double limit, const char* unit) -> Verdict {
        auto s = spread(valuesOf(ours.runs, figure));
        if (!s)
            return {"n/a", std::nullopt};
        return {formatSpread(s) + unit, s->median <= limit};
    };
    // Combines two verdicts: met when both are met, not met when either is not, undecided
    // otherwise. For example, met with n/a gives n/a, while not met with n/a gives not met.
    auto both = [](Verdict a, Verdict b) -> Verdict {
        std::optional<bool> met;
        if (a.met && b.met)
            met = *a.met && *b.met;
        else if ((a.met && !*a.met) || (b.met && !*b.met))
            met = false;
        return {a.measured + "; " + b.measured, met};
    };

    std::vector<std::pair<std::string, Verdict>> goals;
    goals.emplace_back("start → panel mapped with its shell running ≤ 0.6 × Tilda's",
                       ratioVsTilda("start_ready_ms", 0.6));
    {
        // 17 positions: the hidden one the window maps at and 16 moves. The slide's last frame
        // lands where the one before it already rounded to, so it moves nothing.
        auto positions = spread(valuesOf(ours.runs, "startup_positions"));
        Verdict count{"n/a", std::nullopt};
        if (positions)
            count = {formatSpread(positions) + " moves", positions->median >= 16};
        goals.emplace_back("start-up slide: all 17 positions (the map's and 16 moves), no frame "
                           "interval over 20 ms",
                           both(count, atMost("startup_largest_interval_ms", 20, " ms")));
    }
    goals.emplace_back("RSS with one session ≤ 0.7 × Tilda's", ratioVsTilda("rss_mib", 0.7));
    goals.emplace_back("private memory ≤ Tilda's", ratioVsTilda("private_mib", 1.0));
    goals.emplace_back(
        "hidden: ≤ 3 wake-ups and ≤ 2 ms CPU per 30 s",
        both(atMost("hidden_wakeups", 3, " wake-ups"), atMost("hidden_cpu_ms", 2, " ms")));
    {
        auto oursShown = median(ours.runs, "shown_wakeups");
        // Ours must be at or below every peer's median that was measured. Peers without the figure
        // are left out of both the text and the judgement, so when no peer has it the goal counts
        // as met.
        Verdict v{"n/a", std::nullopt};
        if (oursShown) {
            v = {formatValue(*oursShown) + " wake-ups", true};
            for (const Terminal& peer : t) {
                if (&peer == &ours)
                    continue;
                auto theirs = median(peer.runs, "shown_wakeups");
                if (!theirs)
                    continue;
                v.measured += "; " + peer.name + " " + formatValue(*theirs);
                v.met = *v.met && *oursShown <= *theirs;
            }
        }
        goals.emplace_back("shown idle: ≤ the peers' wake-ups", v);
    }
    {
        Verdict v{"not run", std::nullopt};
        // The open-session figures come only from the --open-session file; without it the goal
        // reads "not run".
        auto wall = open.find("open_session_ms");
        if (wall != open.end()) {
            v = {formatValue(wall->second) + " ms wall", wall->second <= 3};
            if (auto cpu = open.find("open_session_cpu_ms"); cpu != open.end())
                v.measured += ", " + formatValue(cpu->second) + " ms CPU";
        }
        goals.emplace_back("opening a session: ≤ 3 ms on the main thread (50 opens)", v);
    }
    {
        auto missed = valuesOf(ours.runs, "hotkey_missed");
        auto presses = valuesOf(ours.runs, "hotkey_presses");
        // Misses and presses are totals over all runs, so 1 miss in 3 runs of 30 presses reads "1
        // of 90 presses missed", and any miss fails the goal.
        double m = std::accumulate(missed.begin(), missed.end(), 0.0);
        double p = std::accumulate(presses.begin(), presses.end(), 0.0);
        Verdict count{"n/a", std::nullopt};
        if (!presses.empty())
            count = {formatValue(m) + " of " + formatValue(p) + " presses missed", m == 0};
        goals.emplace_back("hot key → mapped ≤ 2 ms, no missed press",
                           both(atMost("hotkey_mapped_ms", 2, " ms"), count));
    }

    // A met of none prints n/a, and false prints a bold no.
    out << "\n| goal (judged on the median of the runs) | measured | met |\n|---|---|---|\n";
    for (const auto& [goal, v] : goals)
        out << "| " << goal << " | " << v.measured << " | "
            << (v.met ? (*v.met ? "yes" : "**no**") : "n/a") << " |\n";
}

} // namespace

// terminals.front() is ours, and a ratio column pairs it with each other terminal. So n terminals
// give n value columns plus n − 1 ratio columns, matching the 2n − 1 separators.
std::string reportTables(const std::vector<Terminal>& terminals, const Record& openSession) {
    std::ostringstream out;
    // Returning early for no terminals also keeps 2 * size − 1 from wrapping around below.
    if (terminals.empty())
        return "";
    const Terminal& ours = terminals.front();
    out << "| figure |";
    for (const Terminal& t : terminals)
        out << ' ' << t.name << " |";
    for (std::size_t i = 1; i < terminals.size(); ++i)
        out << ' ' << ours.name << " ÷ " << terminals[i].name << " |";
    out << "\n|---|";
    for (std::size_t i = 0; i < 2 * terminals.size() - 1; ++i)
        out << "---|";
    out << '\n';
    // A row is printed only when at least one terminal measured its figure; terminals without it
    // show n/a in that row.
    for (const Row& row : rows) {
        bool any = std::any_of(terminals.begin(), terminals.end(), [&](const Terminal& t) {
            return !valuesOf(t.runs, row.figure).empty();
        });
        if (!any)
            continue;
        out << "| " << row.label << " |";
        for (const Terminal& t : terminals)
            out << ' ' << formatSpread(spread(valuesOf(t.runs, row.figure))) << " |";
        for (std::size_t i = 1; i < terminals.size(); ++i)
            out << ' '
                << (row.ratio
                        ? formatSpread(
                              spread(sameRunRatios(ours.runs, terminals[i].runs, row.figure)), true)
                        : "")
                << " |";
        out << '\n';
    }

    // Driftdeck's own view of its start: milestones by time, then their details.
    std::vector<std::string> milestones, details;
    // Keeps first-seen order and drops names repeated across runs.
    auto collect = [&](const std::string& name, std::vector<std::string>& list) {
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(name);
    };
    for (const Record& run : ours.runs)
        for (const auto& [name, value] : run) {
            if (name.rfind("milestone.", 0) == 0)
                collect(name, milestones);
            else if (name.rfind("detail.", 0) == 0)
                collect(name, details);
        }
    if (!milestones.empty()) {
        // Orders milestones by median time; stable_sort keeps first-seen order among equal times.
        std::stable_sort(milestones.begin(), milestones.end(), [&](const auto& a, const auto& b) {
            return median(ours.runs, a).value_or(0) < median(ours.runs, b).value_or(0);
        });
        out << "\n| " << ours.name << "'s own start-up milestone | ms from start |\n|---|---|\n";
        for (const std::string& name : milestones)
            out << "| " << name.substr(10) << " | "
                << formatSpread(spread(valuesOf(ours.runs, name))) << " |\n";
        for (const std::string& name : details) {
            // "detail.NAME.KEY" becomes "NAME KEY": the prefix is cut and the last dot becomes a
            // space.
            std::string label = name.substr(7);
            label[label.rfind('.')] = ' ';
            out << "| " << label << " | " << formatSpread(spread(valuesOf(ours.runs, name)))
                << " |\n";
        }
    }
    addGoals(out, terminals, openSession);
    return out.str();
}

int report(int argc, char** argv) {
    Record open;
    int i = 0;
    // --open-session is recognised only as the first argument.
    if (i + 1 < argc && std::string(argv[i]) == "--open-session") {
        std::ifstream file(argv[i + 1]);
        open = parseRecord(std::string((std::istreambuf_iterator<char>(file)), {}));
        i += 2;
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: peer_probe report [--open-session FILE] DIR NAME...\n");
        return 2;
    }
    std::string dir = argv[i++];
    std::vector<Terminal> terminals;
    for (; i < argc; ++i)
        terminals.push_back({argv[i], {}});
    // Reads run1, run2 and so on until a number at which no terminal has a file.
    for (int run = 1;; ++run) {
        bool any = false;
        for (Terminal& t : terminals) {
            std::ifstream file(dir + "/run" + std::to_string(run) + "-" + t.name + ".txt");
            any = any || file.good();
            // A run that failed keeps its place, so the same-run ratios stay paired.
            t.runs.push_back(parseRecord(std::string((std::istreambuf_iterator<char>(file)), {})));
        }
        // The last round found no files, so its empty records are removed, leaving every terminal
        // with the same run count.
        if (!any) {
            for (Terminal& t : terminals)
                t.runs.pop_back();
            break;
        }
    }
    std::cout << reportTables(terminals, open);
    return 0;
}

} // namespace driftdeck::bench
