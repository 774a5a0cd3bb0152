// The analysis records as list payloads: a rest's note byte, whole-record
// copies, and a segment that owns its chord list.
#include "toolkit/lists/analysis_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{

// Each test hands this malloc block to a node and doesn't free it itself: the block goes when
// delete_list takes the list down. The plain assignment into raw storage suits records without
// constructors or owned members that need one.
template <typename T> T* payload(const T& value)
{
    T* p = static_cast<T*>(malloc(sizeof(T)));
    *p = value;
    return p;
}

} // namespace

TEST(AnalysisRecords, ARestStoresTheByte255AndReadsBackAsMinusOne)
{
    list* notes = new_list(nullptr, nullptr, 0);
    recognized_note rest{};
    rest.onset = 10.0f;
    rest.duration = 32.0f;
    // The field is one signed byte, so -1 is stored as 0xFF, which reads as 255 when taken
    // unsigned and as -1 through the field itself.
    rest.note = -1;
    rest.strength = 0.5f;
    rest.clef = CLEF_NONE;
    add_node(notes, new_node(nullptr, nullptr, payload(rest)));
    list* copy = copy_list(notes, sizeof(recognized_note));
    const recognized_note* copied = static_cast<const recognized_note*>(copy->head->data);
    uint8_t byte = 0;
    // Copying one raw byte out bypasses the field's sign, which a direct comparison with
    // copied->note would bring back.
    std::memcpy(&byte, &copied->note, 1);
    EXPECT_EQ(byte, 255);
    EXPECT_EQ(copied->note, -1);
    EXPECT_EQ(copied->onset, 10.0f);
    EXPECT_EQ(copied->duration, 32.0f);
    EXPECT_EQ(copied->clef, CLEF_NONE);
    // Different addresses show that the payload was duplicated and not shared, so deleting both
    // lists frees each block once.
    EXPECT_NE(copy->head->data, notes->head->data);
    delete_list(copy);
    delete_list(notes);
}

TEST(AnalysisRecords, ListsOfRecordsCopyWhole)
{
    list* beats = new_list(nullptr, nullptr, 0);
    add_node(beats, new_node(nullptr, nullptr, payload(beat{500.0f, 120, 1, 24, 96})));
    add_node(beats, new_node(nullptr, nullptr, payload(beat{1000.0f, 120, 2, 24, 80})));
    list* chords = new_list(nullptr, nullptr, 0);
    // The record is compared as raw bytes below, so a field added to chord is covered without a
    // check of its own.
    chord c{0.0f, 500.0f, CHORD_MAJ, 7, 3, 0x91, QUALITY_MAJOR, 0.8f, 1, {KEY_MODE_MAJOR, 5}, 5};
    add_node(chords, new_node(nullptr, nullptr, payload(c)));
    list* beat_copy = copy_list(beats, sizeof(beat));
    list* chord_copy = copy_list(chords, sizeof(chord));
    EXPECT_EQ(beat_copy->count, 2u);
    // Comparing the tail, the second beat, shows that the size given to copy_list applies to later
    // nodes as well as the head.
    EXPECT_EQ(std::memcmp(beat_copy->tail->data, beats->tail->data, sizeof(beat)), 0);
    EXPECT_EQ(std::memcmp(chord_copy->head->data, &c, sizeof(chord)), 0);
    delete_list(beat_copy);
    delete_list(chord_copy);
    delete_list(beats);
    delete_list(chords);
}

