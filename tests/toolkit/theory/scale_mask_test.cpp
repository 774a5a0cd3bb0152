// Scale masks and scale enforcement as tables, with the mended first-in,
// first-out matching of note-offs to note-ons in enforce_scale.
#include "toolkit/theory/scale_mask.h"

#include "toolkit/math/conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

constexpr int lowest = 36, highest = 86, length = highest - lowest + 1;

// The mask as the set of its notes, computed over the plug-in's vocal range.
std::set<int> notes_of(scale_setting setting, int low = lowest, int high = highest)
{
    std::vector<uint8_t> mask(high - low + 1, 7);
    compute_scale_mask(setting, int32_t(mask.size()), low, high, mask.data());
    std::set<int> notes;
    for (int i = 0; i < int(mask.size()); i++)
    {
        EXPECT_TRUE(mask[i] == 0 || mask[i] == 1) << i;
        if (mask[i]) notes.insert(low + i);
    }
    return notes;
}

// Every note from low to high whose pitch class lies in the scale on tonic.
std::set<int> scale_notes(std::initializer_list<int> degrees, int tonic, int low = lowest,
                          int high = highest)
{
    std::set<int> notes;
    for (int note = low; note <= high; note++)
        for (int d : degrees)
            if ((note - tonic - d) % 12 == 0) notes.insert(note);
    return notes;
}

const std::initializer_list<int> major = {0, 2, 4, 5, 7, 9, 11};
const std::initializer_list<int> minor = {0, 2, 3, 5, 7, 8, 10};

std::vector<uint8_t> mask_of(scale_setting setting)
{
    std::vector<uint8_t> mask(length);
    compute_scale_mask(setting, length, lowest, highest, mask.data());
    return mask;
}

} // namespace

TEST(ComputeScaleMask, DiatonicScalesAndTheirModes)
{
    struct row
    {
        scale_setting setting;
        std::set<int> expected;
    };
    const row rows[] = {
        {{SCALE_KIND_DIATONIC, MODE_IONIAN, 0}, scale_notes(major, 0)},  // C major: white keys
        {{SCALE_KIND_DIATONIC, MODE_AEOLIAN, 9}, scale_notes(major, 0)}, // A minor: white keys
        {{SCALE_KIND_DIATONIC, MODE_AEOLIAN, 4}, scale_notes(minor, 4)}, // E minor
        {{SCALE_KIND_AUTOMATIC, MODE_IONIAN, 7}, scale_notes(major, 7)}, // automatic as diatonic
        {{SCALE_KIND_DIATONIC, MODE_DORIAN, 2}, scale_notes(major, 2)},  // D major, not D Dorian
        {{SCALE_KIND_DIATONIC, MODE_PHRYGIAN, 4}, scale_notes(major, 4)},
        {{SCALE_KIND_DIATONIC, MODE_LYDIAN, 5}, scale_notes(major, 5)},
        {{SCALE_KIND_DIATONIC, MODE_MIXOLYDIAN, 7}, scale_notes(major, 7)},
        {{SCALE_KIND_DIATONIC, MODE_LOCRIAN, 11}, scale_notes(major, 11)},
        {{SCALE_KIND_DIATONIC, MODE_IONIAN, 11}, scale_notes(major, 11)},
    };
    for (const row& r : rows)
        EXPECT_EQ(notes_of(r.setting), r.expected)
            << r.setting.kind << " " << r.setting.mode << " " << r.setting.tonic;
    // Both ends included.
    const std::set<int> c_major = notes_of({SCALE_KIND_DIATONIC, MODE_IONIAN, 0});
    EXPECT_TRUE(c_major.count(36) && c_major.count(86));
    // A range that starts mid-octave and at note 0.
    EXPECT_EQ(notes_of({SCALE_KIND_DIATONIC, MODE_IONIAN, 2}, 40, 53),
              scale_notes(major, 2, 40, 53));
    EXPECT_EQ(notes_of({SCALE_KIND_DIATONIC, MODE_AEOLIAN, 9}, 0, 30),
              scale_notes(minor, 9, 0, 30));
}

