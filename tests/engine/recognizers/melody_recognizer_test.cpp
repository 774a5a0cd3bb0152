/*
 * Drives a melody recognizer with synthetic activation frames and checks its per-frame estimates
 * and the note lists it builds afterwards. One test writes the same frames to disk, has a numpy
 * model decode them and compares both results; the others use small hand-made inputs whose answer
 * can be worked out on paper. A recognizer is opened, initialised and then fed one frame at a
 * time, because an estimate speaks for the latest frame while flush and postproc work on the
 * frames still held. Helpers turn the returned lists into plain vectors, so that a list can be
 * freed before its contents are checked.
 */
#include "engine/recognizers/melody_recognizer.h"

#include "engine/recognizers/numpy_oracle.h"
#include "support/list_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Both ends belong to the range, so notes is 86 - 36 + 1 = 51, the length each activation frame
// must have for a recognizer opened over it.
const int8_t lowest = 36, highest = 86;
const int32_t notes = highest - lowest + 1;
const float frame_ms = 32.0f;
const float eps = 0x1p-23f;
// The estimate call writes this value when no note sounds. It lies outside the range of notes, so
// it cannot be taken for one.
const uint8_t none = 255;
const scale_setting chromatic{SCALE_KIND_CHROMATIC, MODE_NONE, -1};
const scale_setting c_major{SCALE_KIND_DIATONIC, MODE_IONIAN, 0};

// Activation frames over the range and the no-note evidence of each.
struct frames
{
    // Indexed by frame first, then by note minus the lowest note of the range. Both vectors must
    // hold the same number of frames, since size() looks only at no_note.
    std::vector<std::vector<float>> activations;
    std::vector<float> no_note;
    size_t size() const { return no_note.size(); }
};

struct segment
{
    int note; // -1 for a rest
    int length;
};

// A sung line as the factorisation sees it: the note with vibrato, leakage to
// both neighbours that swings with the vibrato, energy on the octaves above
// and below, and rests with a strong noise atom and a little noise elsewhere.
frames sung(const std::vector<segment>& line, int32_t range_lowest = lowest,
            int32_t range_notes = notes)
{
    // The frame counter runs on across segments, so the vibrato and the noise do not start afresh
    // at each note and every run yields the same input.
    frames f;
    int frame = 0;
    for (const segment& s : line)
        for (int k = 0; k < s.length; k++, frame++)
        {
            std::vector<float> a(range_notes, eps);
            // The swing lies between -1 and 1, so the sung note stays between 0.4 and 0.6. The
            // neighbours move in opposition between 0.01 and 0.11: as the lower one gains, the
            // upper one loses, and their sum stays at 0.12.
            const float swing = std::sin(0.9f * float(frame));
            for (int32_t i = 0; i < range_notes; i++)
                a[i] = 0.0005f + 0.0004f * std::fabs(std::sin(1.7f * float(frame + 3 * i)));
            // Notes outside the range are dropped instead of written past the vector. Note 86 has
            // its upper octave at 98 and note 36 its lower one at 24, and neither has a slot.
            auto put = [&](int note, float value) {
                if (note >= range_lowest && note < range_lowest + range_notes)
                    a[note - range_lowest] = value;
            };
            if (s.note >= 0)
            {
                // These writes must follow the noise loop, which fills every slot. The five
                // offsets are distinct, so their order among themselves does not matter.
                put(s.note, 0.5f + 0.1f * swing);
                put(s.note - 1, 0.06f + 0.05f * swing);
                put(s.note + 1, 0.06f - 0.05f * swing);
                put(s.note + 12, 0.18f);
                put(s.note - 12, 0.07f);
            }
            f.activations.push_back(a);
            // In a rest 0.3 stands far above the noise, which stays below 0.001; under a note 0.01
            // stands far below the 0.4 or more of the sung note. The intended answer is therefore
            // clear in each frame.
            f.no_note.push_back(s.note >= 0 ? 0.01f : 0.3f);
        }
    return f;
}

struct settings
{
    const char* name;
    // The number of models the range is divided among: with 1, model 0 covers all notes; with 2,
    // model 0 takes those from 60 up and model 1 those below.
    int32_t option;
    bool gate;
    bool offline;
    int32_t frames_per_minute;
    scale_setting scale;
    int32_t tempo;
    int32_t level;
    int32_t first;
    int32_t last; // -1: the last frame
};

struct decoded
{
    std::vector<int32_t> estimates; // model 0 after each frame
    // One vector per model, four floats to a record, so record r starts at index 4 * r and its
    // note is at 4 * r + 2. A rest has note -1.
    std::vector<float> flushed[2];  // onset, duration, note, strength per record
};

// One byte per note, starting at lo, with 1 for a note inside the scale. With the default range,
// index 24 speaks for note 60.
std::vector<uint8_t> mask_of(scale_setting scale, int32_t lo = lowest, int32_t n = notes)
{
    std::vector<uint8_t> mask(n);
    compute_scale_mask(scale, n, lo, lo + n - 1, mask.data());
    return mask;
}

