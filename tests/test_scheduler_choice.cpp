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

// The two flags default to false, so a row names just the questions its mode may ask. A question
// asked without need fails the row like a missing one.
struct ChoiceRow {
    const char* what;
    PassState state;
    Judged judged;  // what the window search answers
    int night;      // what the day/night state answers
    Decision want;
    bool asksJudge = false;
    bool asksDayNight = false;
};

// Day/night mode alone; night wants scheme 1 and day scheme 0.
PassState dn(int cur, bool busy = false) {
    return {.dnScheme = true, .busy = busy, .curScheme = cur};
}
PassState timed(int cur, bool busy = false) {
    return {.timedScheme = true, .busy = busy, .curScheme = cur};
}
// lastSchedule is what the previous pass found: 1 inside a window, 0 outside. Comparing it with
// the new answer tells entering and leaving from staying.
PassState lpr(int cur, int lastSchedule, bool busy = false) {
    return {.timedScheme = true,
            .lprDevice = true,
            .busy = busy,
            .curScheme = cur,
            .lastSchedule = lastSchedule};
}

// The pair is scheme, then schedule. Without a window both are 0, so the schedule is needed to
// tell scheme 0 by its own window from the fallback.
constexpr Judged kInWindow2{2, 1};
constexpr Judged kInWindow1{1, 1};
constexpr Judged kNoWindow{0, 0};

// A decision not to switch still carries a scheme. In the busy rows it is the wanted one, not the
// one in force: dn(0, true) at night gives none with scheme 1.
Decision stay(int scheme) {
    return {.kind = Decision::none, .scheme = scheme};
}
Decision switchTo(int scheme) {
    return {.kind = Decision::normal, .scheme = scheme};
}

// The unused inputs are set to tempting values: with no mode on, window 2 and night are both
// offered and scheme 0 still stays. For an LPR device the schedule change decides the kind. From 0
// to 1 gives applyAll; 1 to 1 with another scheme in force gives normal; 1 to 0 gives lpr even if
// the wanted scheme is in force. Outside, with 0 to 0, lpr follows just when the day/night state
// wants another scheme. Busy turns each of these into none and leaves the schedule unset, so a
// later pass still sees the change.
const ChoiceRow kChoices[] = {
    {.what = "no scheduled mode",
     .state = {.curScheme = 0},
     .judged = kInWindow2,
     .night = 1,
     .want = stay(0)},
    {.what = "day/night, night wanted",
     .state = dn(0),
     .judged = kInWindow2,
     .night = 1,
     .want = switchTo(1),
     .asksDayNight = true},
    {.what = "day/night, night in force",
     .state = dn(1),
     .judged = kInWindow2,
     .night = 1,
     .want = stay(1),
     .asksDayNight = true},
    {.what = "day/night while busy",
     .state = dn(0, true),
     .judged = kInWindow2,
     .night = 1,
     .want = stay(1),
     .asksDayNight = true},
    {.what = "day/night before the time mode",
     .state = {.dnScheme = true, .timedScheme = true, .curScheme = 0},
     .judged = kInWindow2,
     .night = 1,
     .want = switchTo(1),
     .asksDayNight = true},
    {.what = "window of scheme 2",
     .state = timed(0),
     .judged = kInWindow2,
     .night = 0,
     .want = switchTo(2),
     .asksJudge = true},
    {.what = "outside every window",
     .state = timed(0),
     .judged = kNoWindow,
     .night = 1,
     .want = stay(0),
     .asksJudge = true},
    {.what = "window while busy",
     .state = timed(0, true),
     .judged = kInWindow2,
     .night = 0,
     .want = stay(2),
     .asksJudge = true},
    {.what = "LPR entering a window",
     .state = lpr(0, 0),
     .judged = kInWindow1,
     .night = 0,
     .want = {.kind = Decision::applyAll, .scheme = 1, .setsSchedule = true, .schedule = 1},
     .asksJudge = true},
    {.what = "LPR inside, scheme in force",
     .state = lpr(1, 1),
     .judged = kInWindow1,
     .night = 0,
     .want = stay(1),
     .asksJudge = true},
    {.what = "LPR inside, host chose another",
     .state = lpr(0, 1),
     .judged = kInWindow1,
     .night = 0,
     .want = {.kind = Decision::normal, .scheme = 1, .setsSchedule = true, .schedule = 1},
     .asksJudge = true},
    {.what = "LPR leaving a window",
     .state = lpr(1, 1),
     .judged = kNoWindow,
     .night = 1,
     .want = {.kind = Decision::lpr, .scheme = 1, .setsSchedule = true, .schedule = 0},
     .asksJudge = true,
     .asksDayNight = true},
    {.what = "LPR outside, in force",
     .state = lpr(1, 0),
     .judged = kNoWindow,
     .night = 1,
     .want = stay(1),
     .asksJudge = true,
     .asksDayNight = true},
    {.what = "LPR outside, other wanted",
     .state = lpr(0, 0),
     .judged = kNoWindow,
     .night = 1,
     .want = {.kind = Decision::lpr, .scheme = 1, .setsSchedule = true, .schedule = 0},
     .asksJudge = true,
     .asksDayNight = true},
    {.what = "LPR outside while busy",
     .state = lpr(1, 1, true),
     .judged = kNoWindow,
     .night = 1,
     .want = stay(1),
     .asksJudge = true,
     .asksDayNight = true},
};