TEST(ComputeScaleMask, NoRestrictionMarksEveryNote)
{
    std::set<int> every;
    for (int n = lowest; n <= highest; n++)
        every.insert(n);
    for (scale_setting s : {scale_setting{SCALE_KIND_CHROMATIC, MODE_IONIAN, 7},
                            scale_setting{SCALE_KIND_DIATONIC, MODE_NONE, 7},
                            scale_setting{SCALE_KIND_DIATONIC, MODE_IONIAN, -1}})
        EXPECT_EQ(notes_of(s), every);
    std::vector<uint8_t> mask(4, 9);
    compute_scale_mask({SCALE_KIND_CHROMATIC, MODE_NONE, -1}, 0, lowest, highest, mask.data());
    EXPECT_EQ(mask[0], 9);
}

// Mended: the walk wrote one byte per scale note up to the highest note,
// whatever the mask's length; it now stays within the length.
TEST(ComputeScaleMask, WritesNoMoreThanTheLength)
{
    std::vector<uint8_t> mask(10, 9);
    compute_scale_mask({SCALE_KIND_DIATONIC, MODE_IONIAN, 0}, 8, lowest, highest, mask.data());
    EXPECT_EQ(mask[8], 9);
    EXPECT_EQ(mask[9], 9);
    EXPECT_EQ(mask[0], 1); // C2
    EXPECT_EQ(mask[1], 0);
}

TEST(EnforceScaleOnNote, NeighboursAndTies)
{
    // Exactly lowest .. highest: a read outside the mask is caught under ASan.
    const std::vector<uint8_t> mask = mask_of({SCALE_KIND_DIATONIC, MODE_IONIAN, 0});
    struct row
    {
        uint8_t note, previous;
        int8_t expected;
    };
    for (row r : {row{61, 64, 62}, row{61, 60, 60}, row{61, 255, 60}, row{61, 61, 60},
                  row{60, 255, 60}, row{66, 70, 67}, row{66, 65, 65}, row{62, 0, 62},
                  row{lowest, 255, lowest}, row{highest, 255, highest}})
        EXPECT_EQ(enforce_scale_on_note(r.note, r.previous, mask.data(), lowest, highest),
                  r.expected)
            << int(r.note) << " " << int(r.previous);
    EXPECT_EQ(enforce_scale_on_note(61, 255, nullptr, lowest, highest), -1);
}

TEST(EnforceScaleOnNote, NeighboursOutsideTheRangeOrScaleAreNoCandidates)
{
    // The range 61 .. 63 with 62 in the scale: the lower neighbour of 61 lies
    // outside the range, so 62 wins even with 60 as the previous note.
    const std::vector<uint8_t> range{0, 1, 0};
    EXPECT_EQ(enforce_scale_on_note(61, 60, range.data(), 61, 63), 62);
    EXPECT_EQ(enforce_scale_on_note(63, 255, range.data(), 61, 63), 62);
    // Neither neighbour in the scale (60 .. 64, only 60 and 64 in it).
    const std::vector<uint8_t> ends{1, 0, 0, 0, 1};
    EXPECT_EQ(enforce_scale_on_note(62, 255, ends.data(), 60, 64), -1);
}

