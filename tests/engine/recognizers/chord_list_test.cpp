// Chord encoding and the chord-list functions on hand-made lists.
#include "engine/recognizers/chord_list.h"
#include "support/list_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// Builds the expected interval mask, one bit per semitone above the root: {0, 4, 7} gives 1 + 16 +
// 128 = 145. Intervals above an octave keep their own bits, such as 14 or 21, so the values must
// stay within 0 to 30.
int32_t bits(std::initializer_list<int32_t> intervals)
{
    int32_t mask = 0;
    for (int32_t i : intervals)
        mask |= 1 << i;
    return mask;
}

// Builds a chord whose note count, interval mask and quality follow from its type, so the derived
// fields cannot disagree with it. Type and root are stored unchecked, which lets tests make
// records such as type 60 or root 12.
chord make_chord(float onset, float duration, chord_type type, pitch_class root, int32_t level = 2,
                 float strength = 1.0f)
{
    // Zeroes the fields not set below, among them harmonic_function, which later tests expect to
    // find at 0.
    chord c{};
    c.onset = onset;
    c.duration = duration;
    c.type = type;
    c.root = root;
    encode_chord_factors(type, false, &c.note_count, &c.interval_mask);
    c.quality = chord_quality_from_type(type);
    c.strength = strength;
    c.level = level;
    // Marks the chord as having no key, so a test can tell whether one was assigned later.
    c.key = {KEY_MODE_NONE, -1};
    return c;
}

// Appends in the order given, without sorting or merging. The caller deletes the list.
list* chord_list(const std::vector<chord>& chords)
{
    list* l = new_list(nullptr, nullptr, 0);
    for (const chord& c : chords)
        add_chord(l, &c);
    return l;
}

} // namespace

TEST(ChordEncoding, QualityFromType)
{
    EXPECT_EQ(chord_quality_from_type(CHORD_MAJ), QUALITY_MAJOR);
    EXPECT_EQ(chord_quality_from_type(CHORD_M7_FLAT5), QUALITY_HALF_DIMINISHED);
    // A major third with a lowered fifth still counts as major. The types run from 0 to 48, so 49
    // and -7 have no quality.
    EXPECT_EQ(chord_quality_from_type(CHORD_FLAT5), QUALITY_MAJOR);
    EXPECT_EQ(chord_quality_from_type(CHORD_NONE), QUALITY_NONE);
    EXPECT_EQ(chord_quality_from_type(49), QUALITY_NONE);
    EXPECT_EQ(chord_quality_from_type(-7), QUALITY_NONE);
}

