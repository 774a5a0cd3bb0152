/*
 * Checks the passes that tidy a recognized melody: dropping very short notes, capping long ones,
 * snapping to beats, settling doubled notes at a split point and removing soft ones, then
 * converting the result to output notes and comparing scales. Most tests turn a table of rows into
 * a list, run one pass on it in place, read the rows back and compare them exactly. A rest is a
 * record with note -1 and goes through the passes like a note. NaN and infinite values, null lists
 * and unusable tempos are included to fix what happens at the edges.
 */
#include "engine/recognizers/melody_notes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// A comparison with NaN is false, so these values show which way each pass falls when its test
// cannot hold: the short and soft filters keep the record, and the length limit caps it.
const float nan_value = std::numeric_limits<float>::quiet_NaN();

struct row
{
    float onset, duration;
    int note;
    float strength;
    // Two NaNs count as equal here, since otherwise a row expected to keep its NaN could never
    // match. All other values must agree exactly, with no tolerance.
    bool operator==(const row& o) const
    {
        auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        return same(onset, o.onset) && same(duration, o.duration) && note == o.note &&
               same(strength, o.strength);
    }
};

// Lets a failed comparison print the rows in readable form.
std::ostream& operator<<(std::ostream& out, const row& r)
{
    return out << "{" << r.onset << ", " << r.duration << ", " << r.note << ", " << r.strength
               << "}";
}

list* make(const std::vector<row>& rows)
{
    list* l = new_list(nullptr, nullptr, 0);
    for (const row& r : rows)
    {
        // A rest's -1 fits the signed note field but turns into 255 for the clef lookup. The clef
        // is not part of a row, so no test compares it.
        const recognized_note record{r.onset, r.duration, int8_t(r.note), r.strength,
                                     clef_from_note_number(uint8_t(r.note))};
        add_note(l, &record);
    }
    return l;
}

std::vector<row> rows_of(const list* l)
{
    std::vector<row> out;
    for (const node* n = l->head; n != nullptr; n = n->next)
    {
        const recognized_note* r = (const recognized_note*)n->data;
        out.push_back({r->onset, r->duration, r->note, r->strength});
    }
    return out;
}

struct transition_case
{
    const char* name;
    int32_t tempo;
    std::vector<row> in, out;
};

