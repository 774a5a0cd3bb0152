// Key sections and beat segments: construction, alignment to beats, filling from
// activations and chords, key assignment, the main key, and sections decided over
// segments.
#include "engine/recognizers/key_sections.h"

#include "engine/recognizers/beat_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Tonics are positions on the circle of fifths and not pitch classes: C is 5, G is 6, and D major
// further down is 7. A minor has the same 5 as its relative C major, so the mode is needed to tell
// them apart. Chord roots use plain pitch classes instead, with C at 0 and G at 7.
const musical_key c_major = {KEY_MODE_MAJOR, 5};
const musical_key a_minor = {KEY_MODE_MINOR, 5};
const musical_key g_major = {KEY_MODE_MAJOR, 6};
const musical_key no_key = {KEY_MODE_NONE, -1};

// Builds a beat list from pairs of time in milliseconds and level; the other beat fields hold the
// same values for every beat. The test that calls it must delete the list.
list* make_beats(const std::vector<std::pair<float, int32_t>>& times_and_levels)
{
    list* beats = new_list(nullptr, nullptr, 0);
    for (const auto& [time, level] : times_and_levels)
    {
        const beat b{time, 120, level, 24, 80};
        add_beat(beats, &b);
    }
    return beats;
}

list* make_sections(const std::vector<key_section>& sections)
{
    list* l = new_list(nullptr, nullptr, 0);
    for (const key_section& s : sections)
        add_section(l, &s);
    return l;
}

// Copies the records out by value, so a vector taken before a call still shows the old values and
// has to be read again afterwards. The copies are shallow: the chords pointer of a copied segment
// still points to the list's own chords and is valid only until those are replaced or deleted. The
// cast is unchecked, so Record must be the type the list really holds, and l must not be null.
template <typename Record> std::vector<Record> records_of(const list* l)
{
    std::vector<Record> out;
    for (const node* n = l->head; n != nullptr; n = n->next)
        out.push_back(*static_cast<const Record*>(n->data));
    return out;
}

// The mask counts semitones above the root, not from C. 0x91 sets bits 0, 4 and 7, a major triad,
// so with root 7 it stands for pitches 7, 11 and 14 - 12 = 2. 0x89 sets bits 0, 3 and 7, a minor
// triad. A rest has root -1 and an empty mask.
chord make_chord(float onset, float duration, pitch_class root, int32_t mask, float strength,
                 musical_key key = no_key)
{
    return chord{onset, duration, CHORD_MAJ, root, 3, mask, QUALITY_MAJOR, strength, -1, key, 0};
}

// Both fields have to match: comparing tonics alone would take A minor for C major.
bool same_key(const musical_key& a, const musical_key& b)
{
    return a.mode == b.mode && a.tonic == b.tonic;
}

} // namespace

TEST(KeySections, SingleSectionAndBeatAlignment)
{
    list* sections = create_single_section(g_major, 10.0f, 990.0f, 10.0f);
    ASSERT_EQ(sections->count, 1u);
    // Start, end and bar 1 time come from the second, third and fourth arguments, in that order.
    key_section s = records_of<key_section>(sections)[0];
    EXPECT_EQ(s.start, 10.0f);
    EXPECT_EQ(s.end, 990.0f);
    EXPECT_EQ(s.bar_1_time, 10.0f);
    EXPECT_TRUE(same_key(s.key, g_major));

    // Level 3 beats are not candidates.
    list* beats = make_beats({{0, 2}, {5, 3}, {500, 1}, {995, 3}, {1000, 2}});
    // The bar 1 time of 10 moves to the beat at 0, although the level 3 beat at 5 is nearer. Start
    // and end stay put, since moving them is the job of the separate alignment call.
    set_bar_1_time_in_sections(sections, beats);
    s = records_of<key_section>(sections)[0];
    EXPECT_EQ(s.bar_1_time, 0.0f);
    EXPECT_EQ(s.start, 10.0f);
    // The end at 990 passes over the level 3 beat at 995 and lands on 1000; the start at 10 goes
    // to 0.
    align_sections_with_beats(sections, beats);
    s = records_of<key_section>(sections)[0];
    EXPECT_EQ(s.start, 0.0f);
    EXPECT_EQ(s.end, 1000.0f);

    // With no beats to snap to, whether the list is empty or null, a section has to keep its
    // times. Otherwise a recording without detected beats would lose its section limits.
    list* no_beats = new_list(nullptr, nullptr, 0);
    list* kept = create_single_section(c_major, 10.0f, 20.0f, 15.0f);
    align_sections_with_beats(kept, no_beats);
    set_bar_1_time_in_sections(kept, no_beats);
    align_sections_with_beats(kept, nullptr);
    set_bar_1_time_in_sections(nullptr, beats);
    s = records_of<key_section>(kept)[0];
    EXPECT_EQ(s.start, 10.0f);
    EXPECT_EQ(s.end, 20.0f);
    EXPECT_EQ(s.bar_1_time, 15.0f);
    delete_list(kept);
    delete_list(no_beats);
    delete_list(beats);
    delete_list(sections);
}