TEST(ChordEncoding, FactorsAndTheirSimplifiedForms)
{
    struct Case
    {
        chord_type type;
        bool simplify;
        int32_t count;
        int32_t mask;
        bool result;
    };
    // Simplifying thins the mask but leaves the count at the full chord: CHORD_7 drops root and
    // fifth and keeps {4, 10}, yet still reports 4 notes. CHORD_11 loses its third too, while
    // CHORD_MAJ7 keeps its root and the triad stays whole. CHORD_NONE succeeds with zeros, unlike
    // a type out of range, which fails with zeros.
    const Case cases[] = {
        {CHORD_MAJ, false, 3, bits({0, 4, 7}), true},
        {CHORD_MAJ, true, 3, bits({0, 4, 7}), true},
        {CHORD_7, false, 4, bits({0, 4, 7, 10}), true},
        {CHORD_7, true, 4, bits({4, 10}), true},
        {CHORD_11, true, 6, bits({10, 14, 17}), true},
        {CHORD_MAJ7, true, 4, bits({0, 4, 11}), true},
        {CHORD_9, true, 5, bits({4, 10, 14}), true},
        {CHORD_13, true, 7, bits({4, 10, 14, 17, 21}), true},
        {CHORD_DIM7, true, 4, bits({0, 3, 6, 9}), true}, // no perfect fifth to lose
        {CHORD_MAJ13_SHARP11, false, 7, bits({0, 4, 7, 11, 14, 18, 21}), true},
        {CHORD_NONE, false, 0, 0, true},
        {CHORD_NONE, true, 0, 0, true},
        {49, false, 0, 0, false},
        {-2, false, 0, 0, false},
        {1000, true, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        // Starting from -5 shows that both outputs are written on failure as well, where they must
        // read 0.
        int32_t count = -5;
        int32_t mask = -5;
        EXPECT_EQ(encode_chord_factors(c.type, c.simplify, &count, &mask), c.result) << c.type;
        EXPECT_EQ(count, c.count) << c.type;
        EXPECT_EQ(mask, c.mask) << c.type << " simplify " << c.simplify;
    }
    int32_t count = 0;
    // With either output missing the call fails, even for a valid type.
    EXPECT_FALSE(encode_chord_factors(CHORD_MAJ, false, &count, nullptr));
    EXPECT_FALSE(encode_chord_factors(CHORD_MAJ, false, nullptr, &count));
}

TEST(ChordEncoding, PitchClassMasks)
{
    struct Case
    {
        chord_type type;
        pitch_class root;
        int32_t mask;
        bool result;
    };
    // Here the intervals are added to the root and folded into twelve pitch classes: root 11 with
    // 4 and 7 gives 15 and 18, which become 3 and 6. In CHORD_MAJ13 the 14, 17 and 21 become 2, 5
    // and 9. Roots outside 0 to 11 fail and are not wrapped, and CHORD_NONE fails here although
    // encode_chord_factors accepts it.
    const Case cases[] = {
        {CHORD_MAJ, 0, bits({0, 4, 7}), true},
        {CHORD_MAJ, 11, bits({11, 3, 6}), true},
        {CHORD_MAJ13, 0, bits({0, 4, 7, 11, 2, 5, 9}), true},
        {CHORD_DIM7, 2, bits({2, 5, 8, 11}), true},
        {CHORD_NONE, 0, 0, false},
        {49, 0, 0, false},
        {CHORD_MAJ, -1, 0, false},
        {CHORD_MAJ, 12, 0, false},
        {CHORD_MAJ, -13, 0, false},
    };
    for (const Case& c : cases)
    {
        int32_t mask = -5;
        EXPECT_EQ(encode_chord(c.type, c.root, &mask), c.result) << c.type << " " << c.root;
        EXPECT_EQ(mask, c.mask) << c.type << " " << c.root;
    }
    EXPECT_FALSE(encode_chord(CHORD_MAJ, 0, nullptr));
}

TEST(ChordEncoding, EveryTypeIsFoundFromItsOwnMask)
{
    // The first argument is the number of types to search, and values above 49 act like 49.
    // Searching just the types below t must find nothing, so the loop also proves that no two
    // types share a mask; adding a type with an existing mask would break it.
    for (chord_type t = 0; t < 49; t++)
    {
        int32_t count = 0;
        int32_t mask = 0;
        ASSERT_TRUE(encode_chord_factors(t, false, &count, &mask));
        EXPECT_EQ(chord_type_from_factors(49, mask), t);
        EXPECT_EQ(chord_type_from_factors(1000, mask), t);
        EXPECT_EQ(chord_type_from_factors(t, mask), CHORD_NONE) << "searched below the type";
    }
}

TEST(ChordEncoding, TypeFromFactorsEdges)
{
    EXPECT_EQ(chord_type_from_factors(11, bits({0, 3, 7})), CHORD_MIN);
    // This is the mask of CHORD_MAJ9, type 11, which a search through types 0 to 10 does not
    // reach.
    EXPECT_EQ(chord_type_from_factors(11, bits({0, 4, 7, 11, 14})), CHORD_NONE);
    EXPECT_EQ(chord_type_from_factors(49, bits({0, 1})), CHORD_NONE);
    EXPECT_EQ(chord_type_from_factors(49, 0), CHORD_NONE);
    EXPECT_EQ(chord_type_from_factors(0, bits({0, 4, 7})), CHORD_NONE);
    EXPECT_EQ(chord_type_from_factors(-3, bits({0, 4, 7})), CHORD_NONE);
}

TEST(ChordLists, TransitionThresholdAt120Bpm)
{
    // 500 - (504.2017 - 500) = 495.798 ms for one beat.
    list* chords =
        chord_list({make_chord(0, 1000, CHORD_MAJ, 0), make_chord(1000, 495, CHORD_MIN, 9),
                    make_chord(1495, 496, CHORD_MAJ, 7), make_chord(1991, 1000, CHORD_MAJ, 5)});
    remove_transition_chords(&chords, 120, 1.0f);
    const std::vector<chord> kept = records_of<chord>(chords);
    ASSERT_EQ(kept.size(), 3u);
    // The first chord ends at 1000, exactly where the removed one begins, so it takes over the 495
    // ms.
    EXPECT_EQ(kept[0].duration, 1495.0f) << "the contiguous short chord lengthens the kept one";
    EXPECT_EQ(kept[1].type, CHORD_MAJ);
    EXPECT_EQ(kept[1].root, 7);
    EXPECT_EQ(kept[1].duration, 496.0f);
    EXPECT_EQ(kept[2].root, 5);
    delete_list(chords);
}

TEST(ChordLists, ShortChordAfterAGapDisappears)
{
    // The first chord ends at 1000 and the short one starts at 1200. It is dropped without
    // lengthening its neighbour, and the chord at 1300 keeps its onset.
    list* chords =
        chord_list({make_chord(0, 1000, CHORD_MAJ, 0), make_chord(1200, 100, CHORD_MIN, 9),
                    make_chord(1300, 1000, CHORD_MAJ, 7)});
    remove_transition_chords(&chords, 120, 1.0f);
    const std::vector<chord> kept = records_of<chord>(chords);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].duration, 1000.0f);
    EXPECT_EQ(kept[1].onset, 1300.0f);
    delete_list(chords);
}

