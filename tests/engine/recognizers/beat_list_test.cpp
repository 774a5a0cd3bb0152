// Beat lists: nearest beat, tempo statistics, counting, time stamps, re-phasing,
// beat notes, and the division and multiple metrical levels.
#include "engine/recognizers/beat_list.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// The fields of a beat that a test chooses itself; make_beats fills in the other two, note 24 and
// a velocity that follows from the level. Field order matters, since the tests write {250, 120, 3}
// for a level 3 beat at 250 ms.
struct beat_spec
{
    float time;
    int32_t tempo;
    int32_t level;
};

// Expected velocity by level, from 112 at level 0 down to 16 at level 4. A level outside 0 to 4
// also gives 16, which the beat note test uses for its level 5 beat. The range check is evaluated
// before the lookup, so a bad level does not index the array.
uint8_t velocity_of(int32_t level)
{
    const uint8_t velocities[] = {112, 96, 80, 33, 16};
    return level >= 0 && level <= 4 ? velocities[level] : 16;
}

// Appends the beats in the order given, without sorting, so a test that needs ascending times has
// to list them that way; CompareBeats passes 30, 10, 20 and sorts afterwards. The caller deletes
// the list.
list* make_beats(const std::vector<beat_spec>& specs)
{
    list* beats = new_list(nullptr, nullptr, 0);
    for (const beat_spec& s : specs)
    {
        const beat b{s.time, s.tempo, s.level, 24, velocity_of(s.level)};
        // b ends with each pass while the list is read later, so this depends on add_beat storing
        // the record and not its address.
        add_beat(beats, &b);
    }
    return beats;
}

// Copies the records out in list order, so they can be compared by index and stay valid after
// delete_list. An empty list gives an empty vector; a null list is not allowed, as head is read at
// once.
std::vector<beat> beats_of(const list* beats)
{
    std::vector<beat> out;
    for (const node* n = beats->head; n != nullptr; n = n->next)
        out.push_back(*static_cast<const beat*>(n->data));
    return out;
}

// Matches the level exactly, whereas a search for level 2 in find_nearest_beat or
// count_beats_at_level also accepts beats of levels 1 and 0.
std::vector<beat> beats_at_level(const list* beats, int32_t level)
{
    std::vector<beat> out;
    for (const beat& b : beats_of(beats))
        if (b.level == level) out.push_back(b);
    return out;
}

// Beats every period ms from first to last, level 2, all at one tempo.
list* regular_beats(float first, float last, float period)
{
    std::vector<beat_spec> specs;
    // The half millisecond of slack keeps the last beat when repeated addition lands slightly
    // above last. With 0, 1000 and 500 the loop yields 0, 500 and 1000, and stops at 1500.
    for (float t = first; t <= last + 0.5f; t += period)
        specs.push_back({t, (int32_t)lroundf(60000.0f / period), 2});
    return make_beats(specs);
}

} // namespace

TEST(FindNearestBeat, ModesAndLevels)
{
    // A search level admits beats of that level or lower, so level 2 skips the beat at 250 and
    // level 1 sees just the one at 1000.
    list* beats = make_beats({{0, 120, 2}, {250, 120, 3}, {500, 120, 2}, {1000, 120, 1}});
    struct
    {
        int32_t level;
        int32_t mode;
        float time;
        // Mode 0 looks strictly before the time, mode 1 strictly after it, mode 2 on both sides.
        // From 500 at level 2, mode 0 gives 0 and mode 1 gives 1000, though a beat lies on 500
        // itself. Mode 7 at 260 gives 500, which is 240 ms away against 260 ms for the beat at 0.
        float expected; // -1: none
    } cases[] = {
        {2, 0, 500, 0},    {2, 0, 501, 500},   {2, 0, 0, -1},    {3, 0, 500, 250},
        {2, 1, 500, 1000}, {2, 1, 1000, -1},   {3, 1, 0, 250},   {1, 1, -5, 1000},
        {2, 2, 250, 0},    {3, 2, 250, 250},   {2, 2, 750, 500}, {2, 2, 751, 1000},
        {2, 2, -100, 0},   {2, 2, 5000, 1000}, {0, 2, 500, -1},  {2, 7, 260, 500},
    };
    for (const auto& c : cases)
    {
        const beat* b = find_nearest_beat(beats, c.level, c.mode, c.time);
        // A negative value can mark the missing beat because the beats in this list have times of
        // 0 or more.
        if (c.expected < 0)
            EXPECT_EQ(b, nullptr) << c.level << " " << c.mode << " " << c.time;
        else
        {
            // The assertion ends the test on a null result, before the next line reads through the
            // pointer.
            ASSERT_NE(b, nullptr) << c.level << " " << c.mode << " " << c.time;
            EXPECT_EQ(b->time, c.expected) << c.level << " " << c.mode << " " << c.time;
        }
    }
    list* empty = new_list(nullptr, nullptr, 0);
    EXPECT_EQ(find_nearest_beat(empty, 2, 2, 0.0f), nullptr);
    EXPECT_EQ(find_nearest_beat(nullptr, 2, 2, 0.0f), nullptr);
    delete_list(empty);
    delete_list(beats);
}

