// The harmony recognizer against a NumPy model of its templates, weights and
// decoder (harmony_model.py beside this file), decoded sequences scored with
// mir_eval, the observation and vocabulary examples, and the mended faults.
#include "engine/recognizers/harmony_recognizer.h"

#include "support/allocation_counter.h"
#include "support/list_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// One minute holds 60000 / 32 = 1875 frames, the capacity passed to most recognizers below.
const float frame_ms = 32.0f;

std::pair<int32_t, int32_t> label(int32_t type, int32_t root)
{
    return {type, root};
}

struct Frame
{
    float profile[12];
    float evidence;
};

// One estimate of type and root per frame, as given while the frames came in, and the chords
// flushed afterwards for a range of frames. The model and the recognizer both fill this form, so
// that they can be compared.
struct Decoded
{
    std::vector<std::pair<int32_t, int32_t>> estimates;
    std::vector<chord> chords;
};

// Semitones above the root, one row per chord type and indexed by the type's value, with -1
// filling the fourth place of triads. Only types 0 to 10 have a row, so chord_frame must not be
// given others.
const int32_t intervals_of[11][4] = {{0, 4, 7, -1}, {0, 3, 7, -1}, {0, 4, 7, 10}, {0, 3, 6, -1},
                                     {0, 3, 6, 9},  {0, 4, 8, -1}, {0, 2, 7, -1}, {0, 5, 7, -1},
                                     {0, 4, 7, 11}, {0, 3, 7, 10}, {0, 5, 7, 10}};

// Equal weights on the tones of a chord of the simple vocabulary, summing to 1.
Frame chord_frame(chord_type type, pitch_class root, float evidence = 0.001f)
{
    Frame f{};
    int32_t n = 0;
    for (int32_t k : intervals_of[type])
        if (k >= 0) n++;
    for (int32_t k : intervals_of[type])
        if (k >= 0) f.profile[(root + k) % 12] = 1.0f / (float)n;
    f.evidence = evidence;
    return f;
}

// Does not normalise: three tones at 1.0 sum to 3. An empty list gives a silent profile, which the
// tests pair with a larger evidence to make the no-chord state win.
Frame tones_frame(std::initializer_list<int32_t> tones, float value, float evidence)
{
    Frame f{};
    for (int32_t p : tones)
        f.profile[p] = value;
    f.evidence = evidence;
    return f;
}

pitch_class_profile profile_of(const Frame& f)
{
    pitch_class_profile p{};
    for (int32_t i = 0; i < 12; i++)
        p.values[i] = f.profile[i];
    p.count = 12;
    return p;
}

// The process id keeps test processes running side by side apart. Within one process the same name
// gives the same path, so each helper removes its files before another call reuses them.
std::string temporary_path(const std::string& name)
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/harmony_" + name + "_" +
                       std::to_string(::getpid());
    return path;
}

// Returns what the script printed. Output is read to its end before pclose, which waits for the
// script and yields its exit status. Failures are recorded but do not stop the caller, which then
// works on empty or partial text.
std::string run_python(const std::string& arguments)
{
    const std::string command = "/usr/bin/python3 " SANGVIK_SOURCE_DIR
                                "/tests/engine/recognizers/harmony_model.py " +
                                arguments;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    // Lines longer than the buffer arrive in pieces and are joined again by appending.
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << command;
    return output;
}

// The layout is a line for the vocabulary, which may be empty, a line of settings, then twelve
// profile values and the evidence for each frame. The stream closes on return, so the file is
// complete before the script starts.
void write_model_input(const std::string& path, const std::string& vocabulary, bool simple,
                       int32_t tempo, int32_t level, int32_t first, int32_t last,
                       const std::vector<Frame>& frames)
{
    std::ofstream f(path);
    // Nine significant digits bring a float back unchanged, which the exact comparisons with the
    // model depend on.
    f.precision(9);
    f << vocabulary << "\n"
      << (simple ? 1 : 0) << " " << frame_ms << " " << tempo << " " << level << " " << first << " "
      << last << "\n";
    for (const Frame& frame : frames)
    {
        for (float v : frame.profile)
            f << v << " ";
        f << frame.evidence << "\n";
    }
}

std::vector<chord> read_model_chords(std::istream& f)
{
    std::string word;
    // Starts at 0, so that a missing or unreadable header gives an empty list.
    size_t count = 0;
    f >> word >> count;
    std::vector<chord> chords;
    for (size_t i = 0; i < count; i++)
    {
        chord c{};
        f >> c.onset >> c.duration >> c.type >> c.root >> c.strength;
        chords.push_back(c);
    }
    return chords;
}

// The output holds one type and root per frame, followed by the chord list. Both are read from the
// same stream, so the estimates must be consumed first for the chords to be found.
Decoded model_decode(const std::string& vocabulary, bool simple, int32_t tempo, int32_t level,
                     int32_t first, int32_t last, const std::vector<Frame>& frames)
{
    const std::string input = temporary_path("input");
    const std::string output = temporary_path("output");
    write_model_input(input, vocabulary, simple, tempo, level, first, last, frames);
    run_python("decode " + input + " " + output);
    Decoded d;
    std::ifstream f(output);
    for (size_t i = 0; i < frames.size(); i++)
    {
        int32_t type = 0;
        int32_t root = 0;
        f >> type >> root;
        d.estimates.push_back({type, root});
    }
    d.chords = read_model_chords(f);
    std::remove(input.c_str());
    std::remove(output.c_str());
    return d;
}

// Runs only the smoothing step of the model on a given chord list. Strengths are not written,
// because the model has to work them out from the frames; the vocabulary and the frame range
// merely fill their places in the shared input layout.
std::vector<chord> model_smooth(int32_t tempo, int32_t level, const std::vector<Frame>& frames,
                                const std::vector<chord>& chords)
{
    const std::string input = temporary_path("input");
    const std::string listed = temporary_path("chords");
    const std::string output = temporary_path("output");
    write_model_input(input, "", true, tempo, level, 0, 0, frames);
    {
        std::ofstream f(listed);
        f.precision(9);
        for (const chord& c : chords)
            f << c.onset << " " << c.duration << " " << c.type << " " << c.root << "\n";
    }
    run_python("smooth " + input + " " + listed + " " + output);
    std::ifstream f(output);
    const std::vector<chord> smoothed = read_model_chords(f);
    std::remove(input.c_str());
    std::remove(listed.c_str());
    std::remove(output.c_str());
    return smoothed;
}