TEST(ChordLists, TempoBelowTwoLeavesListsUnchanged)
{
    // The tolerance uses the beat at tempo - 1, which has no length for tempo 1, and subtracting 1
    // from the smallest int32_t would overflow. Such tempos must be turned away before that
    // arithmetic.
    for (int32_t tempo : {1, 0, -120, std::numeric_limits<int32_t>::min()})
    {
        // At a usable tempo both chords would change, as 10 ms is short and 1e6 ms is above the
        // limit of four beats.
        list* chords =
            chord_list({make_chord(0, 10, CHORD_MAJ, 0), make_chord(10, 1e6f, CHORD_MIN, 9)});
        list* before = chords;
        remove_transition_chords(&chords, tempo, 1.0f);
        limit_chord_length(chords, tempo, 4.0f);
        EXPECT_EQ(chords, before);
        const std::vector<chord> kept = records_of<chord>(chords);
        ASSERT_EQ(kept.size(), 2u) << tempo;
        EXPECT_EQ(kept[0].duration, 10.0f);
        EXPECT_EQ(kept[1].duration, 1e6f);
        delete_list(chords);
    }
}

TEST(ChordLists, LengthLimit)
{
    // Four beats at 120 are 2000 ms, so 2001 is cut by one and 1000 stays. Comparisons with NaN
    // are false, so a plain test for longer than the limit would let the third chord through.
    list* chords =
        chord_list({make_chord(0, 1000, CHORD_MAJ, 0), make_chord(1000, 2001, CHORD_MIN, 9),
                    make_chord(3001, std::nanf(""), CHORD_MAJ, 7)});
    limit_chord_length(chords, 120, 4.0f);
    const std::vector<chord> limited = records_of<chord>(chords);
    EXPECT_EQ(limited[0].duration, 1000.0f);
    EXPECT_EQ(limited[1].duration, 2000.0f);
    EXPECT_EQ(limited[2].duration, 2000.0f) << "a duration that is not a number becomes the limit";
    delete_list(chords);
}

