// The key recognizer: life cycle and null answers, single-frame observations and
// ties, the key-change cost, cadences in all 24 keys, flushed sections, live against
// offline runs, long runs, non-finite profiles and clamped capacities.
#include "engine/recognizers/key_recognizer.h"

#include "engine/recognizers/beat_list.h"
#include "support/allocation_counter.h"
#include "support/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

// At 32 ms a frame a minute holds 60000 / 32 = 1875 frames. Whole multiples of 32 of this size are
// exact in a float, which lets the tests compare section times with EXPECT_EQ.
const float frame_ms = 32.0f;
const int32_t frames_per_minute = 1875;

// Returns a recognizer ready for its first frame; the caller owns it and ends it with
// key_recognizer_close(&k). Initialization has to come before clear, which is refused on a record
// that is not initialized.
key_recognizer* open_key(bool offline, int32_t per_minute = frames_per_minute, int32_t align = 0)
{
    // The 0 before frame_ms leaves the recognizer enabled; the first test passes 1 there to get a
    // disabled one.
    key_recognizer* k = key_recognizer_open(per_minute, offline ? 1 : 0, align, 0, frame_ms);
    key_recognizer_reset(k);
    key_recognizer_initialize(k);
    key_recognizer_clear(k);
    return k;
}

// Builds a profile with the given value at the listed pitch classes and 0 elsewhere. A pitch class
// listed twice is set twice, not summed.
pitch_class_profile tones(std::initializer_list<int32_t> pitch_classes, float value = 1.0f)
{
    pitch_class_profile p{};
    // The double remainder folds any integer into 0..11, negative ones included: 18 becomes 6, and
    // -1 becomes 11, where a single % would give the index -1.
    for (int32_t pc : pitch_classes)
        p.values[((pc % 12) + 12) % 12] = value;
    p.count = 12;
    return p;
}

// The root may lie outside 0..11, since tones() folds it: root 11 in major gives 11, 15 and 18,
// which become 11, 3 and 6.
pitch_class_profile triad(int32_t root, bool minor, float value = 1.0f)
{
    return tones({root, root + (minor ? 3 : 4), root + 7}, value);
}

musical_key estimate(key_recognizer* k)
{
    // A failed estimate leaves the key as it was, so -2 survives and cannot pass for a real answer
    // in the comparison that follows.
    musical_key key{-2, -2};
    EXPECT_TRUE(key_recognizer_estimate(k, &key));
    return key;
}

bool same_key(const musical_key& a, const musical_key& b)
{
    return a.mode == b.mode && a.tonic == b.tonic;
}

// Copies the sections out in list order, so the result stays usable after the caller has deleted
// the list.
std::vector<key_section> sections_of(const list* sections)
{
    std::vector<key_section> out;
    for (const node* n = sections->head; n != nullptr; n = n->next)
        out.push_back(*static_cast<const key_section*>(n->data));
    return out;
}

// A musical_key holds its tonic as a position on the circle of fifths, so a pitch class has to be
// converted, with the mode, before the two can be compared.
musical_key key_of(key_mode mode, pitch_class tonic)
{
    return musical_key{mode, chromatic_scale_to_circle_of_fifths(mode, tonic)};
}

} // namespace