TEST(EnforceScaleOnNoteByFrequency, NearerNeighbourByFrequency)
{
    const std::vector<uint8_t> mask = mask_of({SCALE_KIND_DIATONIC, MODE_IONIAN, 0});
    const float c4 = midi2hz(60.0f, 440.0f), d4 = midi2hz(62.0f, 440.0f);
    struct row
    {
        uint8_t note;
        float frequency;
        int8_t expected;
    };
    for (row r : {row{61, c4 * 1.01f, 60}, row{61, d4 * 0.99f, 62}, row{61, (c4 + d4) / 2, 60},
                  row{60, d4, 60}, row{35, 60.0f, -1}, row{87, 60.0f, -1}})
        EXPECT_EQ(enforce_scale_on_note_by_frequency(r.note, mask.data(), lowest, highest,
                                                     r.frequency, 440.0f),
                  r.expected)
            << int(r.note) << " " << r.frequency;
    // An unusable measurement ties at the largest float: the lower neighbour.
    EXPECT_EQ(
        enforce_scale_on_note_by_frequency(61, mask.data(), lowest, highest, 1e38f * 10, 440.0f),
        60);
    EXPECT_EQ(enforce_scale_on_note_by_frequency(61, nullptr, lowest, highest, c4, 440.0f), -1);
    // With a lowest note of 61 the lower neighbour is out of range.
    const uint8_t allow_62[3] = {0, 1, 0};
    EXPECT_EQ(enforce_scale_on_note_by_frequency(61, allow_62, 61, 63, c4, 440.0f), 62);
}

namespace
{

live_note_event on(uint8_t note, float level = 0.5f)
{
    return {EVENT_NOTE_ON, 0.0f, note, level, -1, 0};
}
live_note_event off(uint8_t note)
{
    return {EVENT_NOTE_OFF, 0.0f, note, 0.1f, -1, 0};
}

struct enforcement
{
    scale_enforcement_state state{};
    std::vector<uint8_t> mask = mask_of({SCALE_KIND_DIATONIC, MODE_IONIAN, 0});

    // Runs the events and returns the transposition each got, and -99 for a
    // silenced note-on.
    std::vector<int> run(std::vector<live_note_event> events)
    {
        const int32_t count = int32_t(events.size());
        EXPECT_EQ(enforce_scale(&state, events.data(), &count, mask.data(), lowest, highest),
                  count);
        std::vector<int> result;
        for (const live_note_event& e : events)
            result.push_back(e.type == EVENT_NOTE_ON && e.level == 0.0f ? -99 : e.transposition);
        return result;
    }
    int occupied_count() const
    {
        int n = 0;
        for (int v : state.occupied)
            n += v;
        return n;
    }
};

} // namespace