// Initialising has to come before clearing, which is refused on a recognizer without buffers. The
// offline flag decides whether the frames can later be flushed as chords; a live recognizer gives
// empty flushes.
harmony_recognizer* open_initialised(const char* vocabulary, bool simple, int32_t frames_per_minute,
                                     bool offline)
{
    harmony_recognizer* r = harmony_recognizer_open(
        vocabulary, simple, false, false, frames_per_minute, offline, frame_ms, false, false);
    EXPECT_TRUE(harmony_recognizer_reset(r));
    EXPECT_TRUE(harmony_recognizer_initialize(r));
    EXPECT_TRUE(harmony_recognizer_clear(r));
    return r;
}

// Adds the frames to those the recognizer already holds, so callers pass a freshly opened one. The
// frames stay inside afterwards, and tests go on to flush, postprocess or smooth the same
// recognizer; some pass the range 0 to 0 just to feed it.
Decoded recognizer_decode(harmony_recognizer* r, const std::vector<Frame>& frames, int32_t tempo,
                          int32_t level, int32_t first, int32_t last)
{
    Decoded d;
    for (const Frame& frame : frames)
    {
        const pitch_class_profile p = profile_of(frame);
        EXPECT_TRUE(harmony_recognizer_compute(r, &p, frame.evidence));
        // Starts from values that are no expected answer, so an estimate that is not written shows
        // up. The return value has to agree with the answer: true exactly when a chord is
        // reported.
        int32_t answer[2] = {7, 7};
        const bool reported = harmony_recognizer_estimate(r, answer);
        EXPECT_EQ(reported, answer[0] != CHORD_NONE);
        d.estimates.push_back({answer[0], answer[1]});
    }
    list* chords = harmony_recognizer_flush_chords(r, first, last, tempo, level);
    // The records are copied out because the list is deleted straight after.
    d.chords = records_of<chord>(chords);
    delete_list(chords);
    return d;
}

// Times, types and roots must match exactly, strengths within the few rounding steps of
// EXPECT_FLOAT_EQ. A failed size check leaves this helper only, not the test that called it.
void expect_same_decoding(const Decoded& expected, const Decoded& actual)
{
    ASSERT_EQ(expected.estimates.size(), actual.estimates.size());
    for (size_t i = 0; i < expected.estimates.size(); i++)
        EXPECT_EQ(expected.estimates[i], actual.estimates[i]) << "frame " << i;
    ASSERT_EQ(expected.chords.size(), actual.chords.size());
    for (size_t i = 0; i < expected.chords.size(); i++)
    {
        EXPECT_EQ(expected.chords[i].onset, actual.chords[i].onset) << "chord " << i;
        EXPECT_EQ(expected.chords[i].duration, actual.chords[i].duration) << "chord " << i;
        EXPECT_EQ(expected.chords[i].type, actual.chords[i].type) << "chord " << i;
        EXPECT_EQ(expected.chords[i].root, actual.chords[i].root) << "chord " << i;
        EXPECT_FLOAT_EQ(expected.chords[i].strength, actual.chords[i].strength) << "chord " << i;
    }
}

// A progression of chords of the simple vocabulary, each held for a number of
// frames, with uniform noise on every pitch class and silence at both ends.
struct Progression
{
    std::vector<Frame> frames;
    std::vector<std::tuple<float, float, int32_t, int32_t>> reference; // start, end ms, type, root
};

// The seed fixes types, roots and noise. Every chord frame is scaled to sum to the gain, so a gain
// of 0.025 gives quiet frames of the same shape. The same chord may be drawn twice running, which
// leaves two adjoining entries in the reference.
Progression progression(uint32_t seed, int32_t chords, int32_t frames_per_chord, float noise,
                        const std::vector<chord_type>& types, float gain = 1.0f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    Progression p;
    // Adds both the frames and their reference entry, so that the two stay aligned; start and end
    // are taken from the frame count before and after. Twenty frames make 640 ms.
    auto silence = [&](int32_t count) {
        const float start = (float)p.frames.size() * frame_ms;
        for (int32_t i = 0; i < count; i++)
            p.frames.push_back(tones_frame({}, 0.0f, 0.3f));
        p.reference.emplace_back(start, (float)p.frames.size() * frame_ms, -1, -1);
    };
    silence(20);
    for (int32_t c = 0; c < chords; c++)
    {
        const chord_type type = types[generator() % types.size()];
        const pitch_class root = (pitch_class)(generator() % 12);
        const float start = (float)p.frames.size() * frame_ms;
        for (int32_t i = 0; i < frames_per_chord; i++)
        {
            Frame f = chord_frame(type, root, 0.002f * uniform(generator));
            float sum = 0.0f;
            for (float& v : f.profile)
            {
                // Noise goes onto all twelve classes before the division by the sum, so it takes
                // weight away from the chord's own tones instead of making the frame louder.
                v += noise * uniform(generator);
                sum += v;
            }
            for (float& v : f.profile)
                v = v / sum * gain;
            p.frames.push_back(f);
        }
        p.reference.emplace_back(start, (float)p.frames.size() * frame_ms, type, root);
    }
    silence(20);
    return p;
}

// Returns the root, majmin and sevenths scores in that order. The block closes both files before
// the script reads them.
std::vector<float> mir_eval_scores(const Progression& p, const std::vector<chord>& chords)
{
    const std::string reference = temporary_path("reference");
    const std::string estimate = temporary_path("estimate");
    {
        // The default six digits are enough here: reference times are whole multiples of 32 ms, at
        // most 14080 for the one progression scored.
        std::ofstream f(reference);
        for (const auto& [start, end, type, root] : p.reference)
            f << start << " " << end << " " << type << " " << root << "\n";
        std::ofstream g(estimate);
        g.precision(9);
        // The estimate file holds start and end times, so the end is formed from onset and
        // duration.
        for (const chord& c : chords)
            g << c.onset << " " << c.onset + c.duration << " " << c.type << " " << c.root << "\n";
    }
    std::istringstream output(run_python("score " + reference + " " + estimate));
    // A script that prints nothing leaves -1, which cannot pass the thresholds.
    std::vector<float> scores(3, -1.0f);
    output >> scores[0] >> scores[1] >> scores[2];
    std::remove(reference.c_str());
    std::remove(estimate.c_str());
    return scores;
}

} // namespace