TEST(KeyRecognizer, NullAndUninitialisedRecordsAnswerWithoutEffect)
{
    const pitch_class_profile p = triad(0, false);
    musical_key key{-2, -2};
    key_recognizer* none = nullptr;
    EXPECT_FALSE(key_recognizer_reset(nullptr));
    EXPECT_FALSE(key_recognizer_initialize(nullptr));
    EXPECT_FALSE(key_recognizer_clear(nullptr));
    EXPECT_FALSE(key_recognizer_resize(nullptr, 10));
    EXPECT_FALSE(key_recognizer_compute(nullptr, &p));
    EXPECT_FALSE(key_recognizer_estimate(nullptr, &key));
    EXPECT_EQ(key_recognizer_flush_sections(nullptr), nullptr);
    EXPECT_EQ(key_recognizer_postproc_sections(nullptr, nullptr), nullptr);
    EXPECT_FALSE(key_recognizer_finalize(nullptr));
    EXPECT_FALSE(key_recognizer_close(nullptr));
    // Close takes the address of the caller's pointer, so there are two null cases: no address at
    // all, and an address that holds null.
    EXPECT_FALSE(key_recognizer_close(&none));

    // Opened and reset but not yet initialized: the calls that need buffers must refuse instead of
    // touching them.
    key_recognizer* k = key_recognizer_open(frames_per_minute, 1, 0, 0, frame_ms);
    EXPECT_TRUE(key_recognizer_reset(k));
    EXPECT_FALSE(key_recognizer_clear(k));
    EXPECT_FALSE(key_recognizer_resize(k, 10));
    EXPECT_FALSE(key_recognizer_compute(k, &p));
    EXPECT_FALSE(key_recognizer_estimate(k, &key));
    EXPECT_TRUE(key_recognizer_initialize(k));
    // A second initialization is refused while the first one still holds.
    EXPECT_FALSE(key_recognizer_initialize(k));
    // Before the first frame there is no key to answer.
    EXPECT_FALSE(key_recognizer_estimate(k, &key));
    EXPECT_TRUE(same_key(key, musical_key{-2, -2}));
    EXPECT_FALSE(key_recognizer_compute(k, nullptr));
    EXPECT_TRUE(key_recognizer_compute(k, &p));
    EXPECT_FALSE(key_recognizer_estimate(k, nullptr));
    // The answer is false here although the call takes effect: the next estimate is refused, even
    // with a frame computed before.
    EXPECT_FALSE(key_recognizer_finalize(k));
    EXPECT_FALSE(key_recognizer_estimate(k, &key));
    EXPECT_TRUE(key_recognizer_close(&k));
    // Close also clears the caller's pointer, so closing again would meet the harmless null case
    // above.
    EXPECT_EQ(k, nullptr);

    key_recognizer* disabled = key_recognizer_open(frames_per_minute, 1, 0, 1, frame_ms);
    key_recognizer_initialize(disabled);
    EXPECT_FALSE(key_recognizer_compute(disabled, &p));
    EXPECT_FALSE(key_recognizer_estimate(disabled, &key));
    // A disabled recognizer hands back an empty list, not null as for a null recognizer, and the
    // caller still has to delete it.
    list* sections = key_recognizer_flush_sections(disabled);
    EXPECT_EQ(sections->count, 0u);
    delete_list(sections);
    key_recognizer_close(&disabled);
}

TEST(KeyRecognizer, OneFrameDecodesItsBestObservation)
{
    struct
    {
        pitch_class_profile profile;
        musical_key expected;
    } cases[] = {
        // C-E-G: C major 28/77 above A minor and E minor (26/77), G (25/77), F (24/77).
        {tones({0, 4, 7}), key_of(KEY_MODE_MAJOR, 0)},
        // A lone C ties C major and C minor exactly: the major key, the lower state, wins.
        {tones({0}), key_of(KEY_MODE_MAJOR, 0)},
        {tones({9}), key_of(KEY_MODE_MAJOR, 9)},
        {tones({9, 0, 4}), key_of(KEY_MODE_MINOR, 9)},
        {tones({7, 11, 2}), key_of(KEY_MODE_MAJOR, 7)},
        // All zero: every state ties, state 0 (major at position 0, G flat) wins.
        {tones({}), musical_key{KEY_MODE_MAJOR, 0}},
    };
    // A fresh recognizer for each profile keeps earlier frames out of the decision. With a single
    // frame there is no change to pay for, so the best observation alone picks the key.
    for (const auto& c : cases)
    {
        key_recognizer* k = open_key(false);
        EXPECT_TRUE(key_recognizer_compute(k, &c.profile));
        const musical_key key = estimate(k);
        EXPECT_TRUE(same_key(key, c.expected)) << key.mode << " " << key.tonic;
        key_recognizer_close(&k);
    }
}

