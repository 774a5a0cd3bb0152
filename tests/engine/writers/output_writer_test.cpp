// The output writer: velocities, output kinds and paths, the note list, the
// CSV-MIDI text record by record, the metadata text, and the files written
// through temporary files (checked back with Debian's midicsv), including the
// failures that must leave an existing output untouched.
#include "engine/writers/output_writer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/recognizers/instrument.h"
#include "support/file_text.h"
#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/records.h"

namespace
{

namespace fs = std::filesystem;

// Stands in for an amplitude, a curve and a duration in the tests below. Every ordered comparison
// with it is false, so a clamp written as two plain comparisons would let it through.
const float not_a_number = std::numeric_limits<float>::quiet_NaN();

// Splits at newlines and drops them. A text that ends in a newline gives no extra empty line, and
// an empty text gives no lines, which the exact line counts in the tests rely on.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A list of output notes, owned by the fixture that makes it.
struct note_list
{
    // The list exists from construction on, so a fixture without any add call stands for an empty
    // list, which is a different case from a null one.
    list* notes = new_list(nullptr, nullptr, 0);
    note_list() = default;
    // Copying is ruled out because both copies would hold the same pointer and the second
    // destructor would delete the list again.
    note_list(const note_list&) = delete;
    note_list& operator=(const note_list&) = delete;
    ~note_list() { delete_list(notes); }
    // Times are in milliseconds. Returning the fixture itself lets calls be chained. Nothing is
    // sorted here: notes stay in the order of the calls, which some tests use to hand over a list
    // that is out of order.
    note_list& add(int32_t note, float onset, float duration, float amplitude)
    {
        add_node(notes, new_node(nullptr, nullptr, new_note(note, onset, duration, amplitude)));
        return *this;
    }
};

// Holds key sections under the same ownership rule as note_list: one owner, no copies, and
// deletion with the fixture. A tracks value that points to the list must not be used after the
// fixture is gone.
struct section_list
{
    list* sections = new_list(nullptr, nullptr, 0);
    section_list() = default;
    section_list(const section_list&) = delete;
    section_list& operator=(const section_list&) = delete;
    ~section_list() { delete_list(sections); }
    section_list& add(float start, float end, musical_key key)
    {
        const key_section record{start, end, start, key};
        add_section(sections, &record);
        return *this;
    }
};

// The second value maps to the sharps of a key signature by subtracting 5: C major has 5 and is
// written as 0, G major has 6 and is written as 1.
const musical_key c_major{KEY_MODE_MAJOR, 5};
const musical_key g_major{KEY_MODE_MAJOR, 6};
// The mode has to be looked at before the number. Taken as a number alone, -1 would become -1 - 5
// = -6, a signature of six flats.
const musical_key no_key{KEY_MODE_NONE, -1};

// The plug-in's conversion: melody only, key known, tempo 120, division 960.
output_tracks melody_tracks(const list* melody)
{
    // Value initialization clears every member, so tracks that are not switched on below are false
    // and their lists are null. Tests then change only the members they are about.
    output_tracks tracks{};
    tracks.melody = true;
    tracks.key_detection = true;
    // Only the pointer is stored, so the list has to outlive the returned value.
    tracks.melody_notes = melody;
    tracks.key = c_major;
    tracks.tempo = 120;
    tracks.division = 960;
    // The time signature's lower number is a power of two: 2 stands for quarter notes, as 2 * 2 =
    // 4.
    tracks.denominator_exponent = 2;
    // A curve of 0.5 takes the square root of the amplitude: 0.25 becomes 0.5, and 0.5 * 127 =
    // 63.5 is cut to velocity 63.
    tracks.velocity_curve = 0.5f;
    // Applies to the "Notes" track alone. The melody track is expected with program 0 whatever
    // stands here.
    tracks.notes_program = 54;
    return tracks;
}

// Gives the text that the writer makes for the tracks, as the reference for the file tests too.
// The defaults of -1 mean no window, so the whole recording is written. The checks are EXPECT and
// not ASSERT because a fatal assertion returns without a value, which a function returning a
// string cannot do.
std::string csv_text(const output_tracks& tracks, float start = -1.0f, float end = -1.0f)
{
    FILE* stream = tmpfile();
    EXPECT_NE(stream, nullptr);
    EXPECT_TRUE(write_csv_midi_text(stream, &tracks, start, end));
    std::string text = read_stream(stream);
    fclose(stream);
    return text;
}

// The same path for the metadata text, which takes no window. The file tests compare the written
// .txt file with this result.
std::string metadata_text(const output_tracks& tracks)
{
    FILE* stream = tmpfile();
    EXPECT_TRUE(write_metadata_text(stream, &tracks));
    std::string text = read_stream(stream);
    fclose(stream);
    return text;
}

// The lines of a CSV-MIDI text that belong to track number.
std::vector<std::string> track_lines(const std::string& text, int number)
{
    std::vector<std::string> out;
    // The comma belongs to the prefix, so track 1 does not also match the records of a track 10.
    const std::string prefix = std::to_string(number) + ", ";
    // Searching backwards from position 0 can match only at the very start of the line, so a
    // number inside a record is not mistaken for its track.
    for (const std::string& line : lines_of(text))
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

struct velocity_case
{
    float amplitude;
    float curve;
    int32_t velocity;
};

// The velocity is 127 times the amplitude raised to the curve, cut to a whole number and held
// within 0 to 127.
TEST(FloatToVelocity, CurveClampsAndNotANumber)
{
    const float infinity = std::numeric_limits<float>::infinity();
    // An amplitude of 1.5 with curve 2 gives 2.25 and is held at 127. With curve 0 the power is 1
    // for any amplitude, 0 included, hence 127. An infinite curve takes 0.5 down to 0. A NaN
    // amplitude has to end as 0, since converting NaN to an integer is undefined in C++.
    const velocity_case cases[] = {
        {0.25f, 0.5f, 63},       {1.0f, 0.5f, 127},         {0.5f, 1.0f, 63},
        {1.5f, 2.0f, 127},       {-0.2f, 0.5f, 0},          {0.0f, 0.5f, 0},
        {not_a_number, 0.5f, 0}, {infinity, 0.5f, 127},     {-infinity, 0.5f, 0},
        {0.0f, 0.0f, 127},       {0.3f, 0.0f, 127},         // curve 0: 127 for every amplitude
        {0.0f, -1.0f, 127},      {0.5f, not_a_number, 127}, // read as curve 0
        {0.5f, infinity, 0},     {1e-30f, 3.0f, 0},
    };
    for (const velocity_case& c : cases)
        EXPECT_EQ(float_to_velocity(c.amplitude, c.curve), c.velocity)
            << c.amplitude << " curve " << c.curve;
}

// The kinds are 1 for the note list, 2 for CSV-MIDI text and 3 for a MIDI file. Kind 3 is also the
// fallback for a missing, empty or unlisted extension.
TEST(OutputFormat, ExtensionOfTheFileNameWithoutRegardToCase)
{
    // Only the last dot after the last slash counts: "take.txt.mid" is kind 3, and "a.csv/take"
    // has no extension. A name that is nothing but ".txt" does count as an extension, unlike in
    // std::filesystem, where it would be a name without one.
    const struct
    {
        const char* path;
        int32_t format;
    } cases[] = {
        {"take.txt", 1},
        {"take.TXT", 1},
        {"take.Csv", 2},
        {"take.csv", 2},
        {"take.mid", 3},
        {"take", 3},
        {"take.txt.mid", 3},
        {"a.csv/take", 3},
        {"/home/me/take.v2/out", 3},
        {"/home/me/a.mid/b.txt", 1},
        {".txt", 1},
        {"take.", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(output_format_from_path(c.path), c.format) << c.path;
    EXPECT_EQ(output_format_from_path(nullptr), 3);
}

// The rule for finding the extension is the same as for the output kind: the last dot within the
// file name. Without such a dot ".txt" is appended.
TEST(MetadataPath, ExtensionOfTheFileNameReplaced)
{
    const struct
    {
        const char* output;
        const char* metadata;
    } cases[] = {
        {"/home/me/take.mid", "/home/me/take.txt"},
        {"/home/me/take.v2/out", "/home/me/take.v2/out.txt"},
        {"take", "take.txt"},
        {"take 3.final.mid", "take 3.final.txt"},
        {"out/.mid", "out/.txt"},
        {"take.csv", "take.txt"},
    };
    for (const auto& c : cases)
    {
        // The result is a newly allocated string that the caller has to free. Each case frees its
        // own after the comparison.
        char* metadata = metadata_path_from_output_path(c.output);
        EXPECT_STREQ(metadata, c.metadata);
        free(metadata);
    }
    EXPECT_EQ(metadata_path_from_output_path(nullptr), nullptr);
    // No length limit.
    const std::string long_path = std::string(3000, 'a') + "/take.mid";
    // The folder name alone has 3000 characters, so a fixed buffer of a common path size would cut
    // the result or overflow.
    char* metadata = metadata_path_from_output_path(long_path.c_str());
    EXPECT_EQ(std::string(metadata), std::string(3000, 'a') + "/take.txt");
    free(metadata);
}

// The programs count from 0, as in the General MIDI tables: 41 is the viola and 42 the cello. An
// instrument or subtype that is not known falls back instead of failing: violin subtype 9 gives
// the violin's 40, and instrument 7 gives program 0.
TEST(NotesTrackProgram, ByInstrumentAndSubtype)
{
    const struct
    {
        int32_t instrument, subtype, program;
    } cases[] = {
        {INSTRUMENT_GUITAR, GUITAR_CLASSICAL, 24},
        {INSTRUMENT_GUITAR, GUITAR_ACOUSTIC, 25},
        {INSTRUMENT_GUITAR, GUITAR_ELECTRIC, 26},
        {INSTRUMENT_GUITAR, 0, 26},
        {INSTRUMENT_BASS, 0, 33},
        {INSTRUMENT_VOICE, VOICE_FEMALE, 54},
        {INSTRUMENT_PIANO, PIANO_UPRIGHT, 0},
        {INSTRUMENT_VIOLIN_FAMILY, VIOLIN_VIOLA, 41},
        {INSTRUMENT_VIOLIN_FAMILY, VIOLIN_CELLO, 42},
        {INSTRUMENT_VIOLIN_FAMILY, VIOLIN_CONTRABASS, 43},
        {INSTRUMENT_VIOLIN_FAMILY, VIOLIN_VIOLIN, 40},
        {INSTRUMENT_VIOLIN_FAMILY, 9, 40},
        {7, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notes_track_program(c.instrument, c.subtype), c.program)
            << c.instrument << "/" << c.subtype;
}

// The order is earliest onset first, then longest duration, then lowest note, then strongest
// amplitude. Of the four notes at onset 0, the one lasting 200 leads, -1 comes before 62, and the
// 62 with 0.75 comes before the one with 0.25.
TEST(NoteList, SortedByOnsetDurationNoteAndStrengthThenWritten)
{
    list* notes = new_list(nullptr, nullptr, 0);
    // The records are deliberately out of order and hold ties on each sort key, so a comparison
    // that ignores one of the keys changes the expected text.
    const recognized_note records[] = {
        {500.0f, 100.0f, 60, 0.5f, CLEF_TREBLE}, {0.0f, 100.0f, 62, 0.25f, CLEF_TREBLE},
        {0.0f, 200.0f, 64, 0.5f, CLEF_TREBLE},   {0.0f, 100.0f, -1, 0.0f, CLEF_NONE},
        {0.0f, 100.0f, 62, 0.75f, CLEF_TREBLE},  {32.5f, 1000.25f, 48, 1.0f, CLEF_BASS},
    };
    for (const recognized_note& r : records)
        add_note(notes, &r);
    FILE* stream = tmpfile();
    ASSERT_TRUE(write_note_list(stream, notes));
    // The second number is the end and not the duration: 32.5 + 1000.25 = 1032.75. A note of -1 is
    // written like the others and not left out.
    EXPECT_EQ(read_stream(stream), "Note      0.000    200.000  64 0.50\n"
                                   "Note      0.000    100.000  -1 0.00\n"
                                   "Note      0.000    100.000  62 0.75\n"
                                   "Note      0.000    100.000  62 0.25\n"
                                   "Note     32.500   1032.750  48 1.00\n"
                                   "Note    500.000    600.000  60 0.50\n");
    // Sorted in place, the tail included.
    EXPECT_EQ(static_cast<recognized_note*>(notes->head->data)->note, 64);
    // A sort that relinks nodes has to renew the tail as well as the head. Otherwise a later
    // append would go to a node in the middle and lose the notes behind it.
    EXPECT_EQ(static_cast<recognized_note*>(notes->tail->data)->onset, 500.0f);
    EXPECT_EQ(notes->tail->next, nullptr);
    fclose(stream);
    delete_list(notes);

    stream = tmpfile();
    // A null list is a valid empty one: nothing is written and the call succeeds. Only the missing
    // stream below counts as a failure.
    EXPECT_TRUE(write_note_list(stream, nullptr));
    EXPECT_EQ(read_stream(stream), "");
    fclose(stream);
    EXPECT_FALSE(write_note_list(nullptr, nullptr));
}

// Ticks are milliseconds * division * tempo / 60000, here 1.92 per millisecond: the onset 1000
// becomes 1920 and the end 1500 becomes 2880. The tempo is written as microseconds per quarter
// note, 60000000 / 120 = 500000. The 4 in the header counts the tracks that follow.
TEST(CsvMidiText, PlugInConversionRecordByRecord)
{
    note_list melody;
    melody.add(69, 1000.0f, 500.0f, 0.25f);
    const std::string text = csv_text(melody_tracks(melody.notes));
    EXPECT_EQ(text, "0, 0, Header, 1, 4, 960\n"
                    "1, 0, Start_track\n"
                    "1, 0, Title_t, \"Time signature\"\n"
                    "1, 0, Time_signature, 4, 2, 24, 8\n"
                    "1, 0, End_track\n"
                    "2, 0, Start_track\n"
                    "2, 0, Title_t, \"Tempo\"\n"
                    "2, 0, Tempo, 500000\n"
                    "2, 0, End_track\n"
                    "3, 0, Start_track\n"
                    "3, 0, Title_t, \"Key signature\"\n"
                    "3, 0, Key_signature, 0, major\n"
                    "3, 0, End_track\n"
                    "4, 0, Start_track\n"
                    "4, 0, Title_t, \"Melody\"\n"
                    "4, 0, Instrument_name_t, \"Acoustic Grand Piano\"\n"
                    "4, 0, Program_c, 0, 0\n"
                    "4, 1920, Note_on_c, 0, 69, 63\n"
                    "4, 2880, Note_off_c, 0, 69, 0\n"
                    "4, 2880, End_track\n"
                    "0, 0, End_of_file\n");
}

// With all note tracks on, the order is beats, notes, chords, melody, behind time signature and
// tempo. Without a key the key track is left out entirely and the later tracks move up, so beats
// become track 3 and the header counts 6.
TEST(CsvMidiText, EveryTrackInOrderAndNumberedOnWithoutKey)
{
    note_list beats, notes, chords, melody;
    // Beat amplitudes are velocities already and do not go through the curve: 112 stays, 200 is
    // held at 127, and 16.7 is cut to 16.
    beats.add(24, 0.0f, 32.0f, 112.0f)
        .add(24, 500.0f, 32.0f, 200.0f)
        .add(24, 1000.0f, 32.0f, 16.7f);
    // The same onset is used for the melody below to show that the tracks convert differently: 0.9
    // * 1.92 = 1.728 becomes tick 2 in the notes track and tick 1 in the melody track.
    notes.add(60, 0.9f, 100.0f, 1.0f);
    chords.add(64, 0.0f, 1000.0f, 0.5f);
    melody.add(60, 0.9f, 100.0f, 1.0f);
    output_tracks tracks = melody_tracks(melody.notes);
    // The mode alone removes the key track; key detection stays switched on from melody_tracks.
    tracks.key = no_key;
    tracks.beats = tracks.notes = tracks.chords = true;
    tracks.beat_notes = beats.notes;
    tracks.notes_notes = notes.notes;
    tracks.chord_notes = chords.notes;
    const std::string text = csv_text(tracks);
    EXPECT_EQ(lines_of(text)[0], "0, 0, Header, 1, 6, 960");
    EXPECT_TRUE(track_lines(text, 7).empty());
    EXPECT_EQ(text.find("Key_signature"), std::string::npos);

    const std::vector<std::string> beat_track = track_lines(text, 3);
    // Eleven lines are start, title, instrument and program, then an on and an off for each of
    // three beats, then the end. The even indexes from 4 on are therefore the note-ons.
    ASSERT_EQ(beat_track.size(), 11u);
    EXPECT_EQ(beat_track[1], "3, 0, Title_t, \"Beats\"");
    EXPECT_EQ(beat_track[2], "3, 0, Instrument_name_t, \"Standard Kit\"");
    // Channels count from 0, so 9 is the tenth channel, which General MIDI keeps for percussion.
    // The instrument name comes from the kit names for the same reason.
    EXPECT_EQ(beat_track[3], "3, 0, Program_c, 9, 0");
    EXPECT_EQ(beat_track[4], "3, 0, Note_on_c, 9, 24, 112");
    EXPECT_EQ(beat_track[6], "3, 960, Note_on_c, 9, 24, 127"); // clamped
    EXPECT_EQ(beat_track[8], "3, 1920, Note_on_c, 9, 24, 16"); // truncated

    const std::vector<std::string> notes_track = track_lines(text, 4);
    EXPECT_EQ(notes_track[1], "4, 0, Title_t, \"Notes\"");
    EXPECT_EQ(notes_track[2], "4, 0, Instrument_name_t, \"Synth Voice\"");
    EXPECT_EQ(notes_track[3], "4, 0, Program_c, 0, 54");
    EXPECT_EQ(notes_track[4], "4, 2, Note_on_c, 0, 60, 127"); // 1.728 rounded
    EXPECT_EQ(track_lines(text, 5)[1], "5, 0, Title_t, \"Chords\"");
    // Chords do use the velocity curve: the square root of 0.5 is about 0.7071, times 127 is 89.8,
    // cut to 89.
    EXPECT_EQ(track_lines(text, 5)[4], "5, 0, Note_on_c, 0, 64, 89");
    const std::vector<std::string> melody_track = track_lines(text, 6);
    EXPECT_EQ(melody_track[1], "6, 0, Title_t, \"Melody\"");
    EXPECT_EQ(melody_track[4], "6, 1, Note_on_c, 0, 60, 127"); // 1.728 rounded down
}

// When one note ends at the tick where another starts, the off has to come first. For a repeated
// pitch the opposite order would silence the new note at once.
TEST(CsvMidiText, NoteOffBeforeNoteOnAtOneTickAndEmptyTracks)
{
    note_list melody;
    // The later note is added first, so the expected order can only come from the writer's own
    // sorting.
    melody.add(62, 500.0f, 500.0f, 1.0f).add(60, 0.0f, 500.0f, 1.0f);
    const std::vector<std::string> track = track_lines(csv_text(melody_tracks(melody.notes)), 4);
    ASSERT_EQ(track.size(), 9u);
    EXPECT_EQ(track[4], "4, 0, Note_on_c, 0, 60, 127");
    EXPECT_EQ(track[5], "4, 960, Note_off_c, 0, 60, 0");
    EXPECT_EQ(track[6], "4, 960, Note_on_c, 0, 62, 127");
    EXPECT_EQ(track[8], "4, 1920, End_track");

    // A track that is switched on appears even when it has no notes, with an empty list and with a
    // null one alike. Its five lines are start, title, instrument, program and an end at tick 0.
    note_list empty;
    output_tracks tracks = melody_tracks(empty.notes);
    tracks.notes = true; // and a null list
    const std::string text = csv_text(tracks);
    EXPECT_EQ(track_lines(text, 4).size(), 5u);
    EXPECT_EQ(track_lines(text, 4)[4], "4, 0, End_track");
    EXPECT_EQ(track_lines(text, 5).size(), 5u);
    EXPECT_EQ(track_lines(text, 5)[4], "5, 0, End_track");
}

// The overall key always comes first at tick 0, and the sections follow at their own starts. That
// is why the first section repeats a signature at tick 0. The second start is 30000 * 1.92 =
// 57600, and the track ends at its last event.
TEST(CsvMidiText, KeySectionsGiveKeySignaturesAtTheirStarts)
{
    section_list sections;
    sections.add(0.0f, 30000.0f, c_major).add(30000.0f, 60000.0f, g_major);
    output_tracks tracks = melody_tracks(nullptr);
    tracks.key_sections = sections.sections;
    std::vector<std::string> key_track = track_lines(csv_text(tracks), 3);
    ASSERT_EQ(key_track.size(), 6u);
    EXPECT_EQ(key_track[2], "3, 0, Key_signature, 0, major");
    EXPECT_EQ(key_track[3], "3, 0, Key_signature, 0, major");
    EXPECT_EQ(key_track[4], "3, 57600, Key_signature, 1, major");
    EXPECT_EQ(key_track[5], "3, 57600, End_track");

    // A window from 40 s: only the second section, at tick 0.
    key_track = track_lines(csv_text(tracks, 40000.0f, -1.0f), 3);
    // The overall key is still written, followed by the one section that reaches into the window.
    // That section began before 40 s, so its start is moved up to the window's edge instead of
    // becoming negative.
    ASSERT_EQ(key_track.size(), 5u);
    EXPECT_EQ(key_track[3], "3, 0, Key_signature, 1, major");

    // Without key detection the sections are not written.
    tracks.key_detection = false;
    // The overall key remains without detection, so the four lines are start, title, one signature
    // and the end.
    EXPECT_EQ(track_lines(csv_text(tracks), 3).size(), 4u);

    // A minor key, and a section without a key is skipped, not written as six flats.
    section_list unkeyed;
    // The second section starts at 1000, which is tick 1920. A minor shares the number 5 with C
    // major, so both are written with 0 sharps and differ only in the mode.
    unkeyed.add(0.0f, 1000.0f, no_key).add(1000.0f, 2000.0f, musical_key{KEY_MODE_MINOR, 5});
    tracks = melody_tracks(nullptr);
    tracks.key = musical_key{KEY_MODE_MINOR, 5};
    tracks.key_sections = unkeyed.sections;
    key_track = track_lines(csv_text(tracks), 3);
    ASSERT_EQ(key_track.size(), 5u);
    EXPECT_EQ(key_track[2], "3, 0, Key_signature, 0, minor");
    EXPECT_EQ(key_track[3], "3, 1920, Key_signature, 0, minor");
}

// A note counts by its onset. The first one sounds until 1000 but starts before the window at 500,
// so it is dropped whole. The second moves to 1000 - 500 = 500, tick 960, and its end is cut from
// 2000 to 1500, which is tick 1920. The third starts after the window.
TEST(CsvMidiText, WindowShiftsAndClipsNotes)
{
    note_list melody;
    melody.add(60, 0.0f, 1000.0f, 1.0f)
        .add(62, 1000.0f, 1000.0f, 1.0f)
        .add(64, 3000.0f, 500.0f, 1.0f);
    const std::vector<std::string> track =
        track_lines(csv_text(melody_tracks(melody.notes), 500.0f, 1500.0f), 4);
    ASSERT_EQ(track.size(), 7u);
    EXPECT_EQ(track[4], "4, 960, Note_on_c, 0, 62, 127");
    EXPECT_EQ(track[5], "4, 1920, Note_off_c, 0, 62, 0");
}

TEST(CsvMidiText, TicksBeyondTheCompilersLimitAreClamped)
{
    // A note-off at the largest float (an open-ended note, NaN duration) and
    // an onset far beyond 0x0FFFFFFF ticks: both clamp, none is undefined.
    note_list melody;
    // The onset 2.0e8 would be 3.84e8 ticks, above the limit of 268435455. Converting a float that
    // does not fit an integer type is undefined, so the limit has to be applied before the
    // conversion.
    melody.add(60, 1000.0f, not_a_number, 1.0f).add(62, 2.0e8f, 10.0f, 1.0f);
    output_tracks tracks = melody_tracks(melody.notes);
    tracks.notes = true;
    tracks.notes_notes = melody.notes;
    const std::string text = csv_text(tracks);
    // Track 4 is the notes track, which rounds, and track 5 is the melody, which rounds down. Both
    // conversions have to clamp.
    for (int number : {4, 5})
    {
        const std::vector<std::string> track = track_lines(text, number);
        ASSERT_EQ(track.size(), 9u);
        const std::string n = std::to_string(number);
        EXPECT_EQ(track[4], n + ", 1920, Note_on_c, 0, 60, 127");
        // Three events share the last tick, yet they keep the order of their real times: the
        // second note starts and ends before the open-ended first one. Ordering by the clamped
        // tick with offs first would put the first note's off ahead of this note-on.
        EXPECT_EQ(track[5], n + ", 268435455, Note_on_c, 0, 62, 127");
        EXPECT_EQ(track[6], n + ", 268435455, Note_off_c, 0, 62, 0");
        EXPECT_EQ(track[7], n + ", 268435455, Note_off_c, 0, 60, 0");
        EXPECT_EQ(track[8], n + ", 268435455, End_track");
    }
}

// 60000000 / 90 = 666666.67 is rounded to 666667 rather than cut. The onset follows both values:
// 1000 * 480 * 90 / 60000 = 720.
TEST(CsvMidiText, TempoAndDivision)
{
    note_list melody;
    melody.add(60, 1000.0f, 500.0f, 1.0f);
    output_tracks tracks = melody_tracks(melody.notes);
    tracks.tempo = 90;
    tracks.division = 480;
    const std::string text = csv_text(tracks);
    EXPECT_EQ(lines_of(text)[0], "0, 0, Header, 1, 4, 480");
    EXPECT_EQ(track_lines(text, 2)[2], "2, 0, Tempo, 666667");
    EXPECT_EQ(track_lines(text, 4)[4], "4, 720, Note_on_c, 0, 60, 127");
    tracks.tempo = 0; // never a division by zero
    // A tempo of 0 gives the longest quarter note that the three bytes of a MIDI tempo event can
    // hold, 0xFFFFFF = 16777215.
    EXPECT_EQ(track_lines(csv_text(tracks), 2)[2], "2, 0, Tempo, 16777215");
    EXPECT_FALSE(write_csv_midi_text(nullptr, &tracks, -1.0f, -1.0f));
}

// The same tracks value is changed step by step, so each block starts from the settings of the one
// before.
TEST(MetadataText, PlugInConversionAndVariants)
{
    output_tracks tracks = melody_tracks(nullptr);
    EXPECT_EQ(metadata_text(tracks), "Tempo:  120 (default)\n"
                                     "Key:    C (detected)\n"
                                     "Beats:  excluded\n"
                                     "Notes:  excluded\n"
                                     "Chords: excluded\n"
                                     "Melody: included\n");
    section_list sections;
    sections.add(0.0f, 30000.0f, c_major).add(30000.0f, 60000.0f, g_major);
    tracks.key_sections = sections.sections;
    tracks.beats = true;
    tracks.tempo = 96;
    tracks.key = musical_key{KEY_MODE_MINOR, 5};
    EXPECT_EQ(lines_of(metadata_text(tracks))[0], "Tempo:  96 (detected)");
    // With sections present, the overall key is marked as the main one and each section follows
    // with its start. The start 30000 ms prints as 00:30:00, so the seconds stand in the middle
    // field.
    EXPECT_EQ(lines_of(metadata_text(tracks))[1], "Key:    Am (main) 00:00:00: C 00:30:00: G");
    EXPECT_EQ(lines_of(metadata_text(tracks))[2], "Beats:  included (pulse)");
    // The meter flag only changes the wording for beats from pulse to meter; beats have to be
    // included for either to appear.
    tracks.meter = true;
    tracks.notes = tracks.chords = true;
    tracks.melody = false;
    // Without detection the section list is ignored although it is still set, and the overall key
    // is reported as a default.
    tracks.key_detection = false;
    EXPECT_EQ(metadata_text(tracks), "Tempo:  96 (detected)\n"
                                     "Key:    Am (default)\n"
                                     "Beats:  included (meter)\n"
                                     "Notes:  included\n"
                                     "Chords: included\n"
                                     "Melody: excluded\n");
}

// A fresh folder for one test's files.
struct folder
{
    fs::path path;
    // The process id keeps test programs that run at the same time apart, and the name does the
    // same for tests within one program. A tree left over from an ended process with the same id
    // is removed first, so the folder starts empty.
    explicit folder(const std::string& name)
    {
        path =
            fs::temp_directory_path() / ("sangvik-writer-" + name + "-" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    // Runs also when a failed ASSERT leaves the test early, so files do not pile up in the
    // temporary folder.
    ~folder() { fs::remove_all(path); }
    // Directory order is unspecified, hence the sort before comparing. Every entry directly in the
    // folder is listed, so a forgotten temporary file shows up in a comparison.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(path))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The standard output of midicsv run on a file (no shell involved).
std::string midicsv_of(const fs::path& midi)
{
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0)
    {
        // The child's standard output becomes the pipe, and this has to happen before the program
        // is replaced.
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        execlp("midicsv", "midicsv", midi.c_str(), static_cast<char*>(nullptr));
        // Reached only if midicsv could not be started. _exit skips the exit handlers and buffered
        // output inherited from the test process, and the status 127 fails the check in the
        // parent.
        _exit(127);
    }
    // The parent has to give up its own write end. While it is open the read loop would never see
    // the end of the data and would hang.
    close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    // The pipe is drained before waiting for the child. In the other order a long output would
    // fill the pipe, and the child and the parent would wait for each other.
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return text;
}

// midicsv writes the same records with its own spacing and quotes the key's
// mode; compare record by record without either.
std::string without_spaces(std::string text)
{
    // Spaces inside titles and names disappear too. That is harmless for the comparison, as both
    // sides go through this function.
    std::erase(text, ' ');
    std::erase(text, '"');
    return text;
}

// The MIDI file is decoded again and compared with the text it was made from, so a wrong delta
// time, channel or velocity shows as a differing record.
TEST(OutputFiles, MidiFileAndMetadataReadBackWithMidicsv)
{
    folder out("midi");
    note_list melody;
    melody.add(69, 1000.0f, 500.0f, 0.25f).add(71, 1500.0f, 250.0f, 1.0f);
    output_tracks tracks = melody_tracks(melody.notes);
    // The extra dot checks that only the last extension is replaced, which gives take.v2.txt
    // beside the MIDI file.
    const fs::path path = out.path / "take.v2.mid";
    testing::internal::CaptureStdout();
    // The folder for temporary files is the output folder itself. The exact list of names below
    // therefore also shows that the temporary CSV-MIDI text was removed.
    const vimbrel_result result =
        write_output_files(&tracks, 3, path.c_str(), out.path.c_str(), -1.0f, -1.0f);
    // The capture is ended before the ASSERT, which could otherwise leave the test with standard
    // output still redirected.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, VIMBREL_OK);
    EXPECT_NE(printed.find("Format 1 MIDI file. 4 tracks, 960 ticks per quarter note."),
              std::string::npos);
    EXPECT_EQ(out.names(), (std::vector<std::string>{"take.v2.mid", "take.v2.txt"}));
    EXPECT_EQ(without_spaces(midicsv_of(path)), without_spaces(csv_text(tracks)));
    EXPECT_EQ(read_text(out.path / "take.v2.txt"), metadata_text(tracks));
    // A new file's permissions, not those of a private temporary file.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(path).permissions()), 0666 & ~mask);
}

TEST(OutputFiles, CsvTextAndNoteListKinds)
{
    folder out("kinds");
    note_list melody;
    melody.add(69, 1000.0f, 500.0f, 0.25f);
    output_tracks tracks = melody_tracks(melody.notes);
    // Kind 2 writes the text directly as the output and still adds the metadata. No folder for
    // temporary files is given here.
    ASSERT_EQ(write_output_files(&tracks, 2, (out.path / "take.csv").c_str(), nullptr, -1, -1),
              VIMBREL_OK);
    EXPECT_EQ(read_text(out.path / "take.csv"), csv_text(tracks));
    EXPECT_EQ(read_text(out.path / "take.txt"), metadata_text(tracks));

    // The note list: no metadata, and empty without a list.
    folder list_out("list");
    // The note list is a member of its own and stays null in these tracks, so the file is empty in
    // spite of the melody. The name take.TXT also keeps its case.
    ASSERT_EQ(write_output_files(&tracks, 1, (list_out.path / "take.TXT").c_str(), nullptr, -1, -1),
              VIMBREL_OK);
    EXPECT_EQ(list_out.names(), std::vector<std::string>{"take.TXT"});
    EXPECT_EQ(read_text(list_out.path / "take.TXT"), "");
}

TEST(OutputFiles, DotInAFolderNameIsNotAnExtension)
{
    folder out("dotted");
    fs::create_directories(out.path / "take.v2");
    // Cutting the whole path at its last dot would turn take.v2/out into take.txt, which is this
    // file. Its content shows whether that happened.
    write_text(out.path / "take.txt", "keep me");
    output_tracks tracks = melody_tracks(nullptr);
    testing::internal::CaptureStdout();
    ASSERT_EQ(
        write_output_files(&tracks, 3, (out.path / "take.v2" / "out").c_str(), nullptr, -1, -1),
        VIMBREL_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_text(out.path / "take.txt"), "keep me");
    EXPECT_TRUE(fs::exists(out.path / "take.v2" / "out"));
    EXPECT_TRUE(fs::exists(out.path / "take.v2" / "out.txt"));
}

TEST(OutputFiles, PathsLongerThanAKilobyte)
{
    folder out("long");
    fs::path deep = out.path;
    // Six names of 200 characters give more than 1200 bytes, while each single name stays below
    // the usual limit of 255.
    for (int i = 0; i < 6; ++i)
        deep /= std::string(200, static_cast<char>('a' + i));
    fs::create_directories(deep);
    output_tracks tracks = melody_tracks(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_output_files(&tracks, 3, (deep / "take.mid").c_str(), deep.c_str(), -1, -1),
              VIMBREL_OK);
    // A file name of 250 bytes, near the usual limit of 255.
    const std::string long_name = std::string(246, 'n') + ".mid";
    // Adding a suffix of more than five characters to this name would pass 255 bytes, so a
    // temporary file cannot simply be named after the output with a long ending.
    EXPECT_EQ(write_output_files(&tracks, 3, (deep / long_name).c_str(), nullptr, -1, -1),
              VIMBREL_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists(deep / "take.mid"));
    EXPECT_TRUE(fs::exists(deep / "take.txt"));
    EXPECT_TRUE(fs::exists(deep / long_name));
    EXPECT_TRUE(fs::exists(deep / (std::string(246, 'n') + ".txt")));
}

// Failures: the result code, an existing output and metadata left as they
// were, and no temporary file left behind.
TEST(OutputFiles, FailuresLeaveExistingFilesUntouched)
{
    folder out("failures");
    const fs::path path = out.path / "take.mid";
    write_text(path, "old midi");
    write_text(out.path / "take.txt", "old metadata");
    // The listing taken here is compared after the failures, which reveals both lost files and
    // leftover temporary ones.
    const std::vector<std::string> before = out.names();

    output_tracks tracks = melody_tracks(nullptr);
    // The temporary CSV-MIDI text cannot be made.
    EXPECT_EQ(write_output_files(&tracks, 3, path.c_str(), (out.path / "missing").c_str(), -1, -1),
              VIMBREL_TEMP_FILE_ERROR);
    EXPECT_EQ(read_text(path), "old midi");
    EXPECT_EQ(out.names(), before);

    // The compiler refuses the text (a key signature of 15 sharps).
    tracks.key = musical_key{KEY_MODE_MAJOR, 20};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_output_files(&tracks, 3, path.c_str(), nullptr, -1, -1), VIMBREL_MIDI_ERROR);
    testing::internal::GetCapturedStdout();
    // The count is the fourth field of a Key_signature record, after track, tick and record name.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Field 4 (key)"), std::string::npos);
    EXPECT_EQ(read_text(path), "old midi");
    EXPECT_EQ(read_text(out.path / "take.txt"), "old metadata");
    EXPECT_EQ(out.names(), before);

    // The output's folder does not exist.
    tracks = melody_tracks(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_output_files(&tracks, 3, (out.path / "missing" / "take.mid").c_str(), nullptr,
                                 -1, -1),
              VIMBREL_OUTPUT_ERROR);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vimbrel_write"), std::string::npos);
    EXPECT_EQ(write_output_files(&tracks, 2, (out.path / "missing" / "take.csv").c_str(), nullptr,
                                 -1, -1),
              VIMBREL_OUTPUT_ERROR);
    // Missing tracks and a missing path are reported as output errors before anything is written.
    EXPECT_EQ(write_output_files(nullptr, 3, path.c_str(), nullptr, -1, -1), VIMBREL_OUTPUT_ERROR);
    EXPECT_EQ(write_output_files(&tracks, 3, nullptr, nullptr, -1, -1), VIMBREL_OUTPUT_ERROR);
    EXPECT_EQ(out.names(), before);
}

// A full disk: a child limited to a few hundred bytes per file, with SIGXFSZ
// ignored so that writes fail with EFBIG instead of ending it.
TEST(OutputFiles, FullDiskGivesAFailureAndNoOutput)
{
    folder out("full");
    note_list melody;
    // Each note takes 36 bytes in the note list, so 400 notes make about 14400 bytes. The other
    // kinds are also far above the limit of 300, so the failure comes in the middle of writing.
    for (int i = 0; i < 400; ++i)
        melody.add(60 + i % 12, 100.0f * i, 90.0f, 0.5f);
    for (int format : {1, 2, 3})
    {
        const fs::path path = out.path / (format == 1   ? "take.txt"
                                          : format == 2 ? "take.csv"
                                                        : "take.mid");
        // Text still in the buffer would be copied into the child and printed a second time when
        // the child reopens its stream.
        fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{300, 300};
            // The limit holds for each file and not for their sum. It is set in the child alone,
            // so the test program can go on writing normally.
            setrlimit(RLIMIT_FSIZE, &limit);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            // Kind 1 takes its notes from this list, while the other kinds use the melody
            // inherited through the fork. Neither is freed in the child, which ends right after
            // the call.
            list* notes = new_list(nullptr, nullptr, 0);
            for (int i = 0; i < 400; ++i)
            {
                const recognized_note r{100.0f * i, 90.0f, static_cast<int8_t>(60 + i % 12), 0.5f,
                                        CLEF_TREBLE};
                add_note(notes, &r);
            }
            output_tracks tracks = melody_tracks(melody.notes);
            tracks.note_list = notes;
            // The result code becomes the exit status. Leaving through _exit keeps the child from
            // running the folder's destructor and from continuing with the tests.
            _exit(write_output_files(&tracks, format, path.c_str(), out.path.c_str(), -1, -1));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // An end by signal fails here, which is how a crash on a failed write is told apart from a
        // returned error.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), VIMBREL_OK) << format;
        // Neither output, metadata nor a temporary file may remain. This also means that each kind
        // starts in an empty folder.
        EXPECT_TRUE(out.names().empty()) << format << ": " << out.names().size();
    }
}

} // namespace
