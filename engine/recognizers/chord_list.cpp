/*
 * Chord types become bit masks of semitones above the root, and lists of chord records are built,
 * cleaned up and turned into notes using those masks. A list starts from beat segments, where a
 * duration histogram indexed type x 12 + root picks one chord per segment; the mask stored then is
 * what note creation later reads. Functions taking the address of a list build a replacement first
 * and delete the old list last, while the others edit records in place or only read them. Several
 * loops stop at the first chord past a limit, so they depend on chords being in time order.
 */
#include "engine/recognizers/chord_list.h"

#include "engine/recognizers/beat_list.h"
#include "toolkit/lists/records.h"
#include "toolkit/math/allocation.h"

#include <math.h>
#include <string.h>

namespace
{
// Upper bound for each index into g_chord_qualities and g_chord_profiles; the type checks and the
// histogram sizes rest on it.
const int32_t all_types = 49;
const int32_t interval_count = 23;
const int32_t fifth_bit = 1 << 7;
const int32_t root_bit = 1 << 0;
const int32_t major_third_bit = 1 << 4;
const int32_t lowest_chord_note = 21;
const int32_t highest_chord_note = 108;
// From 2 BPM up, both tempo and tempo - 1 are non-zero divisors.
const int32_t lowest_tempo = 2;

bool is_chord_type(chord_type type)
{
    return type >= 0 && type < all_types;
}

bool is_root(pitch_class root)
{
    return root >= 0 && root < 12;
}

chord* chord_at(const node* n)
{
    return (chord*)n->data;
}

// Only the upper end is clamped. Zero and negative counts pass through, so callers either test for
// less than 1 or run a loop that ends at once.
int32_t searched_types(int32_t types)
{
    return types > all_types ? all_types : types;
}
} // namespace

chord_quality chord_quality_from_type(chord_type type)
{
    return is_chord_type(type) ? g_chord_qualities[type] : QUALITY_NONE;
}

bool encode_chord(chord_type type, pitch_class root, int32_t* mask)
{
    if (mask == nullptr) return false;
    *mask = 0;
    if (!is_chord_type(type) || !is_root(root)) return false;
    // Intervals reach 22, so root + k can be as large as 33 and is wrapped to one octave: root 7
    // with interval 7 gives 14, bit 2. Intervals an octave apart set the same bit.
    for (int32_t k = 0; k < interval_count; k++)
        if (g_chord_profiles[type].intervals[k] != 0.0f) *mask |= 1 << ((root + k) % 12);
    return true;
}

bool encode_chord_factors(chord_type type, bool simplify, int32_t* note_count,
                          int32_t* interval_mask)
{
    if (note_count == nullptr || interval_mask == nullptr) return false;
    *note_count = 0;
    *interval_mask = 0;
    // Must come before the range check, which would reject CHORD_NONE as a failure.
    if (type == CHORD_NONE) return true;
    if (!is_chord_type(type)) return false;
    for (int32_t k = 0; k < interval_count; k++)
    {
        if (g_chord_profiles[type].intervals[k] == 0.0f) continue;
        *note_count += 1;
        *interval_mask |= 1 << k;
    }
    // The count is already final here, so it can exceed the number of bits left. Bits 0, 4, 7 and
    // 10 (mask 1169) become 1041 without the fifth, and 1040 when the type is one that also drops
    // its root.
    if (simplify && *note_count > 3)
    {
        *interval_mask &= ~fifth_bit;
        if (type == CHORD_7 || type == CHORD_9 || type == CHORD_11 || type == CHORD_13)
            *interval_mask &= ~root_bit;
        if (type == CHORD_11) *interval_mask &= ~major_third_bit;
    }
    return true;
}

chord_type chord_type_from_factors(int32_t types, int32_t interval_mask)
{
    const int32_t searched = searched_types(types);
    for (chord_type type = 0; type < searched; type++)
    {
        int32_t count = 0;
        int32_t mask = 0;
        // Compares against full masks, so a mask made with simplify on can miss its own type or
        // match a different one.
        encode_chord_factors(type, false, &count, &mask);
        if (mask == interval_mask) return type;
    }
    return CHORD_NONE;
}

void assign_key_to_chords(const list* sections, list* chords)
{
    if (sections == nullptr || chords == nullptr) return;
    for (const node* s = sections->head; s != nullptr; s = s->next)
    {
        const key_section* section = (const key_section*)s->data;
        // The walk restarts at the head for each section, so where sections overlap the later one
        // wins. Chords outside all sections keep their key.
        for (node* c = chords->head; c != nullptr; c = c->next)
        {
            chord* current = chord_at(c);
            if (current->onset >= section->end) break;
            if (current->onset >= section->start) current->key = section->key;
        }
    }
}

