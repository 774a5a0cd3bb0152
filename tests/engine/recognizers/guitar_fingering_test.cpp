/*
 * Checks a guitar fingering chooser, which turns the sounding notes into one fret per string,
 * against a Python model and against placements worked out by hand. The fixture owns the array of
 * note trackers on which the chooser is opened; a test rewrites that array, calls the chooser with
 * events and a time, then reads back placement, fret position and error. Frame sequences also go
 * to the model through text files, and its answers are compared frame by frame. The chooser
 * carries state from one frame to the next, so both sides must start fresh and see the same frames
 * in the same order.
 */
#include "engine/recognizers/guitar_fingering.h"

#include "engine/recognizers/instrument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Note 40 is the open lowest string and 88 is the highest string, 64, at fret 24, which makes 88 -
// 40 + 1 = 49 trackers. Tracker i belongs to note 40 + i.
const int8_t lowest = 40, highest = 88;
const int32_t notes = highest - lowest + 1;

struct sounding_note
{
    int32_t note;
    float onset;
};

// A chooser for a standard six-string guitar of 24 frets over trackers that
// the test sets by hand, as the multi-pitch recognizer would.
struct GuitarFingeringTest : ::testing::Test
{
    // Must stay declared before the chooser: members are initialised in declaration order, and the
    // chooser is opened on this vector's data pointer.
    std::vector<note_state> states = std::vector<note_state>(notes);
    guitar_fingering* chooser = guitar_fingering_open(six_string_guitar_standard_tuning, 6, 24,
                                                      lowest, highest, states.data(), false);
    // Stands for any frame with a new note. Its note 64 need not be sounding: chords without 64
    // are chosen with the same event, since the notes come from the trackers.
    const live_note_event note_on = {EVENT_NOTE_ON, 0.0f, 64, 0.5f, -1, 0};

    void TearDown() override { guitar_fingering_close(&chooser); }

    // Clears each tracker first, so that no note of the previous frame lingers. Elements are
    // assigned in place, because resizing the vector could move the storage the chooser was opened
    // on. Notes must lie within 40 to 88, as they index the array directly.
    void sound(const std::vector<sounding_note>& sounding)
    {
        for (note_state& s : states)
            s = note_state{};
        for (const sounding_note& n : sounding)
        {
            states[n.note - lowest].sounding = true;
            states[n.note - lowest].onset = n.onset;
        }
    }
    bool choose(const std::vector<sounding_note>& sounding, float time)
    {
        sound(sounding);
        return guitar_fingering_choose(chooser, &note_on, 1, time);
    }
    // Copies the six frets, so that a test can keep an old placement and compare it after later
    // choices. Index 0 is the highest string; -1 means not played and 0 means open.
    std::vector<int32_t> placement() const
    {
        const int32_t* p = guitar_fingering_finger_placement(chooser);
        return std::vector<int32_t>(p, p + 6);
    }
};

struct frame
{
    float time;
    std::vector<sounding_note> sounding;
};

struct choice
{
    int32_t result, error, position;
    std::vector<int32_t> placement;
};

// Sends the whole sequence through one run of the model, which gives back one choice per frame.
// EXPECT is used because ASSERT cannot return from a function with a result; a failed run shows up
// as a size mismatch, which callers must assert before indexing.
std::vector<choice> run_model(const std::vector<frame>& frames)
{
    // A writable array is needed, as mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/fingering_test_XXXXXX";
    const std::string folder = mkdtemp(pattern) == nullptr ? "/tmp" : pattern;
    const std::string input = folder + "/input.txt", output = folder + "/output.txt";
    {
        std::ofstream sink(input);
        // Nine significant digits are enough for any float to survive the trip through text
        // unchanged.
        sink.precision(9);
        sink << "6 24\n";
        // Without the conversion to int, the int8_t tuning values would be written as characters
        // instead of numbers.
        for (int32_t s = 0; s < 6; s++)
            sink << int(six_string_guitar_standard_tuning[s]) << (s < 5 ? ' ' : '\n');
        for (const frame& f : frames)
        {
            sink << f.time << ' ' << f.sounding.size();
            for (const sounding_note& n : f.sounding)
                sink << ' ' << n.note << ' ' << n.onset;
            sink << '\n';
        }
    }
    const std::string command = std::string("/usr/bin/python3 ") + SANGVIK_SOURCE_DIR +
                                "/tests/engine/recognizers/fingering_model.py " + input + " " +
                                output;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<choice> choices;
    std::ifstream source(output);
    std::string line;
    while (std::getline(source, line))
    {
        std::istringstream fields(line);
        choice c{0, 0, 0, std::vector<int32_t>(6)};
        fields >> c.result >> c.error >> c.position;
        for (int32_t& fret : c.placement)
            fields >> fret;
        choices.push_back(c);
    }
    // The files go before the folder, since a directory can be removed only when it is empty.
    std::remove(input.c_str());
    std::remove(output.c_str());
    std::remove(folder.c_str());
    return choices;
}

