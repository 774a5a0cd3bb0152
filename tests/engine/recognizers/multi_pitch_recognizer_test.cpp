/*
 * Runs the recognizer on synthetic activations and compares its live events and flushed notes with
 * those of a Python model of the same task. A scenario holds the activations; run_library feeds
 * them to a live and an offline record, run_model passes them through text files to the script,
 * and expect_same compares the two results. Other tests check single rules on the same scenarios,
 * such as the polyphony limit, ring and history sizes, refused calls and section-wise clean-up. A
 * record has to be initialised and cleared before it computes, and an estimate needs a computed
 * frame.
 */
#include "engine/recognizers/multi_pitch_recognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const float frame_ms = 32.0f;
const float silent = 1.1920929e-7f; // 2^-23, the factorisation's floor

// Activations of a range over frames, with the noise atom's activation.
struct scenario
{
    const char* name;
    int8_t lowest, highest;
    int32_t max_polyphony;
    int32_t frames;
    float evidence;
    std::vector<std::vector<float>> activations; // frames x notes

    // Both ends are inclusive, and a later call overwrites an earlier one where they overlap.
    // Nothing is checked here: the note has to lie in the scenario's range and the frames below
    // its frame count.
    void hold(int8_t note, int32_t from, int32_t to, float level)
    {
        for (int32_t t = from; t <= to; t++)
            activations[t][note - lowest] = level;
    }
};

// Cells start at the factorisation's floor and not at 0, so that unheld notes look as they would
// in real input.
scenario make(const char* name, int8_t lowest, int8_t highest, int32_t max_polyphony,
              int32_t frames, float evidence)
{
    return {
        name,
        lowest,
        highest,
        max_polyphony,
        frames,
        evidence,
        std::vector<std::vector<float>>(frames, std::vector<float>(highest - lowest + 1, silent))};
}

struct frame_result
{
    int32_t polyphony = 0;
    std::vector<live_note_event> events;
};

struct run_result
{
    // One entry for each computed frame, also when it has no events, so the index is the frame
    // number.
    std::vector<frame_result> frames;
    std::vector<recognized_note> notes;
};

// Initialize has to come before clear, which is refused otherwise. The caller owns the record and
// closes it.
multi_pitch_recognizer* open_ready(const scenario& s, bool offline, int32_t frames_per_minute)
{
    multi_pitch_recognizer* rec =
        multi_pitch_recognizer_open(s.lowest, s.highest, 0, s.max_polyphony, frames_per_minute,
                                    offline, false, false, stderr, frame_ms);
    multi_pitch_recognizer_reset(rec);
    multi_pitch_recognizer_initialize(rec);
    multi_pitch_recognizer_clear(rec);
    return rec;
}

// The live events frame by frame, then the offline flush of the whole run.
run_result run_library(const scenario& s, int32_t frames_per_minute = 1875)
{
    run_result result;
    const int32_t notes = s.highest - s.lowest + 1;
    multi_pitch_recognizer* live = open_ready(s, false, frames_per_minute);
    multi_pitch_recognizer* offline = open_ready(s, true, frames_per_minute);
    // A note can end and start again in one frame, which gives two events, so the buffer has room
    // for two per note.
    std::vector<live_note_event> events(2 * notes);
    for (int32_t t = 0; t < s.frames; t++)
    {
        EXPECT_TRUE(
            multi_pitch_recognizer_compute(live, s.activations[t].data(), notes, s.evidence));
        EXPECT_TRUE(
            multi_pitch_recognizer_compute(offline, s.activations[t].data(), notes, s.evidence));
        int32_t count = -1;
        EXPECT_TRUE(multi_pitch_recognizer_estimate(live, events.data(), &count));
        frame_result frame;
        frame.events.assign(events.begin(), events.begin() + count);
        frame.polyphony = multi_pitch_recognizer_polyphony(live);
        result.frames.push_back(frame);
    }
    list* flushed = multi_pitch_recognizer_flush_notes(offline, 0, s.frames - 1, 120, 4);
    // The records are copied because deleting the list ends the life of its nodes.
    for (node* n = flushed->head; n != nullptr; n = n->next)
        result.notes.push_back(*(recognized_note*)n->data);
    delete_list(flushed);
    multi_pitch_recognizer_close(&live);
    multi_pitch_recognizer_close(&offline);
    return result;
}

std::string temporary_folder()
{
    // mkdtemp writes the name it has chosen into this array, so it has to be writable and not a
    // string literal. The result is copied into a string before the array goes out of scope.
    char pattern[] = "/tmp/multi_pitch_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made == nullptr ? std::string("/tmp") : std::string(made);
}

