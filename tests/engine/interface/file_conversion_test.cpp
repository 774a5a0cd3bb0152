// File conversion with the plug-in's conversion-task settings: real files in
// (WAV, AIFF, MP3 made by lame), Standard MIDI Files out, read back with
// Debian's midicsv; the stages, progress and cancel, the silence trimming,
// the duration and offset limits, the normalisation, and the failures that
// must leave no output, descriptor or temporary file behind.
#include "engine/interface/file_conversion.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/audio_file_helpers.h"
#include "support/file_text.h"
#include "support/non_finite_samples.h"
#include "tools/conversion_task.h"

namespace
{

namespace fs = std::filesystem;

// A conversion-task engine for one test, closed at its end.
struct task_engine
{
    // The engine is initialised with this voice's descriptor, so the voice has to live at least as
    // long as the engine. As a member it is destroyed after the destructor's body, when the engine
    // is already closed.
    conversion_task_voice voice;
    vimbrel_instance* engine = nullptr;
    // Leaves the engine initialised and ready to convert. A test that needs other settings
    // finalises it first and initialises it again with the voice held here.
    explicit task_engine(conversion_task_choices choices = {})
    {
        engine = open_conversion_task_engine(choices, voice);
    }
    // Two copies would hold the same engine pointer and close it twice.
    task_engine(const task_engine&) = delete;
    task_engine& operator=(const task_engine&) = delete;
    ~task_engine() { vimbrel_close(&engine); }
};

// The progress callback has no context: each test points this at its record.
struct progress_record
{
    // Calls in the order they came, the cancelling one included.
    std::vector<std::pair<vimbrel_stage, float>> calls;
    size_t cancel_at = 0; // the call that cancels, counted from 1; 0 never
};
// Must point at a living record before record_progress is handed to convert, as the callback does
// not test for null. Tests set it back to null once their local record is about to go out of
// scope.
thread_local progress_record* current_record = nullptr;

// The call that announces a stage: a fraction of 2, outside the range up to 1 that processing
// reports, so the two kinds cannot be confused when the records are compared.
std::pair<vimbrel_stage, float> stage_call(vimbrel_stage stage)
{
    return {stage, 2.0f};
}

// Stores the call first and compares the count afterwards, so a cancelled run holds exactly
// cancel_at calls. With cancel_at 0 nothing matches, since the count is at least 1 by then. The
// cancel flag is left alone on other calls.
void record_progress(bool* cancel, vimbrel_stage stage, float progress)
{
    current_record->calls.emplace_back(stage, progress);
    if (current_record->calls.size() == current_record->cancel_at) *cancel = true;
}

struct conversion
{
    vimbrel_result result = -1;
    std::string printed;
};

// Runs one conversion and returns its code with what it printed to stdout. GoogleTest permits one
// stdout capture at a time, so a test must end its own capture before calling this. Passing no
// progress function means that current_record need not be set.
conversion convert(vimbrel_instance* engine, const fs::path& input, const fs::path& output,
                   vimbrel_progress progress = nullptr)
{
    conversion out;
    testing::internal::CaptureStdout();
    out.result = vimbrel_convert(engine, input.c_str(), output.c_str(),
                                 fs::temp_directory_path().c_str(), progress, -1.0f, -1.0f);
    out.printed = testing::internal::GetCapturedStdout();
    return out;
}

// Ticks are read at 960 per quarter note. At the default tempo of 120 quarter notes a minute that
// is 2 * 960 = 1920 ticks a second, the factor the tests use to turn seconds into ticks.
struct midi_note
{
    int note;
    long on_tick;
    long off_tick;
};

// The notes of a MIDI file's "Melody" track and its record counts, read back
// with midicsv.
struct midi_reading
{
    int status = -1;
    std::string header;
    int tracks = 0;
    std::vector<std::string> titles;
    std::vector<midi_note> melody;
};

// Runs midicsv and goes through its text line by line, each line being "track, tick, type, ...".
// The track titled "Melody" is found by its title, and its note-ons are paired with the note-offs
// that follow. For example, "3, 960, Note_on_c, 0, 69, 90" and then "3, 1920, Note_off_c, 0, 69,
// 0" give the note {69, 960, 1920}.
midi_reading read_midi(const fs::path& path)
{
    midi_reading reading;
    std::string text;
    reading.status = run_program({"midicsv", path.string()}, &text);
    std::istringstream lines(text);
    // Onset tick of each note now sounding, by note number. A second note-on before the note-off
    // replaces the onset, and a note that is never ended does not reach the melody.
    std::map<int, long> sounding;
    // No track has the number -1, so lines are passed over until the title has been seen. This
    // relies on the title coming before the notes of its track.
    int melody_track = -1;
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string track, tick, type;
        std::getline(fields, track, ',');
        std::getline(fields, tick, ',');
        std::getline(fields, type, ',');
        // midicsv puts a space after each comma. The numbers can keep theirs, because stoi and
        // stol skip leading blanks, but the type is compared as text. An empty type stays empty:
        // the search gives npos and erase takes that as "to the end".
        type.erase(0, type.find_first_not_of(' '));
        if (type == "Header") reading.header = line;
        if (type == "Start_track") ++reading.tracks;
        if (type == "Title_t")
        {
            // Takes the text between the first and the last quote: from Title_t, "Tempo" it keeps
            // Tempo. Titles of all tracks are collected, in file order.
            const size_t quote = line.find('"');
            reading.titles.push_back(line.substr(quote + 1, line.rfind('"') - quote - 1));
            if (reading.titles.back() == "Melody") melody_track = std::stoi(track);
        }
        if (std::stoi(track) != melody_track) continue;
        // Lines of other types, such as the title itself, also get here and leave these fields
        // empty or not numeric. stoi would throw on them, so the conditions below test the type
        // before they convert anything.
        std::string channel, note, velocity;
        std::getline(fields, channel, ',');
        std::getline(fields, note, ',');
        std::getline(fields, velocity, ',');
        // In MIDI a note-on with velocity 0 ends the note, so it falls through to the branch that
        // handles note-offs. An end without a sounding note is ignored.
        if (type == "Note_on_c" && std::stoi(velocity) > 0)
            sounding[std::stoi(note)] = std::stol(tick);
        else if ((type == "Note_off_c" || type == "Note_on_c") && sounding.count(std::stoi(note)))
        {
            // Notes are added when they end, so the melody is ordered by note-off. For notes that
            // do not overlap, this is also the order of their onsets.
            reading.melody.push_back({std::stoi(note), sounding[std::stoi(note)], std::stol(tick)});
            sounding.erase(std::stoi(note));
        }
    }
    return reading;
}

