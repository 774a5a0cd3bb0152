/*
 * Finds the tempo and the beats in a stream of onset strengths by dynamic programming, with one
 * state per whole BPM. The score of frame t and state k belongs to the best chain of beats that
 * ends with a beat at t, one period of k after the beat before. meter_recognizer_compute adds one
 * row of scores and back pointers per frame, meter_recognizer_estimate reads a tempo from the
 * latest rows, and meter_recognizer_flush_beats follows the back pointers from the end. Computing
 * needs an initialised record. Live, frame t sits at row t modulo the capacity; offline it stays
 * at row t, which the backtracking relies on.
 */
#include "engine/recognizers/meter_recognizer.h"

#include "engine/recognizers/beat_list_levels.h"
#include "engine/recognizers/recognizer_common.h"
#include "toolkit/math/allocation.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

// In milliseconds: two beat periods that differ by no more than this count as the same tempo. 200
// and 199 BPM (300 and about 301.5 ms) follow each other free of charge.
const float tempo_change_tolerance = 2.0f;
const float onset_scale = 0.01f;
// The starting value of each maximum search. Scores must exceed it strictly, so a row of NaN or
// negative infinity never wins.
const float most_negative = -FLT_MAX;
const int32_t largest_lag = 1 << 30;

} // namespace

struct meter_recognizer
{
    bool disabled;
    bool offline;
    bool initialised;
    float frame_length;
    int32_t lowest_tempo;
    int32_t highest_tempo;
    float tempo_change_tolerance;
    float onset_scale;
    // The lags, in frames, only bound the searches of the estimate and the backtracking; the
    // recurrence itself steps back by periods.
    int32_t shortest_lag;
    int32_t longest_lag;
    int32_t lag_span;
    int32_t frames_per_minute;
    size_t capacity;
    // Frames computed since the reset. It keeps growing after a live ring has wrapped, so it may
    // exceed capacity.
    int64_t frame_count;
    int32_t state_count;
    float* onsets;     // capacity frames
    float* scores;     // capacity rows of state_count
    int32_t* back;     // capacity rows of state_count
    int32_t* tempos;   // BPM of each state
    float* periods;    // ms of each state
    float* weights;    // state_count rows: (P_k + P_j) / 1000 x 0.5
    float* penalties;  // state_count rows: max(|P_j - P_k| - 2, 0) / 1000 x 0.5
    float* row_scores; // the frame being computed
    int32_t* row_back;
};

