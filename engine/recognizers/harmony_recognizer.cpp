/*
 * Decodes a stream of pitch-class profiles into chords, where state 0 is no chord and state 1 +
 * type x 12 + root is a chord. A record is opened with its settings, initialised to get its tables
 * and then fed frame by frame: compute scores a frame against the chord templates, adds the best
 * transition from the frame before and stores observations, scores and back pointers as one row.
 * Live, the rows form a ring and estimate reads the newest; offline, they grow, flush traces the
 * back pointers into a chord list and postproc cleans and aligns it. Estimate and flush share the
 * per-state gates, which flush clears before use. smooth_chords takes a finished chord list and
 * reads the rows only for strengths.
 */
#include "engine/recognizers/harmony_recognizer.h"

#include "engine/recognizers/key_sections.h"
#include "engine/recognizers/recognizer_common.h"
#include "toolkit/math/allocation.h"
#include "toolkit/math/conversions.h"
#include "toolkit/math/statistics.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// With 12 roots and the no-chord state, the two vocabularies give 1 + 11 x 12 = 133 and 1 + 49 x
// 12 = 589 states.
const int32_t simple_types = 11;
const int32_t all_types = 49;
const int32_t interval_count = 23;
const size_t vocabulary_size = 256;
// Added to ln(1 / states). As exp(0.00995) is about 1.01, the resulting prior lies 1 % above a
// uniform share: with 133 states it is 0.00995 - 4.89035 = -4.8804.
const float prior_offset = 0.009950321f;
const float trigger_low = 0.01f;
const float trigger_high = 0.01f;
// Shortest chord that postproc keeps, in beats. At 120 BPM remove_transition_chords drops what is
// shorter than 500 - (504.2 - 500) = 495.8 ms.
const float transition_beats = 1.0f;
// Longest chord after limit_chord_length, in beats: 4 x 500 = 2000 ms at 120 BPM.
const float length_cap_beats = 4.0f;
const int32_t lowest_tempo = 2;
const int32_t postproc_level = 2;

// Weight of a chord tone by its semitones above the root. The table runs past the octave to 22, so
// a tone at 14 has its own weight although it shares a pitch class with the one at 2.
const float harmonic_weights[interval_count] = {
    0.96f, 0.08f, 0.16f, 0.64f, 0.72f, 0.16f, 0.08f, 0.72f, 0.08f, 0.16f, 0.16f, 0.08f,
    0.16f, 0.16f, 0.16f, 0.16f, 0.16f, 0.16f, 0.16f, 0.16f, 0.16f, 0.16f, 0.16f};

/* Root-interval terms by (target root - source root) mod 12: ln 1, ln 0.25
   for a semitone or a tritone, ln 0.9 for every other step. */
const float root_terms[12] = {0.0f,     -1.3863f, -0.1054f, -0.1054f, -0.1054f, -0.1054f,
                              -1.3863f, -0.1054f, -0.1054f, -0.1054f, -0.1054f, -0.1054f};
} // namespace

// Settings are valid from open on; the pointers are null until initialize and again after
// finalize, and initialised tells which. The three row tables (observations, scores,
// back_pointers) hold capacity rows of states entries and must keep the same capacity and row
// order.
struct harmony_recognizer
{
    bool disabled;
    bool offline;
    bool align_with_beats;
    bool initialised;
    float frame_ms;
    bool simple_vocabulary;
    bool fold_chord_notes;
    bool simplify;
    int32_t frames_per_minute;
    float transition_beats;
    float length_cap_beats;
    int32_t types;
    int32_t states;
    int32_t capacity;
    // Counts all frames since the last reset, not the rows in use: in live mode it runs on past
    // capacity and the row is this count modulo capacity.
    int32_t frame_count;
    float trigger_low;
    float trigger_high;
    char vocabulary[vocabulary_size];
    // Score that the best state of a frame must exceed before flush accepts the frame as the end
    // of its path.
    float log_prior;
    // State whose chord estimate gave last, 0 for none; its gate is closed when another chord
    // takes over or the chord stops.
    int32_t reported;
    // One on/off memory per state for schmitt_trigger, so a chord's earlier decision influences
    // its next one.
    uint8_t* gates;
    // One entry per chord state, so state s uses entry s - 1. A count of 0 marks a chord that the
    // vocabulary leaves out.
    pitch_class_profile* templates;
    float note_count_weights[12];
    // Logarithms, row = target state and column = source state, so the inner loop of compute reads
    // one row in sequence.
    float* transitions;
    // Kept on the linear scale, since the gates and chord strengths compare these values directly;
    // scores are logarithms.
    float* observations;
    float* scores;
    int32_t* back_pointers;
    int32_t* state_table;
    /* scratch of one frame, so that live compute allocates nothing and a ring
       of one row still reads its previous scores */
    float* log_observations;
    float* next_scores;
};