// Chords of one to seven notes within about two octaves, onsets on a coarse
// grid so that ties occur, times moving on by a frame to two seconds.
std::vector<frame> random_frames(uint32_t seed, int32_t count)
{
    // The output sequence of mt19937 is fixed by the standard, and plain modulo avoids library
    // distributions, whose results may differ, so a seed names the same frames everywhere.
    std::mt19937 generator(seed);
    std::vector<frame> frames;
    float time = 0.0f;
    for (int32_t i = 0; i < count; i++)
    {
        // Steps run from 32 to 1920 ms. Whole multiples of 32 stay exact in a float over the 150
        // frames used here, at most 288000.
        time += float(32 * (1 + generator() % 60));
        frame f{time, {}};
        const int32_t size = 1 + int32_t(generator() % 7);
        // The base is at most 69 and a note at most 69 + 19 = 88, the last tracker. With 20
        // candidate notes and at most 7 wanted, the loop that skips duplicates always has one left
        // to find.
        const int32_t base = lowest + int32_t(generator() % 30);
        std::vector<bool> used(notes, false);
        while (int32_t(f.sounding.size()) < size)
        {
            const int32_t note = base + int32_t(generator() % 20);
            if (note > highest || used[note - lowest]) continue;
            used[note - lowest] = true;
            f.sounding.push_back({note, float(32 * (generator() % 4))});
        }
        frames.push_back(f);
    }
    return frames;
}

TEST_F(GuitarFingeringTest, ChoicesEqualTheModel)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(seed);
        // Each run of the model starts without history, so the chooser has to forget the previous
        // seed as well.
        guitar_fingering_reset(chooser);
        const std::vector<frame> frames = random_frames(seed, 150);
        const std::vector<choice> expected = run_model(frames);
        ASSERT_EQ(expected.size(), frames.size());
        // Counts both outcomes, so that the model and the chooser cannot pass by agreeing on a
        // single trivial answer throughout.
        int32_t chosen = 0, failed = 0;
        for (size_t i = 0; i < frames.size(); i++)
        {
            const bool result = choose(frames[i].sounding, frames[i].time);
            EXPECT_EQ(int32_t(result), expected[i].result) << "frame " << i;
            EXPECT_EQ(guitar_fingering_error(chooser), expected[i].error) << "frame " << i;
            EXPECT_EQ(guitar_fingering_fret_position(chooser), expected[i].position)
                << "frame " << i;
            EXPECT_EQ(placement(), expected[i].placement) << "frame " << i;
            chosen += result;
            failed += expected[i].error;
        }
        // The frames exercise both outcomes.
        EXPECT_GT(chosen, 20);
        EXPECT_GT(failed, 5);
    }
}

TEST_F(GuitarFingeringTest, HandCasesEqualTheModel)
{
    // The last frame has one arrangement on six strings: 43 fits only the lowest string at fret 3,
    // which pushes 47 to the next at fret 2, then 50, 55 and 59 fall on open strings and 67 on the
    // highest at fret 3.
    const std::vector<frame> frames = {
        {100.0f, {{64, 32.0f}}},                        // E4: the open first string
        {200.0f, {{64, 0.0f}}},                         // the same with an onset at 0 ms
        {300.0f, {{64, 32.0f}, {65, 64.0f}}},           // two notes, possibly one string
        {400.0f, {{48, 0.0f}, {52, 0.0f}, {55, 0.0f}}}, // C major, onsets at 0 ms
        {1400.0f, {{43, 10.0f}, {47, 10.0f}, {50, 10.0f}, {55, 10.0f}, {59, 10.0f}, {67, 10.0f}}},
    };
    const std::vector<choice> expected = run_model(frames);
    ASSERT_EQ(expected.size(), frames.size());
    for (size_t i = 0; i < frames.size(); i++)
    {
        EXPECT_EQ(int32_t(choose(frames[i].sounding, frames[i].time)), expected[i].result) << i;
        EXPECT_EQ(placement(), expected[i].placement) << i;
        EXPECT_EQ(guitar_fingering_fret_position(chooser), expected[i].position) << i;
    }
}