// The threshold is a quarter beat less the amount by which a beat grows at one BPM slower: 60000 /
// 119 - 60000 / 120 = 4.202, and 125 - 4.202 = 120.798. At 2 BPM that amount is 30000 ms against a
// quarter beat of 7500, so the threshold is negative; at 1 BPM the slower tempo would be 0.
TEST(MelodyNotesTest, RemoveTransitionNotes)
{
    // At 120 BPM a quarter beat less the beat-length difference is 120.798 ms.
    const std::vector<transition_case> cases = {
        {"120 ms dropped, 121 ms kept",
         120,
         {{0, 500, 60, 1}, {500, 120, 62, 1}, {1000, 121, 64, 1}},
         {{0, 620, 60, 1}, {1000, 121, 64, 1}}},
        {"short note directly after a kept one lengthens it",
         120,
         {{0, 300, 60, 1}, {300, 50, 61, 1}, {350, 400, 62, 1}},
         {{0, 350, 60, 1}, {350, 400, 62, 1}}},
        {"after a gap of 1 ms it only vanishes",
         120,
         {{0, 300, 60, 1}, {301, 50, 61, 1}, {351, 400, 62, 1}},
         {{0, 300, 60, 1}, {351, 400, 62, 1}}},
        {"short records at the head vanish",
         120,
         {{0, 50, 60, 1}, {50, 60, -1, 0.1f}, {110, 400, 62, 1}},
         {{110, 400, 62, 1}}},
        {"a short rest lengthens the note, a short note the rest",
         120,
         {{0, 300, 60, 1}, {300, 40, -1, 0.1f}, {340, 300, -1, 0.2f}, {640, 30, 65, 1}},
         {{0, 340, 60, 1}, {340, 330, -1, 0.2f}}},
        {"chains of short records all add up",
         120,
         {{0, 300, 60, 1}, {300, 100, 61, 1}, {400, 100, 62, 1}},
         {{0, 500, 60, 1}}},
        {"a NaN duration is kept", 120, {{0, nan_value, 60, 1}}, {{0, nan_value, 60, 1}}},
        {"at 2 BPM the threshold is negative: nothing is short",
         2,
         {{0, 10, 60, 1}, {10, 0, 61, 1}},
         {{0, 10, 60, 1}, {10, 0, 61, 1}}},
        {"below 2 BPM nothing changes",
         1,
         {{0, 10, 60, 1}, {10, 0, 61, 1}},
         {{0, 10, 60, 1}, {10, 0, 61, 1}}},
        {"0 BPM", 0, {{0, 10, 60, 1}}, {{0, 10, 60, 1}}},
        {"negative tempo", -60, {{0, 10, 60, 1}}, {{0, 10, 60, 1}}},
        {"empty list", 120, {}, {}},
    };
    // A dropped record gives its time to the kept one before it only if it starts exactly where
    // that one ends. In the chain, the note at 400 counts because the first has already grown from
    // 300 to 400, and it ends up at 500. With no kept record before it, a short one just
    // disappears.
    for (const transition_case& c : cases)
    {
        list* l = make(c.in);
        remove_transition_notes(&l, c.tempo, 0.25f);
        // Even a list with nothing in it has to come back as a list, and rows_of would dereference
        // a null one.
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(rows_of(l), c.out) << c.name;
        delete_list(l);
    }
    remove_transition_notes(nullptr, 120, 0.25f);
    list* null_list = nullptr;
    // Both a null address and the address of a null list are accepted.
    remove_transition_notes(&null_list, 120, 0.25f);
    EXPECT_EQ(null_list, nullptr);
}

TEST(MelodyNotesTest, LimitNoteLength)
{
    list* l = make({{0, 2500, 60, 1},
                    {2500, 2000, 62, 1},
                    {4500, 1999, 64, 1},
                    {6500, nan_value, 65, 1},
                    {9000, std::numeric_limits<float>::infinity(), 67, 1}});
    // Four beats at 120 BPM last 4 * 500 = 2000 ms. Only durations change, so the first note now
    // ends at 2000 and leaves a gap before the next onset at 2500. The NaN and infinite durations
    // get the cap as well, which makes them finite.
    limit_note_length(l, 120, 4.0f);
    EXPECT_EQ(rows_of(l), (std::vector<row>{{0, 2000, 60, 1},
                                            {2500, 2000, 62, 1},
                                            {4500, 1999, 64, 1},
                                            {6500, 2000, 65, 1},
                                            {9000, 2000, 67, 1}}));
    // At 1 BPM four beats are 240000 ms, well above every note here. Zero and negative tempos give
    // no usable length and must not shorten anything.
    for (int32_t tempo : {1, 0, -5})
    {
        limit_note_length(l, tempo, 4.0f);
        EXPECT_EQ(rows_of(l)[0], (row{0, 2000, 60, 1})) << tempo;
    }
    limit_note_length(nullptr, 120, 4.0f);
    delete_list(l);
}

list* beats_at(const std::vector<std::pair<float, int32_t>>& times_and_levels)
{
    list* l = new_list(nullptr, nullptr, 0);
    for (const auto& [time, level] : times_and_levels)
    {
        const beat b{time, 120, level, 24, 16};
        add_beat(l, &b);
    }
    return l;
}

