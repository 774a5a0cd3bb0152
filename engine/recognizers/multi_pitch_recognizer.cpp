/*
 * Turns per-frame note activations into notes by running a small off/on decoder for each note,
 * whose log scores and back pointers compute stores one row per frame. Live, estimate reads the
 * newest row and emits note events through smoothing and trigger trackers. Offline, flush_notes
 * walks the stored rows backwards into a path, then runs the same kind of trackers forwards along
 * it to build note records. Both use note_states, which clear and each offline flush set to zero.
 * initialize must come before anything that touches the buffers, and in live use one estimate
 * belongs to each compute, because the trackers advance in estimate.
 */
#include "engine/recognizers/multi_pitch_recognizer.h"
#include "engine/recognizers/multi_pitch_recognizer_record.h"
#include "engine/recognizers/recognizer_common.h"

#include "toolkit/math/allocation.h"
#include "toolkit/math/conversions.h"
#include "toolkit/math/statistics.h"
#include "toolkit/theory/music_theory.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace
{
const float log_prior_offset = 0.009950321f;
const int32_t states_per_note = 2;
// The state numbers double as offsets within a note's pair of entries and as back pointer values.
// Off must be 0 and on 1: normalise_pair finds the other state as 1 - best, and decode_note turns
// a path all off by filling it with zero bytes.
const int32_t off_state = 0;
const int32_t on_state = 1;
const int32_t path_level = 4;
const int32_t lowest_standard_note = 21;
const int32_t highest_standard_note = 108;
} // namespace

// Entries in one frame's row. The pairs lie side by side, so note k has its off entry at 2k and
// its on entry at 2k + 1; 88 notes make 176 entries.
static size_t row_size(const multi_pitch_recognizer* rec)
{
    return (size_t)rec->notes * states_per_note;
}

// Offline the frame number is the row. Live the rows form a ring: with a capacity of 1875, frame
// 1875 lands on row 0 again and overwrites frame 0.
static size_t row_of_frame(const multi_pitch_recognizer* rec, int64_t frame)
{
    return rec->offline ? (size_t)frame : (size_t)frame % rec->capacity;
}

static void* allocate_rows(size_t rows, size_t row_entries, size_t size, const char* name)
{
    // An empty note range gives a count of 0; asking for one entry instead keeps the request from
    // being for zero bytes.
    const size_t count = rows * row_entries;
    return allocate_zeroed_or_exit(count > 0 ? count : 1, size, name);
}

// The better of a note's two scores: on only when strictly greater.
static int32_t better_state(const float* pair)
{
    return pair[on_state] > pair[off_state] ? on_state : off_state;
}

// Shifts two log scores so that their exponentials add up to 1. Factoring out the larger score
// keeps the exponent at or below 0, so expf cannot overflow. Scores of log 0.2 and log 0.6 have
// the total log 0.8 and become log 0.25 and log 0.75.
static void normalise_pair(float* pair)
{
    const int32_t best = better_state(pair);
    const float m = pair[best];
    const float other = pair[1 - best];
    const float total = m + log1pf(expf(other - m));
    pair[0] -= total;
    pair[1] -= total;
}

// The smoothing of one tracker by frame index: the first frame sets the
// level, the second the trend, and from the third on Holt's smoothing runs.
static void smooth(const multi_pitch_recognizer* rec, note_state* state, int64_t frame, float h)
{
    // Level and trend are passed on by address and carry over between frames, so this must run
    // once per frame; a repeated call would advance them twice. Values of 0.2 and then 0.5 give a
    // level of 0.2 and a trend of 0.3.
    if (frame == 0)
        state->level = h;
    else if (frame == 1)
        state->trend = h - state->level;
    else
        state->forecast = double_exponential_smoothing(rec->horizon, &state->level, &state->trend,
                                                       h, rec->alpha, rec->beta);
}

