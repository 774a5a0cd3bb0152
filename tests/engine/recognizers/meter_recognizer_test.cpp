// The meter recognizer: its life cycle and null answers, first frames and ties,
// the final-beat search and backtrack, live against offline runs, long frames,
// clamped tempos and capacities, and metrical levels after a file.
#include "engine/recognizers/meter_recognizer.h"

#include "engine/recognizers/beat_list.h"
#include "engine/recognizers/key_sections.h"
#include "support/allocation_counter.h"
#include "support/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

// 60000 ms divided by 32 ms gives the 1875 below, so the two constants describe one frame rate and
// have to change together. 32 is also a power of two, which keeps frame times exact as floats and
// lets the tests compare them with EXPECT_EQ.
const float frame_ms = 32.0f;
const int32_t frames_per_minute = 1875;

// Returns a record that is ready for its first compute. The caller owns it and has to pass its
// address to meter_recognizer_close.
meter_recognizer* open_meter(bool offline, int32_t per_minute = frames_per_minute,
                             float frame_length = frame_ms, int32_t lowest = 40,
                             int32_t highest = 200)
{
    meter_recognizer* m =
        meter_recognizer_open(lowest, highest, per_minute, offline ? 1 : 0, 0, frame_length);
    // The order matters: reset works on a record that is not yet initialised, while clear is
    // refused until initialize has succeeded. The answers are ignored here because the life-cycle
    // test checks them.
    meter_recognizer_reset(m);
    meter_recognizer_initialize(m);
    meter_recognizer_clear(m);
    return m;
}

// Onset impulses of the given height at the frames nearest to a pulse of the given
// tempo from 100 ms on, each moved by a uniform jitter of up to jitter_ms; times,
// when not null, receives the pulse times in ms.
std::vector<float> pulse_onsets(float bpm, int32_t frames, float jitter_ms, uint32_t seed,
                                float height = 1.0f, std::vector<float>* times = nullptr)
{
    std::vector<float> onsets((size_t)frames, 0.0f);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-jitter_ms, jitter_ms);
    for (float t = 100.0f; t < (float)frames * frame_ms; t += 60000.0f / bpm)
    {
        const float moved = t + (jitter_ms > 0 ? jitter(random) : 0.0f);
        const long frame = lroundf(moved / frame_ms);
        if (frame < 0 || frame >= frames) continue;
        onsets[(size_t)frame] = height;
        if (times != nullptr) times->push_back(moved);
    }
    return onsets;
}

// Copies the beats out of the nodes, so the result stays valid after the caller deletes the list.
std::vector<beat> beats_of(const list* beats)
{
    std::vector<beat> out;
    for (const node* n = beats->head; n != nullptr; n = n->next)
        out.push_back(*static_cast<const beat*>(n->data));
    return out;
}

std::vector<beat> run_and_flush(meter_recognizer* m, const std::vector<float>& onsets)
{
    for (float o : onsets)
        meter_recognizer_compute(m, o);
    list* beats = meter_recognizer_flush_beats(m);
    std::vector<beat> out = beats_of(beats);
    delete_list(beats);
    return out;
}

} // namespace

