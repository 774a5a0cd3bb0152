/*
 * Decodes a stream of note activations into melody lines, with one model for the whole range or
 * two for an upper and a lower register. In a model, state 0 is a rest and each further state one
 * note; a computed frame turns its activations into log scores and adds the best way in from the
 * previous row. The live estimate takes the newest row's best state and gates it with a per-state
 * trigger. Offline, the flush backtracks a span of frames into note records, and post-processing
 * runs it for each key section and model. Both models share one frame count.
 */
#include "engine/recognizers/melody_recognizer.h"

#include "engine/recognizers/melody_notes.h"
#include "engine/recognizers/recognizer_common.h"
#include "toolkit/math/allocation.h"
#include "toolkit/math/conversions.h"
#include "toolkit/math/statistics.h"
#include "toolkit/spectral/features.h"
#include "toolkit/theory/music_theory.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace
{
const float prior_offset = 0.009950321f;
const float trigger_threshold = 0.01f;
// Cast to int8_t this becomes -1, the note number of a rest in a recognized_note.
const uint8_t no_note = 255;
const int8_t split_note = 60;
const int32_t postproc_level = 4;
} // namespace

struct melody_model
{
    int32_t notes;
    int32_t offset;
    uint8_t lowest;
    uint8_t highest;
    float transition_beats;
    float length_cap_beats;
    int32_t states;
    int32_t current_state;
    uint8_t* triggers;
    float log_prior;
    float* scores;
    float* observations;
    int32_t* backpointers;
    uint8_t* state_notes;
    float* transitions; // states x states, row i holding the weights from every j into i
    float* previous;    // the previous row's scores, read while the current row is written
};

struct melody_recognizer
{
    uint8_t disabled;
    uint8_t offline;
    uint8_t align_with_beats;
    uint8_t initialised;
    float frame_ms;
    int8_t lowest_note;
    int8_t highest_note;
    int32_t models_option;
    scale_setting scale;
    uint8_t* scale_mask;
    uint8_t* own_mask; // the mask kept when the caller gives none
    int32_t frames_per_minute;
    int32_t notes;
    size_t capacity;
    size_t frame_count;
    float trigger_low;
    float trigger_high;
    uint8_t voicing_gate;
    int32_t voiced;
    FILE* log;
    melody_model models[2];
};