// Durations are summed per key, and the largest sum wins. G major in two parts gives 5000 + 6000 =
// 11000 against 1000 for C major. At 10000 each, C major beats A minor in either order, but a
// minor key that is really longer, 100 against 50, still wins. A section of zero length adds
// nothing, so on its own it yields no key.
TEST(MainKey, LongestTotalDurationWithMajorFirstOnTies)
{
    struct
    {
        std::vector<key_section> sections;
        musical_key expected;
    } cases[] = {
        {{{0, 10000, 0, c_major}, {10000, 20000, 10000, a_minor}}, c_major},
        {{{0, 10000, 0, a_minor}, {10000, 20000, 10000, c_major}}, c_major},
        {{{0, 5000, 0, g_major}, {5000, 6000, 0, c_major}, {6000, 12000, 0, g_major}}, g_major},
        {{{0, 100, 0, a_minor}, {100, 150, 0, c_major}}, a_minor},
        {{{0, 10000, 0, no_key}, {10000, 20000, 0, {KEY_MODE_MAJOR, -1}}}, no_key},
        {{{0, 0, 0, c_major}}, no_key},
        {{}, no_key},
        // Keys outside the 24 bins count nowhere (no write past the histogram, no
        // mode 0 with tonic 12 landing on the minor key at position 0).
        {{{0, 100, 0, a_minor},
          {100, 10000, 0, {KEY_MODE_MAJOR, 12}},
          {10000, 20000, 0, {2, 0}},
          {20000, 30000, 0, {KEY_MODE_MINOR, -7}}},
         a_minor},
    };
    for (const auto& c : cases)
    {
        list* sections = make_sections(c.sections);
        // In the last case only the 100 ms of A minor count, although each of the three sections
        // with keys out of range is far longer.
        const musical_key key = main_key_from_sections(sections);
        EXPECT_TRUE(same_key(key, c.expected)) << key.mode << " " << key.tonic;
        delete_list(sections);
    }
    // A null list gives the same answer as a list without usable keys, in all three variants.
    EXPECT_TRUE(same_key(main_key_from_sections(nullptr), no_key));
    EXPECT_TRUE(same_key(main_key_from_segments(nullptr), no_key));
    EXPECT_TRUE(same_key(main_key_from_chords(nullptr), no_key));
}

// The segment and chord variants also weigh by duration, not by number of records.
TEST(MainKey, FromSegmentsAndChords)
{
    list* beats = make_beats({{0, 2}, {500, 2}, {1000, 2}, {2500, 2}});
    list* segments = create_segments_from_beats(beats, 2);
    list* sections = make_sections({{0, 1000, 0, a_minor}, {1000, 2500, 1000, g_major}});
    assign_key_to_segments(sections, segments);
    // A minor has two segments of 500 ms, 1000 in total, and G major has one of 1500 ms. Counting
    // segments would give A minor.
    EXPECT_TRUE(same_key(main_key_from_segments(segments), g_major));

    list* chords = new_list(nullptr, nullptr, 0);
    const chord long_c = make_chord(0, 900, 0, 0x91, 1.0f, c_major);
    const chord short_a = make_chord(900, 100, 9, 0x89, 1.0f, a_minor);
    // The rest is the longest record, but it has no key and must not outweigh the 900 ms of C
    // major.
    const chord rest = make_chord(1000, 5000, -1, 0, 0.0f, no_key);
    add_chord(chords, &long_c);
    add_chord(chords, &short_a);
    add_chord(chords, &rest);
    EXPECT_TRUE(same_key(main_key_from_chords(chords), c_major));
    delete_list(chords);
    delete_list(sections);
    // Segments are released with delete_segments and not delete_list, because each one can carry a
    // chord list of its own.
    delete_segments(segments);
    delete_list(beats);
}