namespace
{

// A lag in frames from a float quotient, kept between 1 and largest_lag.
int32_t lag_from(float frames)
{
    // The negated test also sends NaN to 1. The upper bound must come before the cast, since
    // converting a float beyond the range of int32_t is undefined; a zero frame length, for
    // instance, gives an infinite quotient.
    if (!(frames >= 1.0f)) return 1;
    if (frames >= (float)largest_lag) return largest_lag;
    return (int32_t)frames;
}

size_t frames_held(const meter_recognizer* r)
{
    const size_t count = (size_t)r->frame_count;
    return r->offline || count < r->capacity ? count : r->capacity;
}

size_t row_of(const meter_recognizer* r, int64_t frame)
{
    return r->offline ? (size_t)frame : (size_t)frame % r->capacity;
}

// The frame one period back from frame t (rounded), at least one frame back.
int64_t look_back(const meter_recognizer* r, int64_t t, float period)
{
    // With 10 ms frames and a period of 500 ms, frame 100 gives (1000 - 500) / 10 = frame 50.
    const float back = roundf(((float)t * r->frame_length - period) / r->frame_length);
    // A period shorter than half a frame would round back to t itself, whose row is not yet
    // computed.
    if (!(back < (float)t)) return t - 1;
    if (!(back >= 0.0f)) return 0;
    return (int64_t)back;
}

void* resize_buffer(void* buffer, size_t bytes)
{
    // Failure ends the process, so a caller may assign the result over its only pointer to the old
    // block.
    void* grown = realloc(buffer, bytes);
    if (grown == nullptr)
    {
        perror("meter_recognizer_resize");
        exit(1);
    }
    return grown;
}

// A live ring that has wrapped no longer keeps frame t at row t, so resizing it moves its rows:
// each frame of the new ring's span takes the row that the old ring kept for it.
void move_ring(meter_recognizer* r, size_t capacity)
{
    const char* name = "meter_recognizer_resize";
    const size_t states = (size_t)r->state_count;
    const int64_t end = r->frame_count;
    // The oldest frame in the span of the new ring: with 250 frames computed and a new capacity of
    // 150, frames 100 to 249.
    const int64_t first = end > (int64_t)capacity ? end - (int64_t)capacity : 0;
    float* onsets = static_cast<float*>(allocate_or_exit(capacity * sizeof(float), name));
    float* scores = static_cast<float*>(allocate_or_exit(capacity * states * sizeof(float), name));
    int32_t* back =
        static_cast<int32_t*>(allocate_or_exit(capacity * states * sizeof(int32_t), name));
    copy_ring_rows(onsets, capacity, r->onsets, r->capacity, first, end, sizeof(float));
    copy_ring_rows(scores, capacity, r->scores, r->capacity, first, end, states * sizeof(float));
    copy_ring_rows(back, capacity, r->back, r->capacity, first, end, states * sizeof(int32_t));
    free(r->onsets);
    free(r->scores);
    free(r->back);
    r->onsets = onsets;
    r->scores = scores;
    r->back = back;
}

bool set_capacity(meter_recognizer* r, size_t capacity)
{
    // Shrinking must not drop a frame still held. A wrapped ring holds capacity frames, so it can
    // only keep its size or grow.
    if (capacity == 0 || capacity < frames_held(r)) return false;
    // Guards the byte count of the two state tables, whose cells are both four bytes wide, against
    // wrapping around size_t.
    if (capacity > SIZE_MAX / ((size_t)r->state_count * sizeof(float))) return false;
    // Up to and including a just filled ring, frame t lies at row t, and it still does under the
    // new capacity, so realloc is enough. Once wrapped, each row index depends on the capacity and
    // the rows must move.
    if (!r->offline && (size_t)r->frame_count > r->capacity)
    {
        move_ring(r, capacity);
    }
    else
    {
        const size_t cells = capacity * (size_t)r->state_count;
        r->onsets = static_cast<float*>(resize_buffer(r->onsets, capacity * sizeof(float)));
        r->scores = static_cast<float*>(resize_buffer(r->scores, cells * sizeof(float)));
        r->back = static_cast<int32_t*>(resize_buffer(r->back, cells * sizeof(int32_t)));
    }
    r->capacity = capacity;
    return true;
}

// The best state of one frame's row and its score (the lowest state on ties).
int32_t best_state(const meter_recognizer* r, const float* row, float* score)
{
    int32_t best = 0;
    float largest = most_negative;
    for (int32_t k = 0; k < r->state_count; k++)
        if (row[k] > largest)
        {
            largest = row[k];
            best = k;
        }
    *score = largest;
    return best;
}

// The best frame and state over frames first to last (earliest frame, then lowest
// state, on ties); false when no score exceeds the most negative float.
bool best_of_frames(const meter_recognizer* r, int64_t first, int64_t last, int64_t* frame,
                    int32_t* state)
{
    // When nothing is found, frame and state are left as they were; the second search of the
    // backtracking counts on that.
    bool found = false;
    float largest = most_negative;
    for (int64_t t = first; t <= last; t++)
    {
        float score = 0.0f;
        const int32_t k = best_state(r, r->scores + row_of(r, t) * (size_t)r->state_count, &score);
        if (score > largest)
        {
            largest = score;
            *frame = t;
            *state = k;
            found = true;
        }
    }
    return found;
}

void free_buffers(meter_recognizer* r)
{
    free(r->onsets);
    free(r->scores);
    free(r->back);
    free(r->tempos);
    free(r->periods);
    free(r->weights);
    free(r->penalties);
    free(r->row_scores);
    free(r->row_back);
    r->onsets = nullptr;
    r->scores = nullptr;
    r->back = nullptr;
    r->tempos = nullptr;
    r->periods = nullptr;
    r->weights = nullptr;
    r->penalties = nullptr;
    r->row_scores = nullptr;
    r->row_back = nullptr;
}

} // namespace