TEST(MeterRecognizer, NullAndUninitialisedRecordsAnswerWithoutEffect)
{
    // The value -1 is no possible tempo; finding it unchanged later shows that refused estimates
    // do not write to their output.
    int32_t tempo = -1;
    meter_recognizer* none = nullptr;
    EXPECT_FALSE(meter_recognizer_reset(nullptr));
    EXPECT_FALSE(meter_recognizer_initialize(nullptr));
    EXPECT_FALSE(meter_recognizer_clear(nullptr));
    EXPECT_FALSE(meter_recognizer_resize(nullptr, 100));
    EXPECT_FALSE(meter_recognizer_compute(nullptr, 1.0f));
    EXPECT_FALSE(meter_recognizer_estimate(nullptr, &tempo));
    EXPECT_EQ(meter_recognizer_flush_beats(nullptr), nullptr);
    EXPECT_FALSE(meter_recognizer_finalize(nullptr));
    EXPECT_FALSE(meter_recognizer_close(nullptr));
    // Close takes the address of a pointer, so there are two null cases: no address at all, and
    // the address of a null record.
    EXPECT_FALSE(meter_recognizer_close(&none));
    EXPECT_EQ(tempo, -1);

    meter_recognizer* m = meter_recognizer_open(40, 200, frames_per_minute, 1, 0, frame_ms);
    EXPECT_TRUE(meter_recognizer_reset(m));
    EXPECT_FALSE(meter_recognizer_clear(m));
    EXPECT_FALSE(meter_recognizer_resize(m, 100));
    EXPECT_FALSE(meter_recognizer_compute(m, 1.0f));
    EXPECT_FALSE(meter_recognizer_estimate(m, &tempo));
    // An uninitialised record answers with an empty list, whereas a null record answers with null.
    // The caller has to delete the empty list too.
    list* beats = meter_recognizer_flush_beats(m);
    ASSERT_NE(beats, nullptr);
    EXPECT_EQ(beats->count, 0u);
    delete_list(beats);

    EXPECT_TRUE(meter_recognizer_initialize(m));
    EXPECT_FALSE(meter_recognizer_initialize(m)); // a second initialize is refused
    EXPECT_FALSE(meter_recognizer_estimate(m, nullptr));
    // Finalize answers false but still does its work: compute is refused afterwards, and
    // initialize, which was refused a moment ago, succeeds again.
    EXPECT_FALSE(meter_recognizer_finalize(m)); // false in every case
    EXPECT_FALSE(meter_recognizer_compute(m, 1.0f));
    EXPECT_TRUE(meter_recognizer_initialize(m));
    EXPECT_TRUE(meter_recognizer_close(&m));
    EXPECT_EQ(m, nullptr);
}

TEST(MeterRecognizer, DisabledComputesAndEstimatesNothing)
{
    // The fifth argument disables the record. Initialize and clear still succeed, but compute and
    // estimate refuse, so tempo keeps its -1 and the flush finds no beats.
    meter_recognizer* m = meter_recognizer_open(40, 200, frames_per_minute, 1, 1, frame_ms);
    meter_recognizer_reset(m);
    EXPECT_TRUE(meter_recognizer_initialize(m));
    EXPECT_TRUE(meter_recognizer_clear(m));
    int32_t tempo = -1;
    EXPECT_FALSE(meter_recognizer_compute(m, 1.0f));
    EXPECT_FALSE(meter_recognizer_estimate(m, &tempo));
    EXPECT_EQ(tempo, -1);
    list* beats = meter_recognizer_flush_beats(m);
    EXPECT_EQ(beats->count, 0u);
    delete_list(beats);
    meter_recognizer_close(&m);
}

TEST(MeterRecognizer, FirstFramesAndTies)
{
    struct
    {
        int32_t lowest;
        int32_t highest;
        // An onset of -2 marks the case that computes no frame at all; it is not passed to the
        // recognizer.
        float onset;
        int32_t expected;
    } cases[] = {
        {40, 200, -2.0f, 40},  // before the first frame: the lowest tempo
        {40, 200, 1.0f, 40},   // longest period, largest first score (0.015 against 0.003)
        {40, 200, 0.0f, 40},   // all zero: the lowest tempo wins the tie
        {120, 200, 0.0f, 120}, // again the lowest state
        {40, 200, -1.0f, 200}, // negative onsets favour the shortest period
    };
    for (const auto& c : cases)
    {
        meter_recognizer* m = open_meter(true, frames_per_minute, frame_ms, c.lowest, c.highest);
        if (c.onset != -2.0f)
        {
            EXPECT_TRUE(meter_recognizer_compute(m, c.onset));
        }
        int32_t tempo = 0;
        EXPECT_TRUE(meter_recognizer_estimate(m, &tempo));
        EXPECT_EQ(tempo, c.expected) << c.lowest << " " << c.onset;
        meter_recognizer_close(&m);
    }
}

