/*
 * Adds finer and slower metrical levels to a time-ordered list of beats and derives tempos, time
 * stamps and notes from it. Level 2 is the tracked beat; higher numbers subdivide it and lower
 * ones group it. Both directions work one level per pass, and a pass takes the beats of its own
 * level and slower ones as input, so it builds on what the pass before it left in the list. Within
 * a pass, onset strengths from the history score the two-part and three-part choices, and a
 * best-path search with a switching cost keeps the choice steady. Searches and counts stop early
 * on time, so the list has to stay sorted.
 */
#include "engine/recognizers/beat_list.h"

#include "engine/recognizers/beat_list_levels.h"
#include "toolkit/lists/records.h"
#include "toolkit/math/allocation.h"
#include "toolkit/math/statistics.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

namespace
{

// Doubles as the score of a division that is not possible and as the starting value of the
// searches for a maximum.
const float most_negative = -FLT_MAX;
// Answer of both tempo functions when the list is null or holds no beat of level 2 or below.
const int32_t default_tempo = 120;

const beat* beat_of(const node* n)
{
    return static_cast<const beat*>(n->data);
}

beat* beat_of(node* n)
{
    return static_cast<beat*>(n->data);
}

// Nearest integer, halves away from zero, saturated to the 32-bit range (NaN gives 0).
int32_t round_to_int(float value)
{
    const float rounded = roundf(value);
    if (!(rounded == rounded)) return 0;
    // As a float this constant is 2^31, so the largest value that reaches the cast is 2147483520,
    // which fits. A cast from outside the range would be undefined.
    if (rounded >= 2147483647.0f) return INT32_MAX;
    if (rounded <= -2147483648.0f) return INT32_MIN;
    return (int32_t)rounded;
}

// Frame index of a time, rounded; far outside any history for huge or non-finite times.
int64_t frame_of(float time, float frame_length)
{
    const float rounded = roundf(time / frame_length);
    // A NaN time maps to the lowest index, which the range checks before each history read reject,
    // so it counts as no onset.
    if (!(rounded == rounded)) return INT64_MIN;
    if (rounded >= 9.0e18f) return INT64_MAX;
    if (rounded <= -9.0e18f) return INT64_MIN;
    return (int64_t)rounded;
}

// Sum of scores bounded below by the most negative finite float.
float bounded_sum(float a, float b)
{
    // An impossible division brings the floor value into a path total. Clamping keeps such totals
    // finite and equal, so the comparisons between them fall to their tie rule.
    const float sum = a + b;
    return sum < most_negative ? most_negative : sum;
}

// The onset window of one division pass: the history at the frames of the counted
// beats, zero elsewhere (before frame 0 and past the history included).
struct onset_window
{
    const float* history;
    int64_t history_frames;
    // First and last frame both belong to the window. They are the frames of the first and last
    // counted beat, so the outer intervals beyond them are divided by geometry alone.
    int64_t first_frame;
    int64_t last_frame;
    float frame_length;