// Copies the fields out, so the caller may delete the list straight away. The list itself must not
// be null; an empty one gives an empty vector.
std::vector<float> flatten(const list* l)
{
    std::vector<float> out;
    for (const node* n = l->head; n != nullptr; n = n->next)
    {
        const recognized_note* r = (const recognized_note*)n->data;
        out.insert(out.end(), {r->onset, r->duration, float(r->note), r->strength});
    }
    return out;
}

// The mask is taken by reference because the recognizer gets a pointer into it, so its storage
// must stay alive and in place until the recognizer is closed.
decoded run(const settings& s, const frames& f, std::vector<uint8_t>& mask)
{
    melody_recognizer* rec =
        melody_recognizer_open(lowest, highest, s.option, s.scale, mask.data(), s.frames_per_minute,
                               s.gate, s.offline, false, false, nullptr, frame_ms);
    // Clear is refused before initialize, so these calls cannot be put in just any order.
    EXPECT_TRUE(melody_recognizer_reset(rec));
    EXPECT_TRUE(melody_recognizer_initialize(rec));
    EXPECT_TRUE(melody_recognizer_clear(rec));
    decoded d;
    for (size_t t = 0; t < f.size(); t++)
    {
        EXPECT_TRUE(melody_recognizer_compute(rec, f.activations[t].data(), notes, f.no_note[t]));
        uint8_t note = 0;
        // Asked before the next frame goes in, because the answer belongs to the latest frame. The
        // returned flag and the written note must tell the same story: false goes with 255.
        const bool sounding = melody_recognizer_estimate(rec, 0, &note);
        EXPECT_EQ(sounding, note != none);
        d.estimates.push_back(note);
    }
    const int32_t last = s.last < 0 ? int32_t(f.size()) - 1 : s.last;
    for (int32_t k = 0; k < 2; k++)
    {
        // Model 1 is flushed even when there is only one model, and a live recognizer is flushed
        // too. Both must give an empty list rather than null, since flatten reads its head.
        list* l = melody_recognizer_flush_notes(rec, s.first, last, k, s.tempo, s.level);
        d.flushed[k] = flatten(l);
        delete_list(l);
    }
    // Close takes the address of the pointer and sets it to null.
    melody_recognizer_close(&rec);
    EXPECT_EQ(rec, nullptr);
    return d;
}

std::vector<int> sounding_notes(const std::vector<float>& flushed)
{
    std::vector<int> out;
    // The bound is written as i + 3 < size because size() - 3 would wrap round to a huge unsigned
    // number for an empty vector.
    for (size_t i = 0; i + 3 < flushed.size(); i += 4)
        if (flushed[i + 2] >= 0) out.push_back(int(flushed[i + 2]));
    return out;
}

// The segments add up to 132 frames, with a rest before, within and after the notes.
const std::vector<segment> scale_line = {{-1, 6},  {60, 14}, {62, 14}, {64, 12}, {-1, 5}, {65, 14},
                                         {67, 13}, {69, 14}, {71, 12}, {72, 20}, {-1, 8}};