// The input has one header line with the range, limit, frame length, tempo and last flush
// argument, then one row per frame with the evidence first. The script answers with F lines for
// frames, E lines for events and N lines for notes.
run_result run_model(const scenario& s)
{
    const std::string folder = temporary_folder();
    const std::string input = folder + "/input.txt", output = folder + "/output.txt";
    {
        // The inner scope closes the stream, which writes out its buffer before the script opens
        // the file. The range is cast to int because int8_t would be written as a character.
        std::ofstream sink(input);
        sink << int(s.lowest) << ' ' << int(s.highest) << ' ' << s.max_polyphony << ' ' << frame_ms
             << " 120 4\n";
        // Nine significant digits are enough to read back the same float, so the model works on
        // the values that the library gets.
        sink.precision(9);
        for (const std::vector<float>& row : s.activations)
        {
            sink << s.evidence;
            for (float a : row)
                sink << ' ' << a;
            sink << '\n';
        }
    }
    const std::string command = std::string("/usr/bin/python3 ") + SANGVIK_SOURCE_DIR +
                                "/tests/engine/recognizers/multi_pitch_model.py " + input + " " +
                                output;
    // A fatal assertion cannot be used in a function that returns a value. If the script fails,
    // the result has no frames and the size check in expect_same reports it.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    run_result result;
    std::ifstream source(output);
    std::string line;
    while (std::getline(source, line))
    {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "F")
        {
            int32_t frame = 0;
            frame_result f;
            // The frame number is read only to step over it; frames are stored in the order of
            // their lines.
            fields >> frame >> f.polyphony;
            result.frames.push_back(f);
        }
        else if (kind == "E")
        {
            // Type and note are read as int and narrowed afterwards, since reading into an 8-bit
            // integer would take a single character.
            int type = 0, note = 0;
            live_note_event e{};
            fields >> type >> note >> e.time >> e.level;
            e.type = (event_type)type;
            e.note = (uint8_t)note;
            // An event belongs to the last F line read, so the script has to write the frame
            // before its events.
            result.frames.back().events.push_back(e);
        }
        else if (kind == "N")
        {
            int note = 0;
            recognized_note n{};
            fields >> note >> n.onset >> n.duration >> n.strength;
            n.note = (int8_t)note;
            result.notes.push_back(n);
        }
    }
    std::remove(input.c_str());
    std::remove(output.c_str());
    // The files go first because a folder can be removed only when it is empty.
    std::remove(folder.c_str());
    return result;
}

void expect_same(const run_result& library, const run_result& model)
{
    // The size checks are fatal because the loops index both sides. They leave only this function;
    // the calling test goes on with its next scenario.
    ASSERT_EQ(library.frames.size(), model.frames.size());
    for (size_t t = 0; t < model.frames.size(); t++)
    {
        const frame_result& a = library.frames[t];
        const frame_result& b = model.frames[t];
        EXPECT_EQ(a.polyphony, b.polyphony) << "frame " << t;
        ASSERT_EQ(a.events.size(), b.events.size()) << "frame " << t;
        for (size_t e = 0; e < b.events.size(); e++)
        {
            EXPECT_EQ(a.events[e].type, b.events[e].type) << "frame " << t;
            EXPECT_EQ(a.events[e].note, b.events[e].note) << "frame " << t;
            // Times are multiples of 32 ms and exact as floats, so they are compared exactly.
            // Levels get a tolerance because the two sides compute them separately and one passes
            // through text.
            EXPECT_EQ(a.events[e].time, b.events[e].time) << "frame " << t;
            EXPECT_NEAR(a.events[e].level, b.events[e].level, 1e-5f) << "frame " << t;
            // The model's event lines carry no string, so this field is compared with a constant.
            EXPECT_EQ(a.events[e].string, -1);
        }
    }
    ASSERT_EQ(library.notes.size(), model.notes.size());
    for (size_t i = 0; i < model.notes.size(); i++)
    {
        EXPECT_EQ(library.notes[i].note, model.notes[i].note) << "note " << i;
        EXPECT_EQ(library.notes[i].onset, model.notes[i].onset) << "note " << i;
        EXPECT_EQ(library.notes[i].duration, model.notes[i].duration) << "note " << i;
        EXPECT_NEAR(library.notes[i].strength, model.notes[i].strength, 1e-6f) << "note " << i;
        EXPECT_EQ(library.notes[i].clef, clef_from_note_number((uint8_t)model.notes[i].note));
    }
}