// Runs each case through the model and a fresh recognizer with the same vocabulary, tempo, level
// and frame range, then compares every estimate and flushed chord. The cases vary one or two
// conditions at a time, and the name goes into the trace of a failure.
TEST(HarmonyRecognizer, DecodingEqualsTheModel)
{
    struct Case
    {
        const char* name;
        const char* vocabulary;
        bool simple;
        uint32_t seed;
        float noise;
        float gain;
        int32_t frames_per_chord;
        int32_t frames_per_minute;
        int32_t tempo;
        // Sets the length of the smoothing window in beats, halved by each step: level 0 is four
        // beats, 2 is one beat and 4 a quarter. At 120 BPM and level 2 that is 500 ms, or 15 whole
        // frames of 32 ms.
        int32_t level;
        int32_t first; // below 0: counted back from the last frame
        // Moves the end of the flushed range inwards. A value of 20 skips the closing silence, so
        // that the range ends on the last frame of the last chord.
        int32_t frames_off_the_end;
    };
    const Case cases[] = {
        {"simple vocabulary", "", true, 1, 0.05f, 1.0f, 30, 1875, 120, 2, 0, 0},
        {"noisy, short chords", "", true, 2, 0.3f, 1.0f, 12, 1875, 120, 2, 0, 0},
        {"growth a few frames at a time", "", true, 3, 0.1f, 1.0f, 20, 7, 120, 2, 0, 0},
        {"vocabulary", "Cmaj,Amin,Fmaj,G7,#min,Dbmaj7", true, 4, 0.1f, 1.0f, 20, 1875, 120, 2, 0,
         0},
        {"all 49 types", "", false, 5, 0.1f, 1.0f, 16, 1875, 120, 2, 0, 0},
        {"quiet chords around the gate", "", true, 11, 0.1f, 0.025f, 20, 1875, 120, 2, 0, 0},
        {"a quarter beat at 90 BPM, inner frames", "", true, 12, 0.2f, 1.0f, 10, 1875, 90, 4, 37,
         25},
        {"a bar of four beats at 75 BPM", "", true, 13, 0.1f, 1.0f, 40, 1875, 75, 0, 5, 3},
        {"three frames under a window of fifteen", "", true, 14, 0.1f, 1.0f, 20, 1875, 120, 2, -2,
         20},
    };
    // The progression draws from these eight types even when the vocabulary is smaller, so some
    // sung chords have no entry of their own and both decoders must settle on the same substitute.
    const std::vector<chord_type> types = {CHORD_MAJ,  CHORD_MIN,  CHORD_7,  CHORD_DIM,
                                           CHORD_SUS4, CHORD_MAJ7, CHORD_M7, CHORD_7SUS4};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Progression p = progression(c.seed, 8, c.frames_per_chord, c.noise, types, c.gain);
        // For 8 chords of 20 frames there are 20 + 160 + 20 = 200 frames. With 20 off the end the
        // last is 179, and a first of -2 becomes 177: three frames, fewer than the window.
        const int32_t last = (int32_t)p.frames.size() - 1 - c.frames_off_the_end;
        const int32_t first = c.first < 0 ? last + c.first : c.first;
        const Decoded expected =
            model_decode(c.vocabulary, c.simple, c.tempo, c.level, first, last, p.frames);
        harmony_recognizer* r = open_initialised(c.vocabulary, c.simple, c.frames_per_minute, true);
        const Decoded actual = recognizer_decode(r, p.frames, c.tempo, c.level, first, last);
        expect_same_decoding(expected, actual);
        // Rules out a pass in which both sides return no chords at all.
        EXPECT_FALSE(actual.chords.empty());
        harmony_recognizer_close(&r);
    }
}

// One model run serves all capacities, because the estimates must not depend on how many past
// frames are kept. The chord lists are left out of the comparison: a live recognizer flushes
// nothing, even for a range that covers all frames.
TEST(HarmonyRecognizer, LiveRingEstimatesEqualTheModel)
{
    // Rings of one, of eight frames and of a minute estimate as the unbounded model does.
    const Progression p = progression(6, 6, 15, 0.1f, {CHORD_MAJ, CHORD_MIN, CHORD_7});
    const Decoded expected = model_decode("", true, 120, 2, 0, 0, p.frames);
    for (int32_t frames_per_minute : {0, 1, 8, 1875})
    {
        SCOPED_TRACE(frames_per_minute);
        harmony_recognizer* r = open_initialised("", true, frames_per_minute, false);
        const Decoded actual = recognizer_decode(r, p.frames, 120, 2, 0, 1000);
        ASSERT_EQ(actual.estimates.size(), expected.estimates.size());
        for (size_t i = 0; i < actual.estimates.size(); i++)
            EXPECT_EQ(actual.estimates[i], expected.estimates[i]) << "frame " << i;
        EXPECT_TRUE(actual.chords.empty()) << "live flushes are empty";
        harmony_recognizer_close(&r);
    }
}

// After 21 frames a ring of 8 is full and has wrapped, so growing it to 13 has to carry the frames
// over in time order. At frame 50 the ring of 13 is full again: 12 is refused, and 40 must still
// work after that refusal. Estimates are compared on every frame, so a disturbed state shows up
// soon after the resize.
TEST(HarmonyRecognizer, LiveResizeKeepsTheRingInOrder)
{
    const Progression p = progression(7, 6, 15, 0.1f, {CHORD_MAJ, CHORD_MIN, CHORD_7});
    const Decoded expected = model_decode("", true, 120, 2, 0, 0, p.frames);
    harmony_recognizer* r = open_initialised("", true, 8, false);
    for (size_t i = 0; i < p.frames.size(); i++)
    {
        if (i == 21)
        {
            ASSERT_TRUE(harmony_recognizer_resize(r, 13));
        }
        if (i == 50)
        {
            ASSERT_FALSE(harmony_recognizer_resize(r, 12)) << "below the frames held";
            ASSERT_TRUE(harmony_recognizer_resize(r, 40));
        }
        const pitch_class_profile profile = profile_of(p.frames[i]);
        ASSERT_TRUE(harmony_recognizer_compute(r, &profile, p.frames[i].evidence));
        int32_t answer[2];
        harmony_recognizer_estimate(r, answer);
        EXPECT_EQ(label(answer[0], answer[1]), expected.estimates[i]) << "frame " << i;
    }
    harmony_recognizer_close(&r);
}