TEST(MeterRecognizer, FlushBacktracksOneLookBackPerBeat)
{
    meter_recognizer* m = open_meter(true);
    const std::vector<float> onsets = pulse_onsets(120.0f, 1000, 0.0f, 1);
    const std::vector<beat> beats = run_and_flush(m, onsets);
    // 1000 frames are 32 seconds. Even a path that stays at 40 BPM, with 1500 ms a beat, fits
    // about 21 beats into that, so the bound holds whatever tempos the path takes.
    ASSERT_GT(beats.size(), 20u);
    for (size_t i = 0; i < beats.size(); i++)
    {
        const beat& b = beats[i];
        const float frame = b.time / frame_ms;
        EXPECT_EQ(frame, std::floor(frame)); // multiples of the frame length
        EXPECT_EQ(b.level, 2);
        EXPECT_EQ(b.note, 24);
        EXPECT_EQ(b.velocity, 80);
        EXPECT_GE(b.tempo, 40);
        EXPECT_LE(b.tempo, 200);
        if (i == 0) continue;
        // The gap to the previous beat is this beat's period rounded to frames: a
        // state of 120 BPM (500 ms) looks back 15.625 frames, that is 16.
        const float period = 60000.0f / (float)b.tempo;
        // The position is rounded, not the lag, and this matters at half frames. At 50 BPM the
        // period is 37.5 frames: from frame 100 the position 62.5 rounds to 63, a lag of 37, while
        // rounding the lag itself would give 38.
        const long back = lroundf((b.time - period) / frame_ms);
        EXPECT_EQ((long)(beats[i - 1].time / frame_ms), back) << i;
        if (b.tempo == 120)
        {
            EXPECT_EQ(b.time - beats[i - 1].time, 16 * frame_ms);
        }
    }
    // The final beat lies within the last shortest lag (9 frames) of the file.
    EXPECT_GE(beats.back().time, (1000 - 9) * frame_ms);
    EXPECT_LT(beats.back().time, 1000 * frame_ms);
    meter_recognizer_close(&m);
}

TEST(MeterRecognizer, FlushIsEmptyLiveOrBeforeAnyFrame)
{
    meter_recognizer* offline = open_meter(true);
    list* beats = meter_recognizer_flush_beats(offline);
    ASSERT_NE(beats, nullptr);
    EXPECT_EQ(beats->count, 0u);
    delete_list(beats);
    meter_recognizer_close(&offline);

    // 500 frames have been computed here, so the empty list comes from the live mode and not from
    // a lack of input. The list is still non-null and has to be deleted.
    meter_recognizer* live = open_meter(false);
    for (float o : pulse_onsets(100.0f, 500, 0.0f, 1))
        meter_recognizer_compute(live, o);
    beats = meter_recognizer_flush_beats(live);
    ASSERT_NE(beats, nullptr);
    EXPECT_EQ(beats->count, 0u);
    delete_list(beats);
    meter_recognizer_close(&live);
}