meter_recognizer* meter_recognizer_open(int32_t lowest_tempo, int32_t highest_tempo,
                                        int32_t frames_per_minute, int32_t offline,
                                        int32_t disabled, float frame_length_ms)
{
    meter_recognizer* r = static_cast<meter_recognizer*>(
        allocate_zeroed_or_exit(1, sizeof(meter_recognizer), "meter_recognizer_open"));
    r->disabled = disabled != 0;
    r->offline = offline != 0;
    r->frame_length = frame_length_ms;
    // The lowest tempo is settled first because the highest is compared with it. Both end up at
    // least 1, so no period divides by zero, and a reversed range shrinks to a single state.
    r->lowest_tempo = lowest_tempo < 1 ? 1 : lowest_tempo;
    r->highest_tempo = highest_tempo < r->lowest_tempo ? r->lowest_tempo : highest_tempo;
    r->tempo_change_tolerance = tempo_change_tolerance;
    r->onset_scale = onset_scale;
    // The fastest tempo gives the shortest lag. For 50 to 200 BPM and 10 ms frames the lags are 30
    // and 120, the span is 90 and there are 151 states.
    r->shortest_lag = lag_from(floorf(60000.0f / (float)r->highest_tempo / frame_length_ms));
    r->longest_lag = lag_from(ceilf(60000.0f / (float)r->lowest_tempo / frame_length_ms));
    if (r->longest_lag < r->shortest_lag) r->longest_lag = r->shortest_lag;
    r->lag_span = r->longest_lag - r->shortest_lag;
    r->frames_per_minute = frames_per_minute < 1 ? 1 : frames_per_minute;
    r->state_count = r->highest_tempo - r->lowest_tempo + 1;
    return r;
}

bool meter_recognizer_reset(meter_recognizer* recognizer)
{
    if (recognizer == nullptr) return false;
    recognizer->frame_count = 0;
    return true;
}

bool meter_recognizer_initialize(meter_recognizer* recognizer)
{
    if (recognizer == nullptr || recognizer->initialised) return false;
    meter_recognizer* r = recognizer;
    const char* name = "meter_recognizer_initialize";
    const size_t states = (size_t)r->state_count;
    // One minute of rows. At 6000 frames and 151 states, scores and back pointers take 3,624,000
    // bytes each.
    r->capacity = (size_t)r->frames_per_minute;
    r->onsets = static_cast<float*>(allocate_zeroed_or_exit(r->capacity, sizeof(float), name));
    r->scores =
        static_cast<float*>(allocate_zeroed_or_exit(r->capacity * states, sizeof(float), name));
    r->back =
        static_cast<int32_t*>(allocate_zeroed_or_exit(r->capacity * states, sizeof(int32_t), name));
    r->tempos = static_cast<int32_t*>(allocate_zeroed_or_exit(states, sizeof(int32_t), name));
    r->periods = static_cast<float*>(allocate_zeroed_or_exit(states, sizeof(float), name));
    r->weights = static_cast<float*>(allocate_zeroed_or_exit(states * states, sizeof(float), name));
    r->penalties =
        static_cast<float*>(allocate_zeroed_or_exit(states * states, sizeof(float), name));
    r->row_scores = static_cast<float*>(allocate_zeroed_or_exit(states, sizeof(float), name));
    r->row_back = static_cast<int32_t*>(allocate_zeroed_or_exit(states, sizeof(int32_t), name));
    for (size_t k = 0; k < states; k++)
    {
        r->tempos[k] = r->lowest_tempo + (int32_t)k;
        r->periods[k] = 60000.0f / (float)r->tempos[k];
    }
    for (size_t k = 0; k < states; k++)
        for (size_t j = 0; j < states; j++)
        {
            const float p_k = r->periods[k];
            const float p_j = r->periods[j];
            const float change = fmaxf(fabsf(p_j - p_k) - r->tempo_change_tolerance, 0.0f);
            // The onset weight is the mean of both periods in seconds, so a steady onset adds the
            // same over a stretch at any constant tempo: in 10 s, 20 beats at 120 BPM weigh 0.5
            // each and 10 beats at 60 BPM weigh 1 each, 10 in both cases.
            r->weights[k * states + j] = (p_k + p_j) / 1000.0f * 0.5f;
            // From 120 to 100 BPM the periods are 500 and 600 ms, so the change is 98 and the
            // penalty 0.049.
            r->penalties[k * states + j] = change / 1000.0f * 0.5f;
        }
    r->initialised = true;
    return true;
}

