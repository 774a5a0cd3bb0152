/*
 * Turns the sounding notes into one fret per string. guitar_fingering_open sizes the tables once,
 * and guitar_fingering_choose then works in stages: it lists candidates in ascending note order,
 * fills a cost matrix with pair_cost, closes it by the Floyd-Warshall method, walks each path from
 * the lowest to the highest note and adds fingering_cost. The position and time of the last
 * success feed the next hand-move cost, so a result depends on the calls before it. The tables are
 * scratch shared by these stages, so calls on one record must not overlap.
 */
#include "engine/recognizers/guitar_fingering.h"

#include "toolkit/math/allocation.h"
#include "toolkit/math/conversions.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace
{
const int32_t most_strings = 6;
// Marks a forbidden step. Two of them add up to 2000000, far inside int32_t, so the shortest-path
// sums need no overflow check.
const int32_t impossible = 1000000;
const int32_t not_played = -1;
const float move_lifetime = 1000.0f;
const int32_t max_fret_span = 3;
// Two notes on one string must lie fewer frets apart than this: 5 and 8 pass with a distance of 3,
// 5 and 9 do not.
const int32_t same_string_fret_limit = 4;
const float move_weight = 10.0f;
} // namespace

struct fingering_candidate
{
    int32_t order;  // rank of its note among the sounding notes, 0 for the lowest
    int32_t string; // 1 = highest-pitched
    int32_t fret;   // 0 = open
    float onset;    // ms, the note's tracker onset
    int8_t note;
};

struct guitar_fingering
{
    bool disabled;
    bool initialised;
    const int8_t* tuning;
    int32_t strings;
    int32_t frets;
    int32_t capacity;
    int8_t lowest_note;
    int8_t highest_note;
    const note_state* note_states;
    int32_t placement[most_strings];
    // Releasing strings leaves this value alone, so the next hand move is still measured from the
    // last successful choice.
    int32_t position;
    float move_lifetime;
    float last_time;
    int32_t max_fret_span;
    int32_t max_span;
    fingering_candidate* candidates;
    // A count x count matrix for the current frame, row the source and column the target. It is
    // packed by the frame's count, not by capacity.
    int32_t* costs;
    // Same layout as costs: the candidate to step to next on the way from row to column.
    int32_t* successors;
    int32_t* path;
    int32_t* best_path;
    // Also steers control: while it is 1, a frame without a note-on goes on to a new attempt after
    // its releases.
    int32_t error;
};

static void clear_choice(guitar_fingering* rec)
{
    for (int32_t s = 0; s < most_strings; s++)
        rec->placement[s] = not_played;
    rec->position = -1;
    rec->last_time = 0.0f;
    rec->error = 0;
}

guitar_fingering* guitar_fingering_open(const int8_t* tuning, int32_t strings, int32_t frets,
                                        int8_t lowest_note, int8_t highest_note,
                                        const note_state* note_states, bool disabled)
{
    if (tuning == nullptr || strings < 1 || strings > most_strings || frets < 0) return nullptr;
    guitar_fingering* rec = (guitar_fingering*)allocate_zeroed_or_exit(1, sizeof(guitar_fingering),
                                                                       "guitar_fingering_open");
    rec->disabled = disabled;
    rec->tuning = tuning;
    rec->strings = strings;
    rec->frets = frets;
    // Each sounding note has at most one candidate per string and no more
    // notes than strings are placed, so strings x strings entries always
    // suffice; strings x (frets + 1) is the most that the frets allow.
    const int64_t per_string = (int64_t)frets + 1 > strings ? (int64_t)frets + 1 : strings;
    // Six strings with 22 frets give 6 x 23 = 138 entries and matrices of 138 x 138, while a
    // choice fills at most 6 x 6 = 36 entries.
    rec->capacity = (int32_t)(strings * per_string > INT32_MAX ? INT32_MAX : strings * per_string);
    rec->lowest_note = lowest_note;
    rec->highest_note = highest_note;
    rec->note_states = note_states;
    rec->move_lifetime = move_lifetime;
    rec->max_fret_span = max_fret_span;
    // This equals the widest string distance, strings - 1, plus the 3 frets of max_fret_span. With
    // those values the fret limit is always the one that rejects; the combined limit matters only
    // if max_fret_span grows.
    rec->max_span = strings + 2;
    const char* name = "guitar_fingering_initialize";
    const size_t capacity = (size_t)rec->capacity;
    rec->candidates =
        (fingering_candidate*)allocate_zeroed_or_exit(capacity, sizeof(fingering_candidate), name);
    rec->costs = (int32_t*)allocate_zeroed_or_exit(capacity, capacity * sizeof(int32_t), name);
    rec->successors = (int32_t*)allocate_zeroed_or_exit(capacity, capacity * sizeof(int32_t), name);
    rec->path = (int32_t*)allocate_zeroed_or_exit(capacity, sizeof(int32_t), name);
    rec->best_path = (int32_t*)allocate_zeroed_or_exit(capacity, sizeof(int32_t), name);
    rec->initialised = true;
    clear_choice(rec);
    return rec;
}

