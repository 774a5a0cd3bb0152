/*
 * Checks the heap-allocated records that the lists carry and the conversion of a note list into a
 * list of note-on and note-off events. The event tests are table driven: note_list builds the
 * input, build_event_list makes a second list from it, events_of copies the records out, and both
 * lists are then deleted separately. The last test sorts the events by time and replays them,
 * counting the sounding notes of each pitch.
 */
#include "toolkit/lists/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace
{
// The expected note-off time when neither the note nor the window has a usable end, so it must
// equal the library's limit exactly.
const float largest_float = 3.4028235e38f;

// The arguments are reordered here: the braces in the tables give onset, duration, note,
// amplitude, while new_note takes the note number first. The caller deletes the returned list.
list* note_list(const std::vector<note>& notes)
{
    list* l = new_list(nullptr, nullptr, 0);
    for (const note& n : notes)
        add_node(l, new_node(nullptr, nullptr, new_note(n.note, n.onset, n.duration, n.amplitude)));
    return l;
}

// Copies the records by value, so the result stays usable after the list is deleted. The list must
// not be null, since its head is read at once.
std::vector<event> events_of(const list* l)
{
    std::vector<event> events;
    for (const node* n = l->head; n != nullptr; n = n->next)
        events.push_back(*(const event*)n->data);
    return events;
}

TEST(Records, ConstructorsTakeTheirOwnArgumentOrder)
{
    // The constructor takes the note before the time, while the struct stores the time before the
    // note. Four different values make a swapped pair show up.
    event* e = new_event(EVENT_NOTE_ON, 64, 12.5f, 0.75f);
    EXPECT_EQ(e->type, EVENT_NOTE_ON);
    EXPECT_EQ(e->note, 64);
    EXPECT_EQ(e->time, 12.5f);
    EXPECT_EQ(e->amplitude, 0.75f);
    free(e);

    note* n = new_note(60, 100.0f, 50.0f, 0.5f);
    EXPECT_EQ(n->note, 60);
    EXPECT_EQ(n->onset, 100.0f);
    EXPECT_EQ(n->duration, 50.0f);
    EXPECT_EQ(n->amplitude, 0.5f);

    // From here on only the returned record is read and freed; n is not used again.
    extended_note* extended = extend_note(n, -3, 9);
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->onset, 100.0f);
    EXPECT_EQ(extended->duration, 50.0f);
    EXPECT_EQ(extended->note, 60);
    EXPECT_EQ(extended->amplitude, 0.5f);
    EXPECT_EQ(extended->a, -3);
    EXPECT_EQ(extended->b, 9);
    EXPECT_EQ(extended->flag_zero, 0);
    EXPECT_EQ(extended->flag_one, 1);
    for (int32_t word : extended->reserved)
        EXPECT_EQ(word, 0);
    EXPECT_EQ(extended->reserved_wide, 0);
    free(extended);
    EXPECT_EQ(extend_note(nullptr, 1, 2), nullptr);

    beat_list_entry* beat = new_beat(1, -2, 3);
    EXPECT_EQ(beat->a, 1);
    EXPECT_EQ(beat->b, -2);
    EXPECT_EQ(beat->c, 3);
    free(beat);

    // Pins the layout at 16 bytes, which four 4-byte fields fill without padding. An added or
    // widened field fails here.
    EXPECT_EQ(sizeof(event), 16u);
    EXPECT_EQ(sizeof(note), 16u);
}