// Scores the flushed chords against the sung progression itself instead of the model. The chords
// last 40 frames, 1280 ms, well over the one-beat window of 500 ms, so smoothing can shift edges
// but should not remove chords.
TEST(HarmonyRecognizer, MirEvalScoresTheDecodedProgression)
{
    // Diminished triads under noise lean to the minor chord a minor third up
    // (root weight 0.96 on its third), so the progression leaves them out.
    const Progression p =
        progression(8, 10, 40, 0.15f, {CHORD_MAJ, CHORD_MIN, CHORD_7, CHORD_7SUS4});
    harmony_recognizer* r = open_initialised("", true, 1875, true);
    const Decoded decoded = recognizer_decode(r, p.frames, 120, 2, 0, (int32_t)p.frames.size() - 1);
    const std::vector<float> scores = mir_eval_scores(p, decoded.chords);
    EXPECT_GT(scores[0], 0.9f) << "root";
    EXPECT_GT(scores[1], 0.9f) << "majmin";
    EXPECT_GT(scores[2], 0.85f) << "sevenths";
    harmony_recognizer_close(&r);
}

// The m7 case rests on shared tones: A, C, E and G contain C, E and G, so root 9 is answered as
// major on (9 + 3) % 12 = 0. The modulo keeps roots 9 to 11 in range.
TEST(HarmonyRecognizer, EqualWeightChordsOfEveryRoot)
{
    // The triads, 7 and 7sus4 give their own root and type; a maj7 its triad
    // (0.394 against 0.400) and an m7 its relative major.
    struct Case
    {
        chord_type sung;
        chord_type type;
        int32_t root_offset;
    };
    const Case cases[] = {{CHORD_MAJ, CHORD_MAJ, 0},     {CHORD_MIN, CHORD_MIN, 0},
                          {CHORD_DIM, CHORD_DIM, 0},     {CHORD_7, CHORD_7, 0},
                          {CHORD_7SUS4, CHORD_7SUS4, 0}, {CHORD_MAJ7, CHORD_MAJ, 0},
                          {CHORD_M7, CHORD_MAJ, 3}};
    for (const Case& c : cases)
    {
        for (pitch_class root = 0; root < 12; root++)
        {
            // A new recognizer for each root keeps the decoding of one chord from influencing the
            // next.
            harmony_recognizer* r = open_initialised("", true, 1875, false);
            const pitch_class_profile profile = profile_of(chord_frame(c.sung, root));
            int32_t answer[2] = {};
            for (int32_t i = 0; i < 10; i++)
            {
                harmony_recognizer_compute(r, &profile, 0.001f);
                harmony_recognizer_estimate(r, answer);
            }
            EXPECT_EQ(answer[0], c.type) << c.sung << " on " << root;
            EXPECT_EQ(answer[1], (root + c.root_offset) % 12) << c.sung << " on " << root;
            harmony_recognizer_close(&r);
        }
    }
}

// Of the input C, E and G, Cmaj finds all three of its tones, Emin only E and G, and Cmin only C
// and G, which gives 2.4 against 1.6 and 1.68 before the scaling. For Cmaj the strength is then
// 2.4 * 2 / 3 = 1.6.
TEST(HarmonyRecognizer, ObservationsOfCEG)
{
    // 1.0 on C, E and G: the strength of a chord decoded alone in its vocabulary
    // is its observation.
    struct Case
    {
        const char* vocabulary;
        chord_type type;
        pitch_class root;
        float observation;
    };
    const Case cases[] = {{"Cmaj", CHORD_MAJ, 0, 2.4f * (2.0f / 3.0f)},
                          {"Cmaj7", CHORD_MAJ7, 0, 2.4f * 0.63494f},
                          {"C7", CHORD_7, 0, 2.4f * 0.63494f},
                          {"Emin", CHORD_MIN, 4, 1.6f * (2.0f / 3.0f)},
                          {"Cmin", CHORD_MIN, 0, 1.68f * (2.0f / 3.0f)}};
    for (const Case& c : cases)
    {
        harmony_recognizer* r = open_initialised(c.vocabulary, true, 1875, true);
        // Sixty equal frames, 1920 ms, give the chord a steady strength that can be compared with
        // a single observation.
        const std::vector<Frame> frames(60, tones_frame({0, 4, 7}, 1.0f, 0.001f));
        const Decoded d = recognizer_decode(r, frames, 120, 2, 0, 59);
        ASSERT_EQ(d.chords.size(), 2u)
            << c.vocabulary
            << ": the chord, then a rest where the filter's padding reaches the end";
        EXPECT_EQ(d.chords[1].type, CHORD_NONE);
        EXPECT_EQ(d.chords[0].type, c.type) << c.vocabulary;
        EXPECT_EQ(d.chords[0].root, c.root) << c.vocabulary;
        EXPECT_NEAR(d.chords[0].strength, c.observation, 1e-4f) << c.vocabulary;
        EXPECT_EQ(d.estimates.back(), label(c.type, c.root));
        harmony_recognizer_close(&r);
    }
}

// Shows how names are read. Flats and sharps meet on one root, as Db and C# on 1; #maj alone is on
// 6 and bmaj on 10, while Bmaj is on 11. A blank after a comma keeps Dmin from being found, Abcmaj
// does not pass as Ab major, and C7sus4 does not bring in C7.
TEST(HarmonyRecognizer, Vocabularies)
{
    struct Case
    {
        const char* vocabulary;
        chord_type sung;
        pitch_class root;
        // False means just that the sung chord is not the answer; the recognizer may report
        // another chord or none.
        bool recognized;
    };
    const Case cases[] = {
        {"Dbmaj,C#min", CHORD_MAJ, 1, true},  {"Dbmaj,C#min", CHORD_MIN, 1, true},
        {"Dbmaj,C#min", CHORD_MAJ, 0, false}, {"Cmaj, Dmin", CHORD_MAJ, 0, true},
        {"Cmaj, Dmin", CHORD_MIN, 2, false},  {"#maj", CHORD_MAJ, 6, true},
        {"#maj", CHORD_MAJ, 5, false},        {"bmaj", CHORD_MAJ, 10, true},
        {"bmaj", CHORD_MAJ, 11, false},       {"Bmaj", CHORD_MAJ, 11, true},
        {"Bmaj", CHORD_MAJ, 10, false},       {"Abcmaj", CHORD_MAJ, 8, false},
        {"C7sus4", CHORD_7SUS4, 0, true},     {"C7sus4", CHORD_7, 0, false},
    };
    for (const Case& c : cases)
    {
        harmony_recognizer* r = open_initialised(c.vocabulary, true, 1875, false);
        const pitch_class_profile profile = profile_of(chord_frame(c.sung, c.root));
        int32_t answer[2] = {};
        for (int32_t i = 0; i < 5; i++)
        {
            harmony_recognizer_compute(r, &profile, 0.001f);
            harmony_recognizer_estimate(r, answer);
        }
        EXPECT_EQ(answer[0] == c.sung && answer[1] == c.root, c.recognized)
            << c.vocabulary << " " << c.sung << " on " << c.root << " gave " << answer[0] << " "
            << answer[1];
        harmony_recognizer_close(&r);
    }
}

