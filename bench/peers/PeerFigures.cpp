/*
 * Turns panel samples and per-run records into the report's numbers and text. slideOf walks a
 * sample timeline onward from a map, and spread summarises any list of numbers. parseRecord reads
 * one run's `name value` text into a Record, and valuesOf and sameRunRatios pull one figure out of
 * many runs. The format functions turn values and spreads into table text. No function keeps
 * state; each works only on its arguments.
 */
#include "PeerFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace driftdeck::bench {

Slide slideOf(const std::vector<PanelSample>& samples, std::size_t shownAt, std::size_t end) {
    Slide slide;
    // An index past the end, or a sample that is not mapped, gives an empty slide: no positions
    // and no times.
    if (shownAt >= samples.size() || !samples[shownAt].mapped)
        return slide;
    end = std::min(end, samples.size());
    const PanelSample* last = &samples[shownAt];
    // Stops at the first unmapped sample, so a hide ends the slide even before end. Samples whose
    // position did not change, such as size changes, are skipped and not counted.
    for (std::size_t i = shownAt + 1; i < end && samples[i].mapped; ++i) {
        const PanelSample& s = samples[i];
        if (s.x == last->x && s.y == last->y)
            continue;
        // The first move's gap goes to firstMoveMs and later gaps to largestIntervalMs. For
        // example, a map at 0 and moves at 5, 21 and 37 ms give firstMoveMs 5, largestIntervalMs
        // 16 and positions 3.
        if (slide.positions == 0)
            slide.firstMoveMs = s.ms - last->ms;
        else
            slide.largestIntervalMs =
                std::max(slide.largestIntervalMs.value_or(0), s.ms - last->ms);
        ++slide.positions;
        last = &s;
    }
    return slide;
}

std::optional<Spread> spread(std::vector<double> values) {
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    // The values are sorted first. For 1, 2, 5, 9 the median is (2 + 5) / 2 = 3.5; for an odd
    // count it is the middle value.
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return Spread{values.front(), median, values.back()};
}

Record parseRecord(std::string_view text) {
    Record record;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        double value = 0;
        std::string rest;
        // A line counts only when it is exactly a name and a finite number. Trailing words, a
        // non-number, NaN or infinity drop the line, and a repeated name keeps its last value.
        if (fields >> name >> value && !(fields >> rest) && std::isfinite(value))
            record[name] = value;
    }
    return record;
}

std::vector<double> valuesOf(const std::vector<Record>& runs, const std::string& figure) {
    std::vector<double> values;
    for (const Record& run : runs)
        if (auto found = run.find(figure); found != run.end())
            values.push_back(found->second);
    return values;
}

std::vector<double> sameRunRatios(const std::vector<Record>& ours, const std::vector<Record>& peer,
                                  const std::string& figure) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(ours.size(), peer.size()); ++i) {
        auto a = ours[i].find(figure);
        auto b = peer[i].find(figure);
        // Runs pair by index, so a failed run (an empty record) in either list skips that pair
        // without shifting later ones. A zero denominator is skipped too.
        if (a != ours[i].end() && b != peer[i].end() && b->second != 0)
            ratios.push_back(a->second / b->second);
    }
    return ratios;
}

std::string formatValue(double value) {
    char text[32];
    // Whole numbers and magnitudes of 100 or more get no decimals. For example 3.0 gives "3",
    // 123.4 gives "123", 7.256 gives "7.26" and 42.34 gives "42.3".
    if (value == std::round(value) || std::abs(value) >= 100)
        std::snprintf(text, sizeof text, "%.0f", value);
    else if (std::abs(value) < 10)
        std::snprintf(text, sizeof text, "%.2f", value);
    else
        std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string formatRatio(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string formatSpread(const std::optional<Spread>& s, bool ratio) {
    if (!s)
        return "n/a";
    auto format = ratio ? formatRatio : formatValue;
    std::string median = format(s->median);
    std::string low = format(s->min);
    std::string high = format(s->max);
    // Comparing the formatted texts rather than the doubles collapses spreads that differ only
    // below the shown precision; as ratios, 1.001 and 1.004 both print 1.00.
    if (low == high)
        return median;
    return median + " (" + low + "–" + high + ")";
}

} // namespace driftdeck::bench