multi_pitch_recognizer* multi_pitch_recognizer_open(int8_t lowest_note, int8_t highest_note,
                                                    int32_t transpose, int32_t max_polyphony,
                                                    int32_t frames_per_minute, bool offline,
                                                    bool align_with_beats, bool disabled, FILE* log,
                                                    float frame_ms)
{
    // The zeroed record starts with null buffers, capacity 0 and initialised false, the state that
    // initialize expects.
    multi_pitch_recognizer* rec = (multi_pitch_recognizer*)allocate_zeroed_or_exit(
        1, sizeof(multi_pitch_recognizer), "multi_pitch_recognizer_open");
    rec->frame_ms = frame_ms;
    rec->lowest_note = lowest_note;
    rec->highest_note = highest_note;
    rec->transpose = transpose;
    rec->max_polyphony = max_polyphony < 1 ? 1 : max_polyphony;
    rec->frames_per_minute = frames_per_minute < 1 ? 1 : frames_per_minute;
    rec->offline = offline;
    rec->align_with_beats = align_with_beats;
    rec->disabled = disabled;
    rec->metrical_level = path_level;
    rec->alpha = time_constant_to_alpha(5.0f, frame_ms);
    rec->beta = time_constant_to_alpha(1.0f, frame_ms);
    rec->trigger_low = 0.01f;
    rec->trigger_high = 0.1f;
    rec->edge_threshold = 0.05f;
    rec->transition_beats = 0.25f;
    rec->length_cap_beats = 4.0f;
    rec->horizon = 1;
    // A highest note below the lowest gives 0 notes; the per-note loops then do nothing and
    // compute accepts only a count of 0.
    rec->notes = highest_note >= lowest_note ? highest_note - lowest_note + 1 : 0;
    rec->states = states_per_note;
    // 0.00995 - log 2 is about -0.683, the log of 0.505. decode_note uses it as a threshold, so a
    // path can end only where the on state holds slightly more than half.
    rec->log_prior = log_prior_offset - logf((float)states_per_note);
    // The stream is only stored; close does not close it, so it stays with the caller.
    rec->log = log;
    return rec;
}

bool multi_pitch_recognizer_reset(multi_pitch_recognizer* rec)
{
    if (rec == nullptr) return false;
    rec->frame_count = 0;
    return true;
}

bool multi_pitch_recognizer_initialize(multi_pitch_recognizer* rec)
{
    // Refusing a second call keeps the buffers already held from being overwritten and leaked.
    if (rec == nullptr || rec->initialised) return false;
    const char* name = "multi_pitch_recognizer_initialize";
    rec->capacity = (size_t)rec->frames_per_minute;
    rec->observations = (float*)allocate_rows(rec->capacity, row_size(rec), sizeof(float), name);
    rec->scores = (float*)allocate_rows(rec->capacity, row_size(rec), sizeof(float), name);
    rec->backpointers =
        (int32_t*)allocate_rows(rec->capacity, row_size(rec), sizeof(int32_t), name);
    rec->note_states = (note_state*)allocate_rows(1, (size_t)rec->notes, sizeof(note_state), name);
    // Two entries per note, because estimate can write a note-off and a note-on for the same note
    // in one frame and ranks all events here.
    rec->rank_buffer = (float*)allocate_rows(1, row_size(rec), sizeof(float), name);
    rec->initialised = true;
    return true;
}

// Rewrites only the first row and the note trackers. The frame count stays, so starting again from
// frame 0 also needs reset. Notes still sounding are forgotten without a note-off.
bool multi_pitch_recognizer_clear(multi_pitch_recognizer* rec)
{
    if (rec == nullptr || !rec->initialised) return false;
    for (int32_t k = 0; k < rec->notes; k++)
    {
        for (int32_t j = 0; j < states_per_note; j++)
        {
            rec->observations[k * states_per_note + j] = 0.0f;
            rec->scores[k * states_per_note + j] = rec->log_prior;
            rec->backpointers[k * states_per_note + j] = j;
        }
    }
    if (rec->notes > 0) memset(rec->note_states, 0, (size_t)rec->notes * sizeof(note_state));
    return true;
}

