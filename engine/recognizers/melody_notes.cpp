/*
 * Edits lists of recognized notes in separate passes that drop, lengthen, cap, snap to beats or
 * thin out records, and finally turns what is left into transposed output notes.
 * remove_transition_notes and remove_soft_notes build a new list and swap it in through the
 * caller's pointer, so nodes and records held from the old list must not be used afterwards; the
 * other editing passes work in place. Comparisons written with a leading negation decide where a
 * NaN goes.
 */
#include "engine/recognizers/melody_notes.h"

#include "engine/recognizers/beat_list.h"
#include "toolkit/lists/records.h"

#include <math.h>

namespace
{
// remove_transition_notes divides by tempo - 1, so a tempo of 1 would divide by zero.
const int32_t slowest_tempo = 2;
const int8_t rest = -1;
const int32_t lowest_piano_note = 21;
const int32_t highest_piano_note = 108;
const int32_t nearest_beat = 2;

float beat_length(int32_t tempo_bpm)
{
    return 60000.0f / (float)tempo_bpm;
}

recognized_note* record_of(const node* n)
{
    return (recognized_note*)n->data;
}

void delete_from(list* l, node* n)
{
    // The node must be unlinked while it still exists, then freed.
    remove_node(l, n);
    delete_node(n);
}
} // namespace

void remove_transition_notes(list** notes, int32_t tempo_bpm, float beats)
{
    if (notes == nullptr || *notes == nullptr || tempo_bpm < slowest_tempo) return;
    // At 120 BPM and 0.25 beats this is 500 * 0.25 = 125 ms less 60000 / 119 - 500 = 4.202 ms, so
    // a note slightly under the nominal length still survives.
    const float threshold = beat_length(tempo_bpm) * beats -
                            (60000.0f / (float)(tempo_bpm - 1) - beat_length(tempo_bpm));
    list* kept = new_list(nullptr, nullptr, 0);
    for (const node* n = (*notes)->head; n != nullptr; n = n->next)
    {
        const recognized_note* r = record_of(n);
        if (!(r->duration < threshold))
        {
            add_note(kept, r);
            continue;
        }
        // A short record with nothing kept before it is dropped and its time goes to no one.
        if (kept->tail != nullptr)
        {
            recognized_note* before = record_of(kept->tail);
            // The end must match exactly, so a gap stops the merge. A run of short records is
            // absorbed one by one as the end grows: 0 to 500 takes 500 to 550, then 550 to 600.
            if (before->onset + before->duration == r->onset) before->duration += r->duration;
        }
    }
    // The old list has to outlive the loop, which reads its records.
    delete_list(*notes);
    *notes = kept;
}

void limit_note_length(list* notes, int32_t tempo_bpm, float beats)
{
    if (notes == nullptr || tempo_bpm < slowest_tempo) return;
    const float cap = beat_length(tempo_bpm) * beats;
    for (node* n = notes->head; n != nullptr; n = n->next)
    {
        recognized_note* r = record_of(n);
        if (!(r->duration <= cap)) r->duration = cap;
    }
}

void align_notes_with_beats(list* notes, const list* beats, int32_t max_level)
{
    if (notes == nullptr || beats == nullptr) return;
    for (node* n = notes->head; n != nullptr; n = n->next)
    {
        recognized_note* r = record_of(n);
        const beat* start = find_nearest_beat(beats, max_level, nearest_beat, r->onset);
        if (start == nullptr) continue;
        // The end is taken before the onset moves, or the shift would be added to it.
        const float end = r->onset + r->duration;
        r->onset = start->time;
        const beat* stop = find_nearest_beat(beats, max_level, nearest_beat, end);
        // When both ends are nearest to the same beat the duration becomes 0: with beats at 500
        // and 750, a note from 490 to 530 does.
        if (stop != nullptr) r->duration = stop->time - r->onset;
    }
}

void clean_up_notes_at_boundary(list* notes, int8_t boundary)
{
    if (notes == nullptr) return;
    node* p = notes->head;
    while (p != nullptr)
    {
        const recognized_note* upper = record_of(p);
        node* s = nullptr;
        if (upper->note == boundary)
            for (node* candidate = notes->head; candidate != nullptr; candidate = candidate->next)
            {
                const recognized_note* lower = record_of(candidate);
                if (candidate != p && lower->onset == upper->onset && lower->note == boundary - 1)
                {
                    s = candidate;
                    break;
                }
            }
        if (s == nullptr)
        {
            p = p->next;
            continue;
        }
        // Equal strengths, or a NaN on either side, take this branch and remove the lower note.
        if (!(record_of(s)->strength > upper->strength))
        {
            // s may have been p's successor: take the successor once s is gone.
            delete_from(notes, s);
            p = p->next;
        }
        else
        {
            // The successor is read first because p is freed by the next call.
            node* next = p->next;
            delete_from(notes, p);
            p = next;
        }
    }
}

void remove_soft_notes(list** notes, float threshold)
{
    if (notes == nullptr || *notes == nullptr) return;
    list* kept = new_list(nullptr, nullptr, 0);
    for (const node* n = (*notes)->head; n != nullptr; n = n->next)
    {
        const recognized_note* r = record_of(n);
        if (!(r->strength < threshold)) add_note(kept, r);
    }
    delete_list(*notes);
    *notes = kept;
}

list* create_notes_from_melody(const list* melody, int32_t transpose)
{
    if (melody == nullptr) return nullptr;
    list* notes = new_list(nullptr, nullptr, 0);
    for (const node* n = melody->head; n != nullptr; n = n->next)
    {
        const recognized_note* r = record_of(n);
        // Rests are tested before transposing: -1 moved up by 24 would be 23 and pass as a piano
        // note.
        if (r->note == rest) continue;
        const int32_t transposed = r->note + transpose;
        // Notes out of range are dropped, not folded back by octaves: 100 moved up by 12 is 112
        // and disappears.
        if (transposed < lowest_piano_note || transposed > highest_piano_note) continue;
        add_node(notes, new_node(nullptr, nullptr,
                                 new_note(transposed, r->onset, r->duration, r->strength)));
    }
    return notes;
}

bool is_different_scale(const diatonic_scale* a, const diatonic_scale* b)
{
    if (a == nullptr || b == nullptr) return false;
    // The same tonic in another mode counts as a change, since a tonic number only has meaning
    // together with its mode.
    return a->mode != b->mode || a->tonic != b->tonic;
}