// Tests pick scenarios by position, namely 0, 2 and 3. New ones belong at the end, or those tests
// would run on other data.
std::vector<scenario> scenarios()
{
    std::vector<scenario> all;

    scenario two = make("two notes", 60, 67, 16, 40, 0.05f);
    two.hold(60, 3, 20, 0.3f);
    two.hold(64, 8, 30, 0.25f);
    all.push_back(two);

    // Low evidence, so that a fading note ends by its Schmitt trigger while
    // its on state still wins.
    scenario three = make("three notes", 55, 72, 16, 50, 0.005f);
    three.hold(60, 2, 25, 0.3f);
    three.hold(64, 6, 12, 0.2f);
    // The level shrinks by a fifth per frame from 0.4 at frame 10. It is 0.0058 at frame 29 and
    // 0.0046 at frame 30, where it drops below the evidence of 0.005.
    float fading = 0.4f;
    for (int32_t t = 10; t < 45; t++, fading *= 0.8f)
        three.hold(67, t, t, fading);
    all.push_back(three);

    scenario again = make("re-attack", 60, 64, 16, 30, 0.05f);
    again.hold(62, 2, 10, 0.3f);
    // The dip to 0.12 stays above the evidence of 0.05, so the note is still sounding when the
    // level jumps to 0.45 at frame 13. That jump has to count as a new attack.
    again.hold(62, 11, 12, 0.12f);
    again.hold(62, 13, 24, 0.45f);
    all.push_back(again);

    // Five note-ons in one frame with room for two; the removed notes end and
    // start again later.
    scenario limit = make("five note-ons, limit 2", 60, 64, 2, 40, 0.05f);
    const float levels[5] = {0.5f, 0.4f, 0.3f, 0.2f, 0.15f};
    for (int8_t k = 0; k < 5; k++)
        limit.hold(60 + k, 5, 14 + 2 * k, levels[k]);
    // Note 63 was silent from frame 21 to 24, so this is a fresh attack with no competing note.
    limit.hold(63, 25, 35, 0.3f);
    all.push_back(limit);
    return all;
}

TEST(MultiPitchRecognizer, LiveEventsAndFlushedNotesEqualTheNumpyModel)
{
    for (const scenario& s : scenarios())
    {
        SCOPED_TRACE(s.name);
        expect_same(run_library(s), run_model(s));
    }
}

TEST(MultiPitchRecognizer, AOneFrameRingGivesTheSameLiveEvents)
{
    // A live ring of one row (frames per minute clamped from 0 to 1) and one
    // of seven rows that wraps several times both read the newest frame.
    const scenario s = scenarios()[3];
    const run_result wide = run_library(s);
    for (int32_t frames_per_minute : {0, 7})
    {
        const run_result narrow = run_library(s, frames_per_minute);
        ASSERT_EQ(narrow.frames.size(), wide.frames.size());
        for (size_t t = 0; t < wide.frames.size(); t++)
        {
            ASSERT_EQ(narrow.frames[t].events.size(), wide.frames[t].events.size());
            EXPECT_EQ(narrow.frames[t].polyphony, wide.frames[t].polyphony);
            for (size_t e = 0; e < wide.frames[t].events.size(); e++)
                EXPECT_EQ(narrow.frames[t].events[e].type, wide.frames[t].events[e].type);
        }
    }
}

TEST(MultiPitchRecognizer, ARenewedAttackEndsAndStartsTheNoteInOneFrame)
{
    const run_result r = run_library(scenarios()[2]);
    // The note-off comes first, so a receiver that handles events in order ends the old note
    // before it starts the new one. The polyphony stays at 1, and the offline flush also splits
    // the note, with the second onset at 416 ms.
    ASSERT_EQ(r.frames[13].events.size(), 2u);
    EXPECT_EQ(r.frames[13].events[0].type, EVENT_NOTE_OFF);
    EXPECT_EQ(r.frames[13].events[1].type, EVENT_NOTE_ON);
    EXPECT_EQ(r.frames[13].events[1].note, 62);
    EXPECT_EQ(r.frames[13].polyphony, 1);
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[1].onset, 13 * frame_ms);
}

