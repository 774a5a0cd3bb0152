/*
 * Builds the heap records that lists carry and turns a list of notes into note-on and note-off
 * events. The constructors fill every field of a fresh block, which then belongs to whoever holds
 * the pointer until a node takes it over. Entries with a nested list own a second allocation that
 * delete_list knows nothing of, so such lists must go through the deleters here. build_event_list
 * leaves its input untouched and makes new events in a new list, pair by pair, not in time order.
 */
#include "toolkit/lists/records.h"

#include "toolkit/math/allocation.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static_assert(sizeof(event) == 16, "events are copied as 16-byte payloads");
static_assert(sizeof(note) == 16, "notes are copied as 16-byte payloads");

// Largest finite float, used as the end of an open window so that the same comparisons serve both
// cases.
static const float largest_float = 3.4028235e38f;

event* new_event(event_type type, int32_t note, float time, float amplitude)
{
    event* e = (event*)allocate_or_exit(sizeof(event), "new_event");
    e->type = type;
    e->time = time;
    e->note = note;
    e->amplitude = amplitude;
    return e;
}

struct note* new_note(int32_t note, float onset, float duration, float amplitude)
{
    struct note* n = (struct note*)allocate_or_exit(sizeof(struct note), "new_note");
    n->onset = onset;
    n->duration = duration;
    n->note = note;
    n->amplitude = amplitude;
    return n;
}

extended_note* extend_note(note* n, int32_t a, int32_t b)
{
    if (n == nullptr) return nullptr;
    // realloc may move the block, so a node that carries the note must be given the returned
    // pointer as its data.
    extended_note* extended = (extended_note*)realloc(n, sizeof(extended_note));
    if (extended == nullptr)
    {
        perror("extend_note");
        exit(1);
    }
    extended->a = a;
    extended->b = b;
    extended->flag_zero = 0;
    extended->flag_one = 1;
    memset(extended->reserved, 0, sizeof(extended->reserved));
    extended->reserved_wide = 0;
    return extended;
}

beat_list_entry* new_beat(int32_t a, int32_t b, int32_t c)
{
    beat_list_entry* entry =
        (beat_list_entry*)allocate_or_exit(sizeof(beat_list_entry), "new_beat");
    entry->a = a;
    entry->b = b;
    entry->c = c;
    return entry;
}

chord_list_entry* new_chord(int32_t a, int32_t b)
{
    static const int32_t words_a[4] = {-1, 0, 14, 0};
    static const int32_t words_b[8] = {14, 0, 0, -1, 0, -1, -1, -1};
    chord_list_entry* entry =
        (chord_list_entry*)allocate_or_exit(sizeof(chord_list_entry), "new_chord");
    entry->flag = 1;
    entry->a = a;
    entry->b = b;
    memcpy(entry->words_a, words_a, sizeof(words_a));
    // Each entry gets a list of its own; a shared one would be freed twice by delete_chord_list.
    entry->nested = new_list(nullptr, nullptr, 0);
    memcpy(entry->words_b, words_b, sizeof(words_b));
    entry->flag_end = 0;
    entry->word_end = 0;
    return entry;
}

segment_list_entry* new_segment(int32_t a, int32_t b)
{
    segment_list_entry* entry =
        (segment_list_entry*)allocate_or_exit(sizeof(segment_list_entry), "new_segment");
    memset(entry->leading, 0, sizeof(entry->leading));
    entry->a = a;
    entry->b = b;
    memset(entry->middle, 0, sizeof(entry->middle));
    entry->word_end = -1;
    entry->nested = new_list(nullptr, nullptr, 0);
    return entry;
}

// Deletes the nested list of each Entry, then the list with its entries.
template <typename Entry> static void delete_list_with_nested(list* entries)
{
    if (entries == nullptr) return;
    for (node* n = entries->head; n != nullptr; n = n->next)
    {
        Entry* entry = (Entry*)n->data;
        if (entry != nullptr)
        {
            // Must come before delete_list below, which frees the entries and with them the only
            // pointer to the nested list kept here.
            delete_list(entry->nested);
            entry->nested = nullptr;
        }
    }
    delete_list(entries);
}

void delete_chord_list(list* chords)
{
    delete_list_with_nested<chord_list_entry>(chords);
}

void delete_segment_list(list* segments)
{
    delete_list_with_nested<segment_list_entry>(segments);
}

list* build_event_list(const list* notes, float start, float end)
{
    if (notes == nullptr) return nullptr;
    list* events = new_list(nullptr, nullptr, 0);
    // A NaN start fails the comparison and so also becomes 0.
    const float window_start = start > 0.0f ? start : 0.0f;
    const float window_end = end == -1.0f ? largest_float : end;
    for (const node* n = notes->head; n != nullptr; n = n->next)
    {
        const note* source = (const note*)n->data;
        if (source->amplitude == 0.0f || source->onset < window_start || source->onset > window_end)
            continue;
        float clipped_end = source->onset + source->duration;
        // A note running past the window is cut at its end, and so is one whose end is NaN. In a
        // window of 1000 to 3000, onset 2500 with duration 1000 ends at 3000, giving a note-on at
        // 1500 and a note-off at 2000.
        if (isnan(clipped_end) || clipped_end > window_end) clipped_end = window_end;
        const float on_time = source->onset - window_start;
        const float off_time = clipped_end - window_start;
        // A note-off that is not after its note-on would sort before it at the
        // same time and leave the note hanging in the MIDI file.
        if (!(off_time > on_time)) continue;
        add_node(events,
                 new_node(nullptr, nullptr,
                          new_event(EVENT_NOTE_ON, source->note, on_time, source->amplitude)));
        add_node(events,
                 new_node(nullptr, nullptr,
                          new_event(EVENT_NOTE_OFF, source->note, off_time, source->amplitude)));
    }
    return events;
}