TEST(KeyRecognizer, AKeyChangeCostsFifteenPointSixTwoFiveOnceRelativeKeysToo)
{
    // After a strong C major frame, ten frames of A and C favour A minor over C major
    // by 2 / 77 x value each: the path changes key only when that sum exceeds 15.625.
    struct
    {
        float value;
        bool changes;
    } cases[] = {{61.0f, true}, {59.0f, false}};
    // Over ten frames 61 gives 10 x 61 x 2 / 77 = 15.84, just above the cost, and 59 gives 15.32,
    // just below it.
    for (const auto& c : cases)
    {
        key_recognizer* k = open_key(true);
        // At 1000 this frame puts C major 2 / 77 x 1000 = 26 ahead of A minor. That is more than
        // the later frames can win back, so a path in A minor from the start loses and the change
        // itself is what gets tested.
        const pitch_class_profile start = tones({0, 4, 7}, 1000.0f);
        const pitch_class_profile relative = tones({9, 0}, c.value);
        key_recognizer_compute(k, &start);
        for (int32_t i = 0; i < 10; i++)
            key_recognizer_compute(k, &relative);
        list* sections = key_recognizer_flush_sections(k);
        const std::vector<key_section> out = sections_of(sections);
        // ASSERT rather than EXPECT, because the lines below index into the vector.
        ASSERT_EQ(out.size(), c.changes ? 2u : 1u) << c.value;
        EXPECT_TRUE(same_key(out[0].key, key_of(KEY_MODE_MAJOR, 0)));
        EXPECT_EQ(out[0].start, 0.0f);
        EXPECT_EQ(out[0].bar_1_time, 0.0f);
        if (c.changes)
        {
            EXPECT_TRUE(same_key(out[1].key, key_of(KEY_MODE_MINOR, 9)));
            // Neighbouring sections share their boundary: the first ends where the second starts,
            // at frame 1, the first one in the new key.
            EXPECT_EQ(out[0].end, frame_ms);
            EXPECT_EQ(out[1].start, frame_ms);
            EXPECT_EQ(out[1].bar_1_time, frame_ms);
        }
        EXPECT_EQ(out.back().end, 10 * frame_ms); // the time of the last frame
        EXPECT_TRUE(same_key(estimate(k),
                             c.changes ? key_of(KEY_MODE_MINOR, 9) : key_of(KEY_MODE_MAJOR, 0)));
        delete_list(sections);
        key_recognizer_close(&k);
    }
}

TEST(KeyRecognizer, CadencesInAllTwentyFourKeys)
{
    for (int32_t tonic = 0; tonic < 12; tonic++)
        for (bool minor : {false, true})
        {
            // I-IV-V-I, or i-iv-V-i with the major dominant, eight frames a chord.
            const pitch_class_profile chords[4] = {triad(tonic, minor), triad(tonic + 5, minor),
                                                   triad(tonic + 7, false), triad(tonic, minor)};
            key_recognizer* k = open_key(true);
            for (const pitch_class_profile& p : chords)
                for (int32_t i = 0; i < 8; i++)
                    ASSERT_TRUE(key_recognizer_compute(k, &p));
            const musical_key expected = key_of(minor ? KEY_MODE_MINOR : KEY_MODE_MAJOR, tonic);
            EXPECT_TRUE(same_key(estimate(k), expected)) << tonic << " " << minor;
            list* sections = key_recognizer_flush_sections(k);
            const std::vector<key_section> out = sections_of(sections);
            // The chords must not split the key. At value 1, G-B-D favours G major over C major by
            // 4 / 77 a frame, about 0.42 over eight frames and far below the cost of 15.625, so
            // the sum over the whole cadence decides.
            ASSERT_EQ(out.size(), 1u) << tonic << " " << minor;
            EXPECT_TRUE(same_key(out[0].key, expected));
            EXPECT_EQ(out[0].start, 0.0f);
            // Four chords of eight frames are frames 0 to 31, and a section ends at the time of
            // its last frame, not one frame later.
            EXPECT_EQ(out[0].end, 31 * frame_ms);
            delete_list(sections);
            key_recognizer_close(&k);
        }
}