namespace
{
void set_range(melody_model* m, int32_t lowest, int32_t highest, int32_t offset)
{
    m->transition_beats = 0.25f;
    m->length_cap_beats = 4.0f;
    // An empty range gets 0 states, so initialize allocates nothing for it and compute, estimate
    // and flush pass it over.
    if (highest < lowest)
    {
        m->notes = 0;
        m->offset = 0;
        m->lowest = no_note;
        m->highest = no_note;
        m->states = 0;
        m->log_prior = decoder_search_start;
        return;
    }
    m->notes = highest - lowest + 1;
    m->offset = offset;
    m->lowest = (uint8_t)lowest;
    m->highest = (uint8_t)highest;
    m->states = m->notes + 1;
    // A little above the log of an even share: 89 states give -4.4787 against -4.4886. Flush uses
    // it as the score a closing note must exceed.
    m->log_prior = prior_offset - logf((float)m->states);
}

template <typename T> T* allocate_rows(size_t rows, int32_t states, const char* name)
{
    return (T*)allocate_zeroed_or_exit(rows * (size_t)states, sizeof(T), name);
}

// Freeing a null pointer does nothing and each pointer is nulled afterwards, so this works on an
// empty model and again when close follows a finalize.
void free_model(melody_model* m)
{
    free(m->triggers);
    free(m->scores);
    free(m->observations);
    free(m->backpointers);
    free(m->state_notes);
    free(m->transitions);
    free(m->previous);
    m->triggers = nullptr;
    m->scores = nullptr;
    m->observations = nullptr;
    m->backpointers = nullptr;
    m->state_notes = nullptr;
    m->transitions = nullptr;
    m->previous = nullptr;
}

void allocate_model(melody_model* m, size_t capacity)
{
    const char* name = "melody_recognizer_initialize";
    const int32_t s = m->states;
    m->triggers = allocate_rows<uint8_t>(1, s, name);
    m->scores = allocate_rows<float>(capacity, s, name);
    m->observations = allocate_rows<float>(capacity, s, name);
    m->backpointers = allocate_rows<int32_t>(capacity, s, name);
    m->state_notes = allocate_rows<uint8_t>(1, s, name);
    m->transitions = allocate_rows<float>((size_t)s, s, name);
    m->previous = allocate_rows<float>(1, s, name);
    m->state_notes[0] = no_note;
    for (int32_t k = 1; k < s; k++)
        m->state_notes[k] = (uint8_t)(m->lowest + k - 1);
    for (int32_t i = 0; i < s; i++)
        for (int32_t j = 0; j < s; j++)
        {
            float weight = 0.0f;
            if (i > 0 && j > 0)
            {
                // The weight comes to minus the squared distance in semitones over 8: a semitone
                // costs 0.125, an octave 18 (half is 6, and 36 / 2). Moves into or out of the rest
                // keep weight 0 whatever the note.
                const float half = (float)(m->state_notes[i] - m->state_notes[j]) / 2.0f;
                weight = -(half * half) / 2.0f;
            }
            m->transitions[(size_t)i * (size_t)s + (size_t)j] = weight;
        }
    m->current_state = 0;
}

void clear_model(melody_model* m)
{
    m->current_state = 0;
    memset(m->triggers, 0, (size_t)m->states);
    for (int32_t k = 0; k < m->states; k++)
    {
        m->scores[k] = m->log_prior;
        m->observations[k] = 0.0f;
        m->backpointers[k] = k;
    }
}

// The first largest value above the search start, or -1 when none is.
int32_t best_state(const float* scores, int32_t n)
{
    float best = decoder_search_start;
    int32_t index = -1;
    for (int32_t k = 0; k < n; k++)
        if (scores[k] > best)
        {
            best = scores[k];
            index = k;
        }
    return index;
}

// Subtracts the log of the summed exponentials, so that afterwards the exponentials add up to 1.
// Factoring out the largest score keeps the exponents at or below 0, and log1pf supplies the 1 of
// the skipped largest term. Two scores of 0 give m = 0, sum = 1 and total = 0.693, and both become
// -0.693, a half each.
void normalise(float* scores, int32_t n)
{
    const int32_t b = best_state(scores, n);
    const float m = b >= 0 ? scores[b] : decoder_search_start;
    float sum = 0.0f;
    for (int32_t k = 0; k < n; k++)
        if (k != b) sum += expf(scores[k] - m);
    const float total = m + log1pf(sum);
    for (int32_t k = 0; k < n; k++)
        scores[k] -= total;
}

// The observations of one frame and their logarithms, the starting scores.
void observe(melody_model* m, size_t row, const float* activations, float no_note_evidence)
{
    // scores carries the logs until the step functions replace them; observations keeps the raw
    // values, which the triggers and the note strengths read later.
    float* __restrict obs = m->observations + row * (size_t)m->states;
    float* __restrict scores = m->scores + row * (size_t)m->states;
    obs[0] = no_note_evidence;
    for (int32_t k = 1; k < m->states; k++)
        obs[k] = activations[m->offset + k - 1];
    for (int32_t k = 0; k < m->states; k++)
        scores[k] = logf(obs[k]);
}

void melody_initial_step(melody_model* m, size_t row)
{
    float* scores = m->scores + row * (size_t)m->states;
    int32_t* pointers = m->backpointers + row * (size_t)m->states;
    normalise(scores, m->states);
    for (int32_t k = 0; k < m->states; k++)
        pointers[k] = k;
}

// previous must already hold the previous row's scores; the current row
// holds the logarithms of its observations on entry.
void melody_viterbi_step(melody_model* m, size_t row)
{
    const int32_t s = m->states;
    float* __restrict scores = m->scores + row * (size_t)s;
    int32_t* __restrict pointers = m->backpointers + row * (size_t)s;
    const float* __restrict previous = m->previous;
    for (int32_t i = 0; i < s; i++)
    {
        const float log_observation = scores[i];
        const float* __restrict weights = m->transitions + (size_t)i * (size_t)s;
        float best = decoder_search_start;
        int32_t from = 0;
        for (int32_t j = 0; j < s; j++)
        {
            const float candidate = previous[j] + weights[j] + log_observation;
            if (candidate > best)
            {
                best = candidate;
                from = j;
            }
        }
        // A zero activation has the log -inf, and then no candidate beats the search start: from
        // stays 0, the rest, and the floor bounds the score from below.
        scores[i] = best > decoder_score_floor ? best : decoder_score_floor;
        pointers[i] = from;
    }
    // Without this the sums would drift further with every frame; it also puts the rows on the
    // scale of log_prior, which flush compares them with.
    normalise(scores, s);
}

// Keeps every surviving row at its index, which suits offline buffers and a ring that has not
// wrapped. triggers, transitions and previous do not depend on the capacity and stay as they are.
bool grow(melody_recognizer* rec, size_t capacity)
{
    for (melody_model& m : rec->models)
    {
        if (m.states == 0) continue;
        const size_t old_size = rec->capacity * (size_t)m.states;
        const size_t size = capacity * (size_t)m.states;
        const char* name = "melody_recognizer_resize";
        float* scores = (float*)realloc(m.scores, size * sizeof(float));
        if (scores == nullptr)
        {
            perror(name);
            exit(1);
        }
        m.scores = scores;
        float* obs = (float*)realloc(m.observations, size * sizeof(float));
        if (obs == nullptr)
        {
            perror(name);
            exit(1);
        }
        m.observations = obs;
        int32_t* pointers = (int32_t*)realloc(m.backpointers, size * sizeof(int32_t));
        if (pointers == nullptr)
        {
            perror(name);
            exit(1);
        }
        m.backpointers = pointers;
        if (size > old_size)
        {
            memset(m.scores + old_size, 0, (size - old_size) * sizeof(float));
            memset(m.observations + old_size, 0, (size - old_size) * sizeof(float));
            memset(m.backpointers + old_size, 0, (size - old_size) * sizeof(int32_t));
        }
    }
    // Stored after the loop, since old_size of the second model still needs the old capacity.
    rec->capacity = capacity;
    return true;
}

int32_t model_count(const melody_recognizer* rec)
{
    return rec->models_option == 2 ? 2 : 1;
}

int32_t frames_from_ms(float ms, float frame_ms)
{
    const double frames = (double)ms / (double)frame_ms;
    // Written as a negation so that NaN gives 0 along with zero and negative times. Both limits
    // are tested before the cast, which is undefined for values outside the int32_t range.
    if (!(frames > 0.0)) return 0;
    if (frames > 2147483647.0) return 2147483647;
    return (int32_t)frames;
}
} // namespace