TEST(ChordLists, MergeByLevel)
{
    // Equal neighbours merge when the later one has level 2 or higher. The level 1 chord at 1000
    // stays apart although type and root match, and the minor chord at 2000 joins the one at 1500.
    list* chords =
        chord_list({make_chord(0, 500, CHORD_MAJ, 0, 2), make_chord(500, 500, CHORD_MAJ, 0, 2),
                    make_chord(1000, 500, CHORD_MAJ, 0, 1), make_chord(1500, 500, CHORD_MIN, 0, 2),
                    make_chord(2000, 500, CHORD_MIN, 0, 3)});
    merge_chords(&chords, 2);
    const std::vector<chord> merged = records_of<chord>(chords);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].duration, 1000.0f);
    EXPECT_EQ(merged[1].onset, 1000.0f) << "a chord on a bar line starts a new entry";
    EXPECT_EQ(merged[1].duration, 500.0f);
    EXPECT_EQ(merged[2].duration, 1000.0f);
    delete_list(chords);
}

TEST(ChordLists, NotesFromChords)
{
    // The chord of zero duration and the rest produce no notes, so seven pitches come from the
    // first two chords.
    list* chords =
        chord_list({make_chord(0, 500, CHORD_MAJ, 0, 2, 0.5f), make_chord(500, 500, CHORD_MAJ7, 11),
                    make_chord(1000, 0, CHORD_MAJ, 2), make_chord(1000, 500, CHORD_NONE, -1)});
    list* unfolded = create_notes_from_chords(chords, false, 4);
    list* folded = create_notes_from_chords(chords, true, 4);
    std::vector<int32_t> pitches;
    for (const note& n : records_of<note>(unfolded))
        pitches.push_back(n.note);
    // Octave 4 puts C at 60 and B at 71, and the intervals are stacked on the root: 71, 75, 78,
    // 82.
    EXPECT_EQ(pitches, (std::vector<int32_t>{60, 64, 67, 71, 75, 78, 82}));
    EXPECT_EQ(records_of<note>(unfolded)[0].amplitude, 0.5f);
    EXPECT_EQ(records_of<note>(unfolded)[0].duration, 500.0f);
    pitches.clear();
    for (const note& n : records_of<note>(folded))
        pitches.push_back(n.note);
    // Folding keeps the notes within 60 to 71, so 75, 78 and 82 drop an octave to 63, 66 and 70.
    EXPECT_EQ(pitches, (std::vector<int32_t>{60, 64, 67, 71, 63, 66, 70}));
    delete_list(unfolded);
    delete_list(folded);

    // The other notes, from 112 up, lie above 108 and are left out, including the whole B chord
    // with its root at 119.
    list* high = create_notes_from_chords(chords, false, 8); // C8 = 108: only the root sounds
    ASSERT_EQ(high->count, 1u);
    EXPECT_EQ(records_of<note>(high)[0].note, 108);
    delete_list(high);

    list* roots = create_roots_from_chords(chords);
    ASSERT_EQ(roots->count, 2u);
    EXPECT_EQ(records_of<note>(roots)[1].note, 71);
    delete_list(roots);
    delete_list(chords);

    // A null list gives null here but an empty list from create_roots_from_chords, which still has
    // to be deleted.
    EXPECT_EQ(create_notes_from_chords(nullptr, false, 4), nullptr);
    list* none = create_roots_from_chords(nullptr);
    EXPECT_EQ(none->count, 0u);
    delete_list(none);
}

TEST(ChordLists, KeysOfSections)
{
    list* sections =
        section_list({{0, 1000, 0, {KEY_MODE_MAJOR, 5}}, {1000, 2000, 1000, {KEY_MODE_MINOR, 6}}});
    // The onset alone decides the section: the chord at 999 runs on past 1000 but keeps the first
    // key. A section includes its start and excludes its end, so 1000 belongs to the second.
    list* chords =
        chord_list({make_chord(0, 500, CHORD_MAJ, 0), make_chord(999, 500, CHORD_MAJ, 7),
                    make_chord(1000, 500, CHORD_MIN, 4), make_chord(2000, 500, CHORD_MAJ, 5)});
    assign_key_to_chords(sections, chords);
    const std::vector<chord> keyed = records_of<chord>(chords);
    EXPECT_EQ(keyed[0].key.tonic, 5);
    EXPECT_EQ(keyed[1].key.tonic, 5);
    EXPECT_EQ(keyed[2].key.mode, KEY_MODE_MINOR);
    EXPECT_EQ(keyed[2].key.tonic, 6);
    EXPECT_EQ(keyed[3].key.mode, KEY_MODE_NONE)
        << "an onset at the last section's end keeps no key";
    // Assigning a key leaves the harmonic function alone; it is still the 0 from make_chord.
    EXPECT_EQ(keyed[0].harmonic_function, 0);
    delete_list(chords);
    delete_list(sections);
}