bool multi_pitch_recognizer_resize(multi_pitch_recognizer* rec, size_t capacity)
{
    if (rec == nullptr || !rec->initialised || capacity < 1) return false;
    const size_t held = (size_t)rec->frame_count;
    if (capacity < held) return false;
    // Once a live ring has wrapped, its rows are no longer in frame order and a straight copy
    // would mix them up. Before that, frame f sits in row f under both the old and the new
    // capacity.
    if (!rec->offline && held > rec->capacity) return false;
    const char* name = "multi_pitch_recognizer_resize";
    const size_t entries = row_size(rec);
    // Rows run in frame order here (offline, or a live ring not yet wrapped);
    // the first row also holds the cleared state before any frame.
    const size_t kept = (held > 1 ? held : 1) * entries;
    // The new buffers are complete before the old ones are freed, since the rows are copied
    // across. note_states and rank_buffer depend on the number of notes, not on the capacity, and
    // stay where they are.
    float* observations = (float*)allocate_rows(capacity, entries, sizeof(float), name);
    float* scores = (float*)allocate_rows(capacity, entries, sizeof(float), name);
    int32_t* backpointers = (int32_t*)allocate_rows(capacity, entries, sizeof(int32_t), name);
    memcpy(observations, rec->observations, kept * sizeof(float));
    memcpy(scores, rec->scores, kept * sizeof(float));
    memcpy(backpointers, rec->backpointers, kept * sizeof(int32_t));
    free(rec->observations);
    free(rec->scores);
    free(rec->backpointers);
    rec->observations = observations;
    rec->scores = scores;
    rec->backpointers = backpointers;
    rec->capacity = capacity;
    return true;
}

// Adds one row: each state's log evidence plus the best score of the previous row, normalised per
// note. A wrong count, a disabled recognizer or a full frame counter is refused before anything is
// written.
bool multi_pitch_recognizer_compute(multi_pitch_recognizer* rec, const float* activations,
                                    int32_t count, float no_note_evidence)
{
    if (rec == nullptr || activations == nullptr || !rec->initialised || rec->disabled ||
        count != rec->notes || rec->frame_count == INT32_MAX)
        return false;
    const int64_t frame = rec->frame_count;
    // Growth must come before any row address is taken, because resize replaces the buffers. Only
    // offline can this allocate; live, the ring is reused.
    if (rec->offline && (size_t)frame >= rec->capacity)
        multi_pitch_recognizer_resize(rec, rec->capacity + (size_t)rec->frames_per_minute);
    const size_t entries = row_size(rec);
    const size_t row = row_of_frame(rec, frame) * entries;
    // The row before this one. Live it is worked out by modulo, because the row before row 0 is
    // the last row of the ring.
    const size_t previous =
        frame > 0 ? (rec->offline ? row - entries : ((size_t)(frame - 1) % rec->capacity) * entries)
                  : 0;
    const float log_evidence = logf(no_note_evidence);
    for (int32_t k = 0; k < rec->notes; k++)
    {
        float* observation = rec->observations + row + (size_t)k * states_per_note;
        float* score = rec->scores + row + (size_t)k * states_per_note;
        int32_t* backpointer = rec->backpointers + row + (size_t)k * states_per_note;
        observation[off_state] = no_note_evidence;
        observation[on_state] = activations[k];
        // The off state has the same evidence for every note, so an activation must exceed
        // no_note_evidence for its note to be on in the first frame.
        score[off_state] = log_evidence;
        score[on_state] = logf(activations[k]);
        if (frame == 0)
        {
            rec->note_states[k].level = activations[k];
            backpointer[off_state] = off_state;
            backpointer[on_state] = on_state;
        }
        else
        {
            const float* prior = rec->scores + previous + (size_t)k * states_per_note;
            // Changing state costs nothing, so both states normally choose the same predecessor,
            // the better one of the previous row, and what it adds cancels in normalise_pair. With
            // evidence 0.2 and activation 0.6 the pair comes out as log 0.25 and log 0.75
            // whichever predecessor won.
            for (int32_t j = 0; j < states_per_note; j++)
            {
                float best = decoder_search_start;
                int32_t from = 0;
                for (int32_t i = 0; i < states_per_note; i++)
                {
                    const float candidate = prior[i] + score[j];
                    // The strict comparison gives a tie to the off state, as better_state does. If
                    // no candidate beats the starting value, the back pointer also stays at off.
                    if (candidate > best)
                    {
                        best = candidate;
                        from = i;
                    }
                }
                score[j] = best > decoder_score_floor ? best : decoder_score_floor;
                backpointer[j] = from;
            }
        }
        // Without this step the sums of logs would drift further down with each frame, and the
        // fixed threshold in decode_note would lose its meaning.
        normalise_pair(score);
    }
    rec->frame_count++;
    return true;
}