namespace
{
size_t cells(int32_t frames, int32_t states)
{
    return (size_t)frames * (size_t)states;
}

// The number of frames whose rows still exist: all of them offline, at most capacity in a ring.
int32_t held_frames(const harmony_recognizer* r)
{
    if (r->offline || r->frame_count < r->capacity) return r->frame_count;
    return r->capacity;
}

/* The row of frame t, or -1 when the record no longer (or not yet) holds it. */
int32_t row_of_frame(const harmony_recognizer* r, int64_t t)
{
    // With a ring of 100 rows and 250 frames counted, frames 150 to 249 are held: frame 150 is in
    // row 50, while frame 149 gives -1 because frame 249 has overwritten it.
    if (!r->initialised || t < 0 || t >= r->frame_count) return -1;
    if (r->offline) return (int32_t)t;
    if (t < (int64_t)r->frame_count - r->capacity) return -1;
    return (int32_t)(t % r->capacity);
}

/* The first state whose score is the largest above decoder_search_start (0 when
   none is), with that score (decoder_search_start when none is) into *largest. */
int32_t best_state(const float* row, int32_t states, float* largest)
{
    int32_t best = 0;
    *largest = decoder_search_start;
    for (int32_t s = 0; s < states; s++)
    {
        // The strict comparison keeps the lower state on a tie and never lets a NaN win.
        if (row[s] > *largest)
        {
            *largest = row[s];
            best = s;
        }
    }
    return best;
}

int32_t best_state(const float* row, int32_t states)
{
    float largest;
    return best_state(row, states, &largest);
}

// Subtracts the logarithm of the summed probabilities, so that the exponentials of the row add up
// to 1. Factoring out the largest score keeps expf from underflowing for every state at once. Two
// scores of -1 give a total of -1 + ln 2 = -0.307 and become -0.693 each, which is ln 0.5.
void normalise_row(float* row, int32_t states)
{
    float largest;
    const int32_t best = best_state(row, states, &largest);
    float sum = 0.0f;
    for (int32_t s = 0; s < states; s++)
        if (s != best) sum += expf(row[s] - largest);
    const float total = largest + log1pf(sum);
    for (int32_t s = 0; s < states; s++)
        row[s] -= total;
}

/* Frames spanned by 2^(2 - level) beats at the tempo, made odd; false when
   the tempo is below 2 or the span is not a usable frame count. */
bool beat_window(int32_t level, int32_t tempo, float frame_ms, int32_t* window)
{
    // The negated comparison also rejects a NaN frame length, and the tempo test keeps the
    // division below away from 0.
    if (tempo < lowest_tempo || !(frame_ms > 0.0f)) return false;
    // Level 2 at 120 BPM is 500 ms; with 50 ms frames that is 10 frames, made 11. Level 1 doubles
    // the span to 20 frames, made 21.
    const float frames = floorf(exp2f((float)(2 - level)) * 60000.0f / (float)tempo) / frame_ms;
    // The limit of 2^30 keeps the cast to int32_t defined and leaves room for sums with the
    // window.
    if (!(frames < 1073741824.0f)) return false;
    *window = (int32_t)frames | 1;
    return true;
}

/* The name's first occurrence of part ends at the name's end. */
bool ends_first_occurrence(const char* name, const char* part)
{
    const char* found = strstr(name, part);
    return found != nullptr && strlen(found) == strlen(part);
}

// Tests whether one vocabulary entry, a root name followed directly by a type name, means this
// chord. The type text must first occur at the very end of the token, so a longer type name that
// merely starts with it does not match. What stands before it must be the one or two characters of
// the root, tried against both spellings that pitch_class_to_string gives. Nothing trims blanks
// around a token.
bool token_selects(const char* token, size_t length, chord_type type, pitch_class root)
{
    char text[vocabulary_size];
    // The token comes from the record's vocabulary, which holds at most 255 characters and a zero,
    // so the copy and its terminator fit.
    memcpy(text, token, length);
    text[length] = '\0';
    const char* type_text = chord_type_to_string(type);
    const char* found = strstr(text, type_text);
    if (found == nullptr || strlen(found) != strlen(type_text)) return false;
    const size_t root_length = (size_t)(found - text);
    if (root_length < 1 || root_length > 2) return false;
    char root_part[3] = {};
    memcpy(root_part, text, root_length);
    return ends_first_occurrence(pitch_class_to_string(root, true), root_part) ||
           ends_first_occurrence(pitch_class_to_string(root, false), root_part);
}

bool is_enabled(const harmony_recognizer* r, chord_type type, pitch_class root)
{
    // An empty vocabulary is no restriction: every chord is enabled.
    if (r->vocabulary[0] == '\0') return true;
    const char* token = r->vocabulary;
    while (true)
    {
        const char* comma = strchr(token, ',');
        const size_t length = comma != nullptr ? (size_t)(comma - token) : strlen(token);
        if (token_selects(token, length, type, root)) return true;
        if (comma == nullptr) return false;
        token = comma + 1;
    }
}

// Builds everything that depends only on the settings. Templates come first because the
// transitions are computed from their pitch classes and counts.
void build_tables(harmony_recognizer* r)
{
    const char* name = "harmony_recognizer_initialize";
    const int32_t states = r->states;
    r->templates = (pitch_class_profile*)allocate_zeroed_or_exit((size_t)(states - 1),
                                                                 sizeof(pitch_class_profile), name);
    for (chord_type type = 0; type < r->types; type++)
    {
        for (pitch_class root = 0; root < 12; root++)
        {
            pitch_class_profile* t = &r->templates[type * 12 + root];
            // A chord that is left out keeps its zeroed template; its count of 0 gives it
            // observation 0 in compute and blocks transitions between it and other chords.
            if (!is_enabled(r, type, root)) continue;
            for (int32_t k = 0; k < interval_count; k++)
                if (g_chord_profiles[type].intervals[k] != 0.0f)
                    t->values[(root + k) % 12] += harmonic_weights[k];
            t->count = g_chord_profiles[type].tones;
        }
    }
    // Scales a template's sum by its number of tones. Counts outside 2 to 7 get weight 0, so a
    // chord with such a count can never gain evidence.
    for (int32_t n = 0; n < 12; n++)
        r->note_count_weights[n] =
            n >= 2 && n <= 7 ? 1.0f / logistic_function((float)n, 3.0f, 0.1f, 3.0f) : 0.0f;

    r->state_table = (int32_t*)allocate_or_exit(cells(states, 2) * sizeof(int32_t), name);
    r->state_table[0] = CHORD_NONE;
    r->state_table[1] = -1;
    for (int32_t s = 1; s < states; s++)
    {
        // Inverts the state number: state 22 gives 21 / 12 = type 1 and 21 % 12 = root 9.
        r->state_table[2 * s] = (s - 1) / 12;
        r->state_table[2 * s + 1] = (s - 1) % 12;
    }

    // The table grows with the square of the states: 589 states need 346921 floats, and compute
    // visits as many candidates in each frame after the first.
    r->transitions = (float*)allocate_or_exit(cells(states, states) * sizeof(float), name);
    for (int32_t i = 0; i < states; i++)
    {
        for (int32_t j = 0; j < states; j++)
        {
            float* entry = &r->transitions[cells(i, states) + (size_t)j];
            // Moving into or out of no chord costs nothing, as ln 1 = 0; only the observations
            // decide there.
            if (i == 0 || j == 0)
            {
                *entry = 0.0f;
                continue;
            }
            const pitch_class_profile* target = &r->templates[i - 1];
            const pitch_class_profile* source = &r->templates[j - 1];
            if (target->count == 0 || source->count == 0)
            {
                *entry = -INFINITY;
                continue;
            }
            // The score is the share of the source's tones that the target also has. Two shared
            // tones out of three give ln(2/3) = -0.405, the same chord with distinct pitch classes
            // gives 0, and no shared tone gives minus infinity, which forbids the direct step.
            int32_t shared = 0;
            for (int32_t p = 0; p < 12; p++)
                if (target->values[p] != 0.0f && source->values[p] != 0.0f) shared++;
            *entry = logf((float)shared / (float)source->count);
        }
    }
}

// Overwrites the three row pointers without freeing them, so a caller that replaces existing rows
// must save the old pointers first.
void allocate_rows(harmony_recognizer* r, int32_t capacity, const char* name)
{
    r->observations =
        (float*)allocate_zeroed_or_exit(cells(capacity, r->states), sizeof(float), name);
    r->scores = (float*)allocate_zeroed_or_exit(cells(capacity, r->states), sizeof(float), name);
    r->back_pointers =
        (int32_t*)allocate_zeroed_or_exit(cells(capacity, r->states), sizeof(int32_t), name);
    r->capacity = capacity;
}

// Nulls each pointer after freeing it, so that nothing stale is left in a record that outlives its
// tables.
void free_tables(harmony_recognizer* r)
{
    free(r->gates);
    free(r->templates);
    free(r->transitions);
    free(r->observations);
    free(r->scores);
    free(r->back_pointers);
    free(r->state_table);
    free(r->log_observations);
    free(r->next_scores);
    r->gates = nullptr;
    r->templates = nullptr;
    r->transitions = nullptr;
    r->observations = nullptr;
    r->scores = nullptr;
    r->back_pointers = nullptr;
    r->state_table = nullptr;
    r->log_observations = nullptr;
    r->next_scores = nullptr;
    r->capacity = 0;
}

// Resets the gates and the reported state together; a reported state with a cleared gate would
// describe a chord that no longer sounds.
void clear_gates(harmony_recognizer* r)
{
    memset(r->gates, 0, (size_t)r->states);
    r->reported = 0;
}

/* The chord of state s at frame k after its gate: {type, root}, or no chord. */
void gated_chord(harmony_recognizer* r, int32_t s, float observation, int32_t* type, int32_t* root)
{
    *type = CHORD_NONE;
    *root = -1;
    if (s == 0)
    {
        r->gates[0] = 0;
        return;
    }
    // The gate is updated on every visit to the state, and the chord is given only while it is
    // open; a closed gate turns the frame into a rest.
    r->gates[s] = schmitt_trigger(r->gates[s] != 0, observation, r->trigger_low, r->trigger_high);
    if (r->gates[s] == 0) return;
    *type = r->state_table[2 * s];
    *root = r->state_table[2 * s + 1];
}

chord new_chord_record(const harmony_recognizer* r, float onset, int32_t type, int32_t root,
                       float strength)
{
    chord record = {};
    record.onset = onset;
    // The duration is unknown at the onset; the caller extends it as later frames arrive.
    record.duration = 0.0f;
    record.type = type;
    record.root = root;
    encode_chord_factors(type, r->simplify, &record.note_count, &record.interval_mask);
    record.quality = chord_quality_from_type(type);
    record.strength = strength;
    // Level, key and harmonic function are placeholders here. Postproc gets them from the beat
    // segments, or only the key when there are no segments.
    record.level = -1;
    record.key.mode = KEY_MODE_NONE;
    record.key.tonic = -1;
    record.harmonic_function = 0;
    return record;
}

int32_t clamped_window(int32_t window, int32_t frames)
{
    /* Beyond 2 n + 1 entries the zero padding outnumbers every value of the
       n frames, so the mode filter's result no longer changes. */
    const int64_t longest = 2 * (int64_t)frames + 1;
    return window > longest ? (int32_t)longest : window;
}
} // namespace