// Both times are exactly 50 ms from their two neighbours, and such values are exact in a float, so
// the result rests on the tie rule and not on rounding. The second query repeats the tie between a
// middle and a last beat.
TEST(FindNearestBeat, HalfwayBetweenTwoBeatsGivesTheEarlier)
{
    list* beats = make_beats({{100, 120, 2}, {200, 120, 2}, {300, 120, 2}});
    EXPECT_EQ(find_nearest_beat(beats, 2, 2, 150.0f)->time, 100.0f);
    EXPECT_EQ(find_nearest_beat(beats, 2, 2, 250.0f)->time, 200.0f);
    delete_list(beats);
}

TEST(TempoStatistics, MeanAndMedianWithTheirErrors)
{
    // Level 3 beats do not count; the standard error is sqrt(sum sq / (n - 1)) / sqrt(n).
    list* beats = make_beats({{0, 100, 2}, {1, 400, 3}, {2, 110, 1}, {3, 121, 2}, {4, 90, 0}});
    // The tempos of the beats with level 2 or lower. Had the 400 at level 3 been counted, the mean
    // would be 821 / 5 = 164.2 and not 421 / 4 = 105.25.
    const double tempos[] = {100, 110, 121, 90};
    double mean = 0;
    for (double t : tempos)
        mean += t / 4;
    double squares = 0;
    for (double t : tempos)
        squares += (t - mean) * (t - mean);
    float error = 0;
    EXPECT_EQ(average_beats_per_minute(beats, &error), (int32_t)std::lround(mean)); // 105.25
    // The squares sum to 530.75, so the error is sqrt(530.75 / 3) / 2, about 6.6505; the 2 is the
    // square root of the four beats.
    EXPECT_NEAR(error, std::sqrt(squares / 3) / 2, 1e-4);

    // With an even number of beats the median is the mean of the two middle tempos, here 105.
    const double middle = (100.0 + 110.0) / 2; // median of 90, 100, 110, 121
    // The median's error takes its deviations from the median: the squares sum to 531 and the
    // error is about 6.6521. That is 0.0016 above the error of the mean, more than the tolerance
    // of 1e-4, so the check tells the two centres apart.
    squares = 0;
    for (double t : tempos)
        squares += (t - middle) * (t - middle);
    float spread = 0;
    EXPECT_EQ(median_beats_per_minute(beats, &spread), 105);
    EXPECT_NEAR(spread, std::sqrt(squares / 3) / 2, 1e-4);
    EXPECT_EQ(average_beats_per_minute(beats, nullptr), 105);
    delete_list(beats);
}