    float at(float time) const
    {
        const int64_t frame = frame_of(time, frame_length);
        if (frame < first_frame || frame > last_frame) return 0.0f;
        if (frame < 0 || frame >= history_frames) return 0.0f;
        return history[frame];
    }
};

// Best two-part and three-part divisions of one interval.
struct interval_division
{
    // A score stays at the floor value while its found flag is false; the points then hold only
    // the interval's start and must not be used.
    float two_score;
    float two_point;
    bool two_found;
    float three_score;
    float three_first;
    float three_second;
    bool three_found;
};

// Tries every grid point inside the interval from a to b and keeps the best single point and the
// best pair. The score is the onset strength less a penalty for uneven parts. Ties keep the
// earlier candidate. The pair search grows with the square of the length: 500 ms gives 249 points
// and about 31,000 pairs.
interval_division divide_interval(const onset_window& window, float a, float b)
{
    interval_division d{most_negative, a, false, most_negative, a, a, false};
    const float length = b - a;
    const float half = truncf(length / 2.0f);
    // Intervals shorter than 2 ms, reversed ones and non-finite ones come back with neither
    // division found. Without this the step would be a division by zero or the loops would have no
    // usable bound.
    if (!(half >= 1.0f) || !(length == length) || isinf(length)) return d;
    // The grid is close to 2 ms but fits the interval a whole number of times: 501 ms gives 250
    // steps of 2.004 ms.
    const float step = length / half;
    const float middle = (a + b) / 2.0f;

    float best = most_negative;
    for (float p = a + step; p < b; p += step)
    {
        // Being off centre costs 0.003 per ms, so a point 100 ms from the middle needs 0.3 more
        // onset strength to win.
        const float score = window.at(p) - 3.0f * fabsf(p - middle) / 1000.0f;
        if (score > best)
        {
            best = score;
            d.two_point = p;
        }
        d.two_found = true;
    }
    // The bonus offsets the advantage of the three-part score, which sums two onsets. With no
    // onsets at all, two parts score about 0.2 and three about 0, so silence divides in two.
    if (d.two_found) d.two_score = best + 0.2f;

    best = most_negative;
    for (float p1 = a + step; p1 < b - step; p1 += step)
    {
        const float onset_1 = window.at(p1);
        for (float p2 = p1 + step; p2 < b; p2 += step)
        {
            // Each point is compared with the middle of its neighbours, so both penalties vanish
            // at exact thirds. For 0 to 600 ms, points 200 and 400 cost nothing, while 220 and 400
            // cost 0.06 + 0.03 = 0.09.
            const float score = onset_1 + window.at(p2) -
                                3.0f * fabsf(p1 - (a + p2) / 2.0f) / 1000.0f -
                                3.0f * fabsf(p2 - (p1 + b) / 2.0f) / 1000.0f;
            if (score > best)
            {
                best = score;
                d.three_first = p1;
                d.three_second = p2;
            }
            d.three_found = true;
        }
    }
    if (d.three_found) d.three_score = best;
    return d;
}

// Slower levels sound louder. The default covers levels above 3 and also negative ones, which is
// why the grouping pass asks only for levels 1 and 0.
uint8_t velocity_of_level(int32_t level)
{
    switch (level)
    {
    case 0:
        return 112;
    case 1:
        return 96;
    case 2:
        return 80;
    case 3:
        return 33;
    default:
        return 16;
    }
}

// The tempo comes from the gap to the following point, which must be later than time: a gap of 250
// ms gives 240 beats per minute.
void append_division_beat(list* beats, float time, float next, int32_t level)
{
    const beat b{time, round_to_int(60000.0f / (next - time)), level, 24, velocity_of_level(level)};
    add_beat(beats, &b);
}

// One pass of the division levels over the beats of level <= level; returns the
// number of beats added, or -1 when fewer than two beats count.
int64_t divide_once(list* beats, int32_t level, const float* history, int64_t history_frames,
                    float start, float end, float frame_length)
{
    node* first = nullptr;
    node* last = nullptr;
    const int32_t counted = count_beats_at_level(beats, level, &first, &last, start, end);
    // One beat gives no interval of its own. The caller treats -1 like 0 and stops.
    if (counted < 2) return -1;

    // Points: the outer point before, the counted beats, the outer point after.
    float* points = static_cast<float*>(
        allocate_or_exit(((size_t)counted + 2) * sizeof(float), "compute_faster_level"));
    size_t point_count = 0;
    const beat* head_beat = beat_of(first);
    // The outer point lets the stretch before the first counted beat be divided too. It is the
    // neighbour in the list, whatever its level, or else one period back by tempo: a beat at 1000
    // ms with tempo 120 gives 500 ms. A tempo of 0 or less gives no outer point.
    if (first->prev != nullptr)
        points[point_count++] = beat_of(first->prev)->time;
    else if (head_beat->tempo > 0)
        points[point_count++] = head_beat->time - 60000.0f / (float)head_beat->tempo;
    for (node* n = first;; n = n->next)
    {
        // Finer beats between the first and last are skipped, which keeps the number of points
        // within the counted beats plus two that were allocated.
        if (beat_of(n)->level <= level) points[point_count++] = beat_of(n)->time;
        if (n == last) break;
    }
    const beat* tail_beat = beat_of(last);
    if (last->next != nullptr)
        points[point_count++] = beat_of(last->next)->time;
    else if (tail_beat->tempo > 0)
        points[point_count++] = tail_beat->time + 60000.0f / (float)tail_beat->tempo;

    const onset_window window{history, history_frames, frame_of(head_beat->time, frame_length),
                              frame_of(tail_beat->time, frame_length), frame_length};
    // At least 1, since two or more beats were counted; the path search relies on this when it
    // reads the first division unconditionally.
    const size_t intervals = point_count - 1;
    interval_division* divisions = static_cast<interval_division*>(
        allocate_or_exit(intervals * sizeof(interval_division), "compute_faster_level"));
    for (size_t k = 0; k < intervals; k++)
        divisions[k] = divide_interval(window, points[k], points[k + 1]);

    // Best path over the intervals, two states: 0 two-part, 1 three-part.
    uint8_t* from = static_cast<uint8_t*>(
        allocate_or_exit(intervals * 2 * sizeof(uint8_t), "find_shortest_path"));
    uint8_t* states =
        static_cast<uint8_t*>(allocate_or_exit(intervals * sizeof(uint8_t), "find_shortest_path"));
    // Each total is the best score of a path ending in that state. Switching costs 0.3: with
    // two/three scores of 1.2/0.5 and then 0.2/0.4, the totals become 1.4 and 1.2 + 0.4 - 0.3 =
    // 1.3, so both intervals are split in two although the second alone prefers three.
    float two_total = divisions[0].two_score;
    float three_total = divisions[0].three_score;
    from[0] = 0;
    from[1] = 1;
    for (size_t k = 1; k < intervals; k++)
    {
        const float two_stay = bounded_sum(two_total, divisions[k].two_score);
        const float two_switch =
            bounded_sum(bounded_sum(three_total, divisions[k].two_score), -0.3f);
        const float three_stay = bounded_sum(three_total, divisions[k].three_score);
        const float three_switch =
            bounded_sum(bounded_sum(two_total, divisions[k].three_score), -0.3f);
        // Strict comparisons here and in the next line send ties to the two-part predecessor. The
        // totals below must make the same choice, or the path traced back would not be the one
        // that was scored.
        from[2 * k] = two_switch > two_stay ? 1 : 0;
        from[2 * k + 1] = three_stay > three_switch ? 1 : 0;
        two_total = two_switch > two_stay ? two_switch : two_stay;
        three_total = three_stay > three_switch ? three_stay : three_switch;
    }
    // With neither division possible in the last interval the path ends two-part.
    uint8_t state = 0;
    float best = most_negative;
    if (two_total > best)
    {
        state = 0;
        best = two_total;
    }
    if (three_total > best) state = 1;
    // Walks back from the last interval: an entry of from names the state of the interval before
    // it. The two entries for interval 0 are filled in but lead nowhere.
    for (size_t k = intervals; k-- > 0;)
    {
        states[k] = state;
        state = from[2 * k + state];
    }

    int64_t added = 0;
    const int32_t new_level = level + 1;
    // Positions come from the copied points, so beats added to the list in this loop do not
    // disturb the intervals still to be handled.
    for (size_t k = 0; k < intervals; k++)
    {
        const interval_division& d = divisions[k];
        const float next = points[k + 1];
        if (states[k] == 0 && d.two_found)
        {
            append_division_beat(beats, d.two_point, next, new_level);
            added++;
        }
        else if (states[k] == 1 && d.three_found)
        {
            // The first new beat takes its tempo from the gap to the second, and the second from
            // the gap to the interval's end. A 600 ms interval split at 200 and 400 gives two
            // beats of tempo 300.
            append_division_beat(beats, d.three_first, d.three_second, new_level);
            append_division_beat(beats, d.three_second, next, new_level);
            added += 2;
        }
    }
    free(states);
    free(from);
    free(divisions);
    free(points);
    // Restores time order for the next pass, whose counting stops at the first beat past the end
    // time.
    if (added > 0) sort_list(beats, compare_beats);
    return added;
}

// One pass of the multiple levels: bars of 2 or 3 beats of level <= level; false
// when no beat counts.
bool group_once(list* beats, int32_t level, const float* history, int64_t history_frames,
                float start, float end, float frame_length)
{
    node* first = nullptr;
    node* last = nullptr;
    const int32_t counted = count_beats_at_level(beats, level, &first, &last, start, end);
    if (counted < 1) return false;
    const size_t count = (size_t)counted;

    int64_t* frames =
        static_cast<int64_t*>(allocate_or_exit(count * sizeof(int64_t), "compute_slower_level"));
    int8_t* marks =
        static_cast<int8_t*>(allocate_or_exit(count * sizeof(int8_t), "compute_slower_level"));
    float* scores =
        static_cast<float*>(allocate_or_exit(count * 2 * sizeof(float), "find_shortest_path"));
    uint8_t* from =
        static_cast<uint8_t*>(allocate_or_exit(count * 2 * sizeof(uint8_t), "find_shortest_path"));

    // The frames are gathered in list order, so index j below means the j-th counted beat, not the
    // j-th node.
    size_t j = 0;
    for (node* n = first;; n = n->next)
    {
        if (beat_of(n)->level <= level) frames[j++] = frame_of(beat_of(n)->time, frame_length);
        if (n == last) break;
    }
    for (j = 0; j < count; j++)
    {
        const int64_t frame = frames[j];
        const float onset = frame >= 0 && frame < history_frames ? history[frame] : 0.0f;
        // Scores hold, for each beat, the best chain of bar lines ending there: slot 0 when the
        // last step was two beats, slot 1 when it was three. A beat with no predecessor that far
        // back starts a chain at 0. Changing the bar length costs 3.
        const float two_0 = j >= 2 ? scores[2 * (j - 2)] : 0.0f;
        const float two_1 = (j >= 2 ? scores[2 * (j - 2) + 1] : 0.0f) - 3.0f;
        const float three_0 = (j >= 3 ? scores[2 * (j - 3)] : 0.0f) - 3.0f;
        const float three_1 = j >= 3 ? scores[2 * (j - 3) + 1] : 0.0f;
        from[2 * j] = two_1 > two_0 ? 1 : 0;
        from[2 * j + 1] = three_1 > three_0 ? 1 : 0;
        scores[2 * j] = onset + (two_1 > two_0 ? two_1 : two_0);
        // Bars of three collect fewer onsets from the same beats, and the weight partly makes up
        // for it. Over six beats of equal onset 1, bars of two score 3 and bars of three 2.8, so
        // even input is grouped in twos.
        scores[2 * j + 1] = 1.4f * onset + (three_1 > three_0 ? three_1 : three_0);
        marks[j] = -1;
    }

    size_t end_beat = 0;
    uint8_t state = 0;
    float best = most_negative;
    // The chain must end on one of the last two beats, or on the only one. Ties keep the earlier
    // beat and the two-beat bar.
    for (size_t candidate = count >= 2 ? count - 2 : 0; candidate < count; candidate++)
        for (uint8_t s = 0; s < 2; s++)
            if (scores[2 * candidate + s] > best)
            {
                best = scores[2 * candidate + s];
                end_beat = candidate;
                state = s;
            }
    // Marks the bar lines backwards, stepping by the bar length of the current state. The
    // predecessor state is read before the index moves, because it is stored under the beat being
    // left. Onsets 1, 0, 1, 0, 1 give a best score of 3 at index 4 and marks at 4, 2 and 0.
    for (int64_t at = (int64_t)end_beat; at >= 0;)
    {
        marks[at] = (int8_t)state;
        const uint8_t previous = from[2 * at + state];
        at -= state == 0 ? 2 : 3;
        state = previous;
    }

    const int32_t new_level = level - 1;
    for (j = 0; j < count; j++)
    {
        if (marks[j] < 0) continue;
        // Only frames were kept, so the beat is found again by time. Rounding shifts that time by
        // up to half a frame, so beats need to lie more than a frame apart to be matched to their
        // own mark.
        beat* target = find_nearest_beat(beats, level, 2, (float)frames[j] * frame_length);
        if (target == nullptr) continue;
        // The period grows with the bar, so the tempo falls: 120 becomes 60 or 40. This is integer
        // division, so 125 in twos gives 62.
        target->tempo = target->tempo / (marks[j] == 0 ? 2 : 3);
        target->level = new_level;
        // Levels below 0 keep the velocity they had; the lookup would give them the quietest
        // value.
        if (new_level == 1 || new_level == 0) target->velocity = velocity_of_level(new_level);
    }
    free(from);
    free(scores);
    free(marks);
    free(frames);
    return true;
}

} // namespace