// Stores settings only. No table exists yet, so compute and estimate return false until initialize
// has run.
harmony_recognizer* harmony_recognizer_open(const char* vocabulary, bool simple_vocabulary,
                                            bool fold_chord_notes, bool simplify,
                                            int32_t frames_per_minute, bool offline, float frame_ms,
                                            bool align_with_beats, bool disabled)
{
    harmony_recognizer* r = (harmony_recognizer*)allocate_zeroed_or_exit(
        1, sizeof(harmony_recognizer), "harmony_recognizer_open");
    r->disabled = disabled;
    r->offline = offline;
    r->align_with_beats = align_with_beats;
    r->frame_ms = frame_ms;
    r->simple_vocabulary = simple_vocabulary;
    r->fold_chord_notes = fold_chord_notes;
    r->simplify = simplify;
    // At least 1, because this becomes the ring's modulus and the step by which the offline rows
    // grow.
    r->frames_per_minute = frames_per_minute < 1 ? 1 : frames_per_minute;
    r->transition_beats = transition_beats;
    r->length_cap_beats = length_cap_beats;
    r->types = simple_vocabulary ? simple_types : all_types;
    r->states = 1 + r->types * 12;
    r->trigger_low = trigger_low;
    r->trigger_high = trigger_high;
    // Copying at most 255 characters into the zeroed record leaves the terminating zero in place;
    // a longer vocabulary is cut there.
    if (vocabulary != nullptr) strncpy(r->vocabulary, vocabulary, vocabulary_size - 1);
    r->log_prior = prior_offset - logf((float)r->states);
    return r;
}