// Onset and end each go to the nearest usable beat, and the duration is the distance between the
// two. For 240 + 270 the ends 240 and 510 become 250 and 500. In the halfway case 125 goes to 0
// and 375 to 250. A note whose ends meet on one beat stays in the list with duration 0.
TEST(MelodyNotesTest, AlignNotesWithBeats)
{
    struct align_case
    {
        const char* name;
        std::vector<std::pair<float, int32_t>> beats;
        std::vector<row> in, out;
    };
    const std::vector<std::pair<float, int32_t>> grid = {
        {0, 1}, {250, 4}, {500, 2}, {750, 4}, {1000, 2}};
    const std::vector<align_case> cases = {
        {"both ends snap",
         grid,
         {{240, 270, 60, 1}, {760, 200, -1, 0.1f}},
         {{250, 250, 60, 1}, {750, 250, -1, 0.1f}}},
        {"both ends on one beat give duration 0", grid, {{240, 20, 60, 1}}, {{250, 0, 60, 1}}},
        {"halfway goes to the earlier beat", grid, {{125, 250, 60, 1}}, {{0, 250, 60, 1}}},
        {"beats above the level are not used",
         {{0, 2}, {100, 5}, {200, 3}, {400, 2}},
         {{90, 220, 60, 1}},
         {{0, 400, 60, 1}}},
        {"no beats leave everything", {}, {{240, 270, 60, 1}}, {{240, 270, 60, 1}}},
        {"no beat within the level", {{100, 5}}, {{240, 270, 60, 1}}, {{240, 270, 60, 1}}},
    };
    for (const align_case& c : cases)
    {
        list* notes = make(c.in);
        list* beats = beats_at(c.beats);
        // Beats up to level 4 take part. In the level case the beat at 100 has level 5, so the
        // onset 90 goes to 0 and the end 310 goes to 400, which is 90 away against 110 for the
        // beat at 200.
        align_notes_with_beats(notes, beats, 4);
        EXPECT_EQ(rows_of(notes), c.out) << c.name;
        delete_list(beats);
        delete_list(notes);
    }
    list* notes = make({{240, 270, 60, 1}});
    align_notes_with_beats(notes, nullptr, 4);
    EXPECT_EQ(rows_of(notes), (std::vector<row>{{240, 270, 60, 1}}));
    // The note list only serves as a second argument that is not null.
    align_notes_with_beats(nullptr, notes, 4);
    delete_list(notes);
}

TEST(MelodyNotesTest, CleanUpNotesAtBoundary)
{
    struct boundary_case
    {
        const char* name;
        std::vector<row> in, out;
    };
    const std::vector<boundary_case> cases = {
        {"equal strengths lose the lower note",
         {{0, 100, 60, 0.5f}, {0, 100, 59, 0.5f}},
         {{0, 100, 60, 0.5f}}},
        {"a stronger 59 removes the 60",
         {{0, 100, 60, 0.4f}, {0, 100, 59, 0.5f}},
         {{0, 100, 59, 0.5f}}},
        {"the lower note listed first",
         {{0, 100, 59, 0.3f}, {0, 100, 60, 0.5f}},
         {{0, 100, 60, 0.5f}}},
        {"different onsets stay",
         {{0, 100, 60, 0.5f}, {1, 100, 59, 0.5f}},
         {{0, 100, 60, 0.5f}, {1, 100, 59, 0.5f}}},
        {"other notes stay",
         {{0, 100, 61, 0.5f}, {0, 100, 59, 0.5f}, {0, 100, 58, 0.9f}},
         {{0, 100, 61, 0.5f}, {0, 100, 59, 0.5f}, {0, 100, 58, 0.9f}}},
        // The deleted 59 followed the 60: the walk must go on with the record
        // after it, which pairs again.
        {"the deleted record followed the one walked",
         {{0, 100, 60, 0.5f}, {0, 100, 59, 0.2f}, {100, 100, 60, 0.5f}, {100, 100, 59, 0.1f}},
         {{0, 100, 60, 0.5f}, {100, 100, 60, 0.5f}}},
        {"only the first partner counts",
         {{0, 100, 60, 0.5f}, {0, 100, 59, 0.2f}, {0, 100, 59, 0.9f}},
         {{0, 100, 60, 0.5f}, {0, 100, 59, 0.9f}}},
        {"a doubled note removed, the next pair decided alone",
         {{0, 100, 59, 0.9f}, {0, 100, 60, 0.5f}, {200, 100, 60, 0.5f}, {200, 100, 59, 0.5f}},
         {{0, 100, 59, 0.9f}, {200, 100, 60, 0.5f}}},
    };
    for (const boundary_case& c : cases)
    {
        list* l = make(c.in);
        clean_up_notes_at_boundary(l, 60);
        EXPECT_EQ(rows_of(l), c.out) << c.name;
        // The walk in rows_of follows the links only, so the stored count is checked separately to
        // show that deletions update it.
        EXPECT_EQ(l->count, c.out.size()) << c.name;
        delete_list(l);
    }
    clean_up_notes_at_boundary(nullptr, 60);
}