// Runs upward from level 2, each pass creating the next level: a fastest level of 4 takes two
// passes, for levels 3 and 4. A value below 3 asks for nothing, and a pass that adds no beat ends
// the work.
void divide_beat_levels(list* beats, int32_t fastest_level, const float* onset_history,
                        int64_t history_frames, float start_ms, float end_ms, float frame_length_ms)
{
    if (beats == nullptr || fastest_level < 3) return;
    for (int32_t level = 2; level < fastest_level; level++)
    {
        const int64_t added = divide_once(beats, level, onset_history, history_frames, start_ms,
                                          end_ms, frame_length_ms);
        if (added <= 0) return;
    }
}

// Runs downward from level 2 and relabels existing beats instead of adding any. A slowest level of
// 0 takes two passes: some beats of level 2 become 1, then some of those become 0. A value of 2 or
// more changes nothing.
void group_beat_levels(list* beats, int32_t slowest_level, const float* onset_history,
                       int64_t history_frames, float start_ms, float end_ms, float frame_length_ms)
{
    if (beats == nullptr || slowest_level >= 2) return;
    for (int32_t level = 2; level > slowest_level; level--)
        if (!group_once(beats, level, onset_history, history_frames, start_ms, end_ms,
                        frame_length_ms))
            return;
}