bool meter_recognizer_clear(meter_recognizer* recognizer)
{
    if (recognizer == nullptr || !recognizer->initialised) return false;
    // Clearing row 0 is enough: after a reset, compute writes the row of each frame before a later
    // frame looks back at it. The frame count is left alone.
    recognizer->onsets[0] = 0.0f;
    for (int32_t k = 0; k < recognizer->state_count; k++)
    {
        recognizer->scores[k] = 0.0f;
        recognizer->back[k] = k;
    }
    return true;
}

bool meter_recognizer_resize(meter_recognizer* recognizer, size_t capacity)
{
    if (recognizer == nullptr || !recognizer->initialised) return false;
    return set_capacity(recognizer, capacity);
}

bool meter_recognizer_compute(meter_recognizer* recognizer, float onset)
{
    if (recognizer == nullptr || !recognizer->initialised || recognizer->disabled) return false;
    meter_recognizer* r = recognizer;
    const int64_t t = r->frame_count;
    // Only an offline record grows, a minute at a time; a live one reuses its rows and allocates
    // nothing here. If growth is refused, the frame is not counted.
    if (r->offline && (size_t)t >= r->capacity &&
        !set_capacity(r, (size_t)t + (size_t)r->frames_per_minute))
        return false;
    const size_t states = (size_t)r->state_count;
    const size_t row = row_of(r, t);
    const float o = onset * r->onset_scale;
    r->onsets[row] = o;

    const float now = (float)t * r->frame_length;
    for (size_t k = 0; k < states; k++)
    {
        const float period = r->periods[k];
        const float* weights = r->weights + k * states;
        // No beat fits before this one, so a chain starts here. The diagonal weight is the state's
        // own period in seconds, and the back pointer names the state itself. Frame 0 always takes
        // this branch, as periods are positive.
        if (period > now)
        {
            r->row_scores[k] = weights[k] * o;
            r->row_back[k] = (int32_t)k;
            continue;
        }
        // The distance back depends on the state k being scored, not on the predecessor j; the
        // backtracking must step by the same period.
        const float* previous = r->scores + row_of(r, look_back(r, t, period)) * states;
        const float* penalties = r->penalties + k * states;
        float best = most_negative;
        int32_t from = 0;
        for (size_t j = 0; j < states; j++)
        {
            // The score of the earlier beat, plus this onset, minus the cost of the tempo change.
            // With o = 0.8, staying at 120 BPM adds 0.4; arriving from 100 BPM adds 0.44 - 0.049 =
            // 0.391. Ties keep the lowest j.
            const float candidate = previous[j] + weights[j] * o - penalties[j];
            if (candidate > best)
            {
                best = candidate;
                from = (int32_t)j;
            }
        }
        r->row_scores[k] = best;
        r->row_back[k] = from;
    }
    // The row is built aside and stored last, because a look back of exactly capacity frames lands
    // on the very row being replaced.
    memcpy(r->scores + row * states, r->row_scores, states * sizeof(float));
    memcpy(r->back + row * states, r->row_back, states * sizeof(int32_t));
    r->frame_count = t + 1;
    return true;
}

bool meter_recognizer_estimate(meter_recognizer* recognizer, int32_t* tempo)
{
    if (recognizer == nullptr || tempo == nullptr || !recognizer->initialised ||
        recognizer->disabled)
        return false;
    const meter_recognizer* r = recognizer;
    // Before any frame the answer is the lowest tempo, and still true.
    if (r->frame_count == 0)
    {
        *tempo = r->tempos[0];
        return true;
    }
    const int64_t last = r->frame_count - 1;
    // The latest frame need not be a beat, so the best score is sought over the last lag_span + 1
    // frames.
    int64_t first = last - r->lag_span;
    if (first < 0) first = 0;
    // Older rows of a live ring have been overwritten by newer frames.
    if (!r->offline && first < r->frame_count - (int64_t)r->capacity)
        first = r->frame_count - (int64_t)r->capacity;
    float largest = most_negative;
    int32_t best = 0;
    // Running backwards with a strict comparison lets the latest frame win a tie.
    for (int64_t t = last; t >= first; t--)
    {
        float score = 0.0f;
        const int32_t k = best_state(r, r->scores + row_of(r, t) * (size_t)r->state_count, &score);
        if (score > largest)
        {
            largest = score;
            best = k;
        }
    }
    *tempo = r->tempos[best];
    return true;
}