TEST(MultiPitchRecognizer, TheLimitKeepsTheStrongestNoteOnsAndNeverEndsARemovedOne)
{
    const scenario s = scenarios()[3];
    const run_result r = run_library(s);
    // Frame 5: five note-ons, the three weakest removed; polyphony 2.
    ASSERT_EQ(r.frames[5].events.size(), 5u);
    EXPECT_EQ(r.frames[5].events[0].type, EVENT_NOTE_ON);
    EXPECT_EQ(r.frames[5].events[1].type, EVENT_NOTE_ON);
    for (int32_t e = 2; e < 5; e++)
    {
        EXPECT_EQ(r.frames[5].events[e].type, EVENT_NONE);
        EXPECT_EQ(r.frames[5].events[e].level, 0.0f);
    }
    EXPECT_EQ(r.frames[5].polyphony, 2);
    // Every note-off belongs to a note-on that was sent.
    std::vector<bool> open(5, false);
    for (const frame_result& f : r.frames)
    {
        for (const live_note_event& e : f.events)
        {
            if (e.type == EVENT_NOTE_OFF)
            {
                EXPECT_TRUE(open[e.note - 60]) << "note " << int(e.note) << " at " << e.time;
                open[e.note - 60] = false;
            }
            if (e.type == EVENT_NOTE_ON) open[e.note - 60] = true;
        }
    }
    // Note 63 was removed at frame 5 and sounds again from frame 25.
    ASSERT_EQ(r.frames[25].events.size(), 1u);
    EXPECT_EQ(r.frames[25].events[0].type, EVENT_NOTE_ON);
    EXPECT_EQ(r.frames[25].events[0].note, 63);
}

TEST(MultiPitchRecognizer, AMaximumPolyphonyBelowOneCountsAsOne)
{
    scenario s = scenarios()[3];
    const int32_t notes = s.highest - s.lowest + 1;
    // With a limit of 1 only the first of the five events at frame 5 stays a note-on. Taken
    // literally, 0 would leave no note, and -5 has no meaning as a limit.
    for (int32_t limit : {0, -5})
    {
        multi_pitch_recognizer* rec = multi_pitch_recognizer_open(
            s.lowest, s.highest, 0, limit, 1875, false, false, false, nullptr, frame_ms);
        // Initialize works here without a reset before it.
        multi_pitch_recognizer_initialize(rec);
        multi_pitch_recognizer_clear(rec);
        std::vector<live_note_event> events(2 * notes);
        int32_t count = 0;
        // Each estimate overwrites the events, so after the loop they are those of frame 5.
        for (int32_t t = 0; t <= 5; t++)
        {
            multi_pitch_recognizer_compute(rec, s.activations[t].data(), notes, s.evidence);
            ASSERT_TRUE(multi_pitch_recognizer_estimate(rec, events.data(), &count));
        }
        ASSERT_EQ(count, 5);
        EXPECT_EQ(events[0].type, EVENT_NOTE_ON);
        for (int32_t e = 1; e < 5; e++)
            EXPECT_EQ(events[e].type, EVENT_NONE);
        EXPECT_EQ(multi_pitch_recognizer_polyphony(rec), 1);
        multi_pitch_recognizer_close(&rec);
    }
}

TEST(MultiPitchRecognizer, EventsCarryTheTranspositionAndTheFrameTime)
{
    scenario s = make("one note", 60, 61, 16, 8, 0.05f);
    s.hold(61, 3, 7, 0.2f);
    multi_pitch_recognizer* rec =
        multi_pitch_recognizer_open(60, 61, -12, 16, 1875, false, false, false, nullptr, 32.0f);
    multi_pitch_recognizer_initialize(rec);
    multi_pitch_recognizer_clear(rec);
    // Two notes with up to two events each.
    live_note_event events[4];
    int32_t count = 0;
    // The loop stops at frame 3, the one in which the note starts, so the last estimate holds its
    // note-on. The time is 3 * 32 = 96 ms.
    for (int32_t t = 0; t < 4; t++)
    {
        multi_pitch_recognizer_compute(rec, s.activations[t].data(), 2, s.evidence);
        multi_pitch_recognizer_estimate(rec, events, &count);
    }
    ASSERT_EQ(count, 1);
    EXPECT_EQ(events[0].type, EVENT_NOTE_ON);
    // The event keeps the untransposed note and carries the -12 in a field of its own; whoever
    // reads it has to add the two.
    EXPECT_EQ(events[0].note, 61);
    EXPECT_EQ(events[0].time, 96.0f);
    EXPECT_EQ(events[0].transposition, -12);
    EXPECT_EQ(events[0].string, -1);
    // The states are indexed from the lowest note, so note 61 is at index 1.
    EXPECT_EQ(multi_pitch_recognizer_note_states(rec)[1].onset, 96.0f);
    EXPECT_TRUE(multi_pitch_recognizer_note_states(rec)[1].sounding);
    multi_pitch_recognizer_close(&rec);
}