// For callers that don't pass the length of the history: the upper bound check is in effect
// switched off, so the history must reach the frame of the last counted beat. A null history gets
// length 0, is not read, and leaves the division to geometry.
void compute_division_levels(list* beats, int32_t fastest_level, const float* onset_history,
                             float start_ms, float end_ms, float frame_length_ms)
{
    divide_beat_levels(beats, fastest_level, onset_history, onset_history ? INT64_MAX : 0, start_ms,
                       end_ms, frame_length_ms);
}

// Same convention as the division variant: the history must cover the frames of all counted beats,
// or be null to count as silent.
void compute_multiple_levels(list* beats, int32_t slowest_level, const float* onset_history,
                             float start_ms, float end_ms, float frame_length_ms)
{
    group_beat_levels(beats, slowest_level, onset_history, onset_history ? INT64_MAX : 0, start_ms,
                      end_ms, frame_length_ms);
}

// Mode 0 gives the last beat strictly before the time, mode 1 the first strictly after it, and any
// other mode the closest one. Beats above the maximum level are passed over, and null means that
// none qualifies. The result points into the list, so changing it changes the list; the grouping
// pass depends on that.
beat* find_nearest_beat(const list* beats, int32_t maximum_level, int32_t mode, float time_ms)
{
    if (beats == nullptr) return nullptr;
    if (mode == 0)
    {
        for (node* n = beats->tail; n != nullptr; n = n->prev)
            if (beat_of(n)->level <= maximum_level && beat_of(n)->time < time_ms) return beat_of(n);
        return nullptr;
    }
    if (mode == 1)
    {
        for (node* n = beats->head; n != nullptr; n = n->next)
            if (beat_of(n)->level <= maximum_level && beat_of(n)->time > time_ms) return beat_of(n);
        return nullptr;
    }
    beat* nearest = nullptr;
    float nearest_distance = 0.0f;
    for (node* n = beats->head; n != nullptr; n = n->next)
    {
        beat* b = beat_of(n);
        if (b->level > maximum_level) continue;
        const float distance = fabsf(time_ms - b->time);
        if (nearest == nullptr || distance < nearest_distance)
        {
            nearest = b;
            // In a sorted list the distance falls and then grows, so the first growth ends the
            // search. An equal distance neither replaces nor stops, so the earlier beat wins: 750
            // ms between beats at 500 and 1000 gives 500.
            nearest_distance = distance;
        }
        else if (distance > nearest_distance)
            break;
    }
    return nearest;
}