TEST(HarmonyRecognizer, ChordsWithoutSharedTonesPassThroughNoChord)
{
    // C major then F# major share no pitch class. Level 10 makes the smoothing
    // window one frame, so the flush shows the path itself: with only these two
    // chords it goes through the no-chord state; with the whole vocabulary it
    // steps through chords that share tones (C7, E dim7, F#7).
    struct Case
    {
        const char* vocabulary;
        std::vector<std::pair<int32_t, int32_t>> path;
    };
    // In the second path each neighbour shares tones: C7 is 0, 4, 7, 10; the dim7 on 4 is 4, 7,
    // 10, 1; the 7 on 6 is 6, 10, 1, 4. So C7 and the dim7 share 4, 7 and 10, and the dim7 and the
    // last 7 share 4, 10 and 1.
    const Case cases[] = {
        {"Cmaj,F#maj", {{CHORD_MAJ, 0}, {CHORD_NONE, -1}, {CHORD_MAJ, 6}}},
        {"", {{CHORD_MAJ, 0}, {CHORD_7, 0}, {CHORD_DIM7, 4}, {CHORD_7, 6}, {CHORD_MAJ, 6}}},
    };
    std::vector<Frame> frames(30, chord_frame(CHORD_MAJ, 0));
    frames.insert(frames.end(), 30, chord_frame(CHORD_MAJ, 6));
    for (const Case& c : cases)
    {
        // Level 10 is 1/256 of a beat, about 2 ms at 120 BPM and so less than a frame.
        const Decoded expected = model_decode(c.vocabulary, true, 120, 10, 0, 59, frames);
        harmony_recognizer* r = open_initialised(c.vocabulary, true, 1875, true);
        const Decoded actual = recognizer_decode(r, frames, 120, 10, 0, 59);
        expect_same_decoding(expected, actual);
        // The estimates at the last frame of each chord must already name it, whatever detour the
        // flushed path takes in between.
        EXPECT_EQ(actual.estimates[29], label(CHORD_MAJ, 0));
        EXPECT_EQ(actual.estimates[59], label(CHORD_MAJ, 6));
        std::vector<std::pair<int32_t, int32_t>> labels;
        for (const chord& chord : actual.chords)
            labels.push_back(label(chord.type, chord.root));
        EXPECT_EQ(labels, c.path) << c.vocabulary;
        harmony_recognizer_close(&r);
    }
}

// No chord is reported as type -1 and root -1 on each frame, and the flush returns an empty list
// instead of one long rest.
TEST(HarmonyRecognizer, NoChordFramesGiveEmptyFlushes)
{
    // Only the no-chord state wins, or silence with no evidence at all.
    for (float evidence : {0.5f, 0.0f})
    {
        harmony_recognizer* r = open_initialised("", true, 1875, true);
        const std::vector<Frame> frames(40, tones_frame({}, 0.0f, evidence));
        const Decoded d = recognizer_decode(r, frames, 120, 2, 0, 39);
        EXPECT_TRUE(d.chords.empty()) << evidence;
        for (const auto& e : d.estimates)
            EXPECT_EQ(e, label(-1, -1));
        harmony_recognizer_close(&r);
    }
}

// An initialised recognizer without frames overwrites the answer with -1, -1. This differs from an
// uninitialised one, which leaves the answer as it was.
TEST(HarmonyRecognizer, EstimateBeforeAnyFrameIsNoChord)
{
    harmony_recognizer* r = open_initialised("", true, 1875, false);
    int32_t answer[2] = {5, 5};
    EXPECT_FALSE(harmony_recognizer_estimate(r, answer));
    EXPECT_EQ(answer[0], -1);
    EXPECT_EQ(answer[1], -1);
    harmony_recognizer_close(&r);
}

// Opened for 50 frames but fed 120, so the offline buffer also has to grow. Flushing repeatedly
// from the same recognizer shows that a flush does not use up the frames.
TEST(HarmonyRecognizer, FlushFramesAreClampedToTheFramesComputed)
{
    const Progression p = progression(9, 4, 20, 0.1f, {CHORD_MAJ, CHORD_MIN});
    const int32_t last = (int32_t)p.frames.size() - 1;
    harmony_recognizer* r = open_initialised("", true, 50, true);
    const Decoded inside = recognizer_decode(r, p.frames, 120, 2, 0, last);
    // A start below 0 counts as 0 and an end past the last frame as the last frame, so both ranges
    // must give the chords of the full range.
    for (auto [first, end] : {std::pair{-100, last + 1000}, std::pair{-1, 1 << 30}})
    {
        list* chords = harmony_recognizer_flush_chords(r, first, end, 120, 2);
        const std::vector<chord> clamped = records_of<chord>(chords);
        ASSERT_EQ(clamped.size(), inside.chords.size());
        for (size_t i = 0; i < clamped.size(); i++)
        {
            EXPECT_EQ(clamped[i].onset, inside.chords[i].onset);
            EXPECT_EQ(clamped[i].type, inside.chords[i].type);
        }
        delete_list(chords);
    }
    // Here nothing is left after clamping. An empty list is returned, not null, and it still has
    // to be deleted.
    list* none = harmony_recognizer_flush_chords(r, last + 1, last + 10, 120, 2);
    EXPECT_EQ(none->count, 0u) << "a range past the frames computed";
    delete_list(none);
    none = harmony_recognizer_flush_chords(r, 30, 20, 120, 2);
    EXPECT_EQ(none->count, 0u);
    delete_list(none);
    harmony_recognizer_close(&r);
}