melody_recognizer* melody_recognizer_open(int8_t lowest_note, int8_t highest_note,
                                          int32_t models_option, scale_setting scale,
                                          uint8_t* scale_mask, int32_t frames_per_minute,
                                          bool voicing_gate, bool offline, bool align_with_beats,
                                          bool disabled, FILE* log, float frame_ms)
{
    melody_recognizer* rec = (melody_recognizer*)allocate_zeroed_or_exit(
        1, sizeof(melody_recognizer), "melody_recognizer_open");
    rec->disabled = disabled;
    rec->offline = offline;
    rec->align_with_beats = align_with_beats;
    rec->frame_ms = frame_ms;
    rec->lowest_note = lowest_note;
    rec->highest_note = highest_note;
    rec->models_option = models_option;
    rec->scale = scale;
    rec->frames_per_minute = frames_per_minute > 0 ? frames_per_minute : 1;
    rec->notes = highest_note >= lowest_note ? highest_note - lowest_note + 1 : 0;
    rec->trigger_low = trigger_threshold;
    rec->trigger_high = trigger_threshold;
    rec->voicing_gate = voicing_gate;
    rec->voiced = 1;
    rec->log = log;
    rec->scale_mask = scale_mask;
    if (scale_mask == nullptr && rec->notes > 0)
    {
        rec->own_mask =
            (uint8_t*)allocate_zeroed_or_exit((size_t)rec->notes, 1, "melody_recognizer_open");
        compute_scale_mask(scale, rec->notes, lowest_note, highest_note, rec->own_mask);
        rec->scale_mask = rec->own_mask;
    }
    if (models_option == 2)
    {
        // For a range of 40 to 90, h is 60: model 0 takes 60 to 90 from activation 20 on, model 1
        // takes 40 to 59 from activation 0. A range that starts at 64 gives h = 64 and leaves
        // model 1 empty; one that ends at 50 leaves model 0 empty.
        const int32_t h = lowest_note > split_note ? lowest_note : split_note;
        set_range(&rec->models[0], h, highest_note, h - lowest_note);
        set_range(&rec->models[1], lowest_note, highest_note < h - 1 ? highest_note : h - 1, 0);
    }
    else
    {
        set_range(&rec->models[0], lowest_note, highest_note, 0);
        set_range(&rec->models[1], 1, 0, 0);
    }
    return rec;
}