// Note 64 could also be fretted on lower strings, for example at fret 5 of the string tuned to 59.
// The open string has to win, and with no fretted note the position is -1.
TEST_F(GuitarFingeringTest, ASingleE4PlaysTheOpenFirstString)
{
    for (float onset : {32.0f, 0.0f})
    {
        guitar_fingering_reset(chooser);
        EXPECT_TRUE(choose({{64, onset}}, 100.0f)) << onset;
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        EXPECT_EQ(placement(), (std::vector<int32_t>{0, -1, -1, -1, -1, -1})) << onset;
        EXPECT_EQ(guitar_fingering_fret_position(chooser), -1);
        EXPECT_EQ(guitar_fingering_error(chooser), 0);
    }
}

// Each note here has one possible string. On the outer strings 41 is fret 1 and 69 is fret 5, a
// span of 4, which fails; 68 is fret 4, a span of 3, which fits. A failure sets the error and
// keeps the old placement, and the next success gives the lowest fretted fret, 1, as position.
TEST_F(GuitarFingeringTest, AFourFretSpanIsRejectedAndTheOldPlacementStays)
{
    ASSERT_TRUE(choose({{64, 32.0f}}, 100.0f));
    // Six notes on six strings, frets 1 and 5 on the outer strings.
    EXPECT_FALSE(choose(
        {{41, 10.0f}, {45, 10.0f}, {50, 10.0f}, {55, 10.0f}, {59, 10.0f}, {69, 10.0f}}, 200.0f));
    EXPECT_EQ(guitar_fingering_error(chooser), 1);
    EXPECT_EQ(placement(), (std::vector<int32_t>{0, -1, -1, -1, -1, -1}));
    // The same shape within three frets is played.
    EXPECT_TRUE(choose(
        {{41, 10.0f}, {45, 10.0f}, {50, 10.0f}, {55, 10.0f}, {59, 10.0f}, {68, 10.0f}}, 300.0f));
    EXPECT_EQ(placement(), (std::vector<int32_t>{4, 0, 0, 0, 0, 1}));
    EXPECT_EQ(guitar_fingering_fret_position(chooser), 1);
}

// More notes than strings is refused without an error, unlike a chord whose span is too wide, so
// the two refusals can be told apart.
TEST_F(GuitarFingeringTest, SevenNotesOnSixStringsChangeNothing)
{
    ASSERT_TRUE(choose({{64, 32.0f}}, 100.0f));
    EXPECT_FALSE(
        choose({{40, 1.0f}, {45, 1.0f}, {50, 1.0f}, {55, 1.0f}, {59, 1.0f}, {64, 1.0f}, {69, 1.0f}},
               200.0f));
    EXPECT_EQ(guitar_fingering_error(chooser), 0);
    EXPECT_EQ(placement(), (std::vector<int32_t>{0, -1, -1, -1, -1, -1}));
}

// The chord's strings are not prescribed: the test works out each string's note from its fret and
// expects a change only where note 52 was played. The second event is a note-on whose fourth field
// is 0.0, and it must not start a new choice.
TEST_F(GuitarFingeringTest, AFrameOfNoteOffsReleasesTheEndedStrings)
{
    ASSERT_TRUE(choose({{48, 32.0f}, {52, 32.0f}, {55, 32.0f}}, 100.0f));
    const std::vector<int32_t> chord = placement();
    int32_t played = 0;
    for (int32_t fret : chord)
        played += fret >= 0;
    ASSERT_EQ(played, 3);
    const live_note_event offs[2] = {{EVENT_NOTE_OFF, 132.0f, 52, 0.0f, -1, 0},
                                     {EVENT_NOTE_ON, 132.0f, 60, 0.0f, -1, 0}};
    sound({{48, 32.0f}, {55, 32.0f}});
    EXPECT_FALSE(guitar_fingering_choose(chooser, offs, 2, 132.0f));
    EXPECT_EQ(guitar_fingering_error(chooser), 0);
    int32_t left = 0;
    for (int32_t s = 0; s < 6; s++)
    {
        if (chord[s] < 0) continue;
        // The tuning runs from the lowest string up and the placement from the highest down, hence
        // 5 - s. For s = 0 and fret 0 this gives 64.
        const int32_t sounding = six_string_guitar_standard_tuning[5 - s] + chord[s];
        EXPECT_EQ(placement()[s], sounding == 52 ? -1 : chord[s]);
        left += placement()[s] >= 0;
    }
    EXPECT_EQ(left, 2);
}

// A frame without note-ons normally returns false, but here the error of the first call is still
// pending. Once 69 has ended, the five remaining notes fit and the retry clears the error.
TEST_F(GuitarFingeringTest, AFailedChoiceIsTriedAgainOnAFrameWithoutNoteOns)
{
    const std::vector<sounding_note> wide = {{41, 10.0f}, {45, 10.0f}, {50, 10.0f},
                                             {55, 10.0f}, {59, 10.0f}, {69, 10.0f}};
    EXPECT_FALSE(choose(wide, 100.0f));
    ASSERT_EQ(guitar_fingering_error(chooser), 1);
    const live_note_event off = {EVENT_NOTE_OFF, 132.0f, 69, 0.0f, -1, 0};
    sound({{41, 10.0f}, {45, 10.0f}, {50, 10.0f}, {55, 10.0f}, {59, 10.0f}});
    EXPECT_TRUE(guitar_fingering_choose(chooser, &off, 1, 132.0f));
    EXPECT_EQ(guitar_fingering_error(chooser), 0);
    EXPECT_EQ(placement(), (std::vector<int32_t>{-1, 0, 0, 0, 0, 1}));
}