// One steady tone through the whole path: reading at 44100 Hz, analysis, the MIDI file and the
// metadata text, followed by the values the engine still answers for after the conversion.
TEST(FileConversion, ToneGivesAFormatOneFileOfThreeTracksAndItsMetadata)
{
    test_folder folder("conversion-tone");
    ASSERT_TRUE(write_sound_file(folder.path / "tone.wav", harmonic_tone(440.0, 2.0, 0.5, 44100), 1,
                                 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    task_engine task;
    ASSERT_NE(task.engine, nullptr);
    const conversion done =
        convert(task.engine, folder.path / "tone.wav", folder.path / "tone.mid");
    ASSERT_EQ(done.result, VIMBREL_OK);
    // The metadata goes beside the output under the same stem, with .txt as its extension. The
    // full listing also shows that no other file was left in the folder.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"tone.mid", "tone.txt", "tone.wav"}));
    const midi_reading midi = read_midi(folder.path / "tone.mid");
    EXPECT_EQ(midi.status, 0);
    // The last three fields are the format, the number of tracks and the ticks per quarter note.
    EXPECT_EQ(midi.header, "0, 0, Header, 1, 3, 960");
    EXPECT_EQ(midi.titles, (std::vector<std::string>{"Time signature", "Tempo", "Melody"}));
    // ASSERT and not EXPECT, because the lines below index the first note.
    ASSERT_EQ(midi.melody.size(), 1u);
    // 440 Hz is A4, MIDI note 69.
    EXPECT_EQ(midi.melody[0].note, 69);
    // Times count from the first analysed frame, after the trimmed silence.
    EXPECT_LT(midi.melody[0].on_tick, 0.1 * 1920);
    // The tone of 2 s should last 3840 ticks; the tolerance of 0.15 s is 288 ticks, between four
    // and five hops of 32 ms.
    EXPECT_NEAR(midi.melody[0].off_tick - midi.melody[0].on_tick, 2.0 * 1920, 0.15 * 1920);
    EXPECT_EQ(read_text(folder.path / "tone.txt"), "Tempo:  120 (default)\n"
                                                   "Key:     (default)\n"
                                                   "Beats:  excluded\n"
                                                   "Notes:  excluded\n"
                                                   "Chords: excluded\n"
                                                   "Melody: included\n");
    int32_t format = 0;
    ASSERT_TRUE(vimbrel_get(task.engine, VIMBREL_OUTPUT_FORMAT, &format));
    EXPECT_EQ(format, 3);
    // 2 s between 0.5 s of silence at each end: the leading and trailing
    // silence are trimmed, about 2 s (62 or 63 hops of 32 ms) are analysed.
    float elapsed = 0.0f;
    ASSERT_TRUE(vimbrel_get(task.engine, VIMBREL_ELAPSED_TIME, &elapsed));
    // 62 hops are 1984 ms and 63 are 2016 ms. The tolerance leaves about three hops for where the
    // trimming places its edges; with the silence left in, the result would be near 3000 ms.
    EXPECT_NEAR(elapsed, 2000.0f, 100.0f);
}

// C4 to C5 in C major: notes of 0.4 s with 0.1 s between them, 0.5 s of
// silence at both ends.
std::vector<float> scale_c4_to_c5(int rate, int channels)
{
    const int notes[] = {60, 62, 64, 65, 67, 69, 71, 72};
    // The cast comes before the multiplication, so that the silence is a whole number of frames
    // and the interleaved channels stay aligned: at 44100 Hz in stereo, 22050 frames make 44100
    // samples.
    std::vector<float> samples(static_cast<size_t>(0.5 * rate) * channels, 0.0f);
    for (int note : notes)
    {
        // Equal temperament from A4: note 60 is nine semitones below 69, so 440 * 2^(-9/12) gives
        // about 261.6 Hz.
        const double f0 = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        // Each tone carries 0.05 s of silence at both ends. Two neighbours make up the gap of 0.1
        // s, and onsets fall 0.05 + 0.4 + 0.05 = 0.5 s apart.
        const std::vector<float> tone = harmonic_tone(f0, 0.4, 0.05, rate, channels);
        samples.insert(samples.end(), tone.begin(), tone.end());
    }
    samples.resize(samples.size() + static_cast<size_t>(0.5 * rate) * channels, 0.0f);
    return samples;
}

std::vector<int> notes_of(const midi_reading& midi)
{
    std::vector<int> notes;
    for (const midi_note& n : midi.melody)
        notes.push_back(n.note);
    return notes;
}

TEST(FileConversion, ScaleGivesItsEightNotesInOrder)
{
    test_folder folder("conversion-scale");
    ASSERT_TRUE(write_sound_file(folder.path / "scale.wav", scale_c4_to_c5(44100, 1), 1, 44100,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    task_engine task;
    ASSERT_EQ(convert(task.engine, folder.path / "scale.wav", folder.path / "scale.mid").result,
              VIMBREL_OK);
    const midi_reading midi = read_midi(folder.path / "scale.mid");
    EXPECT_EQ(notes_of(midi), (std::vector<int>{60, 62, 64, 65, 67, 69, 71, 72}));
    // Onsets half a second apart (960 ticks), within a hop or two.
    for (size_t i = 1; i < midi.melody.size(); ++i)
        EXPECT_NEAR(midi.melody[i].on_tick - midi.melody[i - 1].on_tick, 960, 2 * 62) << i;
}

// The same scale as stereo WAV, AIFF, an MP3 made by lame and one without its
// length tag (lame -t), whose header overstates the frames: the same notes,
// and the progress reaches 1 on the frames decoded.
TEST(FileConversion, StereoAiffAndMp3GiveTheSameNotes)
{
    test_folder folder("conversion-formats");
    const std::vector<float> mono = scale_c4_to_c5(44100, 1);
    ASSERT_TRUE(write_sound_file(folder.path / "mono.wav", mono, 1, 44100,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_sound_file(folder.path / "stereo.wav", scale_c4_to_c5(44100, 2), 2, 44100,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_sound_file(folder.path / "scale.aiff", mono, 1, 44100,
                                 SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    // Both MP3 files are encoded from mono.wav, which therefore has to be written first.
    ASSERT_TRUE(encode_mp3(folder.path / "mono.wav", folder.path / "tagged.mp3"));
    ASSERT_TRUE(encode_mp3(folder.path / "mono.wav", folder.path / "untagged.mp3", true));
    const frame_counts untagged = count_frames(folder.path / "untagged.mp3");
    // Checks the premise of the untagged case: if the header did not claim more frames than can be
    // decoded, the progress check below would prove nothing for this file.
    EXPECT_GT(untagged.claimed, untagged.decoded);
    const std::vector<int> scale = {60, 62, 64, 65, 67, 69, 71, 72};
    for (const char* name : {"stereo.wav", "scale.aiff", "tagged.mp3", "untagged.mp3"})
    {
        // A new record for each file, so the last fraction cannot come from the file before.
        progress_record record;
        current_record = &record;
        task_engine task;
        // The input's extension stays in the name, as in tagged.mp3.mid, so no two inputs share an
        // output.
        const fs::path output = folder.path / (std::string(name) + ".mid");
        ASSERT_EQ(convert(task.engine, folder.path / name, output, record_progress).result,
                  VIMBREL_OK)
            << name;
        EXPECT_EQ(notes_of(read_midi(output)), scale) << name;
        float last = 0.0f;
        // Skips the calls that announce stages, whose fraction of 2 would otherwise replace the
        // last processing value.
        for (const auto& [stage, fraction] : record.calls)
            if (stage == VIMBREL_STAGE_PROCESSING) last = fraction;
        // Exact on purpose. Progress measured against the claimed frames of untagged.mp3 would
        // stop short of 1. If no processing call came at all, last is still 0 and the check fails
        // too.
        EXPECT_EQ(last, 1.0f) << name;
    }
    current_record = nullptr;
}

// Every recognizer on (the engine's defaults with chords and melody added):
// the content tracks follow the fixed ones in their order, the header counts
// them, and the metadata names them.
TEST(FileConversion, EveryTrackWhenEveryRecognizerIsOn)
{
    test_folder folder("conversion-all");
    ASSERT_TRUE(write_sound_file(folder.path / "scale.wav", scale_c4_to_c5(16000, 1), 1, 16000));
    conversion_task_voice voice;
    // Opened by hand and not through task_engine, whose settings are those of the conversion task.
    vimbrel_instance* engine = vimbrel_open(16000, 512);
    vimbrel_set(engine, VIMBREL_CHORDS, engine_flag(true));
    vimbrel_set(engine, VIMBREL_MELODY, engine_flag(true));
    ASSERT_TRUE(vimbrel_initialize(engine, 1, 512, 2048, 4096, INSTRUMENT_VOICE, 440.0f,
                                   &voice.descriptor, nullptr));
    for (const char* name : {"scale.mid", "scale.csv"})
    {
        ASSERT_EQ(convert(engine, folder.path / "scale.wav", folder.path / name).result, VIMBREL_OK)
            << name;
        // Both outputs have the stem "scale", so the second conversion writes its metadata to the
        // same scale.txt and the check reads the new text.
        const std::string text = read_text(folder.path / "scale.txt");
        EXPECT_NE(text.find("Beats:  included (meter)\nNotes:  included\nChords: included\n"
                            "Melody: included\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Tempo:  "), std::string::npos);
        // Finalising and initialising again gives the second conversion a fresh analysis with the
        // same settings. The pass after the CSV leaves an initialised engine, which the close
        // below takes as it is.
        vimbrel_finalize(engine);
        ASSERT_TRUE(vimbrel_initialize(engine, 1, 512, 2048, 4096, INSTRUMENT_VOICE, 440.0f,
                                       &voice.descriptor, nullptr));
    }
    vimbrel_close(&engine);
    const midi_reading midi = read_midi(folder.path / "scale.mid");
    EXPECT_EQ(midi.status, 0);
    // Also guards the subtraction below, which needs at least four titles. Two fixed titles and
    // four content titles make six.
    ASSERT_GE(midi.titles.size(), 6u);
    const std::vector<std::string> content(midi.titles.end() - 4, midi.titles.end());
    EXPECT_EQ(content, (std::vector<std::string>{"Beats", "Notes", "Chords", "Melody"}));
    // The header's count is compared with the Start_track records that were actually read, so the
    // fixed tracks need not be counted here.
    EXPECT_EQ(midi.header, "0, 0, Header, 1, " + std::to_string(midi.tracks) + ", 960");
    // The ".csv" kind writes the CSV-MIDI text itself.
    const std::string csv = read_text(folder.path / "scale.csv");
    // The prefix is 17 characters long and stops before the number of tracks.
    EXPECT_EQ(csv.substr(0, 17), "0, 0, Header, 1, ");
    EXPECT_NE(csv.find("Title_t, \"Melody\""), std::string::npos);
}

// The input is stereo at 44100 Hz so that both the downmix and the resampling have work to do and
// print their lines.
TEST(FileConversion, VerboseLinesOfEveryStage)
{
    test_folder folder("conversion-verbose");
    ASSERT_TRUE(write_sound_file(folder.path / "tone.wav", harmonic_tone(440.0, 1.0, 0.5, 44100, 2),
                                 2, 44100));
    conversion_task_choices choices;
    choices.verbose = true;
    // The engine already prints while it is being set up. This capture has to end before convert
    // starts its own.
    testing::internal::CaptureStdout();
    task_engine task(choices);
    testing::internal::GetCapturedStdout(); // the settings dump
    const conversion done =
        convert(task.engine, folder.path / "tone.wav", folder.path / "tone.mid");
    ASSERT_EQ(done.result, VIMBREL_OK);
    const std::string expected_order[] = {
        "Downmixing...\n",
        "Resampling...\n",
        "Measuring silence from the beginning...\n",
        "Measuring silence from the end...\n",
        "Measuring signal level...\n",
        "Processing...\n",
        "Post-processing...\n",
        "Writing output to \"",
        "Format 1 MIDI file. 3 tracks, 960 ticks per quarter note.\n"};
    // Each search starts behind the previous match, so the lines must appear in this order. After
    // a missing line the position stays put, and the remaining lines are still checked.
    size_t position = 0;
    for (const std::string& line : expected_order)
    {
        const size_t found = done.printed.find(line, position);
        EXPECT_NE(found, std::string::npos) << line << " in\n" << done.printed;
        if (found != std::string::npos) position = found + line.size();
    }
    // Matched as one piece, so that each measured length belongs to its own end of the file: the
    // tone was made with 0.5 s of silence on both sides.
    EXPECT_NE(
        done.printed.find(
            "beginning...\n  0.50 seconds\nMeasuring silence from the end...\n  0.50 seconds\n"),
        std::string::npos)
        << done.printed;
    EXPECT_NE(done.printed.find(" dBFS\n"), std::string::npos);
}

// Trimming takes away the whole file, so nothing is analysed. The conversion still succeeds and
// writes its three tracks, the melody among them without notes.
TEST(FileConversion, SilenceGivesAValidFileWithoutNotes)
{
    test_folder folder("conversion-silence");
    ASSERT_TRUE(write_sound_file(folder.path / "silence.wav", std::vector<float>(44100 * 2, 0.0f),
                                 1, 44100));
    task_engine task;
    ASSERT_EQ(convert(task.engine, folder.path / "silence.wav", folder.path / "silence.mid").result,
              VIMBREL_OK);
    const midi_reading midi = read_midi(folder.path / "silence.mid");
    EXPECT_EQ(midi.status, 0);
    EXPECT_EQ(midi.tracks, 3);
    EXPECT_TRUE(midi.melody.empty());
    // Starting at -1 makes sure that a 0 below was written by the engine, and is not just the
    // initial value.
    float elapsed = -1.0f, gain = -1.0f;
    vimbrel_get(task.engine, VIMBREL_ELAPSED_TIME, &elapsed);
    EXPECT_EQ(elapsed, 0.0f);
    // The level is at or below the silence threshold: no gain.
    ASSERT_TRUE(vimbrel_get(task.engine, VIMBREL_AMPLIFIER_GAIN, &gain));
    EXPECT_EQ(gain, 0.0f);
}

// Lets whole melodies be compared. The comparison inside std::vector finds it by
// argument-dependent lookup, so it must stay in the same namespace as midi_note.
bool operator==(const midi_note& a, const midi_note& b)
{
    return a.note == b.note && a.on_tick == b.on_tick && a.off_tick == b.off_tick;
}

// Samples that the analysis step takes as 0 (not finite) or limits to +-1000
// are trimmed and normalised as it takes them: the file converts to the MIDI
// file of its samples as analysed, sung notes and all, with the same gain.
TEST(FileConversion, BadSamplesConvertAsTheAnalysisTakesThem)
{
    test_folder folder("conversion-bad-samples");
    const std::vector<float> scale = scale_c4_to_c5(16000, 1);
    const std::vector<int> scale_notes = {60, 62, 64, 65, 67, 69, 71, 72};
    // Each case is a sound with the notes expected from it. In the stereo case every 100th
    // interleaved sample is replaced, which is one in every 50 frames; as 100 is even, the
    // replaced samples all fall in the same channel.
    const struct
    {
        const char* name;
        int rate, channels;
        std::vector<float> samples;
        std::vector<int> notes;
    } cases[] = {
        {"NaN every 100", 16000, 1, with_every(scale, 100, nan_value), scale_notes},
        {"infinities every 100", 16000, 1, with_every(scale, 100, infinity), scale_notes},
        {"scale times 1e30", 16000, 1, scaled(scale, 1e30f), scale_notes},
        {"all NaN", 16000, 1, std::vector<float>(scale.size(), nan_value), {}},
        // Through the mix-down and the resampler.
        {"NaN every 100 at 44100 Hz", 44100, 1,
         with_every(scale_c4_to_c5(44100, 1), 100, nan_value), scale_notes},
        {"left infinities every 50 frames at 44100 Hz", 44100, 2,
         with_every(scale_c4_to_c5(44100, 2), 100, infinity), scale_notes},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(write_sound_file(folder.path / "bad.wav", c.samples, c.channels, c.rate));
        ASSERT_TRUE(write_sound_file(folder.path / "analysed.wav", as_analysed(c.samples),
                                     c.channels, c.rate));
        float gains[2] = {};
        midi_reading midi[2];
        // Index 0 is the file with the bad samples and index 1 the file of the same samples as the
        // analysis takes them. Each is converted by a new engine, so nothing carries over between
        // them.
        for (int i = 0; i < 2; ++i)
        {
            const std::string name = i == 0 ? "bad" : "analysed";
            task_engine task;
            ASSERT_EQ(
                convert(task.engine, folder.path / (name + ".wav"), folder.path / (name + ".mid"))
                    .result,
                VIMBREL_OK)
                << c.name;
            ASSERT_TRUE(vimbrel_get(task.engine, VIMBREL_AMPLIFIER_GAIN, &gains[i]));
            midi[i] = read_midi(folder.path / (name + ".mid"));
        }
        EXPECT_EQ(midi[0].status, 0) << c.name;
        EXPECT_EQ(midi[0].titles, midi[1].titles) << c.name;
        EXPECT_TRUE(midi[0].melody == midi[1].melody) << c.name;
        // Agreement between the two files is not enough, since both could be wrong in the same
        // way. The notes are therefore compared with the expected list as well.
        EXPECT_EQ(notes_of(midi[0]), c.notes) << c.name;
        // Compared exactly: both files should give the level measurement the same values.
        EXPECT_EQ(gains[0], gains[1]) << c.name;
    }
}

// The file is mono at 16000 Hz, the rate at which a hop of 512 frames lasts 32 ms, so the level
// can be worked out here directly from the samples written.
TEST(FileConversion, NormalisationBringsTheAnalysedStretchToTheTargetLevel)
{
    test_folder folder("conversion-level");
    const std::vector<float> tone = harmonic_tone(330.0, 1.0, 0.5, 16000);
    ASSERT_TRUE(write_sound_file(folder.path / "tone.wav", tone, 1, 16000));
    task_engine task;
    ASSERT_EQ(convert(task.engine, folder.path / "tone.wav", folder.path / "tone.mid").result,
              VIMBREL_OK);
    // The level of the voiced second (the trimmed file), in double precision.
    double sum = 0.0;
    // The tone lies between 0.5 s and 1.5 s, which at 16000 Hz is samples 8000 to 23999: 16000
    // samples, the divisor used below.
    for (size_t i = 8000; i < 24000; ++i)
        sum += static_cast<double>(tone[i]) * tone[i];
    // Ten times the logarithm of the mean square gives the level in dB relative to full scale.
    const double level = 10.0 * std::log10(sum / 16000.0);
    float gain = 0.0f;
    int32_t amplifier_on = 0;
    ASSERT_TRUE(vimbrel_get(task.engine, VIMBREL_AMPLIFIER_GAIN, &gain));
    ASSERT_TRUE(vimbrel_get(task.engine, VIMBREL_AMPLIFIER, &amplifier_on));
    // The target is -20 dB: a stretch measured at -26 dB would need a gain of +6 dB, and one at
    // -14 dB a gain of -6 dB.
    EXPECT_NEAR(gain, -20.0 - level, 0.05);
    EXPECT_EQ(amplifier_on, 1);
}

// Elapsed time is counted in whole hops of 512 frames. 5 s are 80000 frames or 156.25 hops, which
// round up to 157 * 32 = 5024 ms; 20 s are exactly 625 hops, or 20000 ms. A maximum duration of 0
// sets no limit, as the case starting at 15 s shows.
TEST(FileConversion, DurationLimitAndStartOffset)
{
    test_folder folder("conversion-limits");
    // 20 s of a tone that never stops: nothing to trim.
    ASSERT_TRUE(write_sound_file(folder.path / "long.wav", harmonic_tone(330.0, 20.0, 0.0, 16000),
                                 1, 16000));
    const float infinity = std::numeric_limits<float>::infinity();
    const struct
    {
        float max_duration, start_offset, elapsed_ms;
    } cases[] = {
        {5.0f, 0.0f, 5024.0f},      // 80000 frames: 156 hops and the last part of one
        {infinity, 0.0f, 20000.0f}, // an infinite limit is the whole file
        {0.0f, 15.0f, 5024.0f},     // from 15 s on
        {0.0f, infinity, 0.0f},     // beyond the end: nothing, and still a file
        {0.0f, 30.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        task_engine task;
        // The constructor has already initialised the engine, so it is finalised before the
        // settings change and initialised again with them.
        vimbrel_finalize(task.engine);
        vimbrel_set(task.engine, VIMBREL_MAX_DURATION, engine_real(c.max_duration));
        vimbrel_set(task.engine, VIMBREL_START_OFFSET, engine_real(c.start_offset));
        // With trimming off, the duration limit and the offset alone decide how much is analysed.
        vimbrel_set(task.engine, VIMBREL_TRIM_SILENCE, engine_flag(false));
        ASSERT_TRUE(vimbrel_initialize(task.engine, 1, 512, 2048, 4096, INSTRUMENT_VOICE, 440.0f,
                                       &task.voice.descriptor, nullptr));
        // Removes the output of the previous case, so that finding the file at the end proves this
        // case wrote one, even when nothing was analysed.
        fs::remove(folder.path / "long.mid");
        ASSERT_EQ(convert(task.engine, folder.path / "long.wav", folder.path / "long.mid").result,
                  VIMBREL_OK)
            << c.max_duration << " " << c.start_offset;
        float elapsed = -1.0f;
        vimbrel_get(task.engine, VIMBREL_ELAPSED_TIME, &elapsed);
        // The tolerance is just over one hop of 32 ms.
        EXPECT_NEAR(elapsed, c.elapsed_ms, 33.0f) << c.max_duration << " " << c.start_offset;
        EXPECT_TRUE(fs::exists(folder.path / "long.mid"));
    }
}

// First a full run, whose calls give the expected order and their total number; then cancelled
// runs on the same input, which use that total to aim at a particular stage.
TEST(FileConversion, ProgressRisesToOneAndCancelWritesNothing)
{
    test_folder folder("conversion-progress");
    ASSERT_TRUE(write_sound_file(folder.path / "tone.wav", harmonic_tone(440.0, 2.0, 0.5, 44100), 1,
                                 44100));
    progress_record record;
    current_record = &record;
    {
        task_engine task;
        ASSERT_EQ(convert(task.engine, folder.path / "tone.wav", folder.path / "tone.mid",
                          record_progress)
                      .result,
                  VIMBREL_OK);
    }
    // One call each for reading, post-processing and writing, and at least one for processing. It
    // also guards the index size() - 2 below.
    ASSERT_GE(record.calls.size(), 4u);
    EXPECT_EQ(record.calls.front(), stage_call(VIMBREL_STAGE_READING));
    EXPECT_EQ(record.calls.back(), stage_call(VIMBREL_STAGE_WRITING));
    EXPECT_EQ(record.calls[record.calls.size() - 2], stage_call(VIMBREL_STAGE_POSTPROCESSING));
    float last = 0.0f;
    size_t processing = 0;
    for (const auto& [stage, fraction] : record.calls)
    {
        if (stage != VIMBREL_STAGE_PROCESSING) continue;
        ++processing;
        // Strictly rising from 0, so a repeated fraction fails as well.
        EXPECT_GT(fraction, last);
        last = fraction;
    }
    EXPECT_EQ(last, 1.0f);
    // The trimmed tone of 2 s has about 62 hops, so progress has to be reported for most of them
    // and not just now and then.
    EXPECT_GT(processing, 50u);

    // Cancel at the first call, in the analysis, before post-processing and
    // before writing: 12, and an existing output untouched.
    std::ofstream(folder.path / "tone.mid") << "old";
    std::ofstream(folder.path / "tone.txt") << "old metadata";
    const int before = open_descriptors();
    const size_t total = record.calls.size();
    // The values follow the order of the full run: call 1 is reading, total / 2 falls in the
    // analysis, total - 1 is post-processing and total is writing. Even the last call comes early
    // enough to leave the old output in place.
    for (size_t cancel_at : {size_t{1}, total / 2, total - 1, total})
    {
        progress_record cancelling;
        cancelling.cancel_at = cancel_at;
        current_record = &cancelling;
        task_engine task;
        EXPECT_EQ(convert(task.engine, folder.path / "tone.wav", folder.path / "tone.mid",
                          record_progress)
                      .result,
                  VIMBREL_CANCELLED)
            << cancel_at;
        // No further call may follow the one that cancelled.
        EXPECT_EQ(cancelling.calls.size(), cancel_at);
        EXPECT_EQ(read_text(folder.path / "tone.mid"), "old");
        EXPECT_EQ(read_text(folder.path / "tone.txt"), "old metadata");
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"tone.mid", "tone.txt", "tone.wav"}));
    }
    // Counted after the loop, when the engines of all cancelled runs are closed.
    EXPECT_EQ(open_descriptors(), before);
    current_record = nullptr;
}

// The first three refusals concern the input and share one engine, which shows that a failed
// conversion leaves it able to take the next. The others concern the instance.
TEST(FileConversion, RefusalsLeaveNoOutputNoDescriptorAndNoTemporaryFile)
{
    test_folder folder("conversion-refusals");
    ASSERT_TRUE(
        write_sound_file(folder.path / "three.wav", std::vector<float>(3 * 16000, 0.1f), 3, 16000));
    std::ofstream(folder.path / "text.wav") << "not audio\n";
    // Counted before the engine is opened and compared while it is still open, so the engine
    // itself may not hold a descriptor between conversions either.
    const int before = open_descriptors();
    task_engine task;
    EXPECT_EQ(convert(task.engine, folder.path / "three.wav", folder.path / "out.mid").result,
              VIMBREL_BAD_CHANNELS);
    EXPECT_EQ(convert(task.engine, folder.path / "text.wav", folder.path / "out.mid").result,
              VIMBREL_INPUT_ERROR);
    EXPECT_EQ(convert(task.engine, folder.path / "missing.wav", folder.path / "out.mid").result,
              VIMBREL_INPUT_ERROR);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"text.wav", "three.wav"}));
    // Anonymous temporary files are unlinked at once: a leaked one shows as an
    // open descriptor.
    EXPECT_EQ(open_descriptors(), before);

    // There is no a.wav to read, yet the expected code is about the instance and not the input:
    // the instance is checked first. The same holds for the opened but uninitialised engine below.
    EXPECT_EQ(vimbrel_convert(nullptr, "a.wav", "a.mid", nullptr, nullptr, -1, -1),
              VIMBREL_BAD_INSTANCE);
    vimbrel_instance* opened = vimbrel_open(16000, 512);
    EXPECT_EQ(vimbrel_convert(opened, "a.wav", "a.mid", nullptr, nullptr, -1, -1),
              VIMBREL_NOT_INITIALIZED);
    EXPECT_EQ(vimbrel_write(opened, "a.mid", nullptr, -1, -1), VIMBREL_NOT_INITIALIZED);
    EXPECT_EQ(vimbrel_write(nullptr, "a.mid", nullptr, -1, -1), VIMBREL_BAD_INSTANCE);
    vimbrel_close(&opened);
}

// A full disk: the conversion in a child whose files may not grow past
// 4 KiB, with SIGXFSZ ignored so that writes fail with EFBIG. (The writer's
// own full-disk cases are in the output writer's tests.)
TEST(FileConversion, FullDiskGivesAFailureCodeAndNoOutput)
{
    test_folder folder("conversion-full");
    ASSERT_TRUE(write_sound_file(folder.path / "tone.wav", harmonic_tone(440.0, 1.0, 0.2, 16000), 1,
                                 16000));
    for (rlim_t limit : {rlim_t{4096}})
    {
        // Without this the child would inherit any buffered test output, and its freopen would
        // write that text out a second time.
        fflush(stdout);
        // The size limit and the ignored signal apply to the whole process, so they are set in a
        // child and the test program keeps its own.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // By default SIGXFSZ ends the process, and the child would then not exit with a code,
            // as WIFEXITED demands. Ignoring it comes before the limit is set.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit size{limit, limit};
            setrlimit(RLIMIT_FSIZE, &size);
            if (freopen("/dev/null", "w", stdout) == nullptr) _exit(99);
            if (freopen("/dev/null", "w", stderr) == nullptr) _exit(99);
            conversion_task_voice voice;
            // Calls the library directly and gives the test folder as the place for temporary
            // files, so that one left behind would show in the listing the parent checks.
            vimbrel_instance* engine = open_conversion_task_engine({}, voice);
            const vimbrel_result result = vimbrel_convert(
                engine, (folder.path / "tone.wav").c_str(), (folder.path / "tone.mid").c_str(),
                folder.path.c_str(), nullptr, -1.0f, -1.0f);
            vimbrel_close(&engine);
            // Hands the result to the parent as the exit status. _exit skips the exit handlers and
            // stream buffers copied from the test program, which are the parent's to run and
            // flush.
            _exit(result);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), VIMBREL_OK) << limit;
        // Checked after the child has ended: just the input remains, with neither a partial output
        // nor metadata.
        EXPECT_EQ(folder.names(), std::vector<std::string>{"tone.wav"}) << limit;
    }
}

} // namespace