bool melody_recognizer_reset(melody_recognizer* rec)
{
    if (rec == nullptr) return false;
    rec->frame_count = 0;
    return true;
}

bool melody_recognizer_initialize(melody_recognizer* rec)
{
    if (rec == nullptr || rec->initialised) return false;
    rec->capacity = (size_t)rec->frames_per_minute;
    for (melody_model& m : rec->models)
        if (m.states > 0) allocate_model(&m, rec->capacity);
    rec->initialised = 1;
    return true;
}

bool melody_recognizer_clear(melody_recognizer* rec)
{
    if (rec == nullptr || !rec->initialised) return false;
    for (melody_model& m : rec->models)
        if (m.states > 0) clear_model(&m);
    return true;
}

bool melody_recognizer_resize(melody_recognizer* rec, size_t capacity)
{
    if (rec == nullptr || !rec->initialised || capacity < 1) return false;
    // A wrapped ring is refused: grow leaves rows where they are, while frame t would then be
    // looked for at t modulo the new capacity, which is often a different row.
    if (capacity < rec->frame_count || rec->frame_count > rec->capacity) return false;
    return grow(rec, capacity);
}

bool melody_recognizer_compute(melody_recognizer* rec, const float* activations, int32_t count,
                               float no_note_evidence)
{
    if (rec == nullptr || activations == nullptr || count != rec->notes || !rec->initialised ||
        rec->disabled)
        return false;
    if (rec->offline && rec->frame_count >= rec->capacity)
        grow(rec, rec->capacity + (size_t)rec->frames_per_minute);
    const size_t t = rec->frame_count;
    const size_t row = rec->offline ? t : t % rec->capacity;
    // At t = 0 offline this wraps to the largest size_t, but it is not used then, as the copy
    // below runs from frame 1 on.
    const size_t previous_row = rec->offline ? t - 1 : (t + rec->capacity - 1) % rec->capacity;
    for (int32_t k = 0; k < model_count(rec); k++)
    {
        melody_model* m = &rec->models[k];
        if (m->states == 0) continue;
        // The copy comes before observe, which overwrites the current row; with a live capacity of
        // 1 that is also the previous row.
        if (t > 0)
            memcpy(m->previous, m->scores + previous_row * (size_t)m->states,
                   (size_t)m->states * sizeof(float));
        observe(m, row, activations, no_note_evidence);
        if (t == 0)
            melody_initial_step(m, row);
        else
            melody_viterbi_step(m, row);
    }
    if (rec->voicing_gate) rec->voiced = speech_voicing(activations, rec->notes, no_note_evidence);
    rec->frame_count++;
    return true;
}