TEST(Records, ChordAndSegmentEntriesStartWithTheirValues)
{
    chord_list_entry* chord = new_chord(7, -8);
    EXPECT_EQ(chord->flag, 1);
    EXPECT_EQ(chord->a, 7);
    EXPECT_EQ(chord->b, -8);
    // Copying the words into a vector compares the whole block at once and prints all of it on a
    // mismatch.
    EXPECT_EQ(std::vector<int32_t>(chord->words_a, chord->words_a + 4),
              (std::vector<int32_t>{-1, 0, 14, 0}));
    ASSERT_NE(chord->nested, nullptr);
    EXPECT_EQ(chord->nested->count, 0u);
    EXPECT_EQ(chord->nested->head, nullptr);
    EXPECT_EQ(std::vector<int32_t>(chord->words_b, chord->words_b + 8),
              (std::vector<int32_t>{14, 0, 0, -1, 0, -1, -1, -1}));
    EXPECT_EQ(chord->flag_end, 0);
    EXPECT_EQ(chord->word_end, 0);

    segment_list_entry* segment = new_segment(4, 5);
    for (int32_t word : segment->leading)
        EXPECT_EQ(word, 0);
    EXPECT_EQ(segment->a, 4);
    EXPECT_EQ(segment->b, 5);
    for (int32_t word : segment->middle)
        EXPECT_EQ(word, 0);
    EXPECT_EQ(segment->word_end, -1);
    ASSERT_NE(segment->nested, nullptr);
    EXPECT_EQ(segment->nested->count, 0u);

    // The deleters free the nested lists with their contents (the leak checker
    // of the sanitizer build sees anything left).
    list* chords = new_list(nullptr, nullptr, 0);
    // Puts a note into the nested list first, so that the deleter has nested content to release.
    // The second chord below keeps its nested list empty and covers the other case.
    add_node(chord->nested, new_node(nullptr, nullptr, new_note(60, 0, 1, 1)));
    add_node(chords, new_node(nullptr, nullptr, chord));
    add_node(chords, new_node(nullptr, nullptr, new_chord(1, 2)));
    // The chord was handed to the list through its node, so it and its nested list must not be
    // used after this call.
    delete_chord_list(chords);

    list* segments = new_list(nullptr, nullptr, 0);
    add_node(segment->nested, new_node(nullptr, nullptr, new_note(62, 5, 1, 1)));
    add_node(segments, new_node(nullptr, nullptr, segment));
    delete_segment_list(segments);

    delete_chord_list(nullptr);
    delete_segment_list(nullptr);
}

struct window_case
{
    const char* name;
    std::vector<note> notes; // onset, duration, note, amplitude
    // A negative end leaves the window open. Event times are relative to the start, not to the
    // beginning of the notes.
    float start, end;
    std::vector<event> expected; // type, time, note, amplitude
};

TEST(EventList, NotesWithinTheWindow)
{
    // The clipped case shows the arithmetic: a note from 100 to 150 in the window 80 to 130 starts
    // at 100 - 80 = 20 and ends at 130 - 80 = 50. Only the end is clipped: a note that begins
    // before the start is dropped whole, even if it still sounds inside the window, as with onset
    // 100 and start 120.
    const window_case cases[] = {
        {"open window",
         {{100, 50, 60, 0.5f}},
         -1,
         -1,
         {{EVENT_NOTE_ON, 100, 60, 0.5f}, {EVENT_NOTE_OFF, 150, 60, 0.5f}}},
        {"begins before the window", {{100, 50, 60, 0.5f}}, 120, -1, {}},
        {"clipped at the end, shifted by the start",
         {{100, 50, 60, 0.5f}},
         80,
         130,
         {{EVENT_NOTE_ON, 20, 60, 0.5f}, {EVENT_NOTE_OFF, 50, 60, 0.5f}}},
        {"onset exactly at the start",
         {{80, 10, 61, 1}},
         80,
         130,
         {{EVENT_NOTE_ON, 0, 61, 1}, {EVENT_NOTE_OFF, 10, 61, 1}}},
        {"begins after the end", {{131, 10, 61, 1}}, 80, 130, {}},
        {"a negative start counts as 0",
         {{5, 10, 62, 1}},
         -40,
         -1,
         {{EVENT_NOTE_ON, 5, 62, 1}, {EVENT_NOTE_OFF, 15, 62, 1}}},
        {"amplitude 0 is not exported", {{100, 50, 60, 0}}, -1, -1, {}},
        {"a NaN end sounds to the window end",
         {{100, std::nanf(""), 60, 1}},
         0,
         400,
         {{EVENT_NOTE_ON, 100, 60, 1}, {EVENT_NOTE_OFF, 400, 60, 1}}},
        {"an open end is the largest float",
         {{100, std::nanf(""), 60, 1}},
         -1,
         -1,
         {{EVENT_NOTE_ON, 100, 60, 1}, {EVENT_NOTE_OFF, largest_float, 60, 1}}},
        {"two notes in list order, unsorted",
         {{300, 20, 64, 0.25f}, {100, 50, 60, 0.5f}},
         -1,
         -1,
         {{EVENT_NOTE_ON, 300, 64, 0.25f},
          {EVENT_NOTE_OFF, 320, 64, 0.25f},
          {EVENT_NOTE_ON, 100, 60, 0.5f},
          {EVENT_NOTE_OFF, 150, 60, 0.5f}}},
        {"no notes", {}, -1, -1, {}},
    };
    for (const window_case& c : cases)
    {
        list* notes = note_list(c.notes);
        list* events = build_event_list(notes, c.start, c.end);
        // An assertion rather than an expectation, because the list is dereferenced next. It also
        // covers the case without notes, which must give an empty list and not null.
        ASSERT_NE(events, nullptr) << c.name;
        const std::vector<event> result = events_of(events);
        // Compares the stored count with the number of nodes actually reached through the links.
        EXPECT_EQ(events->count, result.size()) << c.name;
        // The loop indexes both vectors by the same i, so unequal sizes have to stop the test
        // here.
        ASSERT_EQ(result.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < result.size(); i++)
        {
            EXPECT_EQ(result[i].type, c.expected[i].type) << c.name << " event " << i;
            EXPECT_EQ(result[i].time, c.expected[i].time) << c.name << " event " << i;
            EXPECT_EQ(result[i].note, c.expected[i].note) << c.name << " event " << i;
            EXPECT_EQ(result[i].amplitude, c.expected[i].amplitude) << c.name << " event " << i;
        }
        delete_list(events);
        delete_list(notes);
    }
    // No list at all gives null, unlike an empty list.
    EXPECT_EQ(build_event_list(nullptr, 0, -1), nullptr);
}