TEST(MelodyRecognizerTest, MatchesTheNumpyViterbiModel)
{
    // The line passes note 60 in both directions, so with two models the melody changes hands
    // between them. Its 95 frames also outgrow a store of 16 rows more than once.
    const std::vector<segment> crossing = {{-1, 4}, {55, 12}, {57, 10}, {59, 12}, {60, 12},
                                           {-1, 3}, {62, 14}, {48, 10}, {72, 12}, {-1, 6}};
    // Notes 61, 66, 68 and 70 are outside C major, so the scale correction has to move them; 57
    // and 64 are inside.
    const std::vector<segment> chromatic_line = {{64, 12}, {61, 12}, {57, 12}, {61, 10},
                                                 {66, 12}, {-1, 4},  {68, 14}, {70, 10}};
    // Holds notes as short as one frame, octave leaps and both ends of the range, 86 and 36. It
    // has 36 frames, so the window 9 to 40 used with it begins on the last frame of note 74 and
    // reaches beyond the final frame, 35.
    const std::vector<segment> leaps = {{50, 3}, {62, 2}, {-1, 1}, {74, 4}, {62, 1}, {50, 5},
                                        {51, 2}, {50, 6}, {-1, 2}, {86, 5}, {36, 5}};
    struct oracle_case
    {
        settings s;
        std::vector<segment> line;
    };
    const std::vector<oracle_case> cases = {
        {{"one model, scale", 1, false, true, 1875, chromatic, 120, 4, 0, -1}, scale_line},
        {{"two models, gate", 2, true, true, 1875, c_major, 120, 4, 0, -1}, crossing},
        {{"live ring of 7 frames", 1, true, false, 7, chromatic, 120, 4, 0, -1}, scale_line},
        {{"scale correction", 1, false, true, 1875, c_major, 120, 4, 0, -1}, chromatic_line},
        {{"no mode filter, part of the frames", 2, false, true, 1875, chromatic, 120, 10, 9, 40},
         leaps},
        {{"growth by 16 frames, slow tempo", 1, true, true, 16, c_major, 60, 3, 0, -1}, crossing},
    };
    // Must live until the end of the test: the inputs, the model's output and the comparison all
    // use this folder.
    temporary_folder folder;
    ASSERT_FALSE(folder.path.empty());
    std::vector<decoded> results;
    // The inputs of all cases are written first, so that the Python model has to be started only
    // once for the whole folder.
    for (size_t c = 0; c < cases.size(); c++)
    {
        const settings& s = cases[c].s;
        const frames f = sung(cases[c].line);
        std::vector<uint8_t> mask = mask_of(s.scale);
        results.push_back(run(s, f, mask));
        const std::string dir = folder.file("case_" + std::to_string(c));
        std::filesystem::create_directory(dir);
        const int32_t last = s.last < 0 ? int32_t(f.size()) - 1 : s.last;
        // The field order is part of the agreement with the Python model. Whether the recognizer
        // is live and how many rows it holds are not passed on, so the estimates of the ring of 7
        // frames are held to the same standard as those of an offline run.
        write_text(dir + "/params.txt",
                   std::to_string(lowest) + " " + std::to_string(highest) + " " +
                       std::to_string(s.option) + " " + std::to_string(int(s.gate)) + " 32 " +
                       std::to_string(s.tempo) + " " + std::to_string(s.level) + " " +
                       std::to_string(s.first) + " " + std::to_string(last));
        // Frames are laid end to end, 51 floats each, so activation i of frame t is found at 51 *
        // t + i.
        std::vector<float> all;
        for (const auto& a : f.activations)
            all.insert(all.end(), a.begin(), a.end());
        write_array(dir + "/activations.f32", all);
        write_array(dir + "/no_note.f32", f.no_note);
        // Computed anew instead of reusing the buffer handed to the recognizer, so the model's
        // input does not depend on what happened to that buffer.
        write_array(dir + "/mask.u8", mask_of(s.scale));
    }
    ASSERT_TRUE(run_numpy_model("melody_model.py", folder.path));
    for (size_t c = 0; c < cases.size(); c++)
    {
        const settings& s = cases[c].s;
        const std::string dir = folder.file("case_" + std::to_string(c));
        EXPECT_EQ(results[c].estimates, read_array<int32_t>(dir + "/estimates.i32")) << s.name;
        for (int k = 0; k < 2; k++)
        {
            // A live recognizer returns no records from flush, so nothing is expected of it
            // whatever the model computed.
            const std::vector<float> expected =
                s.offline ? read_array<float>(dir + "/flush" + std::to_string(k) + ".f32")
                          : std::vector<float>{};
            // The sizes must agree before the loop below, which indexes both vectors with the same
            // i.
            ASSERT_EQ(results[c].flushed[k].size(), expected.size()) << s.name << " model " << k;
            // The tolerance is relative: a duration of 160 ms may differ by 0.00016, while an
            // expected 0, such as the onset of a first record, must match exactly.
            for (size_t i = 0; i < expected.size(); i++)
                EXPECT_NEAR(results[c].flushed[k][i], expected[i], 1e-6f * std::fabs(expected[i]))
                    << s.name << " model " << k << " record " << i / 4 << " field " << i % 4;
        }
    }
    // The scale comes out in order, with nothing between its notes.
    EXPECT_EQ(sounding_notes(results[0].flushed[0]),
              (std::vector<int>{60, 62, 64, 65, 67, 69, 71, 72}));
    // The sharps of the chromatic line move towards the previous note or to
    // its neighbour inside C major.
    for (int note : sounding_notes(results[3].flushed[0]))
        EXPECT_EQ(mask_of(c_major)[note - lowest], 1) << note;
}

// Checks the estimates as they arrive, without a later flush: a decoder that needed many future or
// past frames to settle on a note would fail here even if its final list were right.
TEST(MelodyRecognizerTest, LiveEstimatesFollowTheScaleWithinAFewFrames)
{
    const frames f = sung(scale_line);
    std::vector<uint8_t> mask = mask_of(chromatic);
    const decoded d = run({"live", 1, true, false, 1875, chromatic, 120, 4, 0, -1}, f, mask);
    // Counts frames over the whole line, while k counts within a segment and starts again at each
    // one.
    size_t t = 0;
    for (const segment& s : scale_line)
    {
        // Allow two frames for the decoder to move, then the note must hold.
        for (int k = 0; k < s.length; k++, t++)
        {
            if (k >= 2)
            {
                EXPECT_EQ(d.estimates[t], s.note < 0 ? none : s.note) << "frame " << t;
            }
        }
    }
}

TEST(MelodyRecognizerTest, TheRingWrapsWithoutChangingTheEstimates)
{
    const frames f = sung(scale_line);
    std::vector<uint8_t> mask = mask_of(chromatic);
    const decoded offline =
        run({"offline", 1, true, true, 1875, chromatic, 120, 4, 0, -1}, f, mask);
    // The 132 frames overwrite even the largest of these rings many times. Equal estimates show
    // that they do not depend on how many old rows are kept.
    for (int32_t ring : {1, 2, 5, 0, -3}) // below 1 counts as 1
    {
        const decoded live = run({"live", 1, true, false, ring, chromatic, 120, 4, 0, -1}, f, mask);
        EXPECT_EQ(live.estimates, offline.estimates) << "ring " << ring;
        EXPECT_TRUE(live.flushed[0].empty());
    }
}