bool melody_recognizer_estimate(melody_recognizer* rec, int32_t model, uint8_t* note)
{
    // Written before the checks so that each failing return leaves 255 in the output.
    if (note != nullptr) *note = no_note;
    if (rec == nullptr || note == nullptr || !rec->initialised || rec->disabled ||
        rec->frame_count == 0 || model < 0 || model > 1 || rec->models[model].states == 0)
        return false;
    melody_model* m = &rec->models[model];
    const size_t row = (rec->frame_count - 1) % rec->capacity;
    const size_t base = row * (size_t)m->states;
    const int32_t a = best_state(m->scores + base, m->states);
    if (a > 0)
    {
        if (rec->voiced)
        {
            // The best state is reported once its raw activation passes the trigger. A new note
            // then releases the trigger of the one before, so an old note has to pass the
            // threshold afresh when it returns.
            m->triggers[a] = schmitt_trigger(m->triggers[a] != 0, m->observations[base + a],
                                             rec->trigger_low, rec->trigger_high);
            if (m->triggers[a])
            {
                if (m->current_state != 0 && m->current_state != a)
                    m->triggers[m->current_state] = 0;
                m->current_state = a;
                *note = m->state_notes[a];
                return true;
            }
        }
        else
            m->triggers[a] = 0;
    }
    // Reached when the rest wins, the frame is unvoiced or the trigger stays off; the held note is
    // let go so that it has to start again.
    if (m->current_state != 0) m->triggers[m->current_state] = 0;
    m->current_state = 0;
    return false;
}

list* melody_recognizer_flush_notes(melody_recognizer* rec, int32_t first_frame, int32_t last_frame,
                                    int32_t model, int32_t tempo_bpm, int32_t level)
{
    if (rec == nullptr) return nullptr;
    list* notes = new_list(nullptr, nullptr, 0);
    if (!rec->offline || !rec->initialised || model < 0 || model > 1 || tempo_bpm < 2 ||
        rec->frame_count == 0)
        return notes;
    melody_model* m = &rec->models[model];
    if (m->states == 0) return notes;
    const int32_t s = m->states;
    const int64_t first = first_frame > 0 ? first_frame : 0;
    const int64_t held = (int64_t)rec->frame_count - 1;
    const int64_t last = last_frame < held ? last_frame : held;
    if (first > last) return notes;

    int64_t end = -1;
    int32_t end_state = 0;
    // Walks back to the last frame whose best state is a note scoring above log_prior, so trailing
    // rests and weak frames yield no records and the backtracking starts from a note.
    for (int64_t t = last; t >= first; t--)
    {
        const float* scores = m->scores + (size_t)t * (size_t)s;
        const int32_t b = best_state(scores, s);
        if (b > 0 && scores[b] > m->log_prior)
        {
            end = t;
            end_state = b;
            break;
        }
    }
    if (end < 0) return notes;

    const size_t length = (size_t)(end - first + 1);
    int32_t* path =
        (int32_t*)allocate_or_exit(length * sizeof(int32_t), "melody_recognizer_flush_notes");
    path[length - 1] = end_state;
    for (int64_t t = end; t > first; t--)
    {
        const size_t i = (size_t)(t - first);
        // The pointer in row t names the state at t - 1, so the pointers of row first are not
        // needed; path index 0 stands for frame first.
        path[i - 1] = m->backpointers[(size_t)t * (size_t)s + (size_t)path[i]];
    }
    // Level 2 is one beat and each level up halves it. At 120 BPM level 4 gives 125 ms; with 10 ms
    // frames that is 12.5 frames, cut to 12 and made odd by the | 1: a window of 13.
    float beat_window = floorf(powf(2.0f, (float)(2 - level)) * 60000.0f / (float)tempo_bpm);
    beat_window = beat_window / rec->frame_ms;
    if (!(beat_window >= 1.0f)) beat_window = 1.0f;
    if (beat_window > 1073741824.0f) beat_window = 1073741824.0f;
    // From 2 x length + 1 on, zeros outnumber the path in every window and
    // the filter gives rests alone, so a longer window changes nothing.
    int64_t window = (int64_t)beat_window | 1;
    if (window > 2 * (int64_t)length + 1) window = 2 * (int64_t)length + 1;
    forward_backward_mode_filter(path, (int32_t)length, (int32_t)window);

    // Estimate or an earlier flush may have left triggers on; each flush starts with all of them
    // off.
    memset(m->triggers, 0, (size_t)s);
    uint8_t previous = no_note;
    recognized_note* current = nullptr;
    for (int64_t t = first; t <= end; t++)
    {
        const int32_t state = path[t - first];
        const float l = m->observations[(size_t)t * (size_t)s + (size_t)state];
        uint8_t frame_note = no_note;
        if (state > 0)
        {
            m->triggers[state] =
                schmitt_trigger(m->triggers[state] != 0, l, rec->trigger_low, rec->trigger_high);
            if (m->triggers[state])
                frame_note =
                    (uint8_t)enforce_scale_on_note(m->state_notes[state], previous, rec->scale_mask,
                                                   rec->lowest_note, rec->highest_note);
        }
        const float time = (float)t * rec->frame_ms;
        if (current != nullptr)
        {
            // Done before the comparison so that the record reaches up to the frame that ends it:
            // at 10 ms per frame, a note from frame 5 with a change at frame 9 gets onset 50 and
            // duration 40 ms.
            current->duration = time - current->onset;
            if ((uint8_t)current->note == frame_note)
            {
                if (isnan(current->strength) || l > current->strength) current->strength = l;
                continue;
            }
        }
        const recognized_note record{time, 0.0f, (int8_t)frame_note, l,
                                     clef_from_note_number(frame_note)};
        current = add_note(notes, &record);
        // previous is a note number after the scale was enforced, and that step works over the
        // recognizer's whole range, not this model's register; the range test keeps the index
        // within triggers.
        if (previous != no_note && previous != frame_note && previous >= m->lowest &&
            previous <= m->highest)
            m->triggers[previous - m->lowest + 1] = 0;
        previous = frame_note;
    }
    free(path);
    return notes;
}