// A note whose clipped end is not after its onset would give a note-off that
// sorts before its own note-on, leaving the note hanging: such notes are skipped.
TEST(EventList, NotesWithoutLengthAreSkipped)
{
    // The end is compared after clipping: onset 130 with duration 50 is cut to 130 in a window
    // ending there, which leaves no length. In the last case only note 62 survives, from 100 to
    // 110, between two skipped neighbours.
    const window_case cases[] = {
        {"zero duration", {{100, 0, 60, 1}}, -1, -1, {}},
        {"negative duration", {{100, -20, 60, 1}}, -1, -1, {}},
        {"onset exactly at the window end", {{130, 50, 60, 1}}, 80, 130, {}},
        {"a NaN onset", {{std::nanf(""), 50, 60, 1}}, -1, -1, {}},
        {"kept beside skipped ones",
         {{100, 0, 60, 1}, {100, 10, 62, 1}, {130, 5, 64, 1}},
         0,
         130,
         {{EVENT_NOTE_ON, 100, 62, 1}, {EVENT_NOTE_OFF, 110, 62, 1}}},
    };
    for (const window_case& c : cases)
    {
        list* notes = note_list(c.notes);
        list* events = build_event_list(notes, c.start, c.end);
        const std::vector<event> result = events_of(events);
        ASSERT_EQ(result.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < result.size(); i++)
        {
            EXPECT_EQ(result[i].type, c.expected[i].type) << c.name;
            EXPECT_EQ(result[i].time, c.expected[i].time) << c.name;
            EXPECT_EQ(result[i].note, c.expected[i].note) << c.name;
        }
        delete_list(events);
        delete_list(notes);
    }
}

// As the writer uses it: sorted with compare_events, every note-off ends a
// sounding note and nothing is left sounding at the end.
TEST(EventList, SortedEventsLeaveNoHangingNote)
{
    // Mixes back-to-back notes of pitch 60, notes of zero and negative length, and overlapping
    // ones. With end 250, note 65 is cut from 300 to 250 and note 67 is left out; with end 245,
    // notes 64 and 65 are both cut to 245.
    const std::vector<note> notes = {
        {0, 100, 60, 1},  {100, 100, 60, 1}, {100, 0, 62, 1},  {150, -5, 64, 1},
        {200, 50, 64, 1}, {250, 0, 64, 1},   {240, 60, 65, 1}, {300, 10, 67, 1},
    };
    for (float end : {-1.0f, 300.0f, 250.0f, 245.0f})
    {
        list* note_events = note_list(notes);
        list* events = build_event_list(note_events, 0, end);
        // Events come out in pairs in note order, so the note-on at 240 follows the note-off at
        // 250 until the list is sorted.
        sort_list(events, compare_events);
        // Notes sounding per pitch. A count rather than a flag, so two notes of one pitch may meet
        // at the same time, as at 100, in either order.
        std::map<int32_t, int32_t> sounding;
        float previous_time = -1;
        for (const event& e : events_of(events))
        {
            EXPECT_GE(e.time, previous_time);
            previous_time = e.time;
            if (e.type == EVENT_NOTE_ON)
            {
                sounding[e.note]++;
            }
            else
            {
                // Must be checked before the decrement. A pitch not seen yet reads as 0 and fails,
                // which catches a note-off sorted ahead of its note-on.
                EXPECT_GT(sounding[e.note], 0) << "note-off without note-on, note " << e.note
                                               << " at " << e.time << " end " << end;
                sounding[e.note]--;
            }
        }
        for (const auto& [pitch, count] : sounding)
            EXPECT_EQ(count, 0) << "note " << pitch << " hangs, end " << end;
        delete_list(events);
        delete_list(note_events);
    }
}
} // namespace