bool guitar_fingering_reset(guitar_fingering* rec)
{
    if (rec == nullptr) return false;
    clear_choice(rec);
    return true;
}

// The tuning and the note trackers are borrowed, so their owner frees them.
bool guitar_fingering_close(guitar_fingering** rec)
{
    if (rec == nullptr || *rec == nullptr) return false;
    free((*rec)->candidates);
    free((*rec)->costs);
    free((*rec)->successors);
    free((*rec)->path);
    free((*rec)->best_path);
    free(*rec);
    *rec = nullptr;
    return true;
}

static int32_t open_note(const guitar_fingering* rec, int32_t string)
{
    // Valid for strings 1 .. strings only: with six strings, string 6 reads tuning[0] and string 1
    // reads tuning[5].
    return rec->tuning[rec->strings - string];
}

// The fret of each string from a path of candidates: the candidate on it with
// the latest onset, the first of equal onsets; -1 for strings without one.
static void fingering_of_path(const guitar_fingering* rec, const int32_t* path, int32_t length,
                              int32_t* frets)
{
    float latest[most_strings];
    for (int32_t s = 0; s < most_strings; s++)
    {
        frets[s] = not_played;
        latest[s] = -INFINITY;
    }
    for (int32_t p = 0; p < length; p++)
    {
        const fingering_candidate* c = &rec->candidates[path[p]];
        // The second test lets an onset of -infinity or NaN still claim an empty string, since the
        // first comparison is false for both.
        if (c->onset > latest[c->string - 1] || frets[c->string - 1] == not_played)
        {
            latest[c->string - 1] = c->onset;
            frets[c->string - 1] = c->fret;
        }
    }
}

// Open strings need no finger, so 0 is skipped like -1, and a placement of open strings alone
// gives -1.
static int32_t lowest_fretted(const int32_t* frets, int32_t strings)
{
    int32_t lowest = -1;
    for (int32_t s = 0; s < strings; s++)
        if (frets[s] > 0 && (lowest < 0 || frets[s] < lowest)) lowest = frets[s];
    return lowest;
}

// The cost of a fingering on top of its path's cost, or -1 when its fretted
// strings span too far.
static int32_t fingering_cost(const guitar_fingering* rec, const int32_t* frets, float decay)
{
    int32_t fretted = 0;
    int32_t f_min = -1, f_max = -1, i_min = -1, i_max = -1;
    for (int32_t s = 0; s < rec->strings; s++)
    {
        if (frets[s] <= 0) continue;
        fretted++;
        if (f_min < 0 || frets[s] < f_min) f_min = frets[s];
        if (f_max < 0 || frets[s] > f_max) f_max = frets[s];
        if (i_min < 0) i_min = s;
        i_max = s;
    }
    int32_t cost = 0;
    // Frets 0 1 0 2 3 -1 from string 1 down have three fretted strings, lowest fret 1 and first
    // fretted index 1, so 5 here. The spans below add 3 strings and 2 frets, which makes 10 before
    // the hand move.
    if (fretted > 0) cost += fretted + f_min + i_min;
    if (fretted > 1)
    {
        const int32_t fret_span = f_max - f_min;
        const int32_t string_span = i_max - i_min;
        if (fret_span > rec->max_fret_span || string_span + fret_span > rec->max_span) return -1;
        cost += string_span + fret_span;
    }
    // Without a fretted string f_min is -1, the same as an unset position, so open strings right
    // after a reset cost no move; from position 5 they count as a move of 6.
    const float move = (float)abs(f_min - rec->position);
    float hand = roundf(exponential_decay(move_weight * move, decay));
    // A time that is not finite or runs far backwards must not overflow the sum.
    if (!(hand >= 0.0f)) hand = 0.0f;
    // A capped hand cost reaches impossible by itself, so the caller rejects the fingering, and
    // the cast below stays in range.
    if (hand > (float)impossible) hand = (float)impossible;
    return cost + (int32_t)hand;
}