TEST(KeyRecognizer, FlushIsEmptyLiveOrBeforeAnyFrame)
{
    key_recognizer* offline = open_key(true);
    list* sections = key_recognizer_flush_sections(offline);
    ASSERT_NE(sections, nullptr);
    EXPECT_EQ(sections->count, 0u);
    delete_list(sections);
    key_recognizer_close(&offline);

    key_recognizer* live = open_key(false);
    const pitch_class_profile p = triad(2, false);
    // Even with 100 frames behind it a live recognizer reports no sections; its answer comes
    // through the estimate. The list is still a real one that has to be deleted.
    for (int32_t i = 0; i < 100; i++)
        key_recognizer_compute(live, &p);
    sections = key_recognizer_flush_sections(live);
    ASSERT_NE(sections, nullptr);
    EXPECT_EQ(sections->count, 0u);
    delete_list(sections);
    key_recognizer_close(&live);
}

TEST(KeyRecognizer, PostprocessingSetsBarOneTimesAndAlignsOnRequest)
{
    list* beats = new_list(nullptr, nullptr, 0);
    for (float t : {10.0f, 300.0f, 650.0f, 1000.0f})
    {
        const beat b{t, 120, 2, 24, 80};
        add_beat(beats, &b);
    }
    // Alignment is chosen when the recognizer is opened, so each setting needs its own. The beat
    // list is only read and serves both.
    for (int32_t align : {0, 1})
    {
        key_recognizer* k = open_key(true, frames_per_minute, align);
        const pitch_class_profile c = tones({0, 4, 7}, 100.0f);
        const pitch_class_profile d = tones({2, 6, 9}, 100.0f);
        for (int32_t i = 0; i < 20; i++)
            key_recognizer_compute(k, &c); // frames 0 to 19: 0 to 608 ms
        for (int32_t i = 0; i < 20; i++)
            key_recognizer_compute(k, &d); // from 640 ms
        list* sections = key_recognizer_postproc_sections(k, beats);
        const std::vector<key_section> out = sections_of(sections);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].bar_1_time, 10.0f);
        // The second section starts at 640 ms and the beat just after it is at 650, which becomes
        // its bar-1 time with or without alignment.
        EXPECT_EQ(out[1].bar_1_time, 650.0f);
        EXPECT_EQ(out[1].start, align ? 650.0f : 640.0f);
        // Unaligned, the end is the last frame, 39 x 32 = 1248 ms; aligned, it moves back to the
        // last beat, at 1000.
        EXPECT_EQ(out[1].end, align ? 1000.0f : 39 * frame_ms);
        delete_list(sections);
        // Without beats the bar-1 times stay at the section starts.
        sections = key_recognizer_postproc_sections(k, nullptr);
        // The second call starts again from the recorded frames: even in the aligned run the value
        // is 640, so nothing of the earlier alignment to 650 was kept in the recognizer.
        EXPECT_EQ(sections_of(sections)[1].bar_1_time, 640.0f);
        delete_list(sections);
        key_recognizer_close(&k);
    }
    delete_list(beats);
}

TEST(KeyRecognizer, LiveAndOfflineEstimatesAgreeAfterTheRingWraps)
{
    // A fixed seed gives the same noise on every run, so a failure at some frame can be repeated.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    key_recognizer* live = open_key(false);
    key_recognizer* offline = open_key(true);
    // 6000 frames are more than three times the 1875 a minute passed to open, so the comparison
    // goes on well after the live history has begun to overwrite itself.
    for (int32_t t = 0; t < 6000; t++)
    {
        // A key that moves every 300 frames, under noise.
        pitch_class_profile p = triad((t / 300) * 7, (t / 300) % 3 == 1, 0.5f);
        for (float& v : p.values)
            v += value(random);
        ASSERT_TRUE(key_recognizer_compute(live, &p));
        ASSERT_TRUE(key_recognizer_compute(offline, &p));
        // Comparing after every frame, and stopping at the first difference, names the frame where
        // the two part.
        const musical_key a = estimate(live);
        const musical_key b = estimate(offline);
        ASSERT_TRUE(same_key(a, b)) << t;
    }
    key_recognizer_close(&live);
    key_recognizer_close(&offline);
}