namespace
{

// Standard error of n values around centre: sqrt(sum of squares / (n - 1)) / sqrt(n).
float standard_error_around(const list* beats, float centre, int32_t n)
{
    float squares = 0.0f;
    for (const node* m = beats->head; m != nullptr; m = m->next)
        if (beat_of(m)->level <= 2)
        {
            const float deviation = (float)beat_of(m)->tempo - centre;
            squares += deviation * deviation;
        }
    // Needs n of at least 2, which both callers check, and n must be the number of beats summed
    // here. Tempos 118, 120 and 122 around 120 give sqrt(8 / 2) / sqrt(3), about 1.15.
    return sqrtf(squares / (float)(n - 1)) / sqrtf((float)n);
}

// Counts level 2 and everything slower, because grouped beats are tracked beats that were
// relabelled. The tempo functions use the same condition when they collect values, so the count
// matches the array filled from it.
int32_t count_tracked(const list* beats)
{
    int32_t n = 0;
    for (const node* m = beats->head; m != nullptr; m = m->next)
        if (beat_of(m)->level <= 2) n++;
    return n;
}

} // namespace

// Beats turned into bar lines enter with their reduced tempo, so grouping the list first lowers
// the result. The error stays at FLT_MAX when fewer than two beats count, which marks the tempo as
// unsupported even where a single beat supplies it.
int32_t average_beats_per_minute(const list* beats, float* standard_error)
{
    if (standard_error != nullptr) *standard_error = FLT_MAX;
    if (beats == nullptr) return default_tempo;
    const int32_t n = count_tracked(beats);
    if (n == 0) return default_tempo;
    float sum = 0.0f;
    for (const node* m = beats->head; m != nullptr; m = m->next)
        if (beat_of(m)->level <= 2) sum += (float)beat_of(m)->tempo;
    const float average = sum / (float)n;
    if (standard_error != nullptr && n >= 2)
        *standard_error = standard_error_around(beats, average, n);
    return round_to_int(average);
}