TEST(MultiPitchRecognizer, RefusesBadCallsWithoutEffect)
{
    const float activations[3] = {0.2f, 0.2f, 0.2f};
    live_note_event events[6];
    // An arbitrary value that shows whether a refused estimate has written to the count.
    int32_t count = 77;
    EXPECT_FALSE(multi_pitch_recognizer_reset(nullptr));
    EXPECT_FALSE(multi_pitch_recognizer_initialize(nullptr));
    EXPECT_FALSE(multi_pitch_recognizer_clear(nullptr));
    EXPECT_FALSE(multi_pitch_recognizer_compute(nullptr, activations, 3, 0.1f));
    EXPECT_FALSE(multi_pitch_recognizer_estimate(nullptr, events, &count));
    // The answer -1 means that there is no valid polyphony, in contrast to 0, which means that no
    // note sounds.
    EXPECT_EQ(multi_pitch_recognizer_polyphony(nullptr), -1);
    EXPECT_EQ(multi_pitch_recognizer_note_states(nullptr), nullptr);
    EXPECT_EQ(multi_pitch_recognizer_flush_notes(nullptr, 0, 10, 120, 4), nullptr);
    EXPECT_EQ(multi_pitch_recognizer_standard_notes(nullptr, 0), nullptr);
    EXPECT_FALSE(multi_pitch_recognizer_close(nullptr));

    multi_pitch_recognizer* rec =
        multi_pitch_recognizer_open(60, 62, 0, 16, 1875, false, false, false, nullptr, 32.0f);
    // Not initialised.
    EXPECT_FALSE(multi_pitch_recognizer_clear(rec));
    EXPECT_FALSE(multi_pitch_recognizer_compute(rec, activations, 3, 0.1f));
    EXPECT_FALSE(multi_pitch_recognizer_resize(rec, 10));
    EXPECT_EQ(multi_pitch_recognizer_polyphony(rec), -1);
    EXPECT_TRUE(multi_pitch_recognizer_initialize(rec));
    EXPECT_FALSE(multi_pitch_recognizer_initialize(rec));
    EXPECT_TRUE(multi_pitch_recognizer_clear(rec));
    // Estimates before any frame: nothing to read.
    EXPECT_FALSE(multi_pitch_recognizer_estimate(rec, events, &count));
    EXPECT_EQ(count, 77);
    // Wrong count, null arrays.
    EXPECT_FALSE(multi_pitch_recognizer_compute(rec, activations, 2, 0.1f));
    EXPECT_FALSE(multi_pitch_recognizer_compute(rec, nullptr, 3, 0.1f));
    EXPECT_TRUE(multi_pitch_recognizer_compute(rec, activations, 3, 0.1f));
    EXPECT_FALSE(multi_pitch_recognizer_estimate(rec, nullptr, &count));
    EXPECT_FALSE(multi_pitch_recognizer_estimate(rec, events, nullptr));
    EXPECT_TRUE(multi_pitch_recognizer_estimate(rec, events, &count));
    // The activations of 0.2 exceed the evidence of 0.1, so all three notes start with the first
    // frame. The refused estimates before this one have not used up that frame.
    EXPECT_EQ(multi_pitch_recognizer_polyphony(rec), 3);
    // Reset: the next estimate again waits for a frame.
    multi_pitch_recognizer_reset(rec);
    EXPECT_FALSE(multi_pitch_recognizer_estimate(rec, events, &count));
    // Finalize answers false but takes effect: the note states are gone afterwards, and initialize
    // succeeds again.
    EXPECT_FALSE(multi_pitch_recognizer_finalize(rec));
    EXPECT_EQ(multi_pitch_recognizer_note_states(rec), nullptr);
    EXPECT_TRUE(multi_pitch_recognizer_initialize(rec));
    EXPECT_TRUE(multi_pitch_recognizer_close(&rec));
    EXPECT_EQ(rec, nullptr);
    // The first close has set rec to null, so closing through the same pointer again is refused
    // and frees nothing twice.
    EXPECT_FALSE(multi_pitch_recognizer_close(&rec));

    // The eighth argument disables the record; compute then refuses, and polyphony gives -1 as for
    // an uninitialised record.
    multi_pitch_recognizer* off =
        multi_pitch_recognizer_open(60, 62, 0, 16, 1875, false, false, true, nullptr, 32.0f);
    multi_pitch_recognizer_initialize(off);
    EXPECT_FALSE(multi_pitch_recognizer_compute(off, activations, 3, 0.1f));
    EXPECT_FALSE(multi_pitch_recognizer_estimate(off, events, &count));
    EXPECT_EQ(multi_pitch_recognizer_polyphony(off), -1);
    multi_pitch_recognizer_close(&off);
}