TEST(MeterRecognizer, LiveAndOfflineEstimatesAgreeAfterTheRingWraps)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 3.0f);
    std::vector<float> onsets = pulse_onsets(97.0f, 6000, 15.0f, 3);
    // Adds uneven noise between 0 and 0.9, mostly small, so that frames between the pulses also
    // carry scores and exact ties become unlikely. The product is the same whichever of the two
    // draws is evaluated first.
    for (float& o : onsets)
        o += value(random) * value(random) * 0.1f;
    // 6000 frames are more than three times the 1875 passed as frames per minute, so the live ring
    // is overwritten repeatedly while the offline record keeps its frames. Comparing after each
    // frame pins a difference to the frame where it starts.
    meter_recognizer* live = open_meter(false);
    meter_recognizer* offline = open_meter(true);
    for (size_t t = 0; t < onsets.size(); t++)
    {
        ASSERT_TRUE(meter_recognizer_compute(live, onsets[t]));
        ASSERT_TRUE(meter_recognizer_compute(offline, onsets[t]));
        int32_t live_tempo = 0;
        int32_t offline_tempo = 0;
        ASSERT_TRUE(meter_recognizer_estimate(live, &live_tempo));
        ASSERT_TRUE(meter_recognizer_estimate(offline, &offline_tempo));
        ASSERT_EQ(live_tempo, offline_tempo) << t;
    }
    meter_recognizer_close(&live);
    meter_recognizer_close(&offline);
}

