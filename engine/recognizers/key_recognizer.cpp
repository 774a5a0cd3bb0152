/*
 * Scores 24 key states against a stream of pitch-class profiles, storing a row of scores and a row
 * of back pointers per computed frame. Initializing builds the profiles, the penalty table and the
 * buffers; after that each frame derives its row from the one before it. The live answer reads the
 * newest score row, while the offline flush walks the back pointers from the last frame to the
 * first. Both modes share the buffers and the running frame count, but a frame's row is its number
 * offline and its number modulo the capacity live.
 */
#include "engine/recognizers/key_recognizer.h"

#include "engine/recognizers/key_sections.h"
#include "engine/recognizers/recognizer_common.h"
#include "toolkit/math/allocation.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

const int32_t state_count = 24;
const float key_change_penalty = -15.625f;
const float most_negative = -FLT_MAX;

// Profile weights at d semitones above the tonic; each row sums to 77.
const float major_weights[12] = {10, 4, 7, 4, 9, 8, 4, 9, 4, 7, 3, 8};
// Since both rows sum to 77 and are divided by it, a flat profile scores the same in all 24 keys
// up to rounding, and neither mode gains from its weights alone.
const float minor_weights[12] = {10, 4, 7, 9, 4, 8, 4, 9, 7, 4, 8, 3};

} // namespace

struct key_recognizer
{
    bool disabled;
    bool offline;
    bool align_with_beats;
    bool initialised;
    float frame_length;
    int32_t frames_per_minute;
    size_t capacity;
    // Frames computed since the last reset, not rows held: in live mode it runs past capacity and
    // is reduced to a row by row_of.
    int64_t frame_count;
    pitch_class_profile profiles[state_count];
    float* scores;       // capacity rows of state_count
    int32_t* back;       // capacity rows of state_count
    musical_key* states; // the key of each state
    float penalties[state_count][state_count];
};

namespace
{

size_t frames_held(const key_recognizer* r)
{
    const size_t count = (size_t)r->frame_count;
    return r->offline || count < r->capacity ? count : r->capacity;
}

size_t row_of(const key_recognizer* r, int64_t frame)
{
    // A live recognizer of capacity 600 writes frame 1250 to row 50, over frame 650.
    return r->offline ? (size_t)frame : (size_t)frame % r->capacity;
}

void* resize_buffer(void* buffer, size_t bytes)
{
    void* grown = realloc(buffer, bytes);
    if (grown == nullptr)
    {
        perror("key_recognizer_resize");
        exit(1);
    }
    return grown;
}

// A live ring that has wrapped no longer keeps frame t at row t, so resizing it moves its rows:
// each frame of the new ring's span takes the row that the old ring kept for it.
void move_ring(key_recognizer* r, size_t capacity)
{
    const char* name = "key_recognizer_resize";
    const int64_t end = r->frame_count;
    // With 10 frames done, an old capacity of 4 and a new one of 6, the span is frames 4 to 9, and
    // frame 9 moves from row 1 to row 3.
    const int64_t first = end > (int64_t)capacity ? end - (int64_t)capacity : 0;
    float* scores =
        static_cast<float*>(allocate_or_exit(capacity * state_count * sizeof(float), name));
    int32_t* back =
        static_cast<int32_t*>(allocate_or_exit(capacity * state_count * sizeof(int32_t), name));
    copy_ring_rows(scores, capacity, r->scores, r->capacity, first, end,
                   state_count * sizeof(float));
    copy_ring_rows(back, capacity, r->back, r->capacity, first, end, state_count * sizeof(int32_t));
    free(r->scores);
    free(r->back);
    r->scores = scores;
    r->back = back;
}

bool set_capacity(key_recognizer* r, size_t capacity)
{
    if (capacity == 0 || capacity < frames_held(r)) return false;
    if (capacity > SIZE_MAX / (state_count * sizeof(float))) return false;
    // At frame_count equal to capacity the ring is full but frame t still sits at row t, so a
    // plain realloc is enough; one frame later row 0 has been overwritten and the rows must move.
    if (!r->offline && (size_t)r->frame_count > r->capacity)
    {
        move_ring(r, capacity);
    }
    else
    {
        const size_t cells = capacity * state_count;
        r->scores = static_cast<float*>(resize_buffer(r->scores, cells * sizeof(float)));
        r->back = static_cast<int32_t*>(resize_buffer(r->back, cells * sizeof(int32_t)));
    }
    // move_ring reads the old capacity from the record, so the new one is stored last.
    r->capacity = capacity;
    return true;
}

// The strict comparison gives ties to the lower index and passes over NaN; a row without a value
// above -FLT_MAX yields state 0.
int32_t best_state(const float* row)
{
    int32_t best = 0;
    float largest = most_negative;
    for (int32_t k = 0; k < state_count; k++)
        if (row[k] > largest)
        {
            largest = row[k];
            best = k;
        }
    return best;
}

} // namespace

