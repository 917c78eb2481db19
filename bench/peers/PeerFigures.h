// Figures of the side-by-side comparison: what one terminal's panel did on the X server, and
// how the runs of several terminals compare. Pure logic, so the report's arithmetic is tested.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftdeck::bench {

// One change of the panel window as an X client saw it: mapped or not, whether any of it lies
// on the screen (a terminal may hide by moving away), and where.
struct PanelSample {
    double ms = 0;
    bool mapped = false;
    bool onScreen = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A slide as the user sees it: the places the shown window stood after the one it was mapped
// at, the wait before it first moved and the longest a place stayed before the next.
struct Slide {
    int positions = 0;
    std::optional<double> firstMoveMs;
    std::optional<double> largestIntervalMs;
};

// The slide of the window mapped at samples[shownAt], up to (not including) samples[end] or
// until it is unmapped again.
Slide slideOf(const std::vector<PanelSample>& samples, std::size_t shownAt, std::size_t end);

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

// Min, median (the mean of the middle two for an even count) and max; none when empty.
std::optional<Spread> spread(std::vector<double> values);

// One terminal's figures from one run, by name; a figure it could not measure is absent.
using Record = std::map<std::string, double>;

// `name value` lines; other lines are ignored.
Record parseRecord(std::string_view text);

// Driftdeck's figure over the peer's, one ratio per run in which both were measured and the
// peer's is not zero.
std::vector<double> sameRunRatios(const std::vector<Record>& ours, const std::vector<Record>& peer,
                                  const std::string& figure);

// Every run's value of a figure.
std::vector<double> valuesOf(const std::vector<Record>& runs, const std::string& figure);

// Two decimals below 10, one below 100, none above (or for whole numbers); ratios keep two.
std::string formatValue(double value);
std::string formatRatio(double value);
// "median (min–max)", or "median" alone when all runs agree; "n/a" when there is none.
std::string formatSpread(const std::optional<Spread>& s, bool ratio = false);

} // namespace driftdeck::bench