// A beat is kept when its level is at most the maximum. The first beat of the list opens the first
// segment whatever its level, as with the level 3 beat at -250 under a maximum of 2. If the last
// beat is not kept, the last kept one leaves a segment of zero length, such as 1000 to 1000; a
// single beat does the same.
TEST(BeatSegments, BetweenSuccessiveKeptBeats)
{
    struct
    {
        std::vector<std::pair<float, int32_t>> beats;
        int32_t maximum_level;
        std::vector<std::pair<float, float>> expected;
    } cases[] = {
        {{{0, 2}, {500, 2}, {1000, 2}}, 2, {{0, 500}, {500, 1000}}},
        {{{0, 2}, {500, 2}, {1000, 2}, {1250, 3}}, 2, {{0, 500}, {500, 1000}, {1000, 1000}}},
        {{{0, 2}, {250, 3}, {500, 1}, {750, 3}, {1000, 2}},
         3,
         {{0, 250}, {250, 500}, {500, 750}, {750, 1000}}},
        // Only 500 is kept; the list's last beat (1000) is not, so the walk never stops on it.
        {{{0, 2}, {250, 3}, {500, 1}, {750, 3}, {1000, 2}}, 1, {{0, 500}, {500, 500}}},
        {{{-250, 3}, {0, 2}, {500, 2}}, 2, {{-250, 0}, {0, 500}}},
        {{{0, 2}}, 2, {{0, 0}}},
        {{}, 2, {}},
    };
    for (const auto& c : cases)
    {
        list* beats = make_beats(c.beats);
        list* segments = create_segments_from_beats(beats, c.maximum_level);
        const std::vector<beat_segment> out = records_of<beat_segment>(segments);
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); i++)
        {
            EXPECT_EQ(out[i].start, c.expected[i].first);
            EXPECT_EQ(out[i].end, c.expected[i].second);
            EXPECT_TRUE(same_key(out[i].key, no_key));
            // A new segment has no chord list at all. Filling or emptying it later leaves a real
            // list, possibly with no records, so code that reads fresh segments has to allow for
            // null.
            EXPECT_EQ(out[i].chords, nullptr);
            EXPECT_EQ(out[i].profile.values[0], 0.0f);
        }
        if (!out.empty())
        {
            // The level comes from the beat that opens the segment, so the first one can exceed
            // the maximum level.
            EXPECT_EQ(out[0].level, c.beats[0].second);
        }
        delete_segments(segments);
        delete_list(beats);
    }
    // A null beat list gives null, whereas an empty one gives an empty segment list.
    EXPECT_EQ(create_segments_from_beats(nullptr, 2), nullptr);
}