// A recognizer over the range, initialised and cleared, with the given option.
struct Recognizer
{
    std::vector<uint8_t> mask = mask_of(chromatic);
    melody_recognizer* rec;
    explicit Recognizer(int32_t option = 1, bool gate = false, bool offline = true,
                        int8_t lo = lowest, int8_t hi = highest, int32_t fpm = 1875)
        : rec(melody_recognizer_open(lo, hi, option, chromatic, nullptr, fpm, gate, offline, false,
                                     false, nullptr, frame_ms))
    {
        melody_recognizer_reset(rec);
        melody_recognizer_initialize(rec);
        melody_recognizer_clear(rec);
    }
    ~Recognizer() { melody_recognizer_close(&rec); }
    // Passes the vector's own length, so a vector that does not fit the range is refused by the
    // recognizer instead of being read beyond its end.
    bool compute(const std::vector<float>& a, float no_note)
    {
        return melody_recognizer_compute(rec, a.data(), int32_t(a.size()), no_note);
    }
    // The returned flag can be dropped because the note is set to 255 whenever there is none.
    uint8_t estimate(int32_t model = 0)
    {
        uint8_t note = 0;
        melody_recognizer_estimate(rec, model, &note);
        return note;
    }
    // The defaults, tempo 120 and level 10, are those of the case without a mode filter, so the
    // tests below see the decoded path unsmoothed unless they choose another level.
    std::vector<float> flush(int32_t model, int32_t first, int32_t last, int32_t tempo = 120,
                             int32_t level = 10)
    {
        list* l = melody_recognizer_flush_notes(rec, first, last, model, tempo, level);
        std::vector<float> out = flatten(l);
        delete_list(l);
        return out;
    }
};

// The note must lie between 36 and 86. The rest value sets the floor under all other notes, which
// matters where a test compares path scores.
std::vector<float> one_note(int note, float value, float rest = 1e-6f)
{
    std::vector<float> a(notes, rest);
    a[note - lowest] = value;
    return a;
}

TEST(MelodyRecognizerTest, TwoModelsSplitTheRangeAtMiddleC)
{
    struct expectation
    {
        int note;
        uint8_t model0, model1;
    };
    // Note 59 is the last of model 1 and 60 the first of model 0; 36 and 86 are the outer ends.
    // Each note has to show up in one model and leave the other silent.
    Recognizer two(2);
    for (const expectation& e : {expectation{59, none, 59}, expectation{60, 60, none},
                                 expectation{36, none, 36}, expectation{86, 86, none}})
    {
        // Without the reset the path would carry on from the previous case, and the leap from 59
        // to 60 would weigh on the score.
        melody_recognizer_reset(two.rec);
        ASSERT_TRUE(two.compute(one_note(e.note, 0.5f), 0.001f));
        EXPECT_EQ(two.estimate(0), e.model0) << e.note;
        EXPECT_EQ(two.estimate(1), e.model1) << e.note;
    }
    Recognizer one(1);
    for (int note : {36, 59, 60, 86})
    {
        melody_recognizer_reset(one.rec);
        ASSERT_TRUE(one.compute(one_note(note, 0.5f), 0.001f));
        EXPECT_EQ(one.estimate(0), note);
        EXPECT_EQ(one.estimate(1), none); // one model: model 1 has no notes
    }
}

TEST(MelodyRecognizerTest, ModelsWithoutNotesGiveNoNote)
{
    // A range wholly below 60 leaves model 0 without notes, one from 60 up
    // model 1; neither may be read.
    struct range
    {
        int8_t lo, hi;
        int32_t empty_model;
        int note;
    };
    for (const range& r : {range{40, 55, 0, 50}, range{60, 86, 1, 70}})
    {
        Recognizer rec(2, false, true, r.lo, r.hi);
        std::vector<float> a(r.hi - r.lo + 1, 1e-6f);
        a[r.note - r.lo] = 0.5f;
        for (int k = 0; k < 5; k++)
            ASSERT_TRUE(rec.compute(a, 0.001f));
        EXPECT_EQ(rec.estimate(r.empty_model), none);
        EXPECT_EQ(rec.estimate(1 - r.empty_model), r.note);
        EXPECT_TRUE(rec.flush(r.empty_model, 0, 4).empty());
        EXPECT_FALSE(rec.flush(1 - r.empty_model, 0, 4).empty());
        // Without sections there is nothing to process, but the caller still receives a list that
        // it must delete.
        list* all = melody_recognizer_postproc_notes(rec.rec, nullptr, nullptr, 120);
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(all->count, 0u);
        delete_list(all);
    }
    // With one model, only index 0 has notes; a negative index and those past the last model give
    // no note and an empty list instead of an error.
    Recognizer rec;
    ASSERT_TRUE(rec.compute(one_note(60, 0.5f), 0.001f));
    for (int32_t model : {-1, 2, 7})
    {
        EXPECT_EQ(rec.estimate(model), none) << model;
        EXPECT_TRUE(rec.flush(model, 0, 0).empty()) << model;
    }
}