TEST(MelodyNotesTest, RemoveSoftNotes)
{
    list* l = make({{0, 100, 60, 0.1f},
                    {100, 100, 62, 0.2f},
                    {200, 100, 64, nan_value},
                    {300, 100, -1, 0.05f}});
    // The limit itself is kept, so 0.2 stays and 0.1 goes. Rests are judged by strength too, and
    // the one at 0.05 is removed.
    remove_soft_notes(&l, 0.2f);
    EXPECT_EQ(rows_of(l), (std::vector<row>{{100, 100, 62, 0.2f}, {200, 100, 64, nan_value}}));
    delete_list(l);
    remove_soft_notes(nullptr, 0.2f);
    list* null_list = nullptr;
    remove_soft_notes(&null_list, 0.2f);
    EXPECT_EQ(null_list, nullptr);
}

TEST(MelodyNotesTest, CreateNotesFromMelody)
{
    list* melody = make({{0, 100, 97, 0.5f},
                         {100, 100, 96, 0.6f},
                         {200, 50, -1, 0.1f},
                         {250, 100, 9, 0.7f},
                         {350, 100, 8, 0.8f},
                         {450, 100, 60, 0.9f}});
    // Notes are transposed first and then held to the range 21 to 108: 96 + 12 = 108 and 9 + 12 =
    // 21 just fit, while 97 becomes 109 and 8 becomes 20, and both drop out. Rests produce no
    // note.
    list* notes = create_notes_from_melody(melody, 12);
    ASSERT_NE(notes, nullptr);
    std::vector<note> out;
    for (const node* n = notes->head; n != nullptr; n = n->next)
        out.push_back(*(const note*)n->data);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].note, 108);
    EXPECT_EQ(out[0].onset, 100.0f);
    EXPECT_EQ(out[0].duration, 100.0f);
    EXPECT_EQ(out[0].amplitude, 0.6f);
    EXPECT_EQ(out[1].note, 21);
    EXPECT_EQ(out[1].amplitude, 0.7f);
    EXPECT_EQ(out[2].note, 72);
    delete_list(notes);
    // The melody is used a second time, so the conversion must leave it unchanged; the test still
    // deletes it.
    list* untransposed = create_notes_from_melody(melody, 0);
    EXPECT_EQ(untransposed->count, 3u); // 97, 96, 60; the rest, 9 and 8 are out
    delete_list(untransposed);
    delete_list(melody);
    EXPECT_EQ(create_notes_from_melody(nullptr, 0), nullptr);
}

TEST(MelodyNotesTest, IsDifferentScale)
{
    struct scale_case
    {
        diatonic_scale a, b;
        bool different;
    };
    // A difference in either field is enough. Two identical scales of {0, -1} count as the same.
    for (const scale_case& c :
         {scale_case{{1, 0}, {1, 0}, false}, scale_case{{1, 0}, {6, 0}, true},
          scale_case{{1, 0}, {1, 2}, true}, scale_case{{0, -1}, {0, -1}, false},
          scale_case{{6, 9}, {1, 0}, true}})
        EXPECT_EQ(is_different_scale(&c.a, &c.b), c.different)
            << c.a.mode << " " << c.a.tonic << " / " << c.b.mode << " " << c.b.tonic;
    const diatonic_scale s{1, 0};
    // With a scale missing on either side there is nothing to compare, and the answer is not
    // different.
    EXPECT_FALSE(is_different_scale(nullptr, &s));
    EXPECT_FALSE(is_different_scale(&s, nullptr));
}
} // namespace