// Tempos 1, 0 and -5 must give empty lists from both the flush and the postprocessing, while 2 is
// the lowest that decodes.
TEST(HarmonyRecognizer, TempoBelowTwoGivesEmptyResults)
{
    const Progression p = progression(10, 4, 20, 0.1f, {CHORD_MAJ, CHORD_MIN});
    harmony_recognizer* r = open_initialised("", true, 1875, true);
    // Called only to feed the frames; the decoded result is dropped.
    recognizer_decode(r, p.frames, 120, 2, 0, 0);
    key_section whole{0.0f, (float)p.frames.size() * frame_ms, 0.0f, {KEY_MODE_MAJOR, 5}};
    list* sections = new_list(nullptr, nullptr, 0);
    add_section(sections, &whole);
    for (int32_t tempo : {1, 0, -5})
    {
        list* flushed = harmony_recognizer_flush_chords(r, 0, 1000, tempo, 2);
        EXPECT_EQ(flushed->count, 0u) << tempo;
        delete_list(flushed);
        list* chords = harmony_recognizer_postproc_chords(r, sections, nullptr, tempo);
        EXPECT_EQ(chords->count, 0u) << tempo;
        delete_list(chords);
    }
    list* chords = harmony_recognizer_postproc_chords(r, sections, nullptr, 2);
    EXPECT_GT(chords->count, 0u) << "2 BPM still decodes";
    // smooth_chords takes the address of the list pointer and can therefore exchange the list.
    // Below 2 BPM both the pointer and the count must stay as they were.
    list* before = chords;
    const uint64_t count = chords->count;
    smooth_chords(r, &chords, 1, 2);
    EXPECT_EQ(chords, before);
    EXPECT_EQ(chords->count, count);
    delete_list(chords);
    delete_list(sections);
    harmony_recognizer_close(&r);
}

// The sections decide the key of each chord, by the section in which its onset lies. Rests may
// remain in the result and are skipped in the comparison.
TEST(HarmonyRecognizer, PostprocessingBySections)
{
    // C major for 2 s, a 100 ms flicker of G major, A minor for 2 s; two key
    // sections. The flicker is a transition chord and vanishes.
    std::vector<Frame> frames(20, tones_frame({}, 0.0f, 0.3f));
    frames.insert(frames.end(), 62, chord_frame(CHORD_MAJ, 0));
    frames.insert(frames.end(), 3, chord_frame(CHORD_MAJ, 7));
    frames.insert(frames.end(), 62, chord_frame(CHORD_MIN, 9));
    frames.insert(frames.end(), 20, tones_frame({}, 0.0f, 0.3f));
    harmony_recognizer* r = open_initialised("", true, 1875, true);
    recognizer_decode(r, frames, 120, 2, 0, 0);
    // The C major frames end at 20 + 62 = 82 and the flicker covers 82 to 84, so the boundary at
    // frame 84, 2688 ms, falls inside the flicker.
    const float middle = 84.0f * frame_ms;
    list* sections = new_list(nullptr, nullptr, 0);
    const key_section first{0.0f, middle, 0.0f, {KEY_MODE_MAJOR, 5}};
    const key_section second{middle, (float)frames.size() * frame_ms, middle, {KEY_MODE_MINOR, 6}};
    add_section(sections, &first);
    add_section(sections, &second);
    list* chords = harmony_recognizer_postproc_chords(r, sections, nullptr, 120);
    std::vector<std::pair<int32_t, int32_t>> labels;
    for (const chord& c : records_of<chord>(chords))
    {
        if (c.type == CHORD_NONE) continue;
        labels.push_back({c.type, c.root});
        EXPECT_GE(c.duration, 495.798f);
        EXPECT_LE(c.duration, 2000.0f);
        EXPECT_EQ(c.key.mode, c.onset < middle ? KEY_MODE_MAJOR : KEY_MODE_MINOR);
    }
    EXPECT_EQ(labels, (std::vector<std::pair<int32_t, int32_t>>{{CHORD_MAJ, 0}, {CHORD_MIN, 9}}));
    delete_list(chords);
    // A null recognizer gives null, whereas null sections give an empty list that the caller owns.
    EXPECT_EQ(harmony_recognizer_postproc_chords(nullptr, sections, nullptr, 120), nullptr);
    list* empty = harmony_recognizer_postproc_chords(r, nullptr, nullptr, 120);
    EXPECT_EQ(empty->count, 0u);
    delete_list(empty);
    delete_list(sections);
    harmony_recognizer_close(&r);
}

// The chord is built by hand with its note count left at 0, and the smoothed record must carry 3
// notes and the minor quality. The 80 frames fed beforehand cover its 2 s, so a strength can be
// taken from them.
TEST(HarmonyRecognizer, SmoothingKeepsThePaddingOutOfTheVote)
{
    // One A minor chord from 0 to 2 s: the filter's zero padding must not
    // bring in a C major chord (code 0) at either end of the grid.
    harmony_recognizer* r = open_initialised("", true, 1875, true);
    std::vector<Frame> frames(80, chord_frame(CHORD_MIN, 9));
    recognizer_decode(r, frames, 120, 2, 0, 0);
    list* chords = new_list(nullptr, nullptr, 0);
    chord a_minor{};
    a_minor.onset = 0.0f;
    a_minor.duration = 2000.0f;
    a_minor.type = CHORD_MIN;
    a_minor.root = 9;
    add_chord(chords, &a_minor);
    smooth_chords(r, &chords, 120, 2);
    const std::vector<chord> smoothed = records_of<chord>(chords);
    ASSERT_EQ(smoothed.size(), 1u);
    EXPECT_EQ(smoothed[0].type, CHORD_MIN);
    EXPECT_EQ(smoothed[0].root, 9);
    EXPECT_EQ(smoothed[0].quality, QUALITY_MINOR);
    EXPECT_EQ(smoothed[0].note_count, 3);
    EXPECT_GT(smoothed[0].strength, 0.0f);
    EXPECT_LT(smoothed[0].strength, std::exp(1.0f));
    delete_list(chords);
    harmony_recognizer_close(&r);
}