key_recognizer* key_recognizer_open(int32_t frames_per_minute, int32_t offline,
                                    int32_t align_with_beats, int32_t disabled,
                                    float frame_length_ms)
{
    key_recognizer* r = static_cast<key_recognizer*>(
        allocate_zeroed_or_exit(1, sizeof(key_recognizer), "key_recognizer_open"));
    r->disabled = disabled != 0;
    r->offline = offline != 0;
    r->align_with_beats = align_with_beats != 0;
    r->frame_length = frame_length_ms;
    // At least 1, because this becomes the ring's capacity and row_of divides by it.
    r->frames_per_minute = frames_per_minute < 1 ? 1 : frames_per_minute;
    return r;
}

bool key_recognizer_reset(key_recognizer* recognizer)
{
    if (recognizer == nullptr) return false;
    // The old rows can stay: the next frame is frame 0, which overwrites row 0 without looking at
    // a predecessor.
    recognizer->frame_count = 0;
    return true;
}

bool key_recognizer_initialize(key_recognizer* recognizer)
{
    if (recognizer == nullptr || recognizer->initialised) return false;
    key_recognizer* r = recognizer;
    for (pitch_class tonic = 0; tonic < 12; tonic++)
    {
        pitch_class_profile* major =
            &r->profiles[chromatic_scale_to_circle_of_fifths(KEY_MODE_MAJOR, tonic)];
        pitch_class_profile* minor =
            &r->profiles[12 + chromatic_scale_to_circle_of_fifths(KEY_MODE_MINOR, tonic)];
        // Rotates the weights to the tonic: for tonic 9 in major, d = 4 wraps to pitch class 1,
        // which gets 9 / 77.
        for (int32_t d = 0; d < 12; d++)
        {
            major->values[(tonic + d) % 12] = major_weights[d] / 77.0f;
            minor->values[(tonic + d) % 12] = minor_weights[d] / 77.0f;
        }
        major->count = 12;
        minor->count = 12;
    }
    const size_t cells = (size_t)r->frames_per_minute * state_count;
    r->scores = static_cast<float*>(
        allocate_zeroed_or_exit(cells, sizeof(float), "key_recognizer_initialize"));
    r->back = static_cast<int32_t*>(
        allocate_zeroed_or_exit(cells, sizeof(int32_t), "key_recognizer_initialize"));
    r->states = static_cast<musical_key*>(
        allocate_zeroed_or_exit(state_count, sizeof(musical_key), "key_recognizer_initialize"));
    for (int32_t s = 0; s < 12; s++)
    {
        r->states[s] = musical_key{KEY_MODE_MAJOR, s};
        r->states[12 + s] = musical_key{KEY_MODE_MINOR, s};
    }
    for (int32_t j = 0; j < state_count; j++)
        for (int32_t k = 0; k < state_count; k++)
            r->penalties[j][k] =
                is_different_key(&r->states[j], &r->states[k]) ? key_change_penalty : 0.0f;
    r->capacity = (size_t)r->frames_per_minute;
    r->initialised = true;
    return true;
}

bool key_recognizer_clear(key_recognizer* recognizer)
{
    if (recognizer == nullptr || !recognizer->initialised) return false;
    for (int32_t k = 0; k < state_count; k++)
    {
        recognizer->scores[k] = 0.0f;
        recognizer->back[k] = k;
    }
    return true;
}

bool key_recognizer_resize(key_recognizer* recognizer, size_t capacity)
{
    if (recognizer == nullptr || !recognizer->initialised) return false;
    return set_capacity(recognizer, capacity);
}