TEST(EnforceScale, KeptMovedAndSilencedNoteOns)
{
    enforcement e;
    // C stays; C# finds C sounding and moves up to D.
    EXPECT_EQ(e.run({on(60), on(61)}), (std::vector<int>{0, 1}));
    EXPECT_EQ(e.run({off(60), off(61)}), (std::vector<int>{0, 1}));
    EXPECT_EQ(e.occupied_count(), 0);
    // B, C, D, E sounding: C# tries C, D, B (taken) then D# (not in the scale).
    EXPECT_EQ(e.run({on(59), on(60), on(62), on(64), on(61)}), (std::vector<int>{0, 0, 0, 0, -99}));
    EXPECT_EQ(e.run({off(61)}), (std::vector<int>{0})); // frees nothing
    EXPECT_EQ(e.occupied_count(), 4);
    EXPECT_EQ(e.run({off(59), off(60), off(62), off(64)}), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(e.occupied_count(), 0);
    // The candidates in order n - 1, n + 1, n - 2, n + 2: a second C goes to
    // B; with A and B sounding, A# skips G# (no white key) for C (+2).
    EXPECT_EQ(e.run({on(60), on(60)}), (std::vector<int>{0, -1}));
    EXPECT_EQ(e.run({off(60), off(60)}), (std::vector<int>{0, -1}));
    EXPECT_EQ(e.run({on(69), on(71), on(70)}), (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(e.run({off(70), off(69), off(71)}), (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(e.occupied_count(), 0);
    // A note-on of level 0 occupies nothing.
    EXPECT_EQ(e.run({on(60, 0.0f), on(60)}), (std::vector<int>{-99, 0}));
    EXPECT_EQ(e.run({off(60), off(60)}), (std::vector<int>{0, 0}));
    EXPECT_EQ(e.occupied_count(), 0);
}

TEST(EnforceScale, EdgesOfTheRange)
{
    enforcement e;
    // 37 (C#2) just above the lowest note: 36 is the first candidate.
    EXPECT_EQ(e.run({on(37), on(37)}), (std::vector<int>{-1, 1}));
    // A note below the range counts as outside the scale: 34 and 33 lie
    // outside, 36 is taken and 37 is no white key.
    EXPECT_EQ(e.run({on(35)}), (std::vector<int>{-99}));
    // Above the range: 86 is the first candidate.
    EXPECT_EQ(e.run({on(87)}), (std::vector<int>{-1}));
    EXPECT_EQ(e.state.occupied[86], 1);
}

TEST(EnforceScale, OtherEventsAndBadArguments)
{
    enforcement e;
    std::vector<live_note_event> events = {{EVENT_NONE, 0.0f, 61, 0.5f, -1, 5}, on(200)};
    const int32_t count = 2;
    EXPECT_EQ(enforce_scale(&e.state, events.data(), &count, e.mask.data(), lowest, highest), 2);
    EXPECT_EQ(events[0].transposition, 5);
    EXPECT_EQ(events[1].transposition, 0);
    EXPECT_EQ(events[1].level, 0.5f);
    const int32_t none = 0;
    EXPECT_EQ(enforce_scale(&e.state, events.data(), &none, e.mask.data(), lowest, highest), 0);
    EXPECT_NE(enforce_scale(&e.state, nullptr, &count, e.mask.data(), lowest, highest), 0);
    EXPECT_NE(enforce_scale(&e.state, events.data(), nullptr, e.mask.data(), lowest, highest), 0);
    EXPECT_NE(enforce_scale(&e.state, events.data(), &count, nullptr, lowest, highest), 0);
    EXPECT_NE(enforce_scale(nullptr, events.data(), &count, e.mask.data(), lowest, highest), 0);
    EXPECT_EQ(e.occupied_count(), 0);
}

// Mended: with one shift slot per note, a second note-on of a sounding note
// overwrote the first one's target, which then stayed occupied for ever.
// Note-offs now match note-ons of the same note first in, first out.
TEST(EnforceScaleFirstInFirstOut, TwoNoteOnsOfOneNoteAreBothFreed)
{
    enforcement e;
    // Two C# at once in C major: the first to C, the second (C taken) to D.
    EXPECT_EQ(e.run({on(61), on(61)}), (std::vector<int>{-1, 1}));
    EXPECT_EQ(e.state.occupied[60], 1);
    EXPECT_EQ(e.state.occupied[62], 1);
    EXPECT_EQ(e.run({off(61)}), (std::vector<int>{-1})); // the oldest: C
    EXPECT_EQ(e.state.occupied[60], 0);
    EXPECT_EQ(e.state.occupied[62], 1);
    EXPECT_EQ(e.run({off(61)}), (std::vector<int>{1}));
    EXPECT_EQ(e.occupied_count(), 0);
    // Back at the start: the next C# goes to C again.
    EXPECT_EQ(e.run({on(61), off(61)}), (std::vector<int>{-1, -1}));
    const scale_enforcement_state zero{};
    EXPECT_EQ(memcmp(&e.state, &zero, sizeof zero), 0);
}

TEST(EnforceScaleFirstInFirstOut, SilencedNoteOnsKeepTheirPlaceInTheQueue)
{
    enforcement e;
    // B, C and D sounding, then four E: the first stays, the second moves to
    // F, the third and fourth find D# and F# outside the scale and F and D
    // taken, so they are silenced.
    EXPECT_EQ(e.run({on(59), on(60), on(62), on(64), on(64), on(64), on(64)}),
              (std::vector<int>{0, 0, 0, 0, 1, -99, -99}));
    // D ends, and a fifth E takes it (-2).
    EXPECT_EQ(e.run({off(62), on(64)}), (std::vector<int>{0, -2}));
    // The E note-offs come back in order: kept (0), F (+1), silenced, silenced, D (-2).
    EXPECT_EQ(e.run({off(64), off(64), off(64), off(64), off(64)}),
              (std::vector<int>{0, 1, 0, 0, -2}));
    EXPECT_EQ(e.run({off(59), off(60)}), (std::vector<int>{0, 0}));
    EXPECT_EQ(e.occupied_count(), 0);
    // A note-off with nothing sounding frees nothing, even a target of another note.
    EXPECT_EQ(e.run({on(61), off(60), off(61)}), (std::vector<int>{-1, 0, -1}));
    EXPECT_EQ(e.occupied_count(), 0);
    const scale_enforcement_state zero{};
    EXPECT_EQ(memcmp(&e.state, &zero, sizeof zero), 0);
}

namespace
{

// An independent model of enforce_scale: per note a queue of its sounding
// note-ons, oldest first, each either silenced or holding a target; a
// note-off takes the oldest. A note holds at most five targets at once.
struct queue_model
{
    struct entry
    {
        bool silenced;
        int shift;
    };
    std::deque<entry> queues[128];
    bool occupied[128] = {};
    const std::vector<uint8_t>& mask;
    int low, high;

    bool free_in_scale(int note) const
    {
        return note >= low && note <= high && mask[size_t(note - low)] == 1 && !occupied[note];
    }
    void apply(live_note_event& e)
    {
        if (e.note > 127) return;
        std::deque<entry>& queue = queues[e.note];
        if (e.type == EVENT_NOTE_OFF)
        {
            e.transposition = 0;
            if (queue.empty()) return;
            const entry oldest = queue.front();
            queue.pop_front();
            if (!oldest.silenced)
            {
                e.transposition = oldest.shift;
                occupied[e.note + oldest.shift] = false;
            }
            return;
        }
        if (e.type != EVENT_NOTE_ON) return;
        e.transposition = 0;
        if (e.level == 0.0f)
        {
            queue.push_back({true, 0});
            return;
        }
        int target = -1;
        for (int shift : {0, -1, 1, -2, 2})
            if (free_in_scale(e.note + shift))
            {
                target = e.note + shift;
                break;
            }
        const auto holding =
            std::count_if(queue.begin(), queue.end(), [](const entry& q) { return !q.silenced; });
        if (target < 0 || holding >= 5)
        {
            e.level = 0.0f;
            queue.push_back({true, 0});
            return;
        }
        occupied[target] = true;
        e.transposition = target - e.note;
        queue.push_back({false, target - e.note});
    }
};

} // namespace

// Random streams of note-ons (some of level 0) and note-offs, a few events of
// other types, in calls of random sizes, over notes crowded around the middle
// and both ends of the range: every event's transposition and level match the
// queue model, and once every note-on has had its note-off the state is all
// zero again.
TEST(EnforceScaleQueueModel, RandomStreamsMatchTheModelAndEndAtZero)
{
    std::mt19937 random(11);
    const int notes[] = {34, 35, 36, 37, 38, 58, 59, 60, 61, 62,
                         63, 64, 65, 66, 84, 85, 86, 87, 88};
    for (const scale_setting setting : {scale_setting{SCALE_KIND_DIATONIC, MODE_IONIAN, 0},
                                        scale_setting{SCALE_KIND_DIATONIC, MODE_AEOLIAN, 9},
                                        scale_setting{SCALE_KIND_DIATONIC, MODE_IONIAN, 6},
                                        scale_setting{SCALE_KIND_CHROMATIC, MODE_NONE, -1}})
        for (int stream = 0; stream < 25; stream++)
        {
            const std::vector<uint8_t> mask = mask_of(setting);
            queue_model model{{}, {}, mask, lowest, highest};
            scale_enforcement_state state{};
            std::vector<live_note_event> events;
            for (int i = 0; i < 400; i++)
            {
                const uint8_t note = uint8_t(notes[random() % std::size(notes)]);
                const int kind = int(random() % 20);
                if (kind < 10)
                    events.push_back(on(note, kind == 0 ? 0.0f : 0.5f));
                else if (kind < 19)
                    events.push_back(off(note));
                else
                    events.push_back({EVENT_NONE, 0.0f, note, 0.5f, -1, 7});
            }
            // Close every note-on the model still holds.
            queue_model counter{{}, {}, mask, lowest, highest};
            for (live_note_event e : events)
                counter.apply(e);
            for (int note = 0; note < 128; note++)
                for (size_t k = 0; k < counter.queues[note].size(); k++)
                    events.push_back(off(uint8_t(note)));

            std::vector<live_note_event> expected = events;
            for (live_note_event& e : expected)
                model.apply(e);
            for (size_t start = 0; start < events.size();)
            {
                const int32_t count =
                    int32_t(std::min<size_t>(1 + random() % 9, events.size() - start));
                ASSERT_EQ(enforce_scale(&state, events.data() + start, &count, mask.data(), lowest,
                                        highest),
                          count);
                start += size_t(count);
            }
            for (size_t i = 0; i < events.size(); i++)
            {
                ASSERT_EQ(events[i].transposition, expected[i].transposition)
                    << "stream " << stream << ", event " << i << ", note " << int(events[i].note);
                ASSERT_EQ(events[i].level, expected[i].level) << "stream " << stream << ", " << i;
            }
            const scale_enforcement_state zero{};
            EXPECT_EQ(memcmp(&state, &zero, sizeof zero), 0) << "stream " << stream;
        }
}

TEST(ScaleNames, NamesToValuesAndValuesToScales)
{
    struct row
    {
        const char* name;
        scale_value value;
    };
    for (row r :
         {row{"C", 1},    row{"ionianC", 1},  row{"Db", 2},  row{"ionianC#", 2}, row{"Eb", 4},
          row{"F#", 7},   row{"ionianGb", 7}, row{"Ab", 9},  row{"B", 12},       row{"Am", 13},
          row{"Bbm", 14}, row{"A#m", 14},     row{"Cm", 16}, row{"Ebm", 19},     row{"Gbm", 22},
          row{"G#m", 24}, row{"Abm", 24},     row{"bbm", 0}, row{"Cb", 0},       row{"", 0},
          row{"C ", 0},   row{"ionianAm", 0}})
        EXPECT_EQ(scale_name_to_value(r.name), r.value) << r.name;
    EXPECT_EQ(scale_name_to_value(nullptr), -1);

    for (int v = 1; v <= 12; v++)
    {
        const scale_setting s = value_to_scale(v);
        EXPECT_EQ(s.kind, SCALE_KIND_DIATONIC);
        EXPECT_EQ(s.mode, MODE_IONIAN);
        EXPECT_EQ(s.tonic, v - 1);
    }
    const int minor_tonics[12] = {9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int v = 13; v <= 24; v++)
    {
        const scale_setting s = value_to_scale(v);
        EXPECT_EQ(s.kind, SCALE_KIND_DIATONIC);
        EXPECT_EQ(s.mode, MODE_AEOLIAN);
        EXPECT_EQ(s.tonic, minor_tonics[v - 13]);
    }
    for (int v : {0, 25, -1})
    {
        const scale_setting s = value_to_scale(v);
        EXPECT_EQ(s.kind, SCALE_KIND_CHROMATIC);
        EXPECT_EQ(s.mode, MODE_NONE);
        EXPECT_EQ(s.tonic, -1);
    }
    // Every minor key name selects the relative of the major key three
    // semitones above its tonic, so both spellings give one mask.
    EXPECT_EQ(mask_of(value_to_scale(scale_name_to_value("Am"))),
              mask_of(value_to_scale(scale_name_to_value("C"))));
    EXPECT_EQ(mask_of(value_to_scale(scale_name_to_value("Bbm"))),
              mask_of(value_to_scale(scale_name_to_value("Db"))));
}