// Closes a note-on in the live estimate: a note-off, unless the polyphony
// limit removed the note-on, whose note-off would end a note never sent.
static void end_live_note(const multi_pitch_recognizer* rec, note_state* state, uint8_t note,
                          float time, float h, live_note_event* events, int32_t* count)
{
    state->sounding = false;
    if (state->dropped)
    {
        state->dropped = false;
        return;
    }
    events[(*count)++] = {EVENT_NOTE_OFF, time, note, h, -1, rec->transpose};
}

// Reads the newest row and writes this frame's events. The array needs room for two events per
// note, since a restruck note yields a note-off followed by a note-on. Returns false, with the
// outputs untouched, before the first compute.
bool multi_pitch_recognizer_estimate(multi_pitch_recognizer* rec, live_note_event* events,
                                     int32_t* event_count_out)
{
    if (rec == nullptr || events == nullptr || event_count_out == nullptr || !rec->initialised ||
        rec->disabled || rec->frame_count < 1)
        return false;
    const int64_t frame = (int64_t)rec->frame_count - 1;
    const size_t row = row_of_frame(rec, frame) * row_size(rec);
    const float time = (float)frame * rec->frame_ms;
    int32_t count = 0;
    int32_t note_ons = 0;
    for (int32_t k = 0; k < rec->notes; k++)
    {
        note_state* state = &rec->note_states[k];
        const float* score = rec->scores + row + (size_t)k * states_per_note;
        const float h = rec->observations[row + (size_t)k * states_per_note + on_state];
        const uint8_t note = (uint8_t)(rec->lowest_note + k);
        smooth(rec, state, frame, h);
        if (better_state(score) == off_state)
        {
            // The decoder overrules the trigger: once off wins, the note ends whatever its
            // activation, and the cleared trigger and edge let the next onset start fresh.
            if (state->sounding) end_live_note(rec, state, note, time, h, events, &count);
            state->trigger = false;
            state->edge = false;
            continue;
        }
        // The previous trigger is an input, which is why it is stored at the end of the loop.
        const bool trig = schmitt_trigger(state->trigger, h, rec->trigger_low, rec->trigger_high);
        const bool rise =
            rising_edge_detector(trig, state->trend > rec->edge_threshold, &state->edge);
        // A rise during a sounding note is a restrike: the old note ends here and, with the
        // trigger still set, the next block starts a new one at the same time. A fallen trigger
        // ends the note only.
        if (state->sounding && (rise || !trig))
            end_live_note(rec, state, note, time, h, events, &count);
        if (!state->sounding && trig)
        {
            state->sounding = true;
            state->dropped = false;
            state->onset = time;
            events[count++] = {EVENT_NOTE_ON, time, note, state->forecast, -1, rec->transpose};
            note_ons++;
        }
        state->trigger = trig;
    }
    // The limit counts note-ons of this frame, not notes already sounding. With a limit of 2 and
    // only note-ons at 0.2, 0.5 and 0.9, the threshold is 0.5 and 0.2 is removed. Levels equal to
    // the threshold stay, so ties can exceed the limit.
    if (note_ons > rec->max_polyphony)
    {
        for (int32_t e = 0; e < count; e++)
            rec->rank_buffer[e] = events[e].level;
        insertion_sort(rec->rank_buffer, count);
        const float threshold = rec->rank_buffer[count - rec->max_polyphony];
        for (int32_t e = 0; e < count; e++)
        {
            if (events[e].type != EVENT_NOTE_ON || !(events[e].level < threshold)) continue;
            // The entry keeps its place in the array and in the count, so a reader has to skip
            // EVENT_NONE. The note itself stays sounding, marked as dropped, until end_live_note
            // ends it silently.
            events[e].type = EVENT_NONE;
            events[e].level = 0.0f;
            rec->note_states[events[e].note - rec->lowest_note].dropped = true;
        }
    }
    *event_count_out = count;
    return true;
}