TEST(TempoStatistics, RoundingHalvesAwayAndFallbacks)
{
    // Mean and median are both 100.5. Truncation or rounding halves to even would give 100, so 101
    // pins rounding away from zero.
    list* halves = make_beats({{0, 100, 2}, {1, 101, 2}});
    EXPECT_EQ(average_beats_per_minute(halves, nullptr), 101); // 100.5
    EXPECT_EQ(median_beats_per_minute(halves, nullptr), 101);
    delete_list(halves);

    // One beat leaves n - 1 = 0 in the standard error, and FLT_MAX is reported in place of a
    // quotient. The tempo itself is still the beat's own 97.
    list* single = make_beats({{0, 97, 2}});
    float error = 0;
    EXPECT_EQ(average_beats_per_minute(single, &error), 97);
    EXPECT_EQ(error, FLT_MAX);
    EXPECT_EQ(median_beats_per_minute(single, &error), 97);
    EXPECT_EQ(error, FLT_MAX);
    delete_list(single);

    list* subdivisions = make_beats({{0, 300, 3}, {1, 300, 4}});
    list* empty = new_list(nullptr, nullptr, 0);
    // The casts give the three entries one common type, without which the braced list has no
    // deducible element type. A list with nothing but levels 3 and 4 must behave like an empty or
    // null one: tempo 120 and the largest error.
    for (const list* beats : {(const list*)subdivisions, (const list*)empty, (const list*)nullptr})
    {
        error = 0;
        EXPECT_EQ(average_beats_per_minute(beats, &error), 120);
        EXPECT_EQ(error, FLT_MAX);
        // Reset between the calls so that the FLT_MAX left by the mean cannot satisfy the check on
        // the median.
        error = 0;
        EXPECT_EQ(median_beats_per_minute(beats, &error), 120);
        EXPECT_EQ(error, FLT_MAX);
    }
    delete_list(subdivisions);
    delete_list(empty);
}

TEST(CountBeatsAtLevel, InclusiveWindowAndItsEnds)
{
    // Both ends of the window belong to it: 0 to 1000 at level 2 counts 0, 500 and 1000, while 1
    // to 999 leaves just 500. At level 1 the window 0 to 999 is empty, because the one bar beat
    // lies at 1000.
    list* beats =
        make_beats({{0, 120, 2}, {250, 120, 3}, {500, 120, 2}, {750, 120, 3}, {1000, 120, 1}});
    struct
    {
        int32_t level;
        float start;
        float end;
        int32_t expected;
        float first;
        float last;
    } cases[] = {
        {2, 0, 1000, 3, 0, 1000},   {3, 0, 1000, 5, 0, 1000}, {2, 1, 999, 1, 500, 500},
        {3, 250, 750, 3, 250, 750}, {1, 0, 999, 0, -1, -1},   {2, 1001, 2000, 0, -1, -1},
    };
    for (const auto& c : cases)
    {
        node* first = nullptr;
        node* last = nullptr;
        EXPECT_EQ(count_beats_at_level(beats, c.level, &first, &last, c.start, c.end), c.expected);
        if (c.expected == 0)
        {
            EXPECT_EQ(first, nullptr);
            EXPECT_EQ(last, nullptr);
            // Both pointers are null for a count of zero, so the reads below have to be skipped.
            continue;
        }
        EXPECT_EQ(static_cast<beat*>(first->data)->time, c.first);
        EXPECT_EQ(static_cast<beat*>(last->data)->time, c.last);
    }
    node* n = nullptr;
    // Both output pointers are required: three beats lie in this window, yet the count is 0 when
    // either address is null.
    EXPECT_EQ(count_beats_at_level(beats, 2, nullptr, &n, 0, 1000), 0);
    EXPECT_EQ(count_beats_at_level(beats, 2, &n, nullptr, 0, 1000), 0);
    EXPECT_EQ(count_beats_at_level(nullptr, 2, &n, &n, 0, 1000), 0);
    delete_list(beats);
}

// The comparison returns the sign of the time difference, with 0 for equal times, which gives
// sort_list ascending order. Here tempo and level play no part.
TEST(CompareBeats, SortsByTime)
{
    const beat early{10, 0, 2, 24, 80};
    const beat late{20, 0, 2, 24, 80};
    EXPECT_EQ(compare_beats(&late, &early), 1);
    EXPECT_EQ(compare_beats(&early, &late), -1);
    EXPECT_EQ(compare_beats(&early, &early), 0);
    list* beats = make_beats({{30, 1, 2}, {10, 2, 2}, {20, 3, 2}});
    sort_list(beats, compare_beats);
    const std::vector<beat> sorted = beats_of(beats);
    EXPECT_EQ(sorted[0].time, 10);
    EXPECT_EQ(sorted[1].time, 20);
    EXPECT_EQ(sorted[2].time, 30);
    delete_list(beats);
}