void align_chords_with_beats(list* chords, const list* beats, int32_t max_level)
{
    if (chords == nullptr || beats == nullptr) return;
    for (node* c = chords->head; c != nullptr; c = c->next)
    {
        chord* current = chord_at(c);
        const beat* nearest = find_nearest_beat(beats, max_level, 2, current->onset);
        if (nearest != nullptr) current->onset = nearest->time;
    }
    // Runs as a second pass because a duration needs the next chord's final onset. Onsets 480 and
    // 1020 moved to beats 500 and 1000 give 500 ms; two chords moved to the same beat leave the
    // first with duration 0. The last chord keeps its old duration.
    for (node* c = chords->head; c != nullptr && c->next != nullptr; c = c->next)
        chord_at(c)->duration = chord_at(c->next)->onset - chord_at(c)->onset;
}

list* create_chords_from_segments(const list* segments, int32_t types, bool simplify)
{
    list* result = new_list(nullptr, nullptr, 0);
    const int32_t counted = searched_types(types);
    if (segments == nullptr || counted < 1) return result;
    const int32_t bins = counted * 12;
    float* histogram =
        (float*)allocate_zeroed_or_exit((size_t)bins, sizeof(float), "create_chords_from_segments");
    for (const node* s = segments->head; s != nullptr; s = s->next)
    {
        const beat_segment* segment = (const beat_segment*)s->data;
        if (segment->chords == nullptr || segment->chords->count == 0) continue;
        // One buffer serves all segments, so totals from the previous segment have to be cleared.
        memset(histogram, 0, (size_t)bins * sizeof(float));
        float strength = 0.0f;
        for (const node* c = segment->chords->head; c != nullptr; c = c->next)
        {
            const chord* current = chord_at(c);
            if (is_rest_chord(current->type, current->root)) continue;
            if (current->type < 0 || current->type >= counted || !is_root(current->root)) continue;
            histogram[current->type * 12 + current->root] += current->duration;
            if (current->strength > strength) strength = current->strength;
        }
        int32_t winner = -1;
        float largest = 0.0f;
        for (int32_t bin = 0; bin < bins; bin++)
        {
            // The strict comparison starting from 0 lets the lowest bin win a tie and leaves
            // winner at -1 when no total is positive.
            if (histogram[bin] > largest)
            {
                largest = histogram[bin];
                winner = bin;
            }
        }
        if (winner < 0) continue;
        chord record = {};
        record.onset = segment->start;
        record.duration = segment->end - segment->start;
        // Reverses the bin index: bin 43 is type 3, root 7.
        record.type = winner / 12;
        record.root = winner % 12;
        encode_chord_factors(record.type, simplify, &record.note_count, &record.interval_mask);
        record.quality = chord_quality_from_type(record.type);
        record.strength = strength;
        record.level = segment->level;
        record.key = segment->key;
        record.harmonic_function = harmonic_function(&segment->key, record.root);
        add_chord(result, &record);
    }
    free(histogram);
    return result;
}

list* create_roots_from_chords(const list* chords)
{
    list* result = new_list(nullptr, nullptr, 0);
    if (chords == nullptr) return result;
    for (const node* c = chords->head; c != nullptr; c = c->next)
    {
        const chord* current = chord_at(c);
        // Zero durations can come from align_chords_with_beats when neighbours share a beat.
        if (is_rest_chord(current->type, current->root) || current->duration == 0.0f) continue;
        add_node(result, new_node(nullptr, nullptr,
                                  new_note(current->root + 60, current->onset, current->duration,
                                           current->strength)));
    }
    return result;
}

list* create_notes_from_chords(const list* chords, bool fold, int32_t octave)
{
    if (chords == nullptr) return nullptr;
    list* result = new_list(nullptr, nullptr, 0);
    // Narrowed to a signed 8-bit value before anything is added. The sums below are 32-bit, so a
    // pitch above 127 does not wrap and is caught by the range test.
    const int32_t c_of_octave = (int8_t)octave_to_pitch(octave);
    for (const node* c = chords->head; c != nullptr; c = c->next)
    {
        const chord* current = chord_at(c);
        if (is_rest_chord(current->type, current->root) || current->duration == 0.0f) continue;
        for (int32_t i = 0; i < interval_count; i++)
        {
            if ((current->interval_mask & (1 << i)) == 0) continue;
            // With root 9 and bit 7, folding adds 4 and not folding adds 16. When folded, bits 12
            // apart, such as 2 and 14, give two notes of the same pitch.
            const int32_t pitch = c_of_octave + (fold ? interval_to_pitch_class(current->root + i)
                                                      : current->root + i);
            if (pitch < lowest_chord_note || pitch > highest_chord_note) continue;
            add_node(result, new_node(nullptr, nullptr,
                                      new_note(pitch, current->onset, current->duration,
                                               current->strength)));
        }
    }
    return result;
}