list* meter_recognizer_flush_beats(meter_recognizer* recognizer)
{
    if (recognizer == nullptr) return nullptr;
    list* beats = new_list(nullptr, nullptr, 0);
    meter_recognizer* r = recognizer;
    // An empty list, not null, stands for nothing to decode.
    if (!r->offline || !r->initialised || r->frame_count == 0) return beats;

    const int64_t count = r->frame_count;
    int64_t first = count - 1 - r->lag_span;
    if (first < 0) first = 0;
    int64_t frame = 0;
    int32_t state = 0;
    if (!best_of_frames(r, first, count - 1, &frame, &state)) return beats;
    // Moves the last beat towards the end while another could still follow. With 1000 frames and a
    // shortest lag of 30, a best frame of 940 leads to a search of 970 to 999; a hit at 975 ends
    // it. Each hit advances by at least one frame, so the loop terminates.
    while (frame + r->shortest_lag < count)
        if (!best_of_frames(r, frame + r->shortest_lag, count - 1, &frame, &state)) break;

    const size_t states = (size_t)r->state_count;
    // The walk runs from the last beat to the first, so states are marked per frame and then read
    // forwards, which adds the beats in time order.
    int32_t* marks = static_cast<int32_t*>(
        allocate_or_exit((size_t)count * sizeof(int32_t), "meter_recognizer_flush_beats"));
    for (int64_t t = 0; t < count; t++)
        marks[t] = -1;
    for (int64_t h = frame;;)
    {
        marks[h] = state;
        const float period = r->periods[state];
        // The same test as in compute: here the chain began, and its back pointer leads to no
        // earlier beat.
        if (period > (float)h * r->frame_length) break;
        // The step back uses the period of the current state, so it must be taken before state is
        // replaced by its predecessor.
        const int64_t previous = look_back(r, h, period);
        state = r->back[(size_t)h * states + (size_t)state];
        if (previous < 0) break;
        h = previous;
    }
    for (int64_t t = 0; t < count; t++)
        if (marks[t] >= 0)
        {
            const beat b{(float)t * r->frame_length, r->tempos[marks[t]], 2, 24, 80};
            add_beat(beats, &b);
        }
    free(marks);
    return beats;
}

bool meter_recognizer_postproc_beats(meter_recognizer* recognizer, const list* sections,
                                     list* beats, int32_t fastest_level, int32_t slowest_level)
{
    if (recognizer == nullptr || !recognizer->initialised || sections == nullptr ||
        sections->head == nullptr || beats == nullptr)
        return false;
    const meter_recognizer* r = recognizer;
    // A live ring holds no frame at its own index: the levels then read no onsets.
    const int64_t held = r->offline ? r->frame_count : 0;
    const key_section* first = static_cast<const key_section*>(sections->head->data);
    const key_section* last = static_cast<const key_section*>(sections->tail->data);
    // The division runs once, from the start of the first section to the end of the last, so the
    // sections must be in time order. The grouping follows per section, on the same list of the
    // caller.
    divide_beat_levels(beats, fastest_level, r->onsets, held, first->start, last->end,
                       r->frame_length);
    for (const node* n = sections->head; n != nullptr; n = n->next)
    {
        const key_section* section = static_cast<const key_section*>(n->data);
        group_beat_levels(beats, slowest_level, r->onsets, held, section->start, section->end,
                          r->frame_length);
    }
    return true;
}

bool meter_recognizer_finalize(meter_recognizer* recognizer)
{
    if (recognizer == nullptr || !recognizer->initialised) return false;
    free_buffers(recognizer);
    recognizer->capacity = 0;
    recognizer->initialised = false;
    // False is the result whether or not anything was freed. The tempo range and the frame count
    // survive, so the record can be initialised again, with a reset to start from frame 0.
    return false;
}

bool meter_recognizer_close(meter_recognizer** recognizer)
{
    if (recognizer == nullptr || *recognizer == nullptr) return false;
    // Buffers go first, while the record still holds their pointers; for a record never
    // initialised this does nothing.
    meter_recognizer_finalize(*recognizer);
    free(*recognizer);
    *recognizer = nullptr;
    return true;
}