TEST(MeterRecognizer, LiveComputeAndEstimateAllocateNothing)
{
    if (!allocation_counting_available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    meter_recognizer* m = open_meter(false);
    // The onsets are built before counting starts because the vector itself allocates. With 4000
    // frames against a minute of 1875, the counted stretch includes wraps of the ring.
    const std::vector<float> onsets = pulse_onsets(120.0f, 4000, 15.0f, 5);
    int32_t tempo = 0;
    long allocations = 0;
    {
        counting_allocations counter;
        for (float o : onsets)
        {
            meter_recognizer_compute(m, o);
            meter_recognizer_estimate(m, &tempo);
        }
        // The count is copied out so that the assertion runs after the counter's scope has ended.
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    {
        // Without this check a counter that saw nothing would let the expectation of zero pass.
        // Flushing a live record finds no beats but still has to create a list.
        counting_allocations counter; // the counter does see the allocating calls
        delete_list(meter_recognizer_flush_beats(m));
        EXPECT_GT(counter.count(), 0);
    }
    meter_recognizer_close(&m);
}

TEST(MeterRecognizer, ResizeKeepsFramesAndRefusesToDropThem)
{
    const std::vector<float> onsets = pulse_onsets(140.0f, 800, 15.0f, 9);
    meter_recognizer* reference = open_meter(true);
    const std::vector<beat> expected = run_and_flush(reference, onsets);
    meter_recognizer_close(&reference);

    // Growing by 7 frames at a time, and resizing in between, decodes the same.
    meter_recognizer* m = open_meter(true, 7);
    for (size_t t = 0; t < onsets.size(); t++)
    {
        meter_recognizer_compute(m, onsets[t]);
        if (t == 400)
        {
            EXPECT_FALSE(meter_recognizer_resize(m, 0));
            EXPECT_FALSE(meter_recognizer_resize(m, 400)); // 401 frames are held
            EXPECT_TRUE(meter_recognizer_resize(m, 401));  // full: the next frame grows it
        }
        if (t == 600)
        {
            EXPECT_TRUE(meter_recognizer_resize(m, 2000));
        }
    }
    list* beats = meter_recognizer_flush_beats(m);
    const std::vector<beat> got = beats_of(beats);
    delete_list(beats);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++)
    {
        EXPECT_EQ(got[i].time, expected[i].time);
        EXPECT_EQ(got[i].tempo, expected[i].tempo);
    }
    meter_recognizer_close(&m);
}

TEST(MeterRecognizer, LiveResizeKeepsTheRingsFramesBeforeAndAfterItWraps)
{
    // A 97 BPM pulse through a ring of 200 frames, resized once after `frames` frames:
    // before the ring wraps its rows run in frame order, after it they are moved, and a
    // refused resize changes nothing. Every estimate is that of the offline record.
    const struct
    {
        size_t frames;
        size_t capacity;
        bool accepted;
    } cases[] = {
        {150, 400, true},  {150, 150, true}, {150, 149, false}, // not yet wrapped
        {200, 401, true},                                       // full, not wrapped
        {500, 401, true},  {500, 260, true}, {500, 200, true},  // wrapped
        {500, 199, false},                                      // fewer rows than it holds
        {713, 1000, true},
    };
    const std::vector<float> onsets = pulse_onsets(97.0f, 1400, 0.0f, 1);
    meter_recognizer* offline = open_meter(true);
    std::vector<int32_t> expected;
    for (float o : onsets)
    {
        int32_t tempo = 0;
        meter_recognizer_compute(offline, o);
        meter_recognizer_estimate(offline, &tempo);
        expected.push_back(tempo);
    }
    meter_recognizer_close(&offline);
    EXPECT_NEAR(expected[499], 97, 1);

    for (const auto& c : cases)
    {
        meter_recognizer* live = open_meter(false, 200);
        int64_t first_difference = -1;
        for (size_t t = 0; t < onsets.size(); t++)
        {
            int32_t tempo = 0;
            if (t == c.frames)
            {
                EXPECT_EQ(meter_recognizer_resize(live, c.capacity), c.accepted)
                    << c.frames << " frames, capacity " << c.capacity;
                meter_recognizer_estimate(live, &tempo);
                if (tempo != expected[t - 1]) first_difference = (int64_t)t - 1;
            }
            meter_recognizer_compute(live, onsets[t]);
            meter_recognizer_estimate(live, &tempo);
            if (tempo != expected[t] && first_difference < 0) first_difference = (int64_t)t;
        }
        EXPECT_EQ(first_difference, -1) << c.frames << " frames, capacity " << c.capacity;
        meter_recognizer_close(&live);
    }
}

TEST(MeterRecognizer, FramesPerMinuteBelowOneHoldOneFrame)
{
    // Neither value can serve as a capacity. The live record has to work with a single row, and
    // the offline one has to grow from there to 200 frames and still decode beats.
    for (int32_t per_minute : {0, -40})
    {
        meter_recognizer* live = open_meter(false, per_minute);
        meter_recognizer* offline = open_meter(true, per_minute);
        for (float o : pulse_onsets(120.0f, 200, 0.0f, 1))
        {
            EXPECT_TRUE(meter_recognizer_compute(live, o));
            EXPECT_TRUE(meter_recognizer_compute(offline, o));
        }
        int32_t tempo = 0;
        EXPECT_TRUE(meter_recognizer_estimate(live, &tempo));
        EXPECT_TRUE(meter_recognizer_clear(live));
        list* beats = meter_recognizer_flush_beats(offline);
        EXPECT_GT(beats->count, 0u);
        delete_list(beats);
        meter_recognizer_close(&live);
        meter_recognizer_close(&offline);
    }
}

TEST(MeterRecognizer, TemposOfZeroOrBelowAreClamped)
{
    struct
    {
        int32_t lowest;
        int32_t highest;
        int32_t expected_lowest;
        int32_t expected_highest;
    } cases[] = {
        {0, 0, 1, 1}, {-5, -10, 1, 1}, {-5, 3, 1, 3}, {40, 20, 40, 40}, {0, 200, 1, 200},
    };
    for (const auto& c : cases)
    {
        meter_recognizer* m = open_meter(true, 100, 100.0f, c.lowest, c.highest);
        int32_t tempo = 0;
        EXPECT_TRUE(meter_recognizer_estimate(m, &tempo));
        EXPECT_EQ(tempo, c.expected_lowest);
        // 300 frames of 100 ms are 30 seconds, while one beat at 1 BPM takes 60 seconds or 600
        // frames. The slow states therefore look back beyond the start of the file.
        std::vector<float> onsets(300, 0.0f);
        onsets[299] = -1.0f; // negative: the shortest period wins
        for (float o : onsets)
            meter_recognizer_compute(m, o);
        EXPECT_TRUE(meter_recognizer_estimate(m, &tempo));
        EXPECT_GE(tempo, c.expected_lowest);
        EXPECT_LE(tempo, c.expected_highest);
        list* beats = meter_recognizer_flush_beats(m);
        for (const beat& b : beats_of(beats))
        {
            EXPECT_GE(b.tempo, c.expected_lowest);
            EXPECT_LE(b.tempo, c.expected_highest);
        }
        delete_list(beats);
        meter_recognizer_close(&m);
    }
}

TEST(MeterRecognizer, LongFramesStillStepAtLeastOneFrame)
{
    // Above 300 ms the shortest lag would be 0 frames, from 600 ms a 200 BPM look-back
    // would round to the frame itself: the search and the backtrack must still advance.
    for (float frame_length : {301.0f, 400.0f, 700.0f, 1000.0f, 5000.0f})
    {
        meter_recognizer* m = open_meter(true, 100, frame_length);
        std::vector<float> onsets(120);
        for (size_t t = 0; t < onsets.size(); t++)
            onsets[t] = (float)(t % 3);
        const std::vector<beat> beats = run_and_flush(m, onsets);
        ASSERT_FALSE(beats.empty()) << frame_length;
        // A backtrack that stayed on its own frame would give a gap of 0 or not end, so the gap
        // has to be at least one frame.
        for (size_t i = 1; i < beats.size(); i++)
            EXPECT_GE(beats[i].time - beats[i - 1].time, frame_length) << frame_length;
        EXPECT_LE(beats.back().time, 119 * frame_length);
        meter_recognizer_close(&m);
    }
}

TEST(MeterRecognizer, PostprocessingAddsLevelsSectionBySection)
{
    meter_recognizer* m = open_meter(true);
    const std::vector<float> onsets = pulse_onsets(120.0f, 900, 0.0f, 1);
    for (float o : onsets)
        meter_recognizer_compute(m, o);
    list* beats = meter_recognizer_flush_beats(m);
    const uint64_t tracked = beats->count;
    const float end = 899 * frame_ms;

    list* empty = new_list(nullptr, nullptr, 0);
    // An empty section list, a null one and a null record are all refused, and the count below
    // shows that the beats stay as they were.
    EXPECT_FALSE(meter_recognizer_postproc_beats(m, empty, beats, 4, -1));
    EXPECT_FALSE(meter_recognizer_postproc_beats(m, nullptr, beats, 4, -1));
    EXPECT_FALSE(meter_recognizer_postproc_beats(nullptr, empty, beats, 4, -1));
    EXPECT_EQ(beats->count, tracked);

    list* sections = create_single_section(musical_key{0, 5}, 0.0f, end, 0.0f);
    EXPECT_TRUE(meter_recognizer_postproc_beats(m, sections, beats, 4, 0));
    int32_t counts[5] = {};
    float previous = -1.0e9f;
    for (const beat& b : beats_of(beats))
    {
        ASSERT_GE(b.level, 0);
        ASSERT_LE(b.level, 4);
        counts[b.level]++;
        EXPECT_GE(b.time, previous);
        previous = b.time;
        const uint8_t velocities[] = {112, 96, 80, 33, 16};
        EXPECT_EQ(b.velocity, velocities[b.level]);
    }
    // The flush gives tracked beats level 2. Postprocessing may raise some to level 0 or 1, but
    // these three levels together still hold the tracked beats; levels 3 and 4 are the beats added
    // between them.
    EXPECT_EQ((uint64_t)(counts[0] + counts[1] + counts[2]), tracked);
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[3], 0);
    EXPECT_GT(counts[4], 0);
    delete_list(sections);
    delete_list(empty);
    delete_list(beats);
    meter_recognizer_close(&m);
}