TEST(ChordLists, BeforeBar1)
{
    list* sections = section_list({{0, 5000, 700, {KEY_MODE_MAJOR, 5}}});
    // Bar 1 starts at 700. The chord from 500 to 700 ends exactly there and goes. The one from 200
    // to 1200 straddles the line, so its onset moves to 700 and its duration shrinks to 500, which
    // keeps its end in place.
    list* chords =
        chord_list({make_chord(0, 500, CHORD_MAJ, 0), make_chord(500, 200, CHORD_MAJ, 7),
                    make_chord(700, 500, CHORD_MIN, 4), make_chord(200, 1000, CHORD_MAJ, 5)});
    remove_chords_before_bar_1(&chords, sections);
    const std::vector<chord> kept = records_of<chord>(chords);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].onset, 700.0f);
    EXPECT_EQ(kept[1].onset, 700.0f);
    EXPECT_EQ(kept[1].duration, 500.0f);
    list* empty = new_list(nullptr, nullptr, 0);
    list* before = chords;
    // Without a section there is no bar 1 to compare with, and the same list is kept.
    remove_chords_before_bar_1(&chords, empty);
    EXPECT_EQ(chords, before);
    delete_list(empty);
    delete_list(chords);
    delete_list(sections);
}

TEST(ChordLists, HistogramOfAWindow)
{
    list* chords =
        chord_list({make_chord(0, 1000, CHORD_MAJ, 0), make_chord(1000, 1000, CHORD_NONE, -1),
                    make_chord(2000, 1000, CHORD_MIN, 9), make_chord(3000, 1000, CHORD_MAJ, 0),
                    make_chord(4000, 1000, CHORD_MAJ, 2)});
    // One row of twelve roots per type, at index type * 12 + root. The fill of 7 shows that the
    // table is cleared before counting.
    std::vector<float> histogram(11 * 12, 7.0f);
    compute_chord_histogram(chords, 11, histogram.data(), 500, 3500);
    // C major 500 + 500 ms inside, A minor 1000 ms, the rest skipped.
    EXPECT_FLOAT_EQ(histogram[0], 0.5f);
    EXPECT_FLOAT_EQ(histogram[1 * 12 + 9], 0.5f);
    EXPECT_EQ(histogram[2], 0.0f)
        << "the walk stops at the first chord beginning at or after the end";
    float total = 0;
    for (float v : histogram)
        total += v;
    // The bins are shares of the counted time: 1000 of 2000 ms for each of the two chords, with
    // the rest left out of the total.
    EXPECT_FLOAT_EQ(total, 1.0f);

    // A null list leaves a table of zeros, with no division by a total of zero.
    compute_chord_histogram(nullptr, 11, histogram.data(), 0, 1000);
    for (float v : histogram)
        EXPECT_EQ(v, 0.0f);
    delete_list(chords);
}