TEST(TimestampFromTime, FormatsAndRefusesSmallBuffers)
{
    struct
    {
        float time;
        int32_t size;
        const char* expected; // null: 0 and the buffer untouched
    } cases[] = {
        {3723450.0f, 9, "02:03:45"}, {3723450.0f, 8, nullptr},   {0.0f, 9, "00:00:00"},
        {59999.0f, 9, "00:59:99"},   {61010.0f, 64, "01:01:01"}, {NAN, 9, nullptr},
        {INFINITY, 9, nullptr},
    };
    for (const auto& c : cases)
    {
        char text[64];
        // The fill makes a refused call visible: the first character must still be x afterwards.
        std::memset(text, 'x', sizeof text);
        const int32_t length = timestamp_from_time(text, c.size, c.time);
        if (c.expected == nullptr)
        {
            EXPECT_EQ(length, 0) << c.time;
            EXPECT_EQ(text[0], 'x');
        }
        else
        {
            EXPECT_EQ(length, (int32_t)std::strlen(c.expected)) << c.time;
            EXPECT_STREQ(text, c.expected);
        }
    }
    EXPECT_EQ(timestamp_from_time(nullptr, 9, 0.0f), 0);
    char text[9];
    EXPECT_EQ(timestamp_from_time(text, 9, 1.0e30f), 8); // huge times stay two digits a field
}

TEST(StartOnBeat, RephasesCyclicallyFromTheFirstTrackedBeat)
{
    list* beats = make_beats({{-100, 300, 3}, {0, 120, 2}, {500, 60, 1}, {1000, 40, 0}});
    list* original = beats;
    // The call may replace the list, so it takes the address of the pointer, and the caller must
    // go on with the new value and delete that one.
    start_on_beat(&beats);
    ASSERT_NE(beats, original); // the old list was deleted
    const std::vector<beat> out = beats_of(beats);
    ASSERT_EQ(out.size(), 4u);
    // The times keep their places while tempo, level and velocity move forward cyclically. The
    // first beat of level 2 or lower has index 1, so entry i takes its values from entry (i + 1) %
    // 4, and the 300 and level 3 of the first beat end up on the last.
    const float times[] = {-100, 0, 500, 1000};
    const int32_t tempos[] = {120, 60, 40, 300};
    const int32_t levels[] = {2, 1, 0, 3};
    for (size_t i = 0; i < 4; i++)
    {
        EXPECT_EQ(out[i].time, times[i]);
        EXPECT_EQ(out[i].tempo, tempos[i]);
        EXPECT_EQ(out[i].level, levels[i]);
        EXPECT_EQ(out[i].velocity, velocity_of(levels[i]));
        EXPECT_EQ(out[i].note, 24);
    }
    delete_list(beats);

    // The first beat is already at level 2, so there is nothing to shift and the same list comes
    // back.
    list* unchanged = make_beats({{0, 120, 2}, {100, 300, 3}});
    list* kept = unchanged;
    start_on_beat(&unchanged);
    EXPECT_EQ(unchanged, kept);
    delete_list(unchanged);
    // With no beat of level 2 or lower there is no beat to start on, and the list stays as it is.
    list* fast = make_beats({{0, 300, 3}, {100, 300, 4}});
    kept = fast;
    start_on_beat(&fast);
    EXPECT_EQ(fast, kept);
    EXPECT_EQ(beats_of(fast)[0].tempo, 300);
    delete_list(fast);
    start_on_beat(nullptr);
    list* none = nullptr;
    start_on_beat(&none);
    EXPECT_EQ(none, nullptr);
}

TEST(CreateNotesFromBeats, PlainAndBarMode)
{
    list* beats = make_beats({{0, 120, 1}, {500, 120, 5}, {1000, 120, 3}, {1500, 120, 2}});
    list* plain = create_notes_from_beats(beats, false, 32.0f, 100.0f);
    list* bars = create_notes_from_beats(beats, true, 32.0f, 0.0f);
    ASSERT_EQ(plain->count, 4u);
    ASSERT_EQ(bars->count, 4u);
    // In bar mode a note lasts until a following beat: the bar at 0 runs on to 1000 and the level
    // 5 note from 500 to 1000. The last beat has no successor and falls back to the 32 ms passed
    // in.
    const float bar_durations[] = {1000, 500, 500, 32}; // level 5 is skipped
    size_t i = 0;
    for (const node *p = plain->head, *b = bars->head; p != nullptr; p = p->next, b = b->next, i++)
    {
        const note* n = static_cast<const note*>(p->data);
        EXPECT_EQ(n->note, 24);
        EXPECT_EQ(n->duration, 32.0f);
        // The last argument is subtracted from the beat time, so the first onset becomes -100;
        // negative onsets are not clamped.
        EXPECT_EQ(n->onset, (float)(500 * i) - 100.0f);
        EXPECT_EQ(n->amplitude, (float)velocity_of(i == 0 ? 1 : i == 2 ? 3 : i == 3 ? 2 : 5));
        EXPECT_EQ(static_cast<const note*>(b->data)->duration, bar_durations[i]);
    }
    // A null list gives null, not an empty list.
    EXPECT_EQ(create_notes_from_beats(nullptr, false, 32.0f, 0.0f), nullptr);
    delete_list(plain);
    delete_list(bars);
    delete_list(beats);
}