list* melody_recognizer_postproc_notes(melody_recognizer* rec, const list* sections,
                                       const list* beats, int32_t tempo_bpm)
{
    if (rec == nullptr) return nullptr;
    list* result = new_list(nullptr, nullptr, 0);
    if (sections == nullptr || tempo_bpm < 2) return result;
    for (const node* n = sections->head; n != nullptr; n = n->next)
    {
        const key_section* section = (const key_section*)n->data;
        // The mask is brought up to date before the flush reads it. The update writes through
        // scale_mask, so a mask supplied by the caller changes too, and the last section's scale
        // stays in rec.
        if (rec->scale.kind == SCALE_KIND_AUTOMATIC && rec->scale_mask != nullptr)
        {
            const diatonic_scale scale = key_to_diatonic_scale(&section->key);
            const diatonic_scale stored{rec->scale.mode, rec->scale.tonic};
            if (is_different_scale(&scale, &stored))
            {
                rec->scale.mode = scale.mode;
                rec->scale.tonic = scale.tonic;
                compute_scale_mask(rec->scale, rec->notes, rec->lowest_note, rec->highest_note,
                                   rec->scale_mask);
            }
        }
        // The flush includes its last frame, so sections that meet at 300 ms with 100 ms frames
        // both read frame 3: notes of the earlier one can last up to 300 ms, and the later one
        // starts there.
        const int32_t first = frames_from_ms(section->start, rec->frame_ms);
        const int32_t last = frames_from_ms(section->end, rec->frame_ms);
        for (int32_t k = 0; k < model_count(rec); k++)
        {
            const melody_model* m = &rec->models[k];
            list* notes =
                melody_recognizer_flush_notes(rec, first, last, k, tempo_bpm, postproc_level);
            remove_transition_notes(&notes, tempo_bpm, m->transition_beats);
            limit_note_length(notes, tempo_bpm, m->length_cap_beats);
            if (rec->align_with_beats) align_notes_with_beats(notes, beats, postproc_level);
            add_list(result, notes, sizeof(recognized_note));
            delete_list(notes);
        }
    }
    // The two registers are decoded apart, so a tone near the split may appear in both; with model
    // 0 starting at 60 the pair looked for is 60 and 59.
    if (rec->models_option == 2) clean_up_notes_at_boundary(result, (int8_t)rec->models[0].lowest);
    return result;
}

bool melody_recognizer_finalize(melody_recognizer* rec)
{
    if (rec == nullptr) return false;
    for (melody_model& m : rec->models)
        free_model(&m);
    rec->capacity = 0;
    rec->initialised = 0;
    return false;
}

bool melody_recognizer_close(melody_recognizer** rec)
{
    if (rec == nullptr || *rec == nullptr) return false;
    melody_recognizer_finalize(*rec);
    // own_mask dates from open, not initialize, so finalize keeps it for a later initialize and it
    // is freed here.
    free((*rec)->own_mask);
    free(*rec);
    *rec = nullptr;
    return true;
}