TEST_F(GuitarFingeringTest, BadCallsChangeNothing)
{
    EXPECT_FALSE(guitar_fingering_choose(nullptr, &note_on, 1, 0.0f));
    sound({{64, 1.0f}});
    EXPECT_FALSE(guitar_fingering_choose(chooser, nullptr, 1, 0.0f));
    EXPECT_FALSE(guitar_fingering_choose(chooser, &note_on, 0, 0.0f));
    EXPECT_FALSE(guitar_fingering_choose(chooser, &note_on, -3, 0.0f));
    EXPECT_EQ(placement(), std::vector<int32_t>(6, -1));
    // Nothing sounds: false without an error.
    EXPECT_FALSE(choose({}, 10.0f));
    EXPECT_EQ(guitar_fingering_error(chooser), 0);
    // A removed note-on does not count as sounding.
    sound({{64, 1.0f}});
    states[64 - lowest].dropped = true;
    EXPECT_FALSE(guitar_fingering_choose(chooser, &note_on, 1, 20.0f));
    EXPECT_EQ(guitar_fingering_finger_placement(nullptr), nullptr);
    EXPECT_EQ(guitar_fingering_fret_position(nullptr), -1);
    EXPECT_EQ(guitar_fingering_error(nullptr), 0);
    EXPECT_FALSE(guitar_fingering_reset(nullptr));
    EXPECT_FALSE(guitar_fingering_close(nullptr));

    // The last argument disables the chooser, so it refuses even a frame with a sounding note. It
    // shares the fixture's trackers and is closed separately.
    guitar_fingering* disabled = guitar_fingering_open(six_string_guitar_standard_tuning, 6, 24,
                                                       lowest, highest, states.data(), true);
    sound({{64, 1.0f}});
    EXPECT_FALSE(guitar_fingering_choose(disabled, &note_on, 1, 0.0f));
    EXPECT_TRUE(guitar_fingering_close(&disabled));
    EXPECT_EQ(disabled, nullptr);
    EXPECT_FALSE(guitar_fingering_close(&disabled));
}

TEST(GuitarFingeringOpen, RefusesStringCountsAndFretsItCannotPlace)
{
    // One tracker is enough because each case opens with 64 as both lowest and highest note.
    note_state states[1] = {};
    const int8_t seven[7] = {35, 40, 45, 50, 55, 59, 64};
    struct
    {
        const int8_t* tuning;
        int32_t strings, frets;
        bool opens;
    } cases[] = {
        {nullptr, 6, 24, false}, {seven, 7, 24, false}, {seven, 0, 24, false},
        {seven, -1, 24, false},  {seven, 6, -1, false}, {seven, 6, 0, true},
        {seven, 1, 24, true},    {seven, 6, 24, true},
    };
    for (const auto& c : cases)
    {
        guitar_fingering* g =
            guitar_fingering_open(c.tuning, c.strings, c.frets, 64, 64, states, false);
        EXPECT_EQ(g != nullptr, c.opens) << c.strings << " strings, " << c.frets << " frets";
        // Closing is called for refused cases too, where the pointer is null; that only returns
        // false.
        guitar_fingering_close(&g);
    }
}

TEST(GuitarFingeringOpen, FewerFretsThanNotesStillPlaceEveryCandidate)
{
    // Open strings only: six notes, one per string, more notes than frets + 1.
    std::vector<note_state> states(30);
    guitar_fingering* g = guitar_fingering_open(six_string_guitar_standard_tuning, 6, 0, 40, 69,
                                                states.data(), false);
    for (int32_t note : {40, 45, 50, 55, 59, 64})
    {
        states[note - 40].sounding = true;
        states[note - 40].onset = 5.0f;
    }
    const live_note_event on = {EVENT_NOTE_ON, 0.0f, 40, 0.5f, -1, 0};
    EXPECT_TRUE(guitar_fingering_choose(g, &on, 1, 0.0f));
    const int32_t* p = guitar_fingering_finger_placement(g);
    EXPECT_EQ(std::vector<int32_t>(p, p + 6), std::vector<int32_t>(6, 0));
    guitar_fingering_close(&g);
}

} // namespace