TEST(MelodyRecognizerTest, NoNoteBeforeAnyFrame)
{
    Recognizer rec;
    uint8_t note = 0;
    EXPECT_FALSE(melody_recognizer_estimate(rec.rec, 0, &note));
    EXPECT_EQ(note, none);
    EXPECT_TRUE(rec.flush(0, 0, 100).empty());
}

TEST(MelodyRecognizerTest, NoNoteEvidenceAboveEveryActivationGivesNoNote)
{
    Recognizer rec;
    ASSERT_TRUE(rec.compute(one_note(60, 0.2f), 0.3f));
    EXPECT_EQ(rec.estimate(), none);
    // The same recognizer now gets 0.4 against 0.3, so the silence of the previous frame must not
    // hold the note back.
    ASSERT_TRUE(rec.compute(one_note(60, 0.4f), 0.3f));
    EXPECT_EQ(rec.estimate(), 60);
}

TEST(MelodyRecognizerTest, EqualScoresGoToTheLowerNote)
{
    std::vector<float> a(notes, 1e-6f);
    a[55 - lowest] = 0.5f;
    a[50 - lowest] = 0.5f;
    Recognizer rec;
    ASSERT_TRUE(rec.compute(a, 0.001f));
    EXPECT_EQ(rec.estimate(), 50);
    // The second frame repeats the tie with a previous frame to come from, so the rule is tested
    // in the step between frames as well as at the start.
    ASSERT_TRUE(rec.compute(a, 0.001f));
    EXPECT_EQ(rec.estimate(), 50);
    // Two frames give one record from frame 0 to the start of frame 1, hence 32 ms.
    EXPECT_EQ(rec.flush(0, 0, 1), (std::vector<float>{0.0f, 32.0f, 50.0f, 0.5f}));
}

TEST(MelodyRecognizerTest, AnOctaveLeapCostsEighteen)
{
    // Frame 0: note 48 at 1, the no-note evidence z, the rest 1e-12. Frame 1:
    // note 60 at e^5. Into 60 the decoder compares 0 - 18 (from 48) with
    // ln z (from the free no-note state): the path keeps 48 only when
    // ln z < -18.
    struct leap
    {
        float log_z;
        float first_note;
    };
    for (const leap& l : {leap{-17.9f, -1.0f}, leap{-18.1f, 48.0f}})
    {
        Recognizer rec;
        // The floor of 1e-12 has a logarithm of about -27.6, well under both -17.9 and -18.1, so
        // no other note of frame 0 can win the path and only the two candidates remain.
        ASSERT_TRUE(rec.compute(one_note(48, 1.0f, 1e-12f), std::exp(l.log_z)));
        ASSERT_TRUE(rec.compute(one_note(60, std::exp(5.0f), 1e-12f), 1e-12f));
        const std::vector<float> flushed = rec.flush(0, 0, 1);
        // Two records of four floats: index 2 is the note of the first and index 6 that of the
        // second.
        ASSERT_EQ(flushed.size(), 8u) << l.log_z;
        EXPECT_EQ(flushed[2], l.first_note) << l.log_z;
        EXPECT_EQ(flushed[6], 60.0f) << l.log_z;
    }
}

TEST(MelodyRecognizerTest, TheTriggerRisesAboveAndFallsAtTheThreshold)
{
    struct frame
    {
        float activation;
        uint8_t expected;
    };
    // The threshold is 0.01. A value of 0.0101 sounds on the way up and on the way down, while
    // exactly 0.01 is silent; the last entry shows that the note can return afterwards.
    const std::vector<frame> sequence = {{0.005f, none}, {0.0101f, 60}, {0.02f, 60},
                                         {0.0101f, 60},  {0.01f, none}, {0.02f, 60}};
    Recognizer rec;
    for (const frame& f : sequence)
    {
        // The no-note evidence of 0.0001 is far below every activation in the sequence, so the
        // silent frames come from the trigger and not from the no-note state winning.
        ASSERT_TRUE(rec.compute(one_note(60, f.activation, 1e-7f), 1e-4f));
        EXPECT_EQ(rec.estimate(), f.expected) << f.activation;
    }
}

TEST(MelodyRecognizerTest, TheVoicingGateSilencesWeakFrames)
{
    // 0.05 over 0.01 is 14 dB: unvoiced; 0.2 over 0.01 is 26 dB: voiced.
    for (bool gate : {false, true})
    {
        // Without the gate the weak frame still gives 64, which shows that it is the gate alone
        // that silences it.
        Recognizer rec(1, gate);
        ASSERT_TRUE(rec.compute(one_note(64, 0.05f), 0.01f));
        EXPECT_EQ(rec.estimate(), gate ? none : 64) << gate;
        ASSERT_TRUE(rec.compute(one_note(64, 0.2f), 0.01f));
        EXPECT_EQ(rec.estimate(), 64) << gate;
    }
}