TEST(BeatSegments, ChordsAreClippedToEachSegment)
{
    list* beats = make_beats({{0, 2}, {500, 2}, {1000, 2}});
    list* segments = create_segments_from_beats(beats, 2);
    list* chords = new_list(nullptr, nullptr, 0);
    const chord spanning = make_chord(400, 800, 7, 0x91, 0.75f); // G major, 400 to 1200
    const chord before = make_chord(-100, 100, 0, 0x91, 1.0f);   // ends at 0: no overlap
    add_chord(chords, &before);
    add_chord(chords, &spanning);
    fill_segments_with_chords(segments, chords, true);
    const std::vector<beat_segment> out = records_of<beat_segment>(segments);
    ASSERT_EQ(out.size(), 2u);
    // The chord runs from 400 to 1200. The segment 0-500 gets 400 to 500, the segment 500-1000
    // gets 500 to 1000, and the last 200 ms lie past the final segment and are dropped.
    const float onsets[] = {400, 500};
    const float durations[] = {100, 500};
    for (size_t i = 0; i < 2; i++)
    {
        const std::vector<chord> copies = records_of<chord>(out[i].chords);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].onset, onsets[i]);
        EXPECT_EQ(copies[0].duration, durations[i]);
        EXPECT_EQ(copies[0].root, 7);
        // G, B and D take the chord's strength.
        EXPECT_EQ(out[i].profile.count, 12);
        for (int32_t pitch = 0; pitch < 12; pitch++)
            EXPECT_EQ(out[i].profile.values[pitch],
                      pitch == 7 || pitch == 11 || pitch == 2 ? 0.75f : 0.0f);
    }

    // Flushing does not join the pieces again: the chord split at 500 comes back as two records.
    // The returned list is separate from the segments and has to be deleted on its own.
    list* flushed = flush_chords_from_segments(segments);
    EXPECT_EQ(flushed->count, 2u);
    delete_list(flushed);
    // Emptying keeps a list in place with no records, rather than going back to null.
    empty_segments(segments);
    for (const beat_segment& s : records_of<beat_segment>(segments))
    {
        ASSERT_NE(s.chords, nullptr);
        EXPECT_EQ(s.chords->count, 0u);
    }
    // A second fill replaces the lists (the old ones are freed).
    fill_segments_with_chords(segments, chords, false);
    EXPECT_EQ(records_of<beat_segment>(segments)[1].chords->count, 1u);
    fill_segments_with_chords(segments, nullptr, false);
    fill_segments_with_chords(nullptr, chords, false);
    EXPECT_EQ(flush_chords_from_segments(nullptr), nullptr);
    delete_list(chords);
    delete_segments(segments);
    delete_segments(nullptr);
    empty_segments(nullptr);
    delete_list(beats);
}

TEST(BeatSegments, KeysFromOverlappingSections)
{
    list* beats = make_beats({{0, 2}, {500, 2}, {1000, 2}, {1500, 2}, {2000, 2}});
    list* segments = create_segments_from_beats(beats, 2);
    // The segment 500-1000 overlaps both sections and keeps the later key.
    list* sections = make_sections({{0, 700, 0, c_major}, {700, 1500, 700, a_minor}});
    assign_key_to_segments(sections, segments);
    const std::vector<beat_segment> out = records_of<beat_segment>(segments);
    EXPECT_TRUE(same_key(out[0].key, c_major));
    EXPECT_TRUE(same_key(out[1].key, a_minor));
    EXPECT_TRUE(same_key(out[2].key, a_minor));
    // This segment starts at 1500, exactly where the last section ends. Touching is not
    // overlapping, so it stays without a key.
    EXPECT_TRUE(same_key(out[3].key, no_key));
    assign_key_to_segments(nullptr, segments);
    assign_key_to_segments(sections, nullptr);
    delete_list(sections);
    delete_segments(segments);
    delete_list(beats);
}