TEST(KeyRecognizer, LiveComputeAndEstimateAllocateNothing)
{
    if (!allocation_counting_available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    key_recognizer* k = open_key(false);
    const pitch_class_profile p = triad(4, true);
    musical_key key{};
    long allocations = 0;
    {
        // Counting starts after open_key, so set-up may allocate but the first frame may not. The
        // inner scope and the copied total keep the assertion below, which may allocate itself,
        // out of the count.
        counting_allocations counter;
        for (int32_t t = 0; t < 4000; t++)
        {
            key_recognizer_compute(k, &p);
            key_recognizer_estimate(k, &key);
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    key_recognizer_close(&k);
}

TEST(KeyRecognizer, ScoresStayBoundedOverLongRuns)
{
    // 200,000 strong C major frames would carry plain sums to about 7e7, where floats
    // are 8 apart; the 0.52 per frame by which G-B-D then favours G major would be
    // lost. Kept relative, G major takes over after 31 frames (31 x 0.52 > 15.625).
    key_recognizer* k = open_key(false);
    const pitch_class_profile c = tones({0, 4, 7}, 1000.0f);
    const pitch_class_profile g = tones({7, 11, 2}, 10.0f);
    // However long this run, G major trails C major by no more than the cost of one change, since
    // a path may always switch over from C major. It therefore needs to win back 15.625 and not
    // the whole lead.
    for (int32_t t = 0; t < 200000; t++)
        key_recognizer_compute(k, &c);
    // 30 x 40 / 77 = 15.58 still falls short of 15.625; the next frame brings 16.10 and turns the
    // key. Rounding errors beyond about 0.04 would already shift the result.
    for (int32_t t = 0; t < 30; t++)
        key_recognizer_compute(k, &g);
    EXPECT_TRUE(same_key(estimate(k), key_of(KEY_MODE_MAJOR, 0)));
    key_recognizer_compute(k, &g);
    EXPECT_TRUE(same_key(estimate(k), key_of(KEY_MODE_MAJOR, 7)));
    key_recognizer_close(&k);
}

TEST(KeyRecognizer, NonFiniteProfilesAddNoEvidence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf})
    {
        key_recognizer* k = open_key(true);
        const pitch_class_profile c = tones({0, 4, 7}, 100.0f);
        const pitch_class_profile d = tones({2, 6, 9}, 10.0f);
        pitch_class_profile broken = tones({0, 4, 7}, 100.0f);
        // The bad value sits outside the C major triad. Let into the sums, a NaN would spread to
        // later scores and make every ordered comparison with them false.
        broken.values[3] = bad;
        for (int32_t i = 0; i < 5; i++)
            key_recognizer_compute(k, &c);
        // The frame is accepted although it carries no evidence, which keeps later frames at their
        // proper times.
        EXPECT_TRUE(key_recognizer_compute(k, &broken));
        EXPECT_TRUE(same_key(estimate(k), key_of(KEY_MODE_MAJOR, 0)));
        // The key still follows the music afterwards.
        for (int32_t i = 0; i < 40; i++)
            key_recognizer_compute(k, &d);
        EXPECT_TRUE(same_key(estimate(k), key_of(KEY_MODE_MAJOR, 2)));
        list* sections = key_recognizer_flush_sections(k);
        const std::vector<key_section> out = sections_of(sections);
        // Two sections, C major and D major: the broken frame neither opens one of its own nor
        // stops the later change.
        ASSERT_EQ(out.size(), 2u);
        // Five good frames, the broken one and forty more are frames 0 to 45; dropping the broken
        // one would end the section at 44.
        EXPECT_EQ(out.back().end, 45 * frame_ms); // the broken frame still counts
        delete_list(sections);
        key_recognizer_close(&k);
    }
}

TEST(KeyRecognizer, ResizeAndGrowthKeepEveryFrame)
{
    // Zero and negative sizes have to be brought up to something usable, and all four are far
    // below the 100 frames that follow, so the offline history must grow on the way.
    for (int32_t per_minute : {0, -3, 1, 7})
    {
        key_recognizer* k = open_key(true, per_minute);
        const pitch_class_profile c = triad(0, false, 100.0f);
        const pitch_class_profile e = triad(4, true, 100.0f);
        for (int32_t i = 0; i < 50; i++)
            key_recognizer_compute(k, i < 25 ? &c : &e);
        EXPECT_FALSE(key_recognizer_resize(k, 0));
        // With 50 frames held, 49 would lose one and is refused without harm; exactly 50 is the
        // smallest size accepted.
        EXPECT_FALSE(key_recognizer_resize(k, 49));
        EXPECT_TRUE(key_recognizer_resize(k, 50));
        // The history is full after the resize to 50, so the very next frame makes it grow again.
        for (int32_t i = 0; i < 50; i++)
            key_recognizer_compute(k, &c);
        list* sections = key_recognizer_flush_sections(k);
        const std::vector<key_section> out = sections_of(sections);
        // C major, E minor and C major, with boundaries at frames 25 and 50: a frame lost or
        // repeated in growing or resizing would move a boundary or the end at frame 99.
        ASSERT_EQ(out.size(), 3u) << per_minute;
        EXPECT_TRUE(same_key(out[1].key, key_of(KEY_MODE_MINOR, 4)));
        EXPECT_EQ(out[1].start, 25 * frame_ms);
        EXPECT_EQ(out[2].start, 50 * frame_ms);
        EXPECT_EQ(out[2].end, 99 * frame_ms);
        delete_list(sections);
        key_recognizer_close(&k);
    }
    // A live recognizer opened for 0 frames a minute must also accept each frame and still name
    // the key.
    key_recognizer* live = open_key(false, 0);
    const pitch_class_profile p = triad(9, true);
    for (int32_t i = 0; i < 10; i++)
        EXPECT_TRUE(key_recognizer_compute(live, &p));
    EXPECT_TRUE(same_key(estimate(live), key_of(KEY_MODE_MINOR, 9)));
    key_recognizer_close(&live);
}

TEST(KeyRecognizer, LiveResizeKeepsTheRingsFramesBeforeAndAfterItWraps)
{
    // A key that moves every 40 frames, under noise, through a ring of 50 frames resized
    // once after `frames` frames: before the ring wraps its rows run in frame order, after
    // it they are moved, and a refused resize changes nothing. Every estimate is that of
    // the offline record.
    const struct
    {
        size_t frames;
        size_t capacity;
        bool accepted;
    } cases[] = {
        {30, 80, true},   {30, 30, true},  {30, 29, false}, // not yet wrapped
        {50, 77, true},                                     // full, not wrapped
        {130, 60, true},  {130, 77, true}, {130, 50, true}, // wrapped
        {130, 49, false},                                   // fewer rows than it holds
        {171, 333, true},
    };
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<pitch_class_profile> profiles;
    for (int32_t t = 0; t < 400; t++)
    {
        pitch_class_profile p = triad(2 + (t / 40) * 5, (t / 40) % 2 == 1, 0.8f);
        for (float& v : p.values)
            v += value(random);
        profiles.push_back(p);
    }
    key_recognizer* offline = open_key(true);
    std::vector<musical_key> expected;
    for (const pitch_class_profile& p : profiles)
    {
        key_recognizer_compute(offline, &p);
        expected.push_back(estimate(offline));
    }
    key_recognizer_close(&offline);

    for (const auto& c : cases)
    {
        key_recognizer* live = open_key(false, 50);
        int64_t first_difference = -1;
        for (size_t t = 0; t < profiles.size(); t++)
        {
            if (t == c.frames)
            {
                EXPECT_EQ(key_recognizer_resize(live, c.capacity), c.accepted)
                    << c.frames << " frames, capacity " << c.capacity;
                if (!same_key(estimate(live), expected[t - 1])) first_difference = (int64_t)t - 1;
            }
            key_recognizer_compute(live, &profiles[t]);
            if (!same_key(estimate(live), expected[t]) && first_difference < 0)
                first_difference = (int64_t)t;
        }
        EXPECT_EQ(first_difference, -1) << c.frames << " frames, capacity " << c.capacity;
        key_recognizer_close(&live);
    }
}

TEST(KeyRecognizerOracle, TwoHundredThousandFramesDecodeAsTheDoubleModelDoes)
{
    // A key that moves every 150 to 1500 frames, its tonic triad and dominant under
    // noise, with a few frames that are not finite: the live estimates (the ring wraps
    // a hundred times) and the offline sections must equal a model in double.
    const int32_t frames = 200000;
    std::mt19937 random(2026);
    std::uniform_real_distribution<float> noise(0.0f, 0.6f);
    std::uniform_int_distribution<int32_t> length(150, 1500);
    std::uniform_int_distribution<int32_t> tonic(0, 11);
    std::vector<float> values;
    values.reserve((size_t)frames * 12);
    int32_t key_tonic = 0;
    bool key_minor = false;
    int32_t left = 0;
    for (int32_t t = 0; t < frames; t++)
    {
        if (left-- == 0)
        {
            left = length(random);
            key_tonic = tonic(random);
            key_minor = (random() & 1) != 0;
        }
        const bool dominant = (t / 40) % 3 == 2;
        pitch_class_profile p =
            dominant ? triad(key_tonic + 7, false, 0.5f) : triad(key_tonic, key_minor, 0.5f);
        for (float& v : p.values)
            v += noise(random);
        if (t % 50000 == 49999) p.values[t % 12] = std::numeric_limits<float>::quiet_NaN();
        values.insert(values.end(), p.values, p.values + 12);
    }

    key_recognizer* live = open_key(false);
    key_recognizer* offline = open_key(true);
    std::vector<int32_t> estimates;
    estimates.reserve(frames);
    for (int32_t t = 0; t < frames; t++)
    {
        pitch_class_profile p{};
        std::memcpy(p.values, &values[(size_t)t * 12], sizeof p.values);
        p.count = 12;
        key_recognizer_compute(live, &p);
        key_recognizer_compute(offline, &p);
        const musical_key key = estimate(live);
        estimates.push_back(key.mode * 12 + key.tonic);
    }
    list* flushed = key_recognizer_flush_sections(offline);
    const std::vector<key_section> sections = sections_of(flushed);
    delete_list(flushed);
    key_recognizer_close(&live);
    key_recognizer_close(&offline);

    oracle_folder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string profiles_file = folder.file("profiles.f32");
    const std::string estimates_file = folder.file("estimates.i32");
    const std::string sections_file = folder.file("sections.i32");
    ASSERT_TRUE(write_array(profiles_file, values));
    ASSERT_TRUE(run_python_oracle("tests/engine/recognizers/key_model.py",
                                  {profiles_file, estimates_file, sections_file}));
    const std::vector<int32_t> model_estimates = read_array<int32_t>(estimates_file);
    const std::vector<int32_t> model_sections = read_array<int32_t>(sections_file);
    ASSERT_EQ(model_estimates.size(), estimates.size());
    size_t differing = 0;
    for (size_t t = 0; t < estimates.size(); t++)
        if (estimates[t] != model_estimates[t]) differing++;
    EXPECT_EQ(differing, 0u);
    ASSERT_EQ(model_sections.size(), 3 * sections.size());
    EXPECT_GT(sections.size(), 100u);
    for (size_t i = 0; i < sections.size(); i++)
    {
        EXPECT_EQ(sections[i].start, (float)model_sections[3 * i] * frame_ms) << i;
        EXPECT_EQ(sections[i].key.mode, model_sections[3 * i + 1]) << i;
        EXPECT_EQ(sections[i].key.tonic, model_sections[3 * i + 2]) << i;
        const float end = i + 1 < sections.size() ? (float)model_sections[3 * (i + 1)] * frame_ms
                                                  : (float)(frames - 1) * frame_ms;
        EXPECT_EQ(sections[i].end, end) << i;
    }
}