TEST(DivisionLevels, FastestBelowThreeOrNullAddsNothing)
{
    // 200 frames of 10 ms cover 2000 ms, twice the window handed to the calls.
    std::vector<float> onsets(200, 0.0f);
    // Divisions start at level 3, one below the tracked beats at level 2, so a fastest level of 2
    // or less leaves the three beats alone.
    for (int32_t fastest : {-1, 0, 2})
    {
        list* beats = regular_beats(0, 1000, 500);
        compute_division_levels(beats, fastest, onsets.data(), 0, 1000, 10);
        EXPECT_EQ(beats->count, 3u);
        delete_list(beats);
    }
    compute_division_levels(nullptr, 4, onsets.data(), 0, 1000, 10);
}

TEST(DivisionLevels, SilenceDividesEveryIntervalAtItsMiddle)
{
    // With no onsets the position penalty alone decides: the outer intervals too,
    // one beat period (60000 / 120 = 500 ms) before the first and after the last beat.
    std::vector<float> onsets(200, 0.0f);
    list* beats = regular_beats(0, 1000, 500);
    compute_division_levels(beats, 3, onsets.data(), 0, 1000, 10);
    const std::vector<beat> level_3 = beats_at_level(beats, 3);
    const float expected[] = {-250, 250, 750, 1250};
    ASSERT_EQ(level_3.size(), 4u);
    for (size_t i = 0; i < 4; i++)
    {
        EXPECT_NEAR(level_3[i].time, expected[i], 0.01f);
        // Half of a 500 ms interval is 250 ms, and 60000 / 250 = 240.
        EXPECT_EQ(level_3[i].tempo, 240);
        EXPECT_EQ(level_3[i].velocity, 33);
        EXPECT_EQ(level_3[i].note, 24);
    }
    // The new beats must sit at their places in time; if they were appended at the end, the strict
    // order would fail.
    const std::vector<beat> all = beats_of(beats);
    for (size_t i = 1; i < all.size(); i++)
        EXPECT_LT(all[i - 1].time, all[i].time);
    delete_list(beats);
}

TEST(DivisionLevels, DefaultFastestLevelGivesLevelsThreeAndFour)
{
    std::vector<float> onsets(200, 0.0f);
    list* beats = regular_beats(0, 1000, 500);
    compute_division_levels(beats, 4, onsets.data(), 0, 1000, 10);
    EXPECT_EQ(beats_at_level(beats, 3).size(), 4u);
    // Level 4 divides the intervals between the beats of level <= 3 in the window
    // (0, 250, 500, 750, 1000) and the two outer ones (from -250 and to 1250).
    const std::vector<beat> level_4 = beats_at_level(beats, 4);
    EXPECT_EQ(level_4.size(), 6u);
    for (const beat& b : level_4)
        EXPECT_EQ(b.velocity, 16);
    EXPECT_EQ(beats_at_level(beats, 5).size(), 0u);
    delete_list(beats);
}

TEST(DivisionLevels, OnsetsAtThirdsGiveAThreePartDivision)
{
    // Frames of 10 ms; strong onsets at 1/3 and 2/3 of the interval 0-600 pull it into
    // three parts despite the 0.2 bonus of two parts.
    std::vector<float> onsets(200, 0.0f);
    onsets[20] = 1.0f;
    onsets[40] = 1.0f;
    list* beats = make_beats({{0, 100, 2}, {600, 100, 2}});
    compute_division_levels(beats, 3, onsets.data(), 0, 600, 10);
    std::vector<beat> inner;
    // The outer intervals are divided as well, so the filter keeps what lies between the two
    // beats.
    for (const beat& b : beats_at_level(beats, 3))
        if (b.time > 0 && b.time < 600) inner.push_back(b);
    ASSERT_EQ(inner.size(), 2u);
    // Frames 20 and 40 are 200 and 400 ms; 5 ms is half a frame.
    EXPECT_NEAR(inner[0].time, 200, 5);
    EXPECT_NEAR(inner[1].time, 400, 5);
    // The tempo of a division follows from the distance to the next beat, and for the last one
    // from the distance to the end of the interval; 200 ms would give 300.
    EXPECT_EQ(inner[0].tempo, (int32_t)lroundf(60000.0f / (inner[1].time - inner[0].time)));
    EXPECT_EQ(inner[1].tempo, (int32_t)lroundf(60000.0f / (600.0f - inner[1].time)));
    delete_list(beats);
}