TEST(BeatSegments, ProfilesSumTheFramesOfEachSegment)
{
    // Notes 60 to 71 (one octave), frames of 100 ms: frame f activates note 60 + f.
    const int32_t frames = 6;
    std::vector<float> activations(frames * 12, 0.0f);
    // Row f has its single value in column f, which is note 60 + f and therefore pitch class f.
    // The value 1 + f differs per frame, so a wrong frame shows up in the sums.
    for (int32_t f = 0; f < frames; f++)
        activations[f * 12 + f] = 1.0f + (float)f;
    list* beats = make_beats({{0, 2}, {250, 2}, {450, 2}, {900, 2}});
    list* segments = create_segments_from_beats(beats, 2);
    // Both note limits are inclusive: 60 to 71 makes the 12 columns of each row.
    fill_segments(segments, activations.data(), frames, 60, 71, 100.0f);
    const std::vector<beat_segment> out = records_of<beat_segment>(segments);
    ASSERT_EQ(out.size(), 3u);
    // 0-250: frames 0 to 2; 250-450: frames 2 to 4; 450-900: frames 4 to 9, of which
    // only 4 and 5 exist.
    const std::vector<std::vector<int32_t>> frames_of = {{0, 1, 2}, {2, 3, 4}, {4, 5}};
    // Times are divided by the frame length and rounded down, and the end frame is included: 250 /
    // 100 gives frame 2, which therefore counts in both the first and the second segment. The
    // values are summed and not averaged, so pitch 2 is 3.0 in each of them.
    for (size_t i = 0; i < out.size(); i++)
    {
        EXPECT_EQ(out[i].profile.count, 12);
        // Filling from activations also puts an empty chord list where creation had left null.
        ASSERT_NE(out[i].chords, nullptr);
        EXPECT_EQ(out[i].chords->count, 0u);
        for (int32_t pitch = 0; pitch < 12; pitch++)
        {
            float expected = 0.0f;
            for (int32_t f : frames_of[i])
                if (f == pitch) expected += 1.0f + (float)f;
            EXPECT_EQ(out[i].profile.values[pitch], expected) << i << " " << pitch;
        }
    }
    fill_segments(segments, nullptr, frames, 60, 71, 100.0f);
    fill_segments(nullptr, activations.data(), frames, 60, 71, 100.0f);
    delete_segments(segments);
    delete_list(beats);
}

TEST(SectionsFromSegments, KeysChangeAtSegmentBoundaries)
{
    // Four segments of C major triads, then four of D major triads (D, F#, A): the
    // sections take their times from the segments, not from segment indexes.
    list* beats = make_beats({{0, 2},
                              {480, 2},
                              {960, 2},
                              {1440, 2},
                              {1920, 2},
                              {2400, 2},
                              {2880, 2},
                              {3360, 2},
                              {3840, 2}});
    list* segments = create_segments_from_beats(beats, 2);
    int32_t index = 0;
    // This walks the nodes instead of using records_of, because the profiles have to be changed in
    // the list and not in copies.
    for (node* n = segments->head; n != nullptr; n = n->next, index++)
    {
        beat_segment* s = static_cast<beat_segment*>(n->data);
        const int32_t tones[2][3] = {{0, 4, 7}, {2, 6, 9}};
        for (int32_t tone : tones[index < 4 ? 0 : 1])
            s->profile.values[tone] = 60.0f;
        // No fill call has run on these segments, so the profile size is set by hand along with
        // the values.
        s->profile.count = 12;
    }
    key_recognizer* caller = key_recognizer_open(1875, 1, 0, 0, 32.0f);
    list* sections = create_sections_from_segments(caller, beats, segments);
    const std::vector<key_section> out = records_of<key_section>(sections);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(same_key(out[0].key, c_major));
    // D lies two fifths above C, hence 5 + 2 = 7.
    EXPECT_TRUE(same_key(out[1].key, musical_key{KEY_MODE_MAJOR, 7}));
    EXPECT_EQ(out[0].start, 0.0f);
    EXPECT_EQ(out[0].end, 1920.0f);
    // The change falls at the start of the fifth segment, 4 * 480 = 1920. That time ends the first
    // section, starts the second and is also its first bar.
    EXPECT_EQ(out[1].start, 1920.0f);
    EXPECT_EQ(out[1].end, 3840.0f);
    EXPECT_EQ(out[1].bar_1_time, 1920.0f);
    delete_list(sections);

    // No segments is a valid input and gives an empty list; a null recognizer, beat list or
    // segment list gives null.
    list* empty = new_list(nullptr, nullptr, 0);
    list* none = create_sections_from_segments(caller, beats, empty);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0u);
    delete_list(none);
    EXPECT_EQ(create_sections_from_segments(nullptr, beats, segments), nullptr);
    EXPECT_EQ(create_sections_from_segments(caller, nullptr, segments), nullptr);
    EXPECT_EQ(create_sections_from_segments(caller, beats, nullptr), nullptr);
    key_recognizer_close(&caller);
    delete_list(empty);
    delete_segments(segments);
    delete_list(beats);
}