// Only sets the count to 0, which makes the next compute start a new path without transitions.
// Gates and the first row are left to clear.
bool harmony_recognizer_reset(harmony_recognizer* r)
{
    if (r == nullptr) return false;
    r->frame_count = 0;
    return true;
}

bool harmony_recognizer_initialize(harmony_recognizer* r)
{
    // A second call is refused, as building the tables again would leak the first set.
    if (r == nullptr || r->initialised) return false;
    const char* name = "harmony_recognizer_initialize";
    build_tables(r);
    r->gates = (uint8_t*)allocate_zeroed_or_exit((size_t)r->states, 1, name);
    r->log_observations = (float*)allocate_zeroed_or_exit((size_t)r->states, sizeof(float), name);
    r->next_scores = (float*)allocate_zeroed_or_exit((size_t)r->states, sizeof(float), name);
    allocate_rows(r, r->frames_per_minute, name);
    r->reported = 0;
    r->initialised = true;
    return true;
}

// Moves the held rows into tables of another capacity. A capacity below the number of held frames
// is refused, so no row is ever lost.
bool harmony_recognizer_resize(harmony_recognizer* r, int32_t capacity)
{
    if (r == nullptr || !r->initialised || capacity < 1 || capacity < held_frames(r)) return false;
    float* observations = r->observations;
    float* scores = r->scores;
    int32_t* back_pointers = r->back_pointers;
    const int32_t old_capacity = r->capacity;
    const int32_t held = held_frames(r);
    allocate_rows(r, capacity, "harmony_recognizer_resize");
    const size_t row_bytes = (size_t)r->states * sizeof(float);
    // A ring row moves because its modulus changes: going from 4 to 6 rows after 6 frames, frame 5
    // moves from row 5 % 4 = 1 to row 5 % 6 = 5. Offline rows keep their index.
    for (int64_t t = (int64_t)r->frame_count - held; t < r->frame_count; t++)
    {
        const size_t from = cells(r->offline ? (int32_t)t : (int32_t)(t % old_capacity), r->states);
        const size_t to = cells(r->offline ? (int32_t)t : (int32_t)(t % capacity), r->states);
        memcpy(r->observations + to, observations + from, row_bytes);
        memcpy(r->scores + to, scores + from, row_bytes);
        memcpy(r->back_pointers + to, back_pointers + from, (size_t)r->states * sizeof(int32_t));
    }
    if (held == 0)
    {
        /* keep the first row that clear prepared */
        memcpy(r->observations, observations, row_bytes);
        memcpy(r->scores, scores, row_bytes);
        memcpy(r->back_pointers, back_pointers, (size_t)r->states * sizeof(int32_t));
    }
    free(observations);
    free(scores);
    free(back_pointers);
    return true;
}