// Less affected by outliers than the average: tempos 120, 121 and 240 give 121 here and 160 there.
// The spread is measured around the median, not the mean, and stays at FLT_MAX below two beats.
int32_t median_beats_per_minute(const list* beats, float* spread)
{
    if (spread != nullptr) *spread = FLT_MAX;
    if (beats == nullptr) return default_tempo;
    const int32_t n = count_tracked(beats);
    if (n == 0) return default_tempo;
    float* tempos =
        static_cast<float*>(allocate_or_exit((size_t)n * sizeof(float), "median_beats_per_minute"));
    int32_t i = 0;
    for (const node* m = beats->head; m != nullptr; m = m->next)
        if (beat_of(m)->level <= 2) tempos[i++] = (float)beat_of(m)->tempo;
    const float middle = median(tempos, n);
    free(tempos);
    if (spread != nullptr && n >= 2) *spread = standard_error_around(beats, middle, n);
    return round_to_int(middle);
}

// Both time limits are inclusive. The two node pointers are written only when a beat counts, so
// they keep their old values on a result of 0. Nodes between them may be of a finer level and have
// to be filtered again by the caller.
int32_t count_beats_at_level(const list* beats, int32_t level, node** first, node** last,
                             float start_ms, float end_ms)
{
    if (beats == nullptr || first == nullptr || last == nullptr) return 0;
    int32_t count = 0;
    for (node* n = beats->head; n != nullptr; n = n->next)
    {
        const beat* b = beat_of(n);
        if (b->time < start_ms) continue;
        if (b->time > end_ms) break;
        if (b->level > level) continue;
        if (count == 0) *first = n;
        *last = n;
        count++;
    }
    return count;
}