TEST(SchedulerChoice, EachModeAsksOnlyWhatItNeedsAndSwitchesOnlyWhenAnotherSchemeIsWanted) {
    for (const ChoiceRow& row : kChoices) {
        SCOPED_TRACE(row.what);
        int judgeAsked = 0;
        int dayNightAsked = 0;
        // Both sources are passed as callables that count their calls before answering. This shows
        // which ones the choice consulted, and that it asked no more than once.
        const Decision d = sensor_schemes::chooseSwitch(
            row.state, [&] { return ++judgeAsked, row.judged; },
            [&] { return ++dayNightAsked, row.night; });
        EXPECT_EQ(d.kind, row.want.kind);
        EXPECT_EQ(d.scheme, row.want.scheme);
        EXPECT_EQ(d.setsSchedule, row.want.setsSchedule);
        // The schedule value has a meaning just when the decision stores it, so other rows do not
        // state one.
        if (row.want.setsSchedule) {
            EXPECT_EQ(d.schedule, row.want.schedule);
        }
        EXPECT_EQ(judgeAsked, row.asksJudge ? 1 : 0);
        EXPECT_EQ(dayNightAsked, row.asksDayNight ? 1 : 0);
    }
}

// A set: the five scheme keys (mode, start hour and minute, end hour and minute), then one more.
std::vector<KeyVal> setWithWindow(s32 startHour, s32 startMin, s32 endHour, s32 endMin) {
    // Six entries, with the window at indexes 1 to 4. The search is given this length, and a
    // length of 4 cuts off the end minute, so the set counts as having no window.
    return {{8000, 1},       {8001, startHour}, {8002, startMin},
            {8003, endHour}, {8004, endMin},    {34, 50}};
}

TEST(SchedulerChoice, WindowSearchGivesTheFirstSetWhoseWindowHoldsTheTime) {
    // With 0..0 no time matches, so the scheme 0 in the rows below is the fallback and not a find.
    std::vector<KeyVal> s0 = setWithWindow(0, 0, 0, 0);  // empty window
    std::vector<KeyVal> s1 = setWithWindow(8, 0, 12, 30);
    std::vector<KeyVal> s2 = setWithWindow(12, 0, 18, 0);
    // The position in this array is the scheme index that the search returns.
    const KeyVal* sets[] = {s0.data(), s1.data(), s2.data()};
    // Times are hour * 100 + minute. At 1200 both 800..1230 and 1200..1800 match and index 1 wins;
    // at 1230 the first window has ended and index 2 takes over.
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
    // 900 lies in the window of s1 and six keys are enough, so the missing array alone explains
    // the answer. The count of 3 must not lead to a read through null.
    EXPECT_EQ(sensor_schemes::schemeAt(900, nullptr, 3, 6), (Judged{0, 0}));
    // Only the user schemes are searched.
    EXPECT_EQ(sensor_schemes::schemeAt(1300, sets, 2, 6), (Judged{0, 0}));
}

}  // namespace