void compute_chord_histogram(const list* chords, int32_t types, float* histogram, float start,
                             float end)
{
    const int32_t counted = searched_types(types);
    if (histogram == nullptr || counted < 1) return;
    const int32_t bins = counted * 12;
    // Cleared before the null test, so a null list still yields all zeros.
    memset(histogram, 0, (size_t)bins * sizeof(float));
    if (chords == nullptr) return;
    float total = 0.0f;
    for (const node* c = chords->head; c != nullptr; c = c->next)
    {
        const chord* current = chord_at(c);
        const float chord_end = current->onset + current->duration;
        if (current->onset >= end) break;
        if (chord_end <= start || is_rest_chord(current->type, current->root)) continue;
        if (current->type < 0 || current->type >= counted || !is_root(current->root)) continue;
        // A chord from 900 to 1500 in a span of 1000 to 2000 counts 500.
        const float inside = fminf(chord_end, end) - fmaxf(current->onset, start);
        histogram[current->type * 12 + current->root] += inside;
        // Only counted chords enter the total, so rests, gaps and skipped types do not lower the
        // shares.
        total += inside;
    }
    if (total != 0.0f)
        for (int32_t bin = 0; bin < bins; bin++)
            histogram[bin] /= total;
}

void remove_chords_before_bar_1(list** chords, const list* sections)
{
    if (chords == nullptr || *chords == nullptr || sections == nullptr || sections->head == nullptr)
        return;
    const float bar_1 = ((const key_section*)sections->head->data)->bar_1_time;
    list* result = new_list(nullptr, nullptr, 0);
    for (const node* c = (*chords)->head; c != nullptr; c = c->next)
    {
        // Works on a copy, so trimming leaves the old list untouched. With bar 1 at 1000, a chord
        // at 800 lasting 500 becomes one at 1000 lasting 300.
        chord record = *chord_at(c);
        const float chord_end = record.onset + record.duration;
        if (chord_end <= bar_1) continue;
        if (record.onset < bar_1)
        {
            record.onset = bar_1;
            record.duration = chord_end - bar_1;
        }
        add_chord(result, &record);
    }
    delete_list(*chords);
    *chords = result;
}

void remove_transition_chords(list** chords, int32_t tempo, float beats)
{
    if (chords == nullptr || *chords == nullptr || tempo < lowest_tempo) return;
    const float beat = 60000.0f / (float)tempo;
    // The limit is lowered by the amount a beat grows at one BPM slower, so chords slightly under
    // the nominal length survive. At 120 BPM and 1 beat: 500 - (504.2 - 500), about 495.8 ms.
    const float threshold = beat * beats - (60000.0f / (float)(tempo - 1) - beat);
    list* result = new_list(nullptr, nullptr, 0);
    for (const node* c = (*chords)->head; c != nullptr; c = c->next)
    {
        const chord* current = chord_at(c);
        if (current->duration < threshold)
        {
            if (result->tail != nullptr)
            {
                chord* kept = chord_at(result->tail);
                // Exact equality means any gap prevents absorption. Because the kept chord grows,
                // a run of adjoining short chords is absorbed one after another; short chords
                // before the first kept one vanish along with their time.
                if (kept->onset + kept->duration == current->onset)
                    kept->duration += current->duration;
            }
            continue;
        }
        add_chord(result, current);
    }
    // Deleted only after the walk, since current points into this list.
    delete_list(*chords);
    *chords = result;
}

void limit_chord_length(list* chords, int32_t tempo, float beats)
{
    if (chords == nullptr || tempo < lowest_tempo) return;
    const float limit = 60000.0f / (float)tempo * beats;
    for (node* c = chords->head; c != nullptr; c = c->next)
    {
        chord* current = chord_at(c);
        // Written as a negation so that NaN, which fails every comparison, also takes the limit.
        // Onsets stay put, so shortening can open a gap before the next chord.
        if (!(current->duration <= limit)) current->duration = limit;
    }
}

void merge_chords(list** chords, int32_t level)
{
    if (chords == nullptr || *chords == nullptr) return;
    list* result = new_list(nullptr, nullptr, 0);
    for (const node* c = (*chords)->head; c != nullptr; c = c->next)
    {
        const chord* current = chord_at(c);
        chord* kept = result->tail != nullptr ? chord_at(result->tail) : nullptr;
        // A chord whose level is below the given one starts a new entry even when it repeats the
        // last: with level 2, a repeat at level 1 stays separate and one at level 2 or 3 is
        // joined. The null test must precede the reads of kept.
        if (current->level < level || kept == nullptr ||
            is_different_chord(current->type, current->root, kept->type, kept->root))
            add_chord(result, current);
        else
            kept->duration += current->duration;
    }
    delete_list(*chords);
    *chords = result;
}