// The first chord runs from -500 to 5000 ms and the second, last in the list, ends at 1100. A grid
// sized by the last record would cut off the first chord. The part before 0 is dropped, so the
// onset becomes 0.
TEST(HarmonyRecognizer, SmoothingSizesItsGridByTheLatestEnd)
{
    // An earlier chord ending after the last one, a negative onset, and a type
    // beyond the recognizer's vocabulary (strength 0).
    harmony_recognizer* r = open_initialised("", true, 1875, true);
    list* chords = new_list(nullptr, nullptr, 0);
    chord c{};
    c.onset = -500.0f;
    c.duration = 5500.0f;
    c.type = CHORD_M6;
    c.root = 2;
    add_chord(chords, &c);
    // At 120 BPM this chord fills 100 ms of a 500 ms window, too little to win the vote.
    c.onset = 1000.0f;
    c.duration = 100.0f;
    c.type = CHORD_MAJ;
    c.root = 0;
    add_chord(chords, &c);
    smooth_chords(r, &chords, 120, 2);
    const std::vector<chord> smoothed = records_of<chord>(chords);
    ASSERT_EQ(smoothed.size(), 1u) << "the short chord is voted away";
    EXPECT_EQ(smoothed[0].type, CHORD_M6);
    EXPECT_EQ(smoothed[0].root, 2);
    EXPECT_EQ(smoothed[0].onset, 0.0f);
    EXPECT_GT(smoothed[0].duration, 4500.0f) << "the grid covers the first chord's end";
    EXPECT_EQ(smoothed[0].strength, 0.0f);
    delete_list(chords);
    // A null list is left alone, with or without a recognizer.
    list* none = nullptr;
    smooth_chords(r, &none, 120, 2);
    smooth_chords(nullptr, &none, 120, 2);
    EXPECT_EQ(none, nullptr);
    harmony_recognizer_close(&r);
}

// Walks one recognizer through open, initialise, finalise, initialise again and close, and checks
// at each stage which calls are refused. Order matters: every refusal belongs to the state left by
// the lines before it.
TEST(HarmonyRecognizer, LifeCycleAndRefusals)
{
    harmony_recognizer* r =
        harmony_recognizer_open(nullptr, true, true, false, 1875, false, frame_ms, false, false);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(harmony_recognizer_fold_chord_notes(r));
    EXPECT_FALSE(harmony_recognizer_fold_chord_notes(nullptr));
    const pitch_class_profile profile = profile_of(chord_frame(CHORD_MAJ, 0));
    int32_t answer[2] = {3, 3};
    // Before initialisation these calls return false and leave the answer untouched, yet the flush
    // still hands out an empty list that must be deleted.
    EXPECT_FALSE(harmony_recognizer_clear(r));
    EXPECT_FALSE(harmony_recognizer_resize(r, 10));
    EXPECT_FALSE(harmony_recognizer_compute(r, &profile, 0.0f));
    EXPECT_FALSE(harmony_recognizer_estimate(r, answer));
    EXPECT_EQ(answer[0], 3) << "nothing written when uninitialised";
    list* chords = harmony_recognizer_flush_chords(r, 0, 10, 120, 2);
    EXPECT_EQ(chords->count, 0u);
    delete_list(chords);
    EXPECT_TRUE(harmony_recognizer_initialize(r));
    // A second initialisation is refused while the first is in force.
    EXPECT_FALSE(harmony_recognizer_initialize(r));
    EXPECT_FALSE(harmony_recognizer_resize(r, 0));
    EXPECT_FALSE(harmony_recognizer_compute(r, nullptr, 0.0f));
    EXPECT_FALSE(harmony_recognizer_estimate(r, nullptr));
    EXPECT_TRUE(harmony_recognizer_compute(r, &profile, 0.001f));
    EXPECT_TRUE(harmony_recognizer_estimate(r, answer));
    EXPECT_EQ(answer[0], CHORD_MAJ);
    EXPECT_FALSE(harmony_recognizer_finalize(r));
    // Finalising takes the recognizer back to the uninitialised state, so frames are refused until
    // it is initialised again.
    EXPECT_FALSE(harmony_recognizer_compute(r, &profile, 0.001f));
    EXPECT_TRUE(harmony_recognizer_initialize(r)) << "a finalised record initialises again";
    EXPECT_TRUE(harmony_recognizer_close(&r));
    EXPECT_EQ(r, nullptr);
    EXPECT_FALSE(harmony_recognizer_close(&r));
    EXPECT_FALSE(harmony_recognizer_close(nullptr));
    EXPECT_FALSE(harmony_recognizer_reset(nullptr));
    EXPECT_FALSE(harmony_recognizer_initialize(nullptr));
    EXPECT_FALSE(harmony_recognizer_finalize(nullptr));
    EXPECT_EQ(harmony_recognizer_flush_chords(nullptr, 0, 1, 120, 2), nullptr);

    // The last argument disables the recognizer. Even after initialising it takes no frames and
    // gives no estimates, and its flush is an empty list.
    harmony_recognizer* disabled =
        harmony_recognizer_open("", true, false, false, 1875, true, frame_ms, false, true);
    harmony_recognizer_initialize(disabled);
    EXPECT_FALSE(harmony_recognizer_compute(disabled, &profile, 0.001f));
    EXPECT_FALSE(harmony_recognizer_estimate(disabled, answer));
    chords = harmony_recognizer_flush_chords(disabled, 0, 10, 120, 2);
    EXPECT_EQ(chords->count, 0u);
    delete_list(chords);
    harmony_recognizer_close(&disabled);
}