TEST(MultiPitchRecognizer, AReversedRangeGivesNoEvents)
{
    multi_pitch_recognizer* rec =
        multi_pitch_recognizer_open(62, 60, 0, 16, 1875, false, false, false, nullptr, 32.0f);
    ASSERT_TRUE(multi_pitch_recognizer_initialize(rec));
    multi_pitch_recognizer_clear(rec);
    // One element, because an array cannot have size zero. The pointer has to be non-null even
    // though the count of notes is 0, since compute refuses a null array.
    const float none[1] = {0.0f};
    live_note_event events[1];
    int32_t count = -1;
    EXPECT_TRUE(multi_pitch_recognizer_compute(rec, none, 0, 0.1f));
    EXPECT_TRUE(multi_pitch_recognizer_estimate(rec, events, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(multi_pitch_recognizer_polyphony(rec), 0);
    multi_pitch_recognizer_close(&rec);
}

// An offline recognizer that has computed the two-note scenario.
struct FlushTest : ::testing::Test
{
    // Members are initialised in the order of their declaration, so s has to stand before rec,
    // which is opened from it. Each test gets a new fixture and thus a new record.
    scenario s = scenarios()[0];
    multi_pitch_recognizer* rec = open_ready(s, true, 16);

    void SetUp() override
    {
        for (int32_t t = 0; t < s.frames; t++)
            multi_pitch_recognizer_compute(rec, s.activations[t].data(), 8, s.evidence);
    }
    void TearDown() override { multi_pitch_recognizer_close(&rec); }

    std::vector<recognized_note> flush(int32_t first, int32_t last, int32_t tempo)
    {
        list* l = multi_pitch_recognizer_flush_notes(rec, first, last, tempo, 4);
        EXPECT_NE(l, nullptr);
        std::vector<recognized_note> notes;
        for (node* n = l->head; n != nullptr; n = n->next)
            notes.push_back(*(recognized_note*)n->data);
        delete_list(l);
        return notes;
    }
};

// The capacity goes from 16 to 32 to 48 rows to hold the 40 frames. A growth that lost old rows
// would shift or drop the onset at frame 3.
TEST_F(FlushTest, TheHistoryGrowsAMinuteAtATimeAndKeepsEveryFrame)
{
    // 16 frames per minute, 40 frames: grown twice; the flush still sees frame 3.
    const std::vector<recognized_note> notes = flush(0, s.frames - 1, 120);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].note, 60);
    EXPECT_EQ(notes[0].onset, 3 * frame_ms);
    // The path ends at the note's last on frame (20), whose own frame is not counted.
    EXPECT_EQ(notes[0].duration, 17 * frame_ms);
    EXPECT_EQ(notes[1].note, 64);
    EXPECT_EQ(notes[1].onset, 8 * frame_ms);
}

TEST_F(FlushTest, FramesBeyondTheComputedOnesAreClamped)
{
    const std::vector<recognized_note> whole = flush(0, s.frames - 1, 120);
    // The bounds are cut to frames 0 and 39, which gives the same flush as the whole range.
    const std::vector<recognized_note> wide = flush(-100, 1000000, 120);
    ASSERT_EQ(wide.size(), whole.size());
    for (size_t i = 0; i < whole.size(); i++)
    {
        EXPECT_EQ(wide[i].onset, whole[i].onset);
        EXPECT_EQ(wide[i].duration, whole[i].duration);
    }
    // A start after the last computed frame is not pulled back to it: the range is empty, as is
    // one whose end lies before its start.
    EXPECT_TRUE(flush(s.frames, s.frames + 10, 120).empty());
    EXPECT_TRUE(flush(10, 5, 120).empty());
}

TEST_F(FlushTest, ANoteStillSoundingAtTheEndGetsTheDurationUpToTheLastFrame)
{
    // Frames 0 to 12: note 60 from frame 3 and note 64 from frame 8 still sound.
    const std::vector<recognized_note> notes = flush(0, 12, 120);
    ASSERT_EQ(notes.size(), 2u);
    // The last frame is not counted, so the durations are 12 - 3 = 9 and 12 - 8 = 4 frames.
    EXPECT_EQ(notes[0].duration, 9 * frame_ms);
    EXPECT_EQ(notes[1].duration, 4 * frame_ms);
}

TEST_F(FlushTest, ATempoBelowTwoGivesAnEmptyList)
{
    for (int32_t tempo : {1, 0, -120})
        EXPECT_TRUE(flush(0, s.frames - 1, tempo).empty()) << tempo;
    // At 2 BPM a beat is 30000 ms; a quarter of it is 7500 ms or 234 frames, far more than the 40
    // computed. At 400 BPM a quarter beat is 37.5 ms, little more than one frame, and both notes
    // are found.
    EXPECT_EQ(flush(0, s.frames - 1, 2).size(), 0u); // a 234-frame window: all off
    EXPECT_EQ(flush(0, s.frames - 1, 400).size(), 2u);
}