// Compares instead of returning the difference, which would turn into 0 as an integer for beats
// less than 1 ms apart.
int32_t compare_beats(const void* a, const void* b)
{
    const float first = static_cast<const beat*>(a)->time;
    const float second = static_cast<const beat*>(b)->time;
    if (first > second) return 1;
    if (first < second) return -1;
    return 0;
}

// Writes minutes, seconds and hundredths: 83456 ms gives 01:23:45. Minutes wrap at 60, so hours
// are lost. Returns the length without the terminator, or 0 with the text untouched when the time
// is not finite or the buffer is too small.
int32_t timestamp_from_time(char* text, int32_t size, float time_ms)
{
    if (text == nullptr || !isfinite(time_ms)) return 0;
    // Each field is reduced in double before it becomes an int, so that no time overflows.
    const int32_t minutes = (int32_t)fmod(floor((double)(time_ms / 60000.0f)), 60.0);
    const int32_t seconds = (int32_t)fmod(trunc((double)(time_ms / 1000.0f)), 60.0);
    const int32_t hundredths = (int32_t)fmod(trunc((double)(time_ms / 10.0f)), 100.0);
    char stamp[32];
    const int length =
        snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", minutes, seconds, hundredths);
    // The size must include the terminating zero, so the usual eight characters need 9 bytes.
    // Formatting into a local buffer first means that the caller's text is never left half
    // written.
    if (length < 0 || length + 1 > size) return 0;
    memcpy(text, stamp, (size_t)length + 1);
    return length;
}

// Makes the list begin with a tracked beat by shifting tempo, level and velocity forward while
// each beat keeps its time and note. Levels 3, 2, 3, 2 become 2, 3, 2, 3. Nothing changes when no
// beat is tracked or the first one already is.
void start_on_beat(list** beats)
{
    if (beats == nullptr || *beats == nullptr) return;
    list* old = *beats;
    node* first_tracked = nullptr;
    for (node* n = old->head; n != nullptr; n = n->next)
        if (beat_of(n)->level <= 2)
        {
            first_tracked = n;
            break;
        }
    if (first_tracked == nullptr || first_tracked == old->head) return;
    // A second list is needed because the values taken after the wrap come from the head, which an
    // update in place would already have overwritten.
    list* rephased = new_list(nullptr, nullptr, 0);
    const node* source = first_tracked;
    for (const node* n = old->head; n != nullptr; n = n->next)
    {
        beat b = *beat_of(n);
        b.tempo = beat_of(source)->tempo;
        b.level = beat_of(source)->level;
        b.velocity = beat_of(source)->velocity;
        add_beat(rephased, &b);
        // Past the tail the values continue from the head, so levels 3, 2, 3 become 2, 3, 3.
        source = source->next != nullptr ? source->next : old->head;
    }
    // The list is replaced, not edited, so pointers to the old list or its nodes are invalid after
    // the call.
    delete_list(old);
    *beats = rephased;
}

// Makes one note per beat, of any level, in a new list that the caller must release; the beats are
// left as they are. A null list gives null, an empty one an empty list. The offset moves the start
// only: a beat at 500 ms with offset 200 starts at 300.
list* create_notes_from_beats(const list* beats, bool bar_mode, float duration_ms, float offset_ms)
{
    if (beats == nullptr) return nullptr;
    list* notes = new_list(nullptr, nullptr, 0);
    for (const node* n = beats->head; n != nullptr; n = n->next)
    {
        const beat* b = beat_of(n);
        float duration = duration_ms;
        // In bar mode a note lasts until the next later beat of level 4 or below, measured before
        // the offset: beats at 500 and 1000 ms give 500. The last such beat finds no successor and
        // keeps the fixed duration.
        if (bar_mode)
            for (const node* m = beats->head; m != nullptr; m = m->next)
                if (beat_of(m)->level <= 4 && beat_of(m)->time > b->time)
                {
                    duration = beat_of(m)->time - b->time;
                    break;
                }
        add_node(notes, new_node(nullptr, nullptr,
                                 new_note(b->note, b->time - offset_ms, duration, b->velocity)));
    }
    return notes;
}