// Closes all gates and gives the first row neutral contents: no evidence, the prior as every score
// and each state pointing to itself. The frame count stays as it is.
bool harmony_recognizer_clear(harmony_recognizer* r)
{
    if (r == nullptr || !r->initialised) return false;
    clear_gates(r);
    for (int32_t s = 0; s < r->states; s++)
    {
        r->observations[s] = 0.0f;
        r->scores[s] = r->log_prior;
        r->back_pointers[s] = s;
    }
    return true;
}

// Adds one frame by one step of a Viterbi search in the logarithmic domain. Each state gets the
// best sum of a previous score, the transition, the root term and its own observation, and
// remembers which source gave it. False means that no frame was added.
bool harmony_recognizer_compute(harmony_recognizer* r, const pitch_class_profile* profile,
                                float no_chord_evidence)
{
    if (r == nullptr || profile == nullptr || !r->initialised || r->disabled) return false;
    const int32_t t = r->frame_count;
    // Offline, the rows grow by one minute of frames whenever they are full, which copies the
    // whole history. This must happen before the row pointers below are taken, since resize
    // replaces the tables.
    if (r->offline && t >= r->capacity)
    {
        // The grown history must still count its frames in 32 bits.
        const int64_t grown = (int64_t)t + r->frames_per_minute;
        if (grown > INT32_MAX || !harmony_recognizer_resize(r, (int32_t)grown)) return false;
    }
    const int32_t states = r->states;
    const int32_t current = r->offline ? t : t % r->capacity;
    // Adding the capacity before the modulo keeps the index at 0 or more. At frame 0 there is no
    // previous row, and the value is not used.
    const int32_t previous = r->offline ? t - 1 : (t + r->capacity - 1) % r->capacity;
    float* observations = r->observations + cells(current, states);
    float* scores = r->scores + cells(current, states);
    int32_t* back_pointers = r->back_pointers + cells(current, states);

    observations[0] = no_chord_evidence;
    for (int32_t s = 1; s < states; s++)
    {
        const pitch_class_profile* t_s = &r->templates[s - 1];
        if (t_s->count <= 0)
        {
            observations[s] = 0.0f;
            continue;
        }
        float sum = 0.0f;
        for (int32_t p = 0; p < 12; p++)
            sum += profile->values[p] * t_s->values[p];
        // The last index guards the 12-entry weight table; entry 0 has weight 0.
        observations[s] = sum * r->note_count_weights[t_s->count < 12 ? t_s->count : 0];
    }
    // An observation of 0 becomes minus infinity, so no candidate for that state can win in the
    // search below.
    for (int32_t s = 0; s < states; s++)
        r->log_observations[s] = logf(observations[s]);

    // The first frame has no past: the scores are the observations alone and each state points to
    // itself.
    if (t == 0)
    {
        for (int32_t s = 0; s < states; s++)
        {
            scores[s] = r->log_observations[s];
            back_pointers[s] = s;
        }
    }
    else
    {
        const float* before = r->scores + cells(previous, states);
        for (int32_t i = 0; i < states; i++)
        {
            const float* row = r->transitions + cells(i, states);
            const float log_observation = r->log_observations[i];
            float best = decoder_search_start;
            int32_t pointer = 0;
            /* the no-chord source: no transition or root term */
            const float from_none = before[0] + row[0] + 0.0f + log_observation;
            if (from_none > best)
            {
                best = from_none;
                pointer = 0;
            }
            if (i == 0)
            {
                for (int32_t j = 1; j < states; j++)
                {
                    const float candidate = before[j] + row[j] + 0.0f + log_observation;
                    if (candidate > best)
                    {
                        best = candidate;
                        pointer = j;
                    }
                }
            }
            else
            {
                const int32_t target_root = r->state_table[2 * i + 1];
                for (int32_t j = 1; j < states; j++)
                {
                    // Adding 12 keeps the index from going negative: from root 11 to root 0 it is
                    // 0 - 11 + 12 = 1, a semitone, which costs 1.3863.
                    const float term =
                        root_terms[(target_root - r->state_table[2 * j + 1] + 12) % 12];
                    const float candidate = before[j] + row[j] + term + log_observation;
                    if (candidate > best)
                    {
                        best = candidate;
                        pointer = j;
                    }
                }
            }
            // The floor keeps a state without a usable source at a finite score, so that it can
            // still take part in later frames.
            r->next_scores[i] = best > decoder_score_floor ? best : decoder_score_floor;
            back_pointers[i] = pointer;
        }
        // Copied only after all targets are done, because every target reads the whole previous
        // row.
        memcpy(scores, r->next_scores, (size_t)states * sizeof(float));
    }
    // Without this the sums would fall further with every frame, and flush could not compare them
    // with log_prior.
    normalise_row(scores, states);
    r->frame_count = t + 1;
    return true;
}