TEST_F(FlushTest, AWindowFarLongerThanThePathLeavesEveryFrameOff)
{
    // Only the last argument differs from the flush that finds two notes: -40 instead of 4. The
    // answer has to be an empty list, not null.
    list* l = multi_pitch_recognizer_flush_notes(rec, 0, s.frames - 1, 120, -40);
    EXPECT_EQ(l->count, 0u);
    delete_list(l);
}

TEST_F(FlushTest, ResizeKeepsTheFramesAndRefusesToDropAny)
{
    EXPECT_FALSE(multi_pitch_recognizer_resize(rec, 0));
    // 40 frames are held: 39 is one row short and refused, while 40 below is an exact fit.
    EXPECT_FALSE(multi_pitch_recognizer_resize(rec, size_t(s.frames - 1)));
    const std::vector<recognized_note> before = flush(0, s.frames - 1, 120);
    EXPECT_TRUE(multi_pitch_recognizer_resize(rec, size_t(s.frames)));
    const std::vector<recognized_note> after = flush(0, s.frames - 1, 120);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[1].duration, before[1].duration);
    // Full again: the next frame grows the history by a minute.
    EXPECT_TRUE(multi_pitch_recognizer_compute(rec, s.activations[0].data(), 8, s.evidence));
}

TEST(MultiPitchRecognizerResize, ALiveRingIsResizedOnlyBeforeItWraps)
{
    multi_pitch_recognizer* rec =
        multi_pitch_recognizer_open(60, 60, 0, 16, 4, false, false, false, nullptr, 32.0f);
    multi_pitch_recognizer_initialize(rec);
    multi_pitch_recognizer_clear(rec);
    const float a[1] = {0.2f};
    // Four frames fill the four rows without overwriting one, so the rows are still in time order
    // and the ring can be enlarged.
    for (int32_t t = 0; t < 4; t++)
        multi_pitch_recognizer_compute(rec, a, 1, 0.05f);
    EXPECT_TRUE(multi_pitch_recognizer_resize(rec, 8));
    // These make nine frames in eight rows, so the oldest has been overwritten and the ring starts
    // in the middle. From then on even a larger size is refused.
    for (int32_t t = 0; t < 5; t++)
        multi_pitch_recognizer_compute(rec, a, 1, 0.05f);
    EXPECT_FALSE(multi_pitch_recognizer_resize(rec, 20));
    multi_pitch_recognizer_close(&rec);
}

TEST(MultiPitchRecognizerFlush, ALiveRecognizerFlushesAnEmptyList)
{
    const scenario s = scenarios()[0];
    multi_pitch_recognizer* rec = open_ready(s, false, 1875);
    for (int32_t t = 0; t < s.frames; t++)
        multi_pitch_recognizer_compute(rec, s.activations[t].data(), 8, s.evidence);
    // The same frames give two notes in an offline record, so the empty list is due to the live
    // mode alone.
    list* l = multi_pitch_recognizer_flush_notes(rec, 0, s.frames - 1, 120, 4);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->count, 0u);
    delete_list(l);
    multi_pitch_recognizer_close(&rec);
}

TEST(MultiPitchRecognizerFlush, ANoteNeverAboveTheLogPriorYieldsNoRecord)
{
    // Activation equal to the evidence: the posterior stays at one half.
    multi_pitch_recognizer* rec =
        multi_pitch_recognizer_open(60, 60, 0, 16, 1875, true, false, false, nullptr, 32.0f);
    multi_pitch_recognizer_initialize(rec);
    multi_pitch_recognizer_clear(rec);
    // 0.2 against an evidence of 0.2 gives 0.2 / (0.2 + 0.2) = 0.5. This is the boundary case: a
    // note has to rise above it to be recorded, and equality is not enough.
    const float a[1] = {0.2f};
    for (int32_t t = 0; t < 20; t++)
        multi_pitch_recognizer_compute(rec, a, 1, 0.2f);
    list* l = multi_pitch_recognizer_flush_notes(rec, 0, 19, 120, 4);
    EXPECT_EQ(l->count, 0u);
    delete_list(l);
    multi_pitch_recognizer_close(&rec);
}