TEST(MeterRecognizerOracle, PulsesDecodeAsTheDoubleModelDoesAndScoreByMirEval)
{
    // One minute of pulses each: beats and per-frame tempos must equal a model of the
    // same decoder in double precision, and the beats must follow the pulses (mir_eval's
    // AMLt admits the double, half and off-beat metrical readings such a decoder gives).
    struct
    {
        float bpm;
        float jitter_ms;
    } cases[] = {
        {60.0f, 0.0f},   {60.0f, 15.0f},    {80.0f, 0.0f},      {80.0f, 15.0f},  {100.0f, 0.0f},
        {100.0f, 15.0f}, {117.1875f, 0.0f}, {117.1875f, 15.0f}, {125.0f, 0.0f},  {125.0f, 15.0f},
        {150.0f, 0.0f},  {150.0f, 15.0f},   {180.0f, 0.0f},     {180.0f, 15.0f},
    };
    oracle_folder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string onsets_file = folder.file("onsets.f32");
    const std::string estimates_file = folder.file("estimates.i32");
    const std::string beats_file = folder.file("beats.i32");
    const std::string reference_file = folder.file("reference.f32");
    const std::string found_file = folder.file("found.f32");
    const std::string scores_file = folder.file("scores.txt");
    uint32_t seed = 100;
    for (const auto& c : cases)
    {
        std::vector<float> pulse_times;
        const std::vector<float> onsets =
            pulse_onsets(c.bpm, 1875, c.jitter_ms, seed++, 10.0f, &pulse_times);
        meter_recognizer* m = open_meter(true);
        std::vector<int32_t> estimates;
        for (float o : onsets)
        {
            meter_recognizer_compute(m, o);
            int32_t tempo = 0;
            meter_recognizer_estimate(m, &tempo);
            estimates.push_back(tempo);
        }
        list* flushed = meter_recognizer_flush_beats(m);
        const std::vector<beat> beats = beats_of(flushed);
        delete_list(flushed);
        meter_recognizer_close(&m);

        ASSERT_TRUE(write_array(onsets_file, onsets));
        ASSERT_TRUE(
            run_python_oracle("tests/engine/recognizers/meter_model.py",
                              {onsets_file, "40", "200", "32", estimates_file, beats_file}));
        const std::vector<int32_t> model_estimates = read_array<int32_t>(estimates_file);
        const std::vector<int32_t> model_beats = read_array<int32_t>(beats_file);
        ASSERT_EQ(model_estimates.size(), estimates.size());
        size_t differing = 0;
        for (size_t t = 0; t < estimates.size(); t++)
            if (estimates[t] != model_estimates[t]) differing++;
        EXPECT_EQ(differing, 0u) << c.bpm << " " << c.jitter_ms;
        ASSERT_EQ(model_beats.size(), 2 * beats.size()) << c.bpm << " " << c.jitter_ms;
        for (size_t i = 0; i < beats.size(); i++)
        {
            EXPECT_EQ(beats[i].time, (float)model_beats[2 * i] * frame_ms) << c.bpm << " " << i;
            EXPECT_EQ(beats[i].tempo, model_beats[2 * i + 1]) << c.bpm << " " << i;
        }

        std::vector<float> found;
        for (const beat& b : beats)
            found.push_back(b.time);
        ASSERT_TRUE(write_array(reference_file, pulse_times));
        ASSERT_TRUE(write_array(found_file, found));
        ASSERT_TRUE(run_python_oracle("tests/engine/recognizers/beat_continuity.py",
                                      {reference_file, found_file}, scores_file));
        float cml_c = 0, cml_t = 0, aml_c = 0, aml_t = 0;
        ASSERT_EQ(std::sscanf(read_text(scores_file).c_str(), "%f %f %f %f", &cml_c, &cml_t, &aml_c,
                              &aml_t),
                  4);
        EXPECT_GE(aml_t, 0.8f) << c.bpm << " " << c.jitter_ms;
        std::printf("pulses at %.4g BPM, jitter %.0f ms: %zu beats, median tempo %d, AMLt %.3f\n",
                    c.bpm, c.jitter_ms, beats.size(), beats[beats.size() / 2].tempo, aml_t);
    }
}