static int32_t pair_cost(const fingering_candidate* j, const fingering_candidate* k, int32_t row,
                         int32_t column, int32_t sounding)
{
    // One note may not take two strings: only the step from a candidate to itself is free.
    if (j->note == k->note) return row == column ? 0 : impossible;
    // Only neighbours in rank connect, so a path cannot skip a note. Steps down in rank pass here
    // and are removed by the length check in guitar_fingering_choose.
    if (k->order != j->order + 1 && k->order != j->order - 1) return impossible;
    // A step to a higher-pitched string costs its distance: string 5 fret 3 to string 4 fret 2 is
    // 1 + 1 = 2. An open string on either side makes it free.
    if (k->string < j->string)
    {
        if (j->fret == 0 || k->fret == 0) return 0;
        return abs(k->string - j->string) + abs(k->fret - j->fret);
    }
    // With at most two notes sounding, both may share a string; fingering_of_path then keeps just
    // one of them.
    if (sounding <= 2 && k->string == j->string && abs(k->fret - j->fret) < same_string_fret_limit)
        return abs(k->fret - j->fret);
    return impossible;
}

bool guitar_fingering_choose(guitar_fingering* rec, const live_note_event* events,
                             int32_t event_count, float time_ms)
{
    if (rec == nullptr || events == nullptr || event_count < 1 || !rec->initialised ||
        rec->disabled)
        return false;

    // A note-on with level 0 does not count as a new note.
    bool any_note_on = false;
    for (int32_t e = 0; e < event_count; e++)
        any_note_on |= events[e].type == EVENT_NOTE_ON && events[e].level != 0.0f;
    if (!any_note_on)
    {
        for (int32_t s = 1; s <= rec->strings; s++)
        {
            if (rec->placement[s - 1] == not_played) continue;
            // The placement is turned back into a note to find the string that an ended note
            // occupied.
            const int32_t sounding_note = open_note(rec, s) + rec->placement[s - 1];
            for (int32_t e = 0; e < event_count; e++)
                if (events[e].type == EVENT_NOTE_OFF && events[e].note == sounding_note)
                    rec->placement[s - 1] = not_played;
        }
        if (!rec->error) return false;
    }

    // Cleared before the early returns below, so they also end the retries that an earlier failure
    // causes.
    rec->error = 0;
    if (rec->note_states == nullptr) return false;
    int32_t sounding = 0;
    int32_t lowest = -1, highest = -1;
    // The int32_t counter can step past a highest_note of 127, where an int8_t would wrap and keep
    // the loop running.
    for (int32_t note = rec->lowest_note; note <= rec->highest_note; note++)
    {
        const note_state* state = &rec->note_states[note - rec->lowest_note];
        if (!state->sounding || state->dropped) continue;
        sounding++;
        if (lowest < 0) lowest = note;
        highest = note;
    }
    if (sounding == 0 || sounding > rec->strings) return false;

    int32_t count = 0;
    int32_t order = 0;
    for (int32_t note = lowest; note <= highest; note++)
    {
        const note_state* state = &rec->note_states[note - rec->lowest_note];
        if (!state->sounding || state->dropped) continue;
        for (int32_t t = 0; t < rec->strings; t++)
        {
            // With open strings 40 and 45, note 47 gets fret 7 on the first and fret 2 on the
            // second. A note without any candidate leaves a gap in the ranks that no pair bridges,
            // so the whole choice fails.
            const int32_t fret = note - rec->tuning[t];
            if (fret < 0 || fret > rec->frets) continue;
            rec->candidates[count++] = {order, rec->strings - t, fret, state->onset, (int8_t)note};
        }
        order++;
    }

    for (int32_t j = 0; j < count; j++)
    {
        for (int32_t k = 0; k < count; k++)
        {
            rec->costs[j * count + k] =
                pair_cost(&rec->candidates[j], &rec->candidates[k], j, k, sounding);
            // Each pair starts with the direct step, even a barred one. An unreachable pair thus
            // walks straight to k at cost impossible and cannot beat best.
            rec->successors[j * count + k] = k;
        }
    }
    // After round m the matrix holds the shortest paths with candidates 0 .. m as intermediate
    // stops, which is why m must be the outermost loop. Six strings need at most 36 x 36 x 36 =
    // 46656 steps.
    for (int32_t m = 0; m < count; m++)
    {
        for (int32_t j = 0; j < count; j++)
        {
            for (int32_t k = 0; k < count; k++)
            {
                const int32_t through = rec->costs[j * count + m] + rec->costs[m * count + k];
                if (through < rec->costs[j * count + k])
                {
                    rec->costs[j * count + k] = through;
                    // The way to k now begins like the way to m, so the first step towards m is
                    // copied rather than m itself.
                    rec->successors[j * count + k] = rec->successors[j * count + m];
                }
            }
        }
    }

    const float decay = mean_lifetime_to_alpha(rec->move_lifetime, time_ms - rec->last_time);
    int32_t best = impossible;
    int32_t frets[most_strings];
    for (int32_t d = 0; d < count; d++)
    {
        if (rec->candidates[d].note != lowest) continue;
        for (int32_t k = 0; k < count; k++)
        {
            if (rec->candidates[k].note != highest) continue;
            int32_t length = 1;
            int32_t cost = rec->costs[d * count + d];
            rec->path[0] = d;
            int32_t at = d;
            // The walk may go one step beyond sounding so that an overlong path shows in length;
            // the guarded store keeps such a step out of path.
            while (at != k && length <= sounding)
            {
                const int32_t next = rec->successors[at * count + k];
                cost += rec->costs[at * count + next];
                at = next;
                if (length < sounding) rec->path[length] = at;
                length++;
            }
            // Going from rank 0 to rank sounding - 1 in exactly sounding entries leaves only
            // upward steps of one, so each note is placed once.
            if (at != k || length != sounding) continue;
            fingering_of_path(rec, rec->path, length, frets);
            const int32_t extra = fingering_cost(rec, frets, decay);
            if (extra < 0) continue;
            // The comparison is strict, so among equally cheap fingerings the first one met stays.
            if (cost + extra < best)
            {
                best = cost + extra;
                memcpy(rec->best_path, rec->path, (size_t)length * sizeof(int32_t));
            }
        }
    }
    if (best >= impossible)
    {
        // The time of the last success stays too, so the hand-move cost keeps fading from that
        // moment.
        rec->error = 1;
        return false;
    }
    fingering_of_path(rec, rec->best_path, sounding, frets);
    // All six entries are copied; those beyond the tuned strings are already -1.
    memcpy(rec->placement, frets, sizeof frets);
    rec->position = lowest_fretted(rec->placement, rec->strings);
    rec->last_time = time_ms;
    return true;
}

const int32_t* guitar_fingering_finger_placement(const guitar_fingering* rec)
{
    // The pointer holds until close, but its entries change with later choices, note-offs and
    // resets.
    return rec == nullptr ? nullptr : rec->placement;
}

int32_t guitar_fingering_fret_position(const guitar_fingering* rec)
{
    return rec == nullptr ? -1 : rec->position;
}

int32_t guitar_fingering_error(const guitar_fingering* rec)
{
    return rec == nullptr ? 0 : rec->error;
}