TEST(MelodyRecognizerTest, FlushClampsItsFramesAndEndsAtTheLastNote)
{
    Recognizer rec;
    for (int k = 0; k < 6; k++)
        ASSERT_TRUE(rec.compute(one_note(62, 0.5f), 0.001f));
    for (int k = 0; k < 4; k++)
        ASSERT_TRUE(rec.compute(one_note(62, 0.001f), 0.5f));
    const std::vector<float> exact = rec.flush(0, 0, 9);
    // The path ends at frame 5, the last note frame; the record ends at its
    // start.
    EXPECT_EQ(exact, (std::vector<float>{0.0f, 160.0f, 62.0f, 0.5f}));
    EXPECT_EQ(rec.flush(0, -50, 100000), exact);
    // The extreme values must be clamped before any arithmetic on them: last minus first would
    // overflow a 32-bit integer here.
    EXPECT_EQ(
        rec.flush(0, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()),
        exact);
    EXPECT_TRUE(rec.flush(0, 6, 9).empty()); // only no-note frames
    // A window whose first frame comes after its last is empty; the ends are not swapped.
    EXPECT_TRUE(rec.flush(0, 9, 3).empty());
    // Uniform observations put no note above the log prior.
    Recognizer uniform;
    ASSERT_TRUE(uniform.compute(std::vector<float>(notes, 0.1f), 0.1f));
    EXPECT_TRUE(uniform.flush(0, 0, 0).empty());
}

TEST(MelodyRecognizerTest, SlowTempoGivesEmptyLists)
{
    Recognizer rec;
    for (int k = 0; k < 6; k++)
        ASSERT_TRUE(rec.compute(one_note(62, 0.5f), 0.001f));
    list* sections = new_list(nullptr, nullptr, 0);
    const key_section whole{0.0f, 160.0f, 0.0f, {-1, -1}};
    add_section(sections, &whole);
    // Tempo 1 is too slow to leave any record, and zero or a negative tempo must not upset a
    // calculation that depends on it. Tempo 2, tried after the loop, is enough.
    for (int32_t tempo : {1, 0, -120})
    {
        EXPECT_TRUE(rec.flush(0, 0, 5, tempo, 4).empty()) << tempo;
        list* all = melody_recognizer_postproc_notes(rec.rec, sections, nullptr, tempo);
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(all->count, 0u) << tempo;
        delete_list(all);
    }
    EXPECT_FALSE(rec.flush(0, 0, 5, 2, 4).empty());
    // A mode filter far longer than the path leaves only rests, and is not
    // made longer than that.
    const std::vector<float> smoothed = rec.flush(0, 0, 5, 120, -40);
    ASSERT_FALSE(smoothed.empty());
    for (size_t i = 2; i < smoothed.size(); i += 4)
        EXPECT_EQ(smoothed[i], -1.0f);
    delete_list(sections);
}

TEST(MelodyRecognizerTest, ResizeKeepsTheFramesHeld)
{
    Recognizer rec(1, false, true, lowest, highest, 4);
    for (int k = 0; k < 6; k++) // grows from 4 to 8 rows on the fifth frame
        ASSERT_TRUE(rec.compute(one_note(62, 0.5f), 0.001f));
    // A resize may not drop frames: 5 and 0 are refused with 6 held, while exactly 6 is accepted.
    EXPECT_FALSE(melody_recognizer_resize(rec.rec, 5)); // below the 6 frames held
    EXPECT_FALSE(melody_recognizer_resize(rec.rec, 0));
    EXPECT_TRUE(melody_recognizer_resize(rec.rec, 6)); // full: the next frame grows it
    for (int k = 0; k < 4; k++)
        ASSERT_TRUE(rec.compute(one_note(65, 0.5f), 0.001f));
    // Note 62 fills frames 0 to 5 and lasts until 65 begins at 6 * 32 = 192 ms. The last note ends
    // at the start of frame 9, 288 ms, so it lasts 96 ms. Any frame lost while growing or resizing
    // would shift these times.
    EXPECT_EQ(rec.flush(0, 0, 9),
              (std::vector<float>{0.0f, 192.0f, 62.0f, 0.5f, 192.0f, 96.0f, 65.0f, 0.5f}));
    EXPECT_TRUE(melody_recognizer_resize(rec.rec, 100));

    // A live ring that has wrapped no longer runs in frame order.
    Recognizer live(1, false, false, lowest, highest, 4);
    for (int k = 0; k < 3; k++)
        ASSERT_TRUE(live.compute(one_note(62, 0.5f), 0.001f));
    // Three frames in four rows have not wrapped yet, so a live ring can still be resized at this
    // point.
    EXPECT_TRUE(melody_recognizer_resize(live.rec, 8));
    for (int k = 0; k < 8; k++)
        ASSERT_TRUE(live.compute(one_note(62, 0.5f), 0.001f));
    // Eleven frames have now gone through eight rows. The larger size is refused, and the estimate
    // after it shows that the refusal left the state intact.
    EXPECT_FALSE(melody_recognizer_resize(live.rec, 64));
    EXPECT_EQ(live.estimate(), 62);
}