TEST(MultiPitchRecognizerStandardNotes, KeepsThePianoRangeAfterTransposition)
{
    list* notes = new_list(nullptr, nullptr, 0);
    // After the shift by -12 the notes are 20, 21, -13, 108 and 109. The piano range runs from 21
    // to 108, so the records at 33 and 120 sit on its two ends and their neighbours fall just
    // outside.
    const recognized_note records[] = {{0.0f, 100.0f, 32, 0.5f, 0},
                                       {100.0f, 50.0f, 33, 0.25f, 0},
                                       {150.0f, 10.0f, -1, 0.1f, 0},
                                       {160.0f, 20.0f, 120, 0.3f, 0},
                                       {180.0f, 20.0f, 121, 0.3f, 0}};
    for (const recognized_note& r : records)
        add_note(notes, &r);
    list* out = multi_pitch_recognizer_standard_notes(notes, -12);
    ASSERT_EQ(out->count, 2u);
    const note* first = (const note*)out->head->data;
    EXPECT_EQ(first->note, 21);
    EXPECT_EQ(first->onset, 100.0f);
    EXPECT_EQ(first->duration, 50.0f);
    EXPECT_EQ(first->amplitude, 0.25f);
    EXPECT_EQ(((const note*)out->tail->data)->note, 108);
    delete_list(out);
    // Tests that the sum is not cut to 8 bits before the range check: 1000 would wrap to -24
    // there, and note 120 would land on 96, inside the range.
    list* none = multi_pitch_recognizer_standard_notes(notes, 1000);
    EXPECT_EQ(none->count, 0u);
    delete_list(none);
    delete_list(notes);
}

} // namespace

// The whole-file pass rests on the melody's note clean-up steps; it is
// tested wherever they are part of the library.
#if __has_include("engine/recognizers/melody_notes.h")
namespace
{
struct PostprocTest : FlushTest
{
    list* sections = new_list(nullptr, nullptr, 0);

    void SetUp() override
    {
        // The base set-up has to run as well, since it computes the frames that the sections refer
        // to.
        FlushTest::SetUp();
        // The sections meet at 640 ms, which is frame 20, the last frame of note 60 and one in the
        // middle of note 64. The end at 1280 ms is frame 40, one past the last computed frame.
        const key_section halves[2] = {{0.0f, 640.0f, 0.0f, {-1, -1}},
                                       {640.0f, 1280.0f, 640.0f, {-1, -1}}};
        for (const key_section& h : halves)
            add_section(sections, &h);
    }
    void TearDown() override
    {
        delete_list(sections);
        FlushTest::TearDown();
    }
    std::vector<recognized_note> postproc(int32_t tempo)
    {
        list* l = multi_pitch_recognizer_postproc_notes(rec, sections, nullptr, tempo);
        std::vector<recognized_note> notes;
        for (node* n = l->head; n != nullptr; n = n->next)
            notes.push_back(*(recognized_note*)n->data);
        delete_list(l);
        return notes;
    }
};

TEST_F(PostprocTest, EachSectionIsFlushedAndCleanedUpInTurn)
{
    const std::vector<recognized_note> notes = postproc(120);
    // First section, frames 0 to 20: both notes, closed at frame 20. Second
    // section, frames 20 to 39: note 64 again from frame 20 to its last
    // frame 30; note 60's single frame is filtered away.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].note, 60);
    EXPECT_EQ(notes[0].onset, 3 * frame_ms);
    EXPECT_EQ(notes[0].duration, 17 * frame_ms);
    EXPECT_EQ(notes[1].note, 64);
    EXPECT_EQ(notes[1].onset, 8 * frame_ms);
    EXPECT_EQ(notes[1].duration, 12 * frame_ms);
    EXPECT_EQ(notes[2].note, 64);
    EXPECT_EQ(notes[2].onset, 20 * frame_ms);
    EXPECT_EQ(notes[2].duration, 10 * frame_ms);
}

TEST_F(PostprocTest, NotesAreCappedAtFourBeatsAndSlowTempiGiveNothing)
{
    // At 480 BPM four beats are 500 ms: note 60 (544 ms) is cut to 500.
    const std::vector<recognized_note> notes = postproc(480);
    // Fatal because the first record is read next.
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].note, 60);
    EXPECT_EQ(notes[0].duration, 500.0f);
    for (const recognized_note& n : notes)
        EXPECT_LE(n.duration, 500.0f);
    EXPECT_TRUE(postproc(1).empty());
    // Without sections there is nothing to go through, and the answer is an empty list that still
    // has to be deleted.
    list* l = multi_pitch_recognizer_postproc_notes(rec, nullptr, nullptr, 120);
    EXPECT_EQ(l->count, 0u);
    delete_list(l);
}
} // namespace
#endif