// The eighth argument of open turns on alignment with beats. Chords then start on beats and last
// whole beats, although C major is sung from 640 ms and A minor from 2624 ms.
TEST(HarmonyRecognizer, PostprocessingAlignedWithBeats)
{
    // C major for 2 s, then A minor for 2 s, sung slightly late against beats
    // every 500 ms (bars of two): one chord per beat, merged within a bar,
    // keyed by the sections.
    std::vector<Frame> frames(20, tones_frame({}, 0.0f, 0.3f));
    frames.insert(frames.end(), 62, chord_frame(CHORD_MAJ, 0));
    frames.insert(frames.end(), 62, chord_frame(CHORD_MIN, 9));
    frames.insert(frames.end(), 20, tones_frame({}, 0.0f, 0.3f));
    const float end = (float)frames.size() * frame_ms;
    list* beats = new_list(nullptr, nullptr, 0);
    // The frames last 164 * 32 = 5248 ms, so beats fall at 0 to 5000 ms, eleven in all. Even ones
    // open a bar and carry 1, odd ones carry 2.
    for (int32_t i = 0; 500.0f * (float)i <= end; i++)
    {
        const beat b{500.0f * (float)i, 120, i % 2 == 0 ? 1 : 2, 24,
                     (uint8_t)(i % 2 == 0 ? 96 : 80)};
        add_beat(beats, &b);
    }
    list* sections = new_list(nullptr, nullptr, 0);
    const key_section whole{0.0f, end, 0.0f, {KEY_MODE_MAJOR, 5}};
    add_section(sections, &whole);

    harmony_recognizer* r =
        harmony_recognizer_open("", true, false, false, 1875, true, frame_ms, true, false);
    harmony_recognizer_reset(r);
    harmony_recognizer_initialize(r);
    harmony_recognizer_clear(r);
    recognizer_decode(r, frames, 120, 2, 0, 0);
    list* chords = harmony_recognizer_postproc_chords(r, sections, beats, 120);
    const std::vector<chord> aligned = records_of<chord>(chords);
    ASSERT_FALSE(aligned.empty());
    std::vector<std::pair<int32_t, int32_t>> labels;
    for (const chord& c : aligned)
    {
        // Multiples of 500 are exact in a float, so the remainder can be compared with 0 directly.
        EXPECT_EQ(std::fmod(c.onset, 500.0f), 0.0f) << "on a beat";
        EXPECT_EQ(std::fmod(c.duration, 500.0f), 0.0f);
        // The level follows the beat under the onset: 1000 ms is beat 2, even, so level 1; 1500 ms
        // is beat 3, so level 2.
        EXPECT_EQ(c.level, (int32_t)std::lround(c.onset / 500.0f) % 2 == 0 ? 1 : 2);
        EXPECT_EQ(c.key.tonic, 5);
        // Roots 0 and 9 are C and A, the first and sixth degrees of C major.
        EXPECT_EQ(c.harmonic_function, c.root == 0 ? 1 : 6);
        // Merging stops at bar lines, so a chord held over several bars comes back as several
        // records; repeats are collapsed here before the comparison.
        if (labels.empty() || labels.back() != label(c.type, c.root))
            labels.push_back(label(c.type, c.root));
    }
    EXPECT_EQ(labels, (std::vector<std::pair<int32_t, int32_t>>{{CHORD_MAJ, 0}, {CHORD_MIN, 9}}));
    delete_list(chords);

    // The same recognizer also has to work when alignment is on but no beats are given.
    chords = harmony_recognizer_postproc_chords(r, sections, nullptr, 120);
    EXPECT_GT(chords->count, 0u) << "without beats the chords keep their own times";
    delete_list(chords);
    delete_list(sections);
    delete_list(beats);
    harmony_recognizer_close(&r);
}

// The ring of 20 is far smaller than the 160 frames, so the count also covers the frames that
// overwrite old ones. Progression and recognizer are built beforehand, as their allocations are
// allowed.
TEST(HarmonyRecognizer, LiveComputeAndEstimateAllocateNothing)
{
    if (!allocation_counting_available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    const Progression p = progression(15, 4, 30, 0.1f, {CHORD_MAJ, CHORD_MIN, CHORD_7});
    harmony_recognizer* r = open_initialised("", true, 20, false);
    long allocations = 0;
    {
        counting_allocations counter;
        for (const Frame& frame : p.frames)
        {
            const pitch_class_profile profile = profile_of(frame);
            harmony_recognizer_compute(r, &profile, frame.evidence);
            int32_t answer[2];
            harmony_recognizer_estimate(r, answer);
        }
        // Read while the counter still exists and before the expectation, whose own work should
        // not be counted.
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    harmony_recognizer_close(&r);
}

// Compares smoothing alone: the same chord list goes to the model and to smooth_chords, on the
// same frames. The recognizer still holds the frames from the decoding, and both sides take the
// strengths from them.
TEST(HarmonyRecognizer, SmoothingEqualsTheModel)
{
    // The flushed chords of a progression, then the same with odd chords
    // added: a negative onset, an earlier chord ending last, a type beyond the
    // recognizer's vocabulary, out-of-range types and roots, rests.
    const Progression p = progression(16, 8, 25, 0.2f, {CHORD_MAJ, CHORD_MIN, CHORD_7, CHORD_SUS4});
    harmony_recognizer* r = open_initialised("", true, 1875, true);
    // Level 10 leaves the decoded path nearly raw, so that the smoothing under test has short
    // chords to work on.
    const Decoded decoded =
        recognizer_decode(r, p.frames, 120, 10, 0, (int32_t)p.frames.size() - 1);
    std::vector<chord> odd = decoded.chords;
    // Chords are appended after the decoded ones without regard to time, so the input is also out
    // of order.
    auto add = [&odd](float onset, float duration, int32_t type, int32_t root) {
        chord c{};
        c.onset = onset;
        c.duration = duration;
        c.type = type;
        c.root = root;
        odd.push_back(c);
    };
    add(-700.0f, 1500.0f, CHORD_MIN, 4);
    // Ends at 9300 ms, while the 240 frames end at 7680, so the grid reaches past the frames that
    // were computed.
    add(300.0f, 9000.0f, CHORD_M6, 2);
    // Type 60 lies beyond the 49 types, and the root 12 on the next line beyond 0 to 11. Both have
    // to be handled as the model handles them.
    add(2000.0f, 3000.0f, 60, 1);
    add(2500.0f, 700.0f, CHORD_MAJ, 12);
    add(4000.0f, 500.0f, CHORD_NONE, -1);
    add(5000.0f, 2100.0f, CHORD_7, 9);
    // At 100 BPM a beat is 600 ms, and level 3 takes half of it, 300 ms or about 9 frames.
    for (const auto& [name, input, tempo, level] :
         {std::tuple{"flushed", decoded.chords, 120, 2}, std::tuple{"odd", odd, 120, 2},
          std::tuple{"odd at 100 BPM, half a beat", odd, 100, 3}})
    {
        SCOPED_TRACE(name);
        const std::vector<chord> expected = model_smooth(tempo, level, p.frames, input);
        list* chords = new_list(nullptr, nullptr, 0);
        for (const chord& c : input)
            add_chord(chords, &c);
        smooth_chords(r, &chords, tempo, level);
        const std::vector<chord> actual = records_of<chord>(chords);
        EXPECT_GE(actual.size(), 3u);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); i++)
        {
            EXPECT_EQ(actual[i].onset, expected[i].onset) << i;
            EXPECT_EQ(actual[i].duration, expected[i].duration) << i;
            EXPECT_EQ(label(actual[i].type, actual[i].root),
                      label(expected[i].type, expected[i].root))
                << i;
            // The tolerance is relative, so a chord whose expected strength is 0 must be exactly
            // 0.
            EXPECT_NEAR(actual[i].strength, expected[i].strength, 1e-5f * expected[i].strength)
                << i;
        }
        // Deletes through the current pointer, since smoothing may have exchanged the list.
        delete_list(chords);
    }
    harmony_recognizer_close(&r);
}