bool key_recognizer_compute(key_recognizer* recognizer, const pitch_class_profile* profile)
{
    if (recognizer == nullptr || profile == nullptr || !recognizer->initialised ||
        recognizer->disabled)
        return false;
    key_recognizer* r = recognizer;
    const int64_t t = r->frame_count;
    // Grows before any row pointer is taken, since realloc may move the buffers. With 600 frames
    // per minute, frame 600 raises the capacity from 600 to 1200.
    if (r->offline && (size_t)t >= r->capacity &&
        !set_capacity(r, (size_t)t + (size_t)r->frames_per_minute))
        return false;

    // One NaN or infinity would spread through the dot products into the scores and from there to
    // later frames, so such a profile gives observations of 0.
    bool finite = true;
    for (int32_t c = 0; c < 12; c++)
        if (!isfinite(profile->values[c])) finite = false;
    float observations[state_count];
    for (int32_t k = 0; k < state_count; k++)
    {
        float sum = 0.0f;
        if (finite)
            for (int32_t c = 0; c < 12; c++)
                sum += r->profiles[k].values[c] * profile->values[c];
        observations[k] = sum;
    }

    float* row = r->scores + row_of(r, t) * state_count;
    int32_t* back = r->back + row_of(r, t) * state_count;
    if (t == 0)
    {
        for (int32_t k = 0; k < state_count; k++)
        {
            row[k] = observations[k];
            back[k] = k;
        }
    }
    else
    {
        // Scores stay relative to the previous frame's best, so that they never grow
        // past the resolution of a float however long the recognizer runs.
        const int64_t previous_frame = r->offline ? t - 1 : t + (int64_t)r->capacity - 1;
        const float* previous = r->scores + row_of(r, previous_frame) * state_count;
        // Being a copy, relative stays intact while row is written, which matters at capacity 1,
        // where previous and row are the same row.
        float relative[state_count];
        const float top = previous[best_state(previous)];
        for (int32_t j = 0; j < state_count; j++)
            relative[j] = previous[j] - top;
        for (int32_t k = 0; k < state_count; k++)
        {
            float best = most_negative;
            int32_t from = 0;
            for (int32_t j = 0; j < state_count; j++)
            {
                // The best predecessor is at 0, so no state enters a frame below -15.625. A key 10
                // behind keeps its own path, while one 16 behind is reached more cheaply from the
                // leader, -15.625 against -16, and its back pointer records the change.
                const float candidate = relative[j] + r->penalties[j][k];
                if (candidate > best)
                {
                    best = candidate;
                    from = j;
                }
            }
            row[k] = observations[k] + best;
            back[k] = from;
        }
    }
    r->frame_count = t + 1;
    return true;
}

bool key_recognizer_estimate(key_recognizer* recognizer, musical_key* key)
{
    if (recognizer == nullptr || key == nullptr || !recognizer->initialised ||
        recognizer->disabled || recognizer->frame_count == 0)
        return false;
    // Reads the newest row alone, so this answer can differ from the key the offline path gives
    // the same frame once later frames are known.
    const float* row =
        recognizer->scores + row_of(recognizer, recognizer->frame_count - 1) * state_count;
    *key = recognizer->states[best_state(row)];
    return true;
}

list* key_recognizer_flush_sections(key_recognizer* recognizer)
{
    if (recognizer == nullptr) return nullptr;
    list* sections = new_list(nullptr, nullptr, 0);
    key_recognizer* r = recognizer;
    if (!r->offline || !r->initialised || r->frame_count == 0) return sections;

    const size_t frames = (size_t)r->frame_count;
    int32_t* path = static_cast<int32_t*>(
        allocate_or_exit(frames * sizeof(int32_t), "key_recognizer_flush_sections"));
    path[frames - 1] = best_state(r->scores + (frames - 1) * state_count);
    // A back pointer in row k names the state at frame k - 1, so the walk stops before row 0,
    // whose pointers have no predecessor to name. Offline rows are frame numbers, hence the direct
    // indexing.
    for (size_t k = frames - 1; k > 0; k--)
        path[k - 1] = r->back[k * state_count + (size_t)path[k]];

    key_section* current = nullptr;
    for (size_t k = 0; k < frames; k++)
    {
        const float time = (float)k * r->frame_length;
        const musical_key key = r->states[path[k]];
        // Runs before the test for a new section, so that the closing section ends at the opening
        // time of the next: with 100 ms frames and a change at frame 3, one ends and the other
        // starts at 300 ms.
        if (current != nullptr) current->end = time;
        if (current == nullptr || is_different_key(&key, &current->key))
        {
            const key_section opened{time, time, time, key};
            current = add_section(sections, &opened);
        }
    }
    free(path);
    return sections;
}

list* key_recognizer_postproc_sections(key_recognizer* recognizer, const list* beats)
{
    if (recognizer == nullptr) return nullptr;
    list* sections = key_recognizer_flush_sections(recognizer);
    if (recognizer->align_with_beats) align_sections_with_beats(sections, beats);
    set_bar_1_time_in_sections(sections, beats);
    return sections;
}

bool key_recognizer_finalize(key_recognizer* recognizer)
{
    if (recognizer == nullptr || !recognizer->initialised) return false;
    free(recognizer->scores);
    free(recognizer->back);
    free(recognizer->states);
    // With initialised cleared and the pointers null, the record can be initialized again; the
    // settings from open are still in place.
    recognizer->scores = nullptr;
    recognizer->back = nullptr;
    recognizer->states = nullptr;
    recognizer->capacity = 0;
    recognizer->initialised = false;
    return false;
}

bool key_recognizer_close(key_recognizer** recognizer)
{
    if (recognizer == nullptr || *recognizer == nullptr) return false;
    key_recognizer_finalize(*recognizer);
    free(*recognizer);
    *recognizer = nullptr;
    return true;
}