// Counts the notes whose note-on was sent and not yet ended; -1 tells an unusable recognizer apart
// from silence.
int32_t multi_pitch_recognizer_polyphony(const multi_pitch_recognizer* rec)
{
    if (rec == nullptr || !rec->initialised || rec->disabled) return -1;
    int32_t sounding = 0;
    for (int32_t k = 0; k < rec->notes; k++)
        sounding += rec->note_states[k].sounding && !rec->note_states[k].dropped;
    return sounding;
}

const note_state* multi_pitch_recognizer_note_states(const multi_pitch_recognizer* rec)
{
    if (rec == nullptr || !rec->initialised) return nullptr;
    // The array still belongs to the recognizer: estimate and flush_notes change it, and finalize
    // frees it.
    return rec->note_states;
}

// The mode filter's window of 2^(2 - level) beats in frames, made odd. A
// window longer than twice the path lets the filter's zero padding win
// everywhere, so such a window is reported as 0: the path is all off.
static int32_t path_window(const multi_pitch_recognizer* rec, int32_t tempo_bpm, int32_t level,
                           int32_t frames)
{
    // At level 4 the window is a quarter of a beat. At 100 BPM that is 150 ms, or 4 whole frames
    // of 32 ms, made odd as 5.
    const float beat_part = floorf(exp2f((float)(2 - level)) * 60000.0f / (float)tempo_bpm);
    const float window = truncf(beat_part / rec->frame_ms);
    // Written as a negation so that an infinite or undefined quotient also gives 0 and never
    // reaches the integer conversion.
    if (!(window < 2.0f * (float)frames + 1.0f)) return 0;
    return (window > 0.0f ? (int32_t)window : 0) | 1;
}

// Decodes one note over frames first to last: find where its path ends, trace it back, smooth it,
// then cut it into records. path is scratch space shared by the notes and must hold last - first +
// 1 entries.
static void decode_note(multi_pitch_recognizer* rec, int32_t k, int32_t first, int32_t last,
                        int32_t tempo_bpm, int32_t level, int32_t* path, list* result)
{
    const size_t entries = row_size(rec);
    const size_t column = (size_t)k * states_per_note;
    int32_t end = -1;
    // Frames after the last convincing on state are left out. If there is none, the note adds no
    // records.
    for (int32_t t = last; t >= first; t--)
    {
        const float* score = rec->scores + (size_t)t * entries + column;
        if (better_state(score) == on_state && score[on_state] > rec->log_prior)
        {
            end = t;
            break;
        }
    }
    if (end < 0) return;
    const int32_t length = end - first + 1;
    path[length - 1] = on_state;
    // Each back pointer names the state one frame earlier, so the path fills from its end towards
    // its start. The last one read is that of first + 1, so nothing before first is touched.
    for (int32_t t = end; t > first; t--)
        path[t - 1 - first] = rec->backpointers[(size_t)t * entries + column + path[t - first]];
    const int32_t window = path_window(rec, tempo_bpm, level, length);
    if (window == 0)
        memset(path, 0, (size_t)length * sizeof(int32_t));
    else
        forward_backward_mode_filter(path, length, window);

    note_state* state = &rec->note_states[k];
    const int8_t note = (int8_t)(rec->lowest_note + k);
    const recognized_note fresh = {0.0f, 0.0f, note, 0.0f, clef_from_note_number((uint8_t)note)};
    // Points at the record being built, and is non-null exactly while state->sounding is true. The
    // zeroed trackers from flush_notes make this hold at the start.
    recognized_note* open = nullptr;
    for (int32_t b = first; b <= end; b++)
    {
        const float time = (float)b * rec->frame_ms;
        const float h = rec->observations[(size_t)b * entries + column + on_state];
        smooth(rec, state, b, h);
        if (path[b - first] == on_state)
        {
            const bool trig =
                schmitt_trigger(state->trigger, h, rec->trigger_low, rec->trigger_high);
            const bool rise =
                rising_edge_detector(trig, state->trend > rec->edge_threshold, &state->edge);
            // As in the live estimate, a restrike closes one record and opens the next at the same
            // time. A note begun at frame 10 and struck again at frame 20, with 32 ms frames,
            // lasts 320 ms and its successor starts at 640 ms.
            if (state->sounding && (rise || !trig))
            {
                open->duration = time - open->onset;
                open = nullptr;
                state->sounding = false;
            }
            if (!state->sounding && trig)
            {
                state->sounding = true;
                state->onset = time;
                open = add_note(result, &fresh);
                open->onset = time;
                open->strength = h;
            }
            state->trigger = trig;
        }
        else if (state->sounding)
        {
            open->duration = time - open->onset;
            open = nullptr;
            state->sounding = false;
            state->trigger = false;
            state->edge = false;
        }
        // Strength ends up as the highest activation during the note, not the one at its onset.
        if (open != nullptr && h > open->strength) open->strength = h;
    }
    // A note still open when the path runs out is closed at the path's last frame.
    if (open != nullptr) open->duration = (float)end * rec->frame_ms - open->onset;
}