TEST(MelodyRecognizerTest, RefusalsChangeNothing)
{
    EXPECT_FALSE(melody_recognizer_reset(nullptr));
    EXPECT_FALSE(melody_recognizer_initialize(nullptr));
    EXPECT_FALSE(melody_recognizer_clear(nullptr));
    EXPECT_FALSE(melody_recognizer_resize(nullptr, 10));
    EXPECT_FALSE(melody_recognizer_compute(nullptr, nullptr, 0, 0.0f));
    EXPECT_EQ(melody_recognizer_flush_notes(nullptr, 0, 0, 0, 120, 4), nullptr);
    EXPECT_EQ(melody_recognizer_postproc_notes(nullptr, nullptr, nullptr, 120), nullptr);
    EXPECT_FALSE(melody_recognizer_close(nullptr));
    melody_recognizer* null_record = nullptr;
    EXPECT_FALSE(melody_recognizer_close(&null_record));

    std::vector<uint8_t> mask = mask_of(chromatic);
    melody_recognizer* rec =
        melody_recognizer_open(lowest, highest, 1, chromatic, mask.data(), 1875, false, true, false,
                               false, nullptr, frame_ms);
    const std::vector<float> a = one_note(60, 0.5f);
    // The recognizer is open but not initialised, so clear, resize and compute must all refuse.
    EXPECT_FALSE(melody_recognizer_clear(rec));
    EXPECT_FALSE(melody_recognizer_resize(rec, 10));
    EXPECT_FALSE(melody_recognizer_compute(rec, a.data(), notes, 0.001f)); // not initialised
    EXPECT_TRUE(melody_recognizer_initialize(rec));
    EXPECT_FALSE(melody_recognizer_initialize(rec));
    EXPECT_FALSE(melody_recognizer_compute(rec, a.data(), notes - 1, 0.001f));
    EXPECT_FALSE(melody_recognizer_compute(rec, nullptr, notes, 0.001f));
    uint8_t note = 0;
    EXPECT_FALSE(melody_recognizer_estimate(rec, 0, &note)); // nothing computed
    EXPECT_TRUE(melody_recognizer_compute(rec, a.data(), notes, 0.001f));
    EXPECT_TRUE(melody_recognizer_estimate(rec, 0, &note));
    EXPECT_EQ(note, 60);
    EXPECT_FALSE(melody_recognizer_estimate(rec, 0, nullptr));
    // The false is no sign of a refusal: the two calls after it fail because the recognizer is no
    // longer initialised.
    EXPECT_FALSE(melody_recognizer_finalize(rec));
    EXPECT_FALSE(melody_recognizer_compute(rec, a.data(), notes, 0.001f));
    EXPECT_FALSE(melody_recognizer_estimate(rec, 0, &note));
    EXPECT_TRUE(melody_recognizer_initialize(rec)); // again after finalize
    EXPECT_TRUE(melody_recognizer_close(&rec));
    EXPECT_EQ(rec, nullptr);

    // A disabled recognizer can be initialised but accepts no frames. Its estimate returns false
    // and still writes 255 over the note left from before.
    melody_recognizer* disabled = melody_recognizer_open(
        lowest, highest, 1, chromatic, nullptr, 1875, false, true, false, true, nullptr, frame_ms);
    EXPECT_TRUE(melody_recognizer_initialize(disabled));
    EXPECT_FALSE(melody_recognizer_compute(disabled, a.data(), notes, 0.001f));
    EXPECT_FALSE(melody_recognizer_estimate(disabled, 0, &note));
    EXPECT_EQ(note, none);
    melody_recognizer_close(&disabled);
}
} // namespace