TEST(ChordLists, OutOfRangeTypesAndRootsAreSkipped)
{
    // A chord of type 11 in an 11-type histogram, roots 12 and -3, type 60.
    list* chords = chord_list({make_chord(0, 1000, CHORD_MAJ, 0)});
    // Unchecked, each would land in a wrong place: type 11 at index 132, just past the table, root
    // 12 in the row of the next type, root -3 before the start, and type 60 far beyond the end.
    const chord odd[] = {make_chord(0, 1000, CHORD_MAJ9, 0), make_chord(0, 1000, CHORD_MAJ, 12),
                         make_chord(0, 1000, CHORD_MAJ, -3), make_chord(0, 1000, 60, 1)};
    for (const chord& c : odd)
        add_chord(chords, &c);
    // Four extra entries behind the table catch a write just past it.
    std::vector<float> histogram(11 * 12 + 4, -1.0f);
    compute_chord_histogram(chords, 11, histogram.data(), 0, 1000);
    EXPECT_EQ(histogram[0], 1.0f);
    for (size_t i = 11 * 12; i < histogram.size(); i++)
        EXPECT_EQ(histogram[i], -1.0f) << "past the table";

    beat_segment segment{};
    segment.start = 0;
    segment.end = 1000;
    segment.level = 1;
    segment.key = {KEY_MODE_MAJOR, 6}; // G major: D is degree 5
    segment.chords = new_list(nullptr, nullptr, 0);
    for (const chord& c : odd)
        add_chord(segment.chords, &c);
    const chord d_major = make_chord(100, 300, CHORD_MAJ, 2, 2, 0.25f);
    const chord rest = make_chord(400, 600, CHORD_NONE, -1, 2, 0.9f);
    list* segments = new_list(nullptr, nullptr, 0);
    beat_segment* stored = static_cast<beat_segment*>(malloc(sizeof(beat_segment)));
    *stored = segment;
    add_node(segments, new_node(nullptr, nullptr, stored));
    // Every chord in the segment is out of range, so its histogram stays empty and no type can be
    // chosen.
    list* result = create_chords_from_segments(segments, 11, false);
    EXPECT_EQ(result->count, 0u) << "only out-of-range chords: no chord";
    delete_list(result);

    add_chord(stored->chords, &d_major);
    add_chord(stored->chords, &rest);
    // The segment still holds the odd chords, so the D major chord must win as the one valid
    // entry. The result takes onset, duration, level and key from the segment, not from the chord
    // at 100 to 400.
    result = create_chords_from_segments(segments, 11, true);
    const std::vector<chord> made = records_of<chord>(result);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].type, CHORD_MAJ);
    EXPECT_EQ(made[0].root, 2);
    EXPECT_EQ(made[0].onset, 0.0f);
    EXPECT_EQ(made[0].duration, 1000.0f);
    EXPECT_EQ(made[0].strength, 0.25f) << "rests do not lend their strength";
    EXPECT_EQ(made[0].level, 1);
    EXPECT_EQ(made[0].key.tonic, 6);
    EXPECT_EQ(made[0].harmonic_function, 5);
    EXPECT_EQ(made[0].note_count, 3);
    EXPECT_EQ(made[0].interval_mask, bits({0, 4, 7}));
    delete_list(result);

    // The inner list is reached through the segment, so it has to be deleted before the list that
    // holds the segment.
    delete_list(stored->chords);
    delete_list(segments);
    delete_list(chords);
}

TEST(ChordLists, SegmentsOfRestsGiveNoChordAndTiesTakeTheFirstBin)
{
    list* segments = new_list(nullptr, nullptr, 0);
    for (int32_t i = 0; i < 2; i++)
    {
        beat_segment* s = static_cast<beat_segment*>(calloc(1, sizeof(beat_segment)));
        s->start = 500.0f * (float)i;
        s->end = s->start + 500.0f;
        s->level = 2;
        s->key = {KEY_MODE_NONE, -1};
        s->chords = new_list(nullptr, nullptr, 0);
        add_node(segments, new_node(nullptr, nullptr, s));
    }
    beat_segment* rests = static_cast<beat_segment*>(segments->head->data);
    const chord rest = make_chord(0, 500, CHORD_NONE, -1);
    add_chord(rests->chords, &rest);
    beat_segment* tied = static_cast<beat_segment*>(segments->tail->data);
    // Three chords of 250 ms tie. Their bins are 0 for C major, 7 for G major and 21 for A minor,
    // so C major wins although it was added last: bin order decides, not list order.
    const chord g = make_chord(500, 250, CHORD_MAJ, 7);
    const chord a_minor = make_chord(750, 250, CHORD_MIN, 9);
    const chord c = make_chord(750, 250, CHORD_MAJ, 0);
    add_chord(tied->chords, &a_minor);
    add_chord(tied->chords, &g);
    add_chord(tied->chords, &c);
    list* result = create_chords_from_segments(segments, 11, false);
    const std::vector<chord> made = records_of<chord>(result);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].onset, 500.0f);
    EXPECT_EQ(made[0].type, CHORD_MAJ);
    EXPECT_EQ(made[0].root, 0);
    // The segment has no key, so the chord gets no degree.
    EXPECT_EQ(made[0].harmonic_function, 0);
    delete_list(result);
    // The chord lists are deleted first, while the segments that point to them are still there.
    for (node* n = segments->head; n != nullptr; n = n->next)
        delete_list(static_cast<beat_segment*>(n->data)->chords);
    delete_list(segments);

    result = create_chords_from_segments(nullptr, 11, false);
    EXPECT_EQ(result->count, 0u);
    delete_list(result);
}

