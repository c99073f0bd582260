// The scheduler's choice on its own: which switch a pass makes from the scheme mode, the scheme
// in force, the busy bits, the window search and the day/night state, and which of the last two
// it asks for; the window search over the sets at a time of day.
#include <gtest/gtest.h>

#include <vector>

#include "schemes/SchedulerChoice.h"

namespace {

using sensor_schemes::Decision;
using sensor_schemes::Judged;
using sensor_schemes::PassState;

struct ChoiceRow {
    const char* what;
    PassState state;
    Judged judged;  // what the window search answers
    int night;      // what the day/night state answers
    Decision::Kind kind;
    int scheme;
    bool setsSchedule;
    int schedule;
    bool asksJudge;
    bool asksDayNight;
};

PassState dn(int cur, bool busy = false) {
    return {true, false, false, busy, cur, 255};
}
PassState timed(int cur, bool busy = false) {
    return {false, true, false, busy, cur, 255};
}
PassState lpr(int cur, int lastSchedule, bool busy = false) {
    return {false, true, true, busy, cur, lastSchedule};
}

TEST(SchedulerChoice, EachModeAsksOnlyWhatItNeedsAndSwitchesOnlyWhenAnotherSchemeIsWanted) {
    const ChoiceRow rows[] = {
        {"no scheduled mode",
         {false, false, false, false, 0, 255},
         {2, 1},
         1,
         Decision::none,
         0,
         false,
         0,
         false,
         false},
        {"day/night, night wanted", dn(0), {2, 1}, 1, Decision::normal, 1, false, 0, false, true},
        {"day/night, night in force", dn(1), {2, 1}, 1, Decision::none, 1, false, 0, false, true},
        {"day/night while busy", dn(0, true), {2, 1}, 1, Decision::none, 1, false, 0, false, true},
        {"day/night before the time mode",
         {true, true, false, false, 0, 255},
         {2, 1},
         1,
         Decision::normal,
         1,
         false,
         0,
         false,
         true},
        {"window of scheme 2", timed(0), {2, 1}, 0, Decision::normal, 2, false, 0, true, false},
        {"outside every window", timed(0), {0, 0}, 1, Decision::none, 0, false, 0, true, false},
        {"window while busy", timed(0, true), {2, 1}, 0, Decision::none, 2, false, 0, true, false},
        {"LPR entering a window",
         lpr(0, 0),
         {1, 1},
         0,
         Decision::applyAll,
         1,
         true,
         1,
         true,
         false},
        {"LPR inside, scheme in force",
         lpr(1, 1),
         {1, 1},
         0,
         Decision::none,
         1,
         false,
         0,
         true,
         false},
        {"LPR inside, host chose another",
         lpr(0, 1),
         {1, 1},
         0,
         Decision::normal,
         1,
         true,
         1,
         true,
         false},
        {"LPR leaving a window", lpr(1, 1), {0, 0}, 1, Decision::lpr, 1, true, 0, true, true},
        {"LPR outside, in force", lpr(1, 0), {0, 0}, 1, Decision::none, 1, false, 0, true, true},
        {"LPR outside, other wanted", lpr(0, 0), {0, 0}, 1, Decision::lpr, 1, true, 0, true, true},
        {"LPR outside while busy",
         lpr(1, 1, true),
         {0, 0},
         1,
         Decision::none,
         1,
         false,
         0,
         true,
         true},
    };
    for (const ChoiceRow& row : rows) {
        SCOPED_TRACE(row.what);
        int judgeAsked = 0;
        int dayNightAsked = 0;
        const Decision d = sensor_schemes::chooseSwitch(
            row.state, [&] { return ++judgeAsked, row.judged; },
            [&] { return ++dayNightAsked, row.night; });
        EXPECT_EQ(d.kind, row.kind);
        EXPECT_EQ(d.scheme, row.scheme);
        EXPECT_EQ(d.setsSchedule, row.setsSchedule);
        if (row.setsSchedule) {
            EXPECT_EQ(d.schedule, row.schedule);
        }
        EXPECT_EQ(judgeAsked, row.asksJudge ? 1 : 0);
        EXPECT_EQ(dayNightAsked, row.asksDayNight ? 1 : 0);
    }
}

// A set: the five scheme keys (mode, start hour and minute, end hour and minute), then one more.
std::vector<KeyVal> setWithWindow(s32 startHour, s32 startMin, s32 endHour, s32 endMin) {
    return {{8000, 1},       {8001, startHour}, {8002, startMin},
            {8003, endHour}, {8004, endMin},    {34, 50}};
}

TEST(SchedulerChoice, WindowSearchGivesTheFirstSetWhoseWindowHoldsTheTime) {
    std::vector<KeyVal> s0 = setWithWindow(0, 0, 0, 0);  // empty window
    std::vector<KeyVal> s1 = setWithWindow(8, 0, 12, 30);
    std::vector<KeyVal> s2 = setWithWindow(12, 0, 18, 0);
    const KeyVal* sets[] = {s0.data(), s1.data(), s2.data()};
    const struct {
        u32 now;
        Judged judged;
    } rows[] = {
        {759, {0, 0}},  {800, {1, 1}},  {1159, {1, 1}}, {1200, {1, 1}},  // overlap: the first
        {1230, {2, 1}}, {1759, {2, 1}}, {1800, {0, 0}},                  // the end is outside
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.now);
        EXPECT_EQ(sensor_schemes::schemeAt(row.now, sets, 3, 6), row.judged);
    }
    // Sets shorter than the scheme keys have no window; no sets, no window.
    EXPECT_EQ(sensor_schemes::schemeAt(900, sets, 3, 4), (Judged{0, 0}));
    EXPECT_EQ(sensor_schemes::schemeAt(900, nullptr, 3, 6), (Judged{0, 0}));
    // Only the user schemes are searched.
    EXPECT_EQ(sensor_schemes::schemeAt(1300, sets, 2, 6), (Judged{0, 0}));
}

}  // namespace