namespace
{
// Reads the notes straight from a list and leaves out rests, as sounding_notes does for flattened
// records.
std::vector<int> sounding(const list* l)
{
    std::vector<int> out;
    for (const node* n = l->head; n != nullptr; n = n->next)
    {
        const recognized_note* r = (const recognized_note*)n->data;
        if (r->note >= 0) out.push_back(r->note);
    }
    return out;
}

TEST(MelodyRecognizerTest, PostprocFollowsTheKeyOfEachSection)
{
    // C sharp throughout: inside D major, outside C major, where it moves
    // down to C (no previous note in a fresh section).
    const scale_setting automatic{SCALE_KIND_AUTOMATIC, MODE_NONE, -1};
    std::vector<uint8_t> mask = mask_of(automatic);
    melody_recognizer* rec =
        melody_recognizer_open(lowest, highest, 1, automatic, mask.data(), 1875, false, true, false,
                               false, nullptr, frame_ms);
    melody_recognizer_reset(rec);
    melody_recognizer_initialize(rec);
    melody_recognizer_clear(rec);
    for (int t = 0; t < 60; t++)
    {
        const std::vector<float> a = one_note(61, 0.5f);
        ASSERT_TRUE(melody_recognizer_compute(rec, a.data(), notes, 0.001f));
    }
    // The first section covers 0 to 640 ms in D major, the second 640 to 1888 ms in C major, so
    // the one held note must come out as 61 and then 60.
    const musical_key d_major{KEY_MODE_MAJOR, 7}, c_major_key{KEY_MODE_MAJOR, 5};
    list* sections = section_list({{0.0f, 20 * frame_ms, 0.0f, d_major},
                                   {20 * frame_ms, 59 * frame_ms, 20 * frame_ms, c_major_key}});
    list* melody = melody_recognizer_postproc_notes(rec, sections, nullptr, 120);
    ASSERT_NE(melody, nullptr);
    EXPECT_EQ(sounding(melody), (std::vector<int>{61, 60}));
    EXPECT_EQ(mask, mask_of(c_major)); // the caller's mask follows the last section
    for (const node* n = melody->head; n != nullptr; n = n->next)
    {
        const recognized_note* r = (const recognized_note*)n->data;
        EXPECT_LE(r->duration, 2000.0f);
        EXPECT_EQ(r->clef, r->note < 0 ? CLEF_NONE : CLEF_TREBLE);
    }
    delete_list(melody);

    // A section without a key lifts the restriction again.
    list* keyless = section_list({{0.0f, 59 * frame_ms, 0.0f, {-1, -1}}});
    // The same held frames are processed a second time, so the first pass must not have used them
    // up. The mask left at C major has to be opened again, or 61 would still be moved to 60.
    melody = melody_recognizer_postproc_notes(rec, keyless, nullptr, 120);
    EXPECT_EQ(sounding(melody), (std::vector<int>{61}));
    EXPECT_EQ(mask, std::vector<uint8_t>(notes, 1));
    delete_list(melody);
    delete_list(keyless);
    delete_list(sections);
    melody_recognizer_close(&rec);
}

TEST(MelodyRecognizerTest, PostprocMovesNotesOntoBeatsWhenAsked)
{
    // Note 64 from frame 0 to frame 20 (640 ms); beats every 100 ms with a
    // subdivision at 650 of level 5, which the recognizer does not use.
    for (bool align : {false, true})
    {
        melody_recognizer* rec =
            melody_recognizer_open(lowest, highest, 1, chromatic, nullptr, 1875, false, true, align,
                                   false, nullptr, frame_ms);
        melody_recognizer_reset(rec);
        melody_recognizer_initialize(rec);
        for (int t = 0; t < 30; t++)
        {
            // Frames 0 to 20 carry the note; from frame 21 the no-note evidence of 0.5 outweighs
            // an activation of 0.001.
            const std::vector<float> a = t < 21 ? one_note(64, 0.5f) : one_note(64, 0.001f);
            ASSERT_TRUE(melody_recognizer_compute(rec, a.data(), notes, t < 21 ? 0.001f : 0.5f));
        }
        list* beats = new_list(nullptr, nullptr, 0);
        for (int k = 0; k <= 10; k++)
        {
            const beat b{100.0f * float(k), 120, 2, 24, 80};
            add_beat(beats, &b);
        }
        const beat subdivision{650.0f, 120, 5, 24, 16};
        add_beat(beats, &subdivision);
        list* sections = section_list({{0.0f, 29 * frame_ms, 0.0f, {-1, -1}}});
        list* melody = melody_recognizer_postproc_notes(rec, sections, beats, 120);
        std::vector<std::pair<float, float>> times;
        for (const node* n = melody->head; n != nullptr; n = n->next)
        {
            const recognized_note* r = (const recognized_note*)n->data;
            // Stored as start and end, because alignment moves both and the duration alone would
            // not show where the note stops.
            if (r->note == 64) times.push_back({r->onset, r->onset + r->duration});
        }
        ASSERT_EQ(times.size(), 1u) << align;
        if (align)
        {
            EXPECT_EQ(times[0].first, std::round(times[0].first / 100.0f) * 100.0f);
            // The note ends at 640 ms. The subdivision at 650 is closer, but only the beats count,
            // and of 600 and 700 the nearer is 600.
            EXPECT_EQ(times[0].second, 600.0f);
        }
        else
            EXPECT_EQ(std::fmod(times[0].first, frame_ms), 0.0f);
        delete_list(melody);
        delete_list(sections);
        delete_list(beats);
        melody_recognizer_close(&rec);
    }
}

TEST(MelodyRecognizerTest, PostprocKeepsTheStrongerOfANoteDoubledAtTheSplit)
{
    struct doubled
    {
        float at_60, at_59;
        std::vector<int> kept;
    };
    // Model 0 hears 60 and model 1 hears 59 at the same time, and one voice must remain. The
    // louder wins, 0.5 over 0.3 or 0.6 over 0.3; at 0.4 each, the note of model 0 stays.
    for (const doubled& d :
         {doubled{0.5f, 0.3f, {60}}, doubled{0.3f, 0.6f, {59}}, doubled{0.4f, 0.4f, {60}}})
    {
        Recognizer rec(2);
        std::vector<float> a(notes, 1e-6f);
        a[60 - lowest] = d.at_60;
        a[59 - lowest] = d.at_59;
        for (int t = 0; t < 20; t++)
            ASSERT_TRUE(rec.compute(a, 0.001f));
        list* sections = section_list({{0.0f, 19 * frame_ms, 0.0f, {-1, -1}}});
        list* melody = melody_recognizer_postproc_notes(rec.rec, sections, nullptr, 120);
        EXPECT_EQ(sounding(melody), d.kept) << d.at_60 << " " << d.at_59;
        delete_list(melody);
        delete_list(sections);
    }
}
} // namespace