// The functions that may replace a list take the address of a pointer, so there are two null
// cases: a null address and the address of a null list. The latter must stay null and not turn
// into an empty list.
TEST(ChordLists, NullListsDoNothing)
{
    list* none = nullptr;
    remove_transition_chords(&none, 120, 1.0f);
    merge_chords(&none, 2);
    remove_chords_before_bar_1(&none, nullptr);
    EXPECT_EQ(none, nullptr);
    remove_transition_chords(nullptr, 120, 1.0f);
    merge_chords(nullptr, 2);
    remove_chords_before_bar_1(nullptr, nullptr);
    limit_chord_length(nullptr, 120, 4.0f);
    assign_key_to_chords(nullptr, nullptr);
    list* empty = new_list(nullptr, nullptr, 0);
    remove_transition_chords(&empty, 120, 1.0f);
    merge_chords(&empty, 2);
    EXPECT_EQ(empty->count, 0u);
    delete_list(empty);
}

TEST(ChordLists, AlignmentWithBeats)
{
    list* beats = new_list(nullptr, nullptr, 0);
    for (const beat& b :
         {beat{0, 120, 1, 24, 96}, beat{250, 120, 3, 24, 33}, beat{500, 120, 2, 24, 80},
          beat{1000, 120, 2, 24, 80}, beat{1500, 120, 2, 24, 80}})
        add_beat(beats, &b);
    struct Case
    {
        int32_t max_level;
        std::vector<float> onsets;
        std::vector<float> durations;
    };
    // Onsets move to the nearest beat of at most the given level: at level 2, 240 goes to 0 rather
    // than 500 and 760 goes to 1000. At level 3 the beat at 250 takes the first chord. Each
    // duration then reaches to the next onset, and the last chord keeps its 300. No beat has level
    // 0, so there the onsets stay, but the durations still close up: 760 - 240 = 520.
    const Case cases[] = {{2, {0, 1000, 1500}, {1000, 500, 300}},
                          {3, {250, 1000, 1500}, {750, 500, 300}},
                          {0, {240, 760, 1400}, {520, 640, 300}}};
    for (const Case& c : cases)
    {
        list* chords =
            chord_list({make_chord(240, 500, CHORD_MAJ, 0), make_chord(760, 600, CHORD_MIN, 9),
                        make_chord(1400, 300, CHORD_MAJ, 7)});
        align_chords_with_beats(chords, beats, c.max_level);
        std::vector<float> onsets, durations;
        for (const chord& aligned : records_of<chord>(chords))
        {
            onsets.push_back(aligned.onset);
            durations.push_back(aligned.duration);
        }
        EXPECT_EQ(onsets, c.onsets) << c.max_level;
        EXPECT_EQ(durations, c.durations) << c.max_level;
        delete_list(chords);
    }
    // With either list missing nothing moves; the chord at 240 keeps its onset.
    align_chords_with_beats(nullptr, beats, 2);
    list* chords = chord_list({make_chord(240, 500, CHORD_MAJ, 0)});
    align_chords_with_beats(chords, nullptr, 2);
    EXPECT_EQ(records_of<chord>(chords)[0].onset, 240.0f);
    delete_list(chords);
    delete_list(beats);
}