// Gives the newest frame's best state as {type, root}, without tracing back, so the live answer
// has no delay. True only when that state is a chord and its gate is open; otherwise the chord
// reads as none and the reported chord's gate is closed. The array needs room for two values.
bool harmony_recognizer_estimate(harmony_recognizer* r, int32_t* chord)
{
    if (r == nullptr || chord == nullptr || !r->initialised || r->disabled) return false;
    chord[0] = CHORD_NONE;
    chord[1] = -1;
    const int32_t row = row_of_frame(r, (int64_t)r->frame_count - 1);
    if (row < 0) return false;
    const float* scores = r->scores + cells(row, r->states);
    const float* observations = r->observations + cells(row, r->states);
    const int32_t a = best_state(scores, r->states);
    if (a != 0)
    {
        r->gates[a] =
            schmitt_trigger(r->gates[a] != 0, observations[a], r->trigger_low, r->trigger_high);
        if (r->gates[a] != 0)
        {
            if (r->reported != a) r->gates[r->reported] = 0;
            r->reported = a;
            chord[0] = r->state_table[2 * a];
            chord[1] = r->state_table[2 * a + 1];
            return true;
        }
    }
    else
    {
        r->gates[0] = 0;
    }
    r->gates[r->reported] = 0;
    r->reported = 0;
    return false;
}