// A copy of a segment list copies each segment whole, chord list pointer
// included: the chords stay owned by the original segment, and deleting the
// copy (a plain list delete) leaves them intact. The sanitizer build checks
// that nothing is freed twice or leaked.
TEST(AnalysisRecords, ASegmentOwnsItsChords)
{
    list* chords = new_list(nullptr, nullptr, 0);
    const chord c{0.0f, 500.0f, CHORD_MIN, 9, 3, 0x89, QUALITY_MINOR, 0.5f, 1, {1, 5}, 6};
    add_chord(chords, &c);
    // The braces zero the fields that aren't set below.
    beat_segment segment{};
    segment.end = 500.0f;
    segment.level = 1;
    segment.key = {KEY_MODE_NONE, -1};
    segment.chords = chords;
    list* segments = new_list(nullptr, nullptr, 0);
    add_node(segments, new_node(nullptr, nullptr, payload(segment)));

    list* copy = copy_list(segments, sizeof(beat_segment));
    ASSERT_EQ(copy->count, 1u);
    // The next check but one looks through the copy, and the copy is deleted before the original,
    // so the two payloads have to be separate blocks.
    ASSERT_NE(copy->head->data, segments->head->data);
    EXPECT_EQ(std::memcmp(copy->head->data, segments->head->data, sizeof(beat_segment)), 0);
    // The copy is shallow: two segments now point at one chord list, and just one of them may
    // delete it.
    EXPECT_EQ(static_cast<beat_segment*>(copy->head->data)->chords, chords);
    // This frees the copied segment record but not the chord list it points to, which the checks
    // below still read.
    delete_list(copy);

    ASSERT_EQ(chords->count, 1u);
    EXPECT_EQ(std::memcmp(chords->head->data, &c, sizeof(chord)), 0);
    // The chord lists go first, because deleting the segment list frees the records that hold the
    // pointers to them.
    for (node* n = segments->head; n; n = n->next)
        delete_list(static_cast<beat_segment*>(n->data)->chords);
    delete_list(segments);
}

TEST(AnalysisRecords, ALiveNoteEventCarriesAnUnsignedUntransposedNote)
{
    // In a signed byte 200 would read as -56. The transposition travels in its own field, so the
    // note stays 200 and isn't lowered to 188.
    const live_note_event event{EVENT_NOTE_OFF, 64.0f, 200, 0.1f, -1, -12};
    EXPECT_EQ(event.note, 200);
    EXPECT_EQ(event.transposition, -12);
    EXPECT_LT(event_type(-1), 0); // a signed 32-bit value, not an unsigned enum
}

TEST(AnalysisRecords, ConstructorsAppendWholeCopiesInOrder)
{
    list* beats = new_list(nullptr, nullptr, 0);
    beat first{500.0f, 120, 1, 24, 96};
    beat second{1000.0f, 120, 2, 24, 80};
    beat* appended = add_beat(beats, &first);
    add_beat(beats, &second);
    first.time = -1.0f; // the list keeps its own copy
    ASSERT_EQ(beats->count, 2u);
    // The returned pointer is the record stored in the list, not the caller's struct, so a caller
    // can go on filling it in after the append.
    EXPECT_EQ(appended, beats->head->data);
    EXPECT_EQ(static_cast<beat*>(beats->head->data)->time, 500.0f);
    EXPECT_EQ(std::memcmp(beats->tail->data, &second, sizeof(beat)), 0);

    list* notes = new_list(nullptr, nullptr, 0);
    recognized_note rest{0.0f, 64.0f, -1, 0.25f, CLEF_NONE};
    add_note(notes, &rest);
    list* chords = new_list(nullptr, nullptr, 0);
    chord c{0.0f, 500.0f, CHORD_MAJ, 7, 3, 0x91, QUALITY_MAJOR, 0.8f, 1, {KEY_MODE_MAJOR, 5}, 5};
    add_chord(chords, &c);
    list* sections = new_list(nullptr, nullptr, 0);
    key_section section{0.0f, 900.0f, 120.0f, {1, 5}};
    add_section(sections, &section);
    EXPECT_EQ(std::memcmp(notes->tail->data, &rest, sizeof(rest)), 0);
    EXPECT_EQ(std::memcmp(chords->tail->data, &c, sizeof(c)), 0);
    EXPECT_EQ(std::memcmp(sections->tail->data, &section, sizeof(section)), 0);

    // A null list or a null record gives null and appends nothing, which is why notes still counts
    // just its one rest.
    EXPECT_EQ(add_beat(nullptr, &second), nullptr);
    EXPECT_EQ(add_note(notes, nullptr), nullptr);
    EXPECT_EQ(notes->count, 1u);
    delete_list(beats);
    delete_list(notes);
    delete_list(chords);
    delete_list(sections);
}