// Both frame limits are inclusive and are clamped to the frames held, so an oversized range is
// fine. A null recognizer gives null; live mode, no frames, an empty range or a tempo below 2 give
// an empty list.
list* multi_pitch_recognizer_flush_notes(multi_pitch_recognizer* rec, int32_t first_frame,
                                         int32_t last_frame, int32_t tempo_bpm, int32_t level)
{
    if (rec == nullptr) return nullptr;
    list* result = new_list(nullptr, nullptr, 0);
    if (!rec->offline || !rec->initialised || tempo_bpm < 2) return result;
    const int32_t first = first_frame > 0 ? first_frame : 0;
    const int32_t last = last_frame < rec->frame_count - 1 ? last_frame : rec->frame_count - 1;
    if (first > last) return result;
    // Starts each flush from silence, so its notes do not depend on earlier flushes.
    if (rec->notes > 0) memset(rec->note_states, 0, (size_t)rec->notes * sizeof(note_state));
    int32_t* path = (int32_t*)allocate_or_exit((size_t)(last - first + 1) * sizeof(int32_t),
                                               "multi_pitch_recognizer_flush_notes");
    for (int32_t k = 0; k < rec->notes; k++)
        decode_note(rec, k, first, last, tempo_bpm, level, path, result);
    free(path);
    return result;
}

// Builds a new list of transposed notes and leaves the input as it is. Notes outside 21 to 108
// after transposing are dropped, not folded back: with a transpose of 12, 96 becomes 108 and
// stays, while 97 is left out.
list* multi_pitch_recognizer_standard_notes(const list* notes, int32_t transpose)
{
    if (notes == nullptr) return nullptr;
    list* result = new_list(nullptr, nullptr, 0);
    for (const node* n = notes->head; n != nullptr; n = n->next)
    {
        const recognized_note* record = (const recognized_note*)n->data;
        // Tested before transposing, since -1 plus a transpose of 60 would otherwise pass as note
        // 59.
        if (record->note == -1) continue;
        // The wider type keeps an extreme transpose from overflowing the sum.
        const int64_t shifted = (int64_t)record->note + transpose;
        if (shifted < lowest_standard_note || shifted > highest_standard_note) continue;
        add_node(result, new_node(nullptr, nullptr,
                                  new_note((int32_t)shifted, record->onset, record->duration,
                                           record->strength)));
    }
    return result;
}

// Nulling the pointers and clearing the flag let initialize run again. The frame count survives,
// so call reset before feeding new frames.
bool multi_pitch_recognizer_finalize(multi_pitch_recognizer* rec)
{
    if (rec == nullptr) return false;
    free(rec->observations);
    free(rec->scores);
    free(rec->backpointers);
    free(rec->note_states);
    free(rec->rank_buffer);
    rec->observations = nullptr;
    rec->scores = nullptr;
    rec->backpointers = nullptr;
    rec->note_states = nullptr;
    rec->rank_buffer = nullptr;
    rec->capacity = 0;
    rec->initialised = false;
    return false;
}

bool multi_pitch_recognizer_close(multi_pitch_recognizer** rec)
{
    if (rec == nullptr || *rec == nullptr) return false;
    if ((*rec)->initialised) multi_pitch_recognizer_finalize(*rec);
    // The caller's pointer is nulled after the free, so a second close returns false.
    free(*rec);
    *rec = nullptr;
    return true;
}