// Returns the chords of the given frames, clipped to those recorded, as a new list that the caller
// owns. It is empty in live mode, for an unusable tempo or when no frame qualifies, and null only
// for a null record.
list* harmony_recognizer_flush_chords(harmony_recognizer* r, int32_t first_frame,
                                      int32_t last_frame, int32_t tempo, int32_t level)
{
    if (r == nullptr) return nullptr;
    list* chords = new_list(nullptr, nullptr, 0);
    int32_t window = 0;
    if (!r->offline || !r->initialised || !beat_window(level, tempo, r->frame_ms, &window))
        return chords;
    const int32_t first = first_frame < 0 ? 0 : first_frame;
    const int32_t last = last_frame > r->frame_count - 1 ? r->frame_count - 1 : last_frame;
    if (first > last) return chords;
    const int32_t states = r->states;

    int32_t end = -1;
    int32_t end_state = 0;
    // Walks back to the last frame whose best state is a chord above the prior. The path starts
    // there, so the undecided frames after it give no records.
    for (int32_t k = last; k >= first; k--)
    {
        const float* scores = r->scores + cells(k, states);
        const int32_t s = best_state(scores, states);
        if (s != 0 && scores[s] > r->log_prior)
        {
            end = k;
            end_state = s;
            break;
        }
    }
    if (end < 0) return chords;

    const int32_t frames = end - first + 1;
    int32_t* path = (int32_t*)allocate_or_exit((size_t)frames * sizeof(int32_t),
                                               "harmony_recognizer_flush_chords");
    path[frames - 1] = end_state;
    // Row k's back pointers name the state at frame k - 1, so the path fills from its end towards
    // the front.
    for (int32_t k = end; k > first; k--)
        path[k - 1 - first] = r->back_pointers[cells(k, states) + (size_t)path[k - first]];
    forward_backward_mode_filter(path, frames, clamped_window(window, frames));

    clear_gates(r);
    for (int32_t k = first; k <= end; k++)
    {
        const int32_t s = path[k - first];
        const float observation = r->observations[cells(k, states) + (size_t)s];
        const float time = (float)k * r->frame_ms;
        int32_t type = CHORD_NONE;
        int32_t root = -1;
        gated_chord(r, s, observation, &type, &root);
        chord* last_chord = chords->tail != nullptr ? (chord*)chords->tail->data : nullptr;
        // Each frame extends the open record to the frame's own start. With 50 ms frames, a chord
        // from frame 10 that gives way at frame 15 lasts 750 - 500 = 250 ms, and the final record
        // ends at the start of the last frame.
        if (last_chord != nullptr) last_chord->duration = time - last_chord->onset;
        if (last_chord == nullptr ||
            is_different_chord(type, root, last_chord->type, last_chord->root))
        {
            const chord record = new_chord_record(r, time, type, root, observation);
            add_chord(chords, &record);
        }
        else if (observation > last_chord->strength)
        {
            // A record keeps the largest observation of its run as its strength.
            last_chord->strength = observation;
        }
        // Closes the gate of the state just left, so that a return to it has to open the gate
        // anew.
        if (k > first && s != path[k - 1 - first]) r->gates[path[k - 1 - first]] = 0;
    }
    free(path);
    return chords;
}

// Makes the final chord list of a whole file from the key sections: flush each section, clean the
// result, then rebuild it on the beats when alignment is on. The caller owns the list; it is empty
// for a null section list or a tempo below 2, and null only for a null record.
list* harmony_recognizer_postproc_chords(harmony_recognizer* r, const list* sections,
                                         const list* beats, int32_t tempo)
{
    if (r == nullptr) return nullptr;
    list* chords = new_list(nullptr, nullptr, 0);
    if (sections == nullptr || tempo < lowest_tempo) return chords;
    for (const node* n = sections->head; n != nullptr; n = n->next)
    {
        const key_section* section = (const key_section*)n->data;
        list* flushed = harmony_recognizer_flush_chords(
            r, frame_of_time(section->start, r->frame_ms), frame_of_time(section->end, r->frame_ms),
            tempo, postproc_level);
        // The nodes move over to the result list, which leaves only the emptied container to
        // delete.
        move_nodes(chords, flushed);
        delete_list(flushed);
    }
    // Dropping short chords can lengthen their neighbours, so the length cap has to follow it.
    remove_transition_chords(&chords, tempo, r->transition_beats);
    limit_chord_length(chords, tempo, r->length_cap_beats);
    list* segments =
        r->align_with_beats ? create_segments_from_beats(beats, postproc_level) : nullptr;
    if (segments == nullptr || segments->count == 0)
    {
        /* without segments (no beat list, or no beats) the chords keep their
           own times rather than vanish */
        delete_segments(segments);
        assign_key_to_chords(sections, chords);
        return chords;
    }
    fill_segments_with_chords(segments, chords, false);
    // The sections' keys must be on the segments before the chords are created, because
    // create_chords_from_segments copies the key and derives the harmonic function from it.
    assign_key_to_segments(sections, segments);
    delete_list(chords);
    chords = create_chords_from_segments(segments, r->types, r->simplify);
    // Joins equal chords on successive beats. A chord on a slower level, such as level 1 for a
    // bar, still starts its own entry.
    merge_chords(&chords, postproc_level);
    delete_segments(segments);
    return chords;
}

bool harmony_recognizer_finalize(harmony_recognizer* r)
{
    if (r != nullptr && r->initialised)
    {
        free_tables(r);
        r->initialised = false;
    }
    return false;
}