TEST(DivisionLevels, IntervalsShorterThanFourMillisecondsHaveNoDivision)
{
    std::vector<float> onsets(10, 0.0f);
    list* beats = make_beats({{0, 20000, 2}, {3, 20000, 2}});
    // Outer intervals of 60000 / 20000 = 3 ms: no candidate anywhere.
    compute_division_levels(beats, 4, onsets.data(), 0, 3, 1);
    EXPECT_EQ(beats->count, 2u);
    delete_list(beats);
}

TEST(DivisionLevels, OuterIntervalsReadZerosNotTheHistoryAroundTheBeats)
{
    // Spikes before frame 0 (outside the history) and after the last counted beat must
    // not move the outer divisions off their midpoints.
    std::vector<float> storage(300, 0.0f);
    // Frame 0 is placed 100 entries into the storage, so a read at a negative frame hits valid
    // memory and shows up as a shifted division, not as undefined behaviour.
    float* onsets = storage.data() + 100;
    for (int32_t i = -100; i < 0; i++)
        onsets[i] = 50.0f; // never to be read
    onsets[-25] = 100.0f;
    // Frame 115 is 1150 ms, inside the outer interval 1000 to 1500 but away from its middle at
    // 1250.
    onsets[115] = 100.0f; // after the last beat (frame 100)
    list* beats = make_beats({{0, 120, 2}, {500, 120, 2}, {1000, 120, 2}});
    compute_division_levels(beats, 3, onsets, 0, 1000, 10);
    const std::vector<beat> level_3 = beats_at_level(beats, 3);
    ASSERT_EQ(level_3.size(), 4u);
    EXPECT_NEAR(level_3.front().time, -250, 0.01f);
    EXPECT_NEAR(level_3.back().time, 1250, 0.01f);
    delete_list(beats);
}

TEST(DivisionLevels, TempoZeroAtAnOuterBeatGivesNoOuterInterval)
{
    std::vector<float> onsets(200, 0.0f);
    // An outer interval is 60000 / tempo long, which gives no usable length for 0 or -5. The inner
    // intervals come from the beat times, so 250 and 750 still appear.
    list* beats = make_beats({{0, 0, 2}, {500, 120, 2}, {1000, -5, 2}});
    compute_division_levels(beats, 3, onsets.data(), 0, 1000, 10);
    const std::vector<beat> level_3 = beats_at_level(beats, 3);
    ASSERT_EQ(level_3.size(), 2u);
    EXPECT_NEAR(level_3[0].time, 250, 0.01f);
    EXPECT_NEAR(level_3[1].time, 750, 0.01f);
    delete_list(beats);
}

TEST(DivisionLevels, AnUnboundedFastestLevelStopsWhenNothingIsAdded)
{
    // Every pass at least halves the intervals: once all are shorter than 4 ms a pass
    // adds nothing, and the passes end there instead of running up to the level given.
    std::vector<float> onsets(4, 0.0f);
    list* beats = make_beats({{0, 3000, 2}, {20, 3000, 2}});
    compute_division_levels(beats, INT32_MAX, onsets.data(), 0, 20, 10);
    int32_t deepest = 0;
    for (const beat& b : beats_of(beats))
        deepest = b.level > deepest ? b.level : deepest;
    // Halving takes 20 ms to 10, 5 and 2.5 at levels 3, 4 and 5, after which the intervals are too
    // short. The bounds leave room around that depth.
    EXPECT_GT(deepest, 4);
    EXPECT_LT(deepest, 12);
    delete_list(beats);
}

