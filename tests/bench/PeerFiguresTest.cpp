// The side-by-side comparison's arithmetic: slides read from window samples, spreads, paired
// ratios and the goals' verdicts.
#include "PeerFigures.h"

#include "PeerReport.h"

#include <gtest/gtest.h>

namespace driftdeck::bench {
namespace {

// A sample at ms with x as its fourth value, then 0, 768 and 1080; the third value is true only
// when mapped and x is above -768, so -788 gives false and -600 true.
PanelSample at(double ms, int x, bool mapped = true) {
    return {ms, mapped, mapped && x > -768, x, 0, 768, 1080};
}

TEST(PeerSlide, CountsEveryPlaceAfterTheMapAndTheLongestStay) {
    // Mapped beyond the edge, a first move 200 ms later, then frames 16, 40 and 17 ms apart;
    // a notice that repeats a place is not a frame.
    std::vector<PanelSample> s{at(1000, -788), at(1200, -600), at(1216, -300),
                               at(1220, -300), at(1256, -50),  at(1273, 0)};
    // Places counted: -600, -300, -50 and 0, the repeat of -300 skipped. First move 1200 − 1000 =
    // 200; intervals 16, 40 (1256 − 1216) and 17, so 40 is largest.
    Slide slide = slideOf(s, 0, s.size());
    EXPECT_EQ(slide.positions, 4);
    EXPECT_DOUBLE_EQ(*slide.firstMoveMs, 200);
    EXPECT_DOUBLE_EQ(*slide.largestIntervalMs, 40);
}

TEST(PeerSlide, EndsWhereTheWindowIsUnmappedOrTheRangeEnds) {
    std::vector<PanelSample> s{at(0, -788),      at(10, -400), at(30, 0),
                               at(40, 0, false), at(50, -788), at(60, 0)};
    // Counts -400 and 0, then stops at the unmapped sample at 40 ms, so the later -788 and 0 are
    // not counted.
    EXPECT_EQ(slideOf(s, 0, s.size()).positions, 2);
    // The range [0, 2) ends after -400: one place, so no interval between places.
    EXPECT_EQ(slideOf(s, 0, 2).positions, 1);
    EXPECT_FALSE(slideOf(s, 0, 2).largestIntervalMs);
    // A window that never moves has no slide, and an unmapped start none at all.
    EXPECT_EQ(slideOf({at(0, 0)}, 0, 1).positions, 0);
    EXPECT_EQ(slideOf(s, 3, s.size()).positions, 0);
    // A start past the end gives no slide.
    EXPECT_EQ(slideOf(s, 99, s.size()).positions, 0);
}

TEST(PeerSpread, MinMedianMax) {
    EXPECT_FALSE(spread({}));
    auto odd = spread({5, 1, 3});
    EXPECT_EQ(odd->min, 1);
    // Sorted 1, 3, 5: the middle value.
    EXPECT_EQ(odd->median, 3);
    EXPECT_EQ(odd->max, 5);
    // An even count takes the mean of the middle two: 2 and 3 give 2.5.
    EXPECT_EQ(spread({4, 1, 3, 2})->median, 2.5);
}

TEST(PeerRecord, ReadsNameValueLinesOnly) {
    Record r = parseRecord("start_mapped_ms 12.5\nnoise from a program\nrss_mib 60 MiB\n"
                           "odd nan\nhidden_wakeups 0\n");
    // Only lines of a name and one number count: "noise from a program" has no number, "rss_mib 60
    // MiB" a third word, and "nan" is not taken.
    EXPECT_EQ(r, (Record{{"start_mapped_ms", 12.5}, {"hidden_wakeups", 0}}));
}

TEST(PeerRatios, PairRunsByIndexAndSkipWhatCannotBeDivided) {
    std::vector<Record> ours{{{"f", 10}}, {{"f", 20}}, {}, {{"f", 5}}};
    std::vector<Record> peer{{{"f", 20}}, {{"f", 0}}, {{"f", 4}}, {{"f", 10}}};
    // Paired by index: 10/20 = 0.5; 20/0 skipped for its zero divisor; the third run skipped as
    // ours lacks "f"; 5/10 = 0.5.
    EXPECT_EQ(sameRunRatios(ours, peer, "f"), (std::vector<double>{0.5, 0.5}));
}

TEST(PeerFormat, SpreadsAndRatios) {
    struct Case {
        std::optional<Spread> s;
        bool ratio;
        const char* text;
    };
    // The cases expect three significant digits with the range in parentheses for plain values,
    // one number when all three agree, and two decimals for ratios.
    for (const Case& c : {Case{std::nullopt, false, "n/a"},
                          Case{Spread{1.7, 1.74, 2.25}, false, "1.74 (1.70–2.25)"},
                          Case{Spread{30, 30, 30}, false, "30"},
                          Case{Spread{97.25, 105.7, 131.4}, false, "106 (97.2–131)"},
                          Case{Spread{0.5, 0.61, 0.7}, true, "0.61 (0.50–0.70)"}})
        EXPECT_EQ(formatSpread(c.s, c.ratio), c.text);
}

std::vector<Record> runs(std::initializer_list<Record> r) {
    return r;
}

TEST(PeerReport, GoalsAreJudgedOnTheSameRunRatiosAndTheMedians) {
    Terminal ours{"Driftdeck", runs({{{"start_ready_ms", 100},
                                      {"rss_mib", 80},
                                      {"private_mib", 30},
                                      {"hotkey_mapped_ms", 1.5},
                                      {"hotkey_missed", 1},
                                      {"hotkey_presses", 30},
                                      {"hidden_wakeups", 0},
                                      {"hidden_cpu_ms", 0.4},
                                      {"shown_wakeups", 25}}})};
    Terminal guake{"Guake", runs({{{"shown_wakeups", 20}}})};
    Terminal tilda{"Tilda", runs({{{"start_ready_ms", 200},
                                   {"rss_mib", 100},
                                   {"private_mib", 40},
                                   {"shown_wakeups", 30}}})};
    std::string text = reportTables({ours, guake, tilda}, {{"open_session_ms", 2.5}});

    // The last cell of the goal's row in the goals' table.
    auto verdict = [&](const std::string& goal) -> std::string {
        // Searching from the "| goal" header keeps rows of the other tables from matching.
        auto start = text.find("| " + goal, text.find("| goal"));
        if (start == std::string::npos)
            return "missing";
        std::string row = text.substr(start, text.find('\n', start) - start);
        // Skips the row's closing '|' to find the last cell's opening one; for "| a | yes |" that
        // is index 4, and the substring is "yes".
        auto cell = row.rfind('|', row.size() - 2);
        return row.substr(cell + 2, row.size() - cell - 4);
    };
    EXPECT_EQ(verdict("start → panel mapped with its shell running"), "yes");
    EXPECT_EQ(verdict("RSS with one session"), "**no**");
    EXPECT_EQ(verdict("private memory"), "yes");
    EXPECT_EQ(verdict("hidden:"), "yes");
    EXPECT_EQ(verdict("shown idle:"), "**no**");
    EXPECT_EQ(verdict("opening a session"), "yes");
    EXPECT_EQ(verdict("hot key → mapped"), "**no**"); // one missed press
    // No run carries slide figures, so this goal cannot be judged.
    EXPECT_EQ(verdict("start-up slide"), "n/a");
    // Driftdeck 80, Guake's missing rss_mib as n/a, Tilda 100, a further n/a, and 80/100 = 0.80 as
    // the paired ratio.
    EXPECT_NE(text.find("| RSS, one session (MiB) | 80 | n/a | 100 | n/a | 0.80 |"),
              std::string::npos)
        << text;
}

TEST(PeerReport, ListsOurMilestonesByTimeWithTheirDetails) {
    Terminal ours{"Driftdeck", runs({{{"milestone.panel-mapped", 170},
                                      {"milestone.main", 4},
                                      {"milestone.display-open", 60},
                                      {"detail.slide-finished.frames", 17}},
                                     {{"milestone.panel-mapped", 190},
                                      {"milestone.main", 5},
                                      {"milestone.display-open", 62},
                                      {"detail.slide-finished.frames", 17}}})};
    // Two runs each: a median of two values is their mean (4 and 5 give 4.50), shown with its
    // range, and a detail equal in both runs shows a single 17.
    std::string text = reportTables({ours}, {});
    auto main = text.find("| main | 4.50 (4–5) |");
    auto display = text.find("| display-open | 61 (60–62) |");
    auto mapped = text.find("| panel-mapped | 180 (170–190) |");
    auto frames = text.find("| slide-finished frames | 17 |");
    ASSERT_NE(main, std::string::npos) << text;
    // Milestones come out by median time, 4.5 < 61 < 180, and details follow them.
    EXPECT_LT(main, display);
    EXPECT_LT(display, mapped);
    EXPECT_LT(mapped, frames);
}

} // namespace
} // namespace driftdeck::bench