bool harmony_recognizer_close(harmony_recognizer** r)
{
    if (r == nullptr || *r == nullptr) return false;
    // Does nothing for a record that was never initialised, so close works in either state.
    harmony_recognizer_finalize(*r);
    free(*r);
    *r = nullptr;
    return true;
}

bool harmony_recognizer_fold_chord_notes(const harmony_recognizer* r)
{
    return r != nullptr && r->fold_chord_notes;
}

// Replaces *chords by a smoothed list: the chords are painted on a frame grid, a mode filter as
// wide as the beat window removes short changes, and new records are read off the grid. Where an
// argument is unusable the list is left as it was.
void smooth_chords(const harmony_recognizer* r, list** chords, int32_t tempo, int32_t level)
{
    if (r == nullptr || chords == nullptr || *chords == nullptr || (*chords)->count == 0) return;
    int32_t window = 0;
    if (!beat_window(level, tempo, r->frame_ms, &window)) return;
    const char* name = "smooth_chords";

    float latest_end = 0.0f;
    for (const node* n = (*chords)->head; n != nullptr; n = n->next)
    {
        const chord* c = (const chord*)n->data;
        const float end = c->onset + c->duration;
        if (end > latest_end) latest_end = end;
    }
    const float grid_frames = ceilf(latest_end / r->frame_ms);
    if (!(grid_frames + (float)window < 1073741824.0f)) return;
    // The extra window of zeros after the last chord gives the filters a full span past its end.
    const int32_t frames = (int32_t)grid_frames + window;

    /* codes shifted by one: 0 is no chord, like the filter's zero padding */
    int32_t* grid = (int32_t*)allocate_zeroed_or_exit((size_t)frames, sizeof(int32_t), name);
    for (const node* n = (*chords)->head; n != nullptr; n = n->next)
    {
        const chord* c = (const chord*)n->data;
        if (is_rest_chord(c->type, c->root)) continue;
        if (c->type < 0 || c->type >= all_types || c->root < 0 || c->root > 11) continue;
        const float from = roundf(c->onset / r->frame_ms);
        const float to = roundf((c->onset + c->duration) / r->frame_ms);
        // The negated comparisons also skip chords with NaN times, before any value is cast to an
        // integer.
        if (!(to >= 0.0f) || !(from < (float)frames)) continue;
        const int32_t first = from > 0.0f ? (int32_t)from : 0;
        const int32_t last = to < (float)(frames - 1) ? (int32_t)to : frames - 1;
        // Both ends are included, so neighbours share a frame and the later one wins: with 50 ms
        // frames, chords of 0 to 500 ms and 500 to 1000 ms both claim frame 10.
        for (int32_t k = first; k <= last; k++)
            grid[k] = chord_to_int(c->type, c->root) + 1;
    }
    // No clamp is needed here, since the grid is never shorter than the window.
    forward_backward_mode_filter(grid, frames, window);

    float* strengths = (float*)allocate_zeroed_or_exit((size_t)frames, sizeof(float), name);
    for (int32_t k = 0; k < frames; k++)
    {
        if (grid[k] == 0) continue;
        const int32_t state = grid[k];
        const int32_t row = row_of_frame(r, k);
        // The grid value serves as the state number. A type beyond the recognizer's vocabulary, or
        // a frame whose row is not held, keeps strength 0.
        if (state >= r->states || row < 0) continue;
        strengths[k] = expf(r->observations[cells(row, r->states) + (size_t)state]);
    }
    forward_backward_mean_filter(strengths, frames, window);

    list* result = new_list(nullptr, nullptr, 0);
    for (int32_t k = 0; k < frames; k++)
    {
        // Empty frames make no rest and do not touch the open record, so a chord before a gap runs
        // on to the next chord's onset, and the same chord after a gap continues its record.
        if (grid[k] == 0) continue;
        const float time = (float)k * r->frame_ms;
        int32_t type = CHORD_NONE;
        int32_t root = -1;
        int_to_chord(grid[k] - 1, &type, &root);
        chord* last_chord = result->tail != nullptr ? (chord*)result->tail->data : nullptr;
        if (last_chord != nullptr) last_chord->duration = time - last_chord->onset;
        if (last_chord == nullptr ||
            is_different_chord(type, root, last_chord->type, last_chord->root))
        {
            // The strength is the averaged value at the first frame only, unlike flush, which
            // keeps the largest.
            const chord record = new_chord_record(r, time, type, root, strengths[k]);
            add_chord(result, &record);
        }
    }
    free(grid);
    free(strengths);
    delete_list(*chords);
    *chords = result;
}