TEST(MultipleLevels, AccentsEveryThirdBeatMakeBarsOfThree)
{
    // Frames of 10 ms, beats every 500 ms; an onset of 1 on every third beat.
    std::vector<float> onsets(800, 0.0f);
    list* beats = regular_beats(0, 5500, 500); // 12 beats
    // One beat is 50 frames, so beat j has its onset at frame 50 * j; beats 0, 3, 6 and 9 are
    // accented.
    for (int32_t j = 0; j < 12; j += 3)
        onsets[j * 50] = 1.0f;
    compute_multiple_levels(beats, 1, onsets.data(), 0, 5500, 10);
    // The path ends on one of the last two beats: the last beat (5500) opens a bar
    // after one of two beats (4500, 5000), so its tempo is halved.
    const std::vector<beat> bars = beats_at_level(beats, 1);
    ASSERT_EQ(bars.size(), 5u);
    for (size_t i = 0; i < 4; i++)
    {
        EXPECT_EQ(bars[i].time, 1500.0f * (float)i);
        EXPECT_EQ(bars[i].tempo, 120 / 3);
        EXPECT_EQ(bars[i].velocity, 96);
    }
    EXPECT_EQ(bars[4].time, 5500.0f);
    EXPECT_EQ(bars[4].tempo, 120 / 2);
    delete_list(beats);
}

TEST(MultipleLevels, AccentsEverySecondBeatMakeBarsOfTwoAndGroups)
{
    std::vector<float> onsets(800, 0.0f);
    list* beats = regular_beats(0, 3500, 500); // 8 beats
    for (int32_t j = 0; j < 8; j += 2)
        onsets[j * 50] = 1.0f;
    compute_multiple_levels(beats, 0, onsets.data(), 0, 3500, 10);
    int32_t bars = 0;
    for (const beat& b : beats_of(beats))
    {
        // Turns a time back into a beat index; odd indices carry no accent and must keep level 2.
        const int32_t j = (int32_t)lroundf(b.time / 500.0f);
        if (j % 2 == 1)
        {
            EXPECT_EQ(b.level, 2);
            continue;
        }
        EXPECT_LE(b.level, 1);
        bars++;
        if (b.level == 0)
        {
            EXPECT_EQ(b.velocity, 112);
            // A bar of two beats has tempo 60, and grouping two or three bars gives 30 or 20. The
            // accents are all equal, so the test leaves open which bars are raised to level 0.
            EXPECT_TRUE(b.tempo == 120 / 2 / 2 || b.tempo == 120 / 2 / 3) << b.tempo;
        }
        else
        {
            EXPECT_EQ(b.velocity, 96);
            EXPECT_EQ(b.tempo, 60);
        }
    }
    // The four accented beats are relabelled in place; a duplicate at one of their times would
    // raise this count.
    EXPECT_EQ(bars, 4);
    EXPECT_GT(beats_at_level(beats, 0).size(), 0u);
    delete_list(beats);
}

TEST(MultipleLevels, SlowestTwoOrMoreOrNullDoesNothing)
{
    // Onsets are 1 in every frame, so the beats stay at level 2 because of the slowest level and
    // not for want of onsets.
    std::vector<float> onsets(200, 1.0f);
    for (int32_t slowest : {2, 3, 10})
    {
        list* beats = regular_beats(0, 1000, 500);
        compute_multiple_levels(beats, slowest, onsets.data(), 0, 1000, 10);
        for (const beat& b : beats_of(beats))
            EXPECT_EQ(b.level, 2);
        delete_list(beats);
    }
    compute_multiple_levels(nullptr, 0, onsets.data(), 0, 1000, 10);
}

TEST(MultipleLevels, ABeatOnASectionBoundaryCanBeDividedTwice)
{
    std::vector<float> onsets(200, 0.0f);
    onsets[0] = onsets[100] = 1.0f;
    list* beats = make_beats({{0, 120, 2}, {500, 120, 2}, {1000, 120, 2}});
    compute_multiple_levels(beats, 1, onsets.data(), 0, 1000, 10);
    // The window ends are inclusive, so the beat at 1000 belongs to this section as well as to the
    // one before, and it is the sole beat here.
    compute_multiple_levels(beats, 1, onsets.data(), 1000, 2000, 10);
    const std::vector<beat> out = beats_of(beats);
    EXPECT_EQ(out[2].level, 1);
    EXPECT_EQ(out[2].tempo, 120 / 2 / 3); // halved in the first section, the lone beat then / 3
    delete_list(beats);
}
