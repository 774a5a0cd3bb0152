/*
 * Drives a MidiGenerator by hand, one process call per audio block, and compares the exact MIDI
 * bytes it returns. Each call gets a detected note (-1 for none), its deviation in cents, the
 * block's settings and a request to reset the bend. The generator carries state from call to call:
 * the current melody note and the channel and note pairs it has switched on. Most tests therefore
 * start a note first and then look at what a second call, a flush or a switchOff sends. Where only
 * the balance of ons and offs matters, the messages go through a NoteStateModel in the order they
 * were sent.
 */
#include <gtest/gtest.h>

#include "processor/MidiGenerator.h"
#include "support/recording_midi_device.h"

#include <vector>

namespace
{
// Copies the messages, so a result can be compared as a whole and does not depend on later calls
// to the generator.
std::vector<MidiBytes> toVector(const MidiMessageList& list)
{
    return {list.begin(), list.end()};
}

std::vector<int> notesOf(const std::vector<MidiBytes>& messages, bool on)
{
    std::vector<int> notes;
    for (const MidiBytes& m : messages)
        if (on ? m.isNoteOn() : m.isNoteOff()) notes.push_back(m.data1);
    return notes;
}

MidiGenerator makeGenerator()
{
    // The lowest and highest note of the flush sweep, both included: 86 - 36 + 1 = 51 notes.
    return MidiGenerator(36, 86);
}

// At the target level every velocity is 127.
MidiBlockSettings loud()
{
    // The velocity compares the signal level, less 3.01 dB, with the target level. 3.01 against 0
    // leaves a difference of 0 dB and so full velocity, whatever the dynamics setting.
    MidiBlockSettings s;
    s.signalLevel = 3.01f;
    s.targetLevel = 0.0f;
    return s;
}
} // namespace

TEST(MidiGenerator, BendValuesAndBytes)
{
    struct Case
    {
        float cents;
        int value;
    };
    // The values fit -200 to 200 cents spread evenly over 0 to 16383 and rounded: 40 cents gives
    // 240 / 400 * 16383 = 9829.8, so 9830, and 0 cents gives 8191.5, so 8192. Larger deviations
    // stop at the ends.
    for (const Case c : {Case{-250.0f, 0}, Case{-200.0f, 0}, Case{-50.0f, 6144}, Case{0.0f, 8192},
                         Case{40.0f, 9830}, Case{200.0f, 16383}, Case{300.0f, 16383}})
        EXPECT_EQ(MidiGenerator::pitchBendValue(c.cents), c.value) << c.cents;
    // The value is split into seven-bit halves, the low one first: 9830 = 76 * 128 + 102. The
    // channel nibble is added to 0xE0.
    EXPECT_EQ(MidiGenerator::pitchBend(0, 9830), (MidiBytes{0xE0, 102, 76}));
    EXPECT_EQ(MidiGenerator::pitchBend(0, 6144), (MidiBytes{0xE0, 0x00, 0x30}));
    EXPECT_EQ(MidiGenerator::pitchBend(3, 8192), (MidiBytes{0xE3, 0x00, 0x40}));
}

TEST(MidiGenerator, Velocities)
{
    struct Case
    {
        float belowTarget; // dB below target + 3.01
        float dynamics;
        int velocity;
    };
    // The values fit 127 * 10^(-below * dynamics / 20), cut to an integer and held to 127 at most.
    // 20 dB at dynamics 0.5 gives 40.2, so 40; at 1.0 it gives 12.7, so 12. Dynamics 0 ignores the
    // level altogether.
    for (const Case c : {Case{0.0f, 0.7f, 127}, Case{20.0f, 0.5f, 40}, Case{20.0f, 1.0f, 12},
                         Case{20.0f, 0.0f, 127}, Case{-10.0f, 1.0f, 127}, Case{150.0f, 0.0f, 127},
                         Case{150.0f, 1.0f, 0}})
        EXPECT_EQ(MidiGenerator::velocity(-12.0f + 3.01f - c.belowTarget, -12.0f, c.dynamics),
                  c.velocity)
            << c.belowTarget << " dB, dynamics " << c.dynamics;
}

TEST(MidiGenerator, ChannelNibbleIsClamped)
{
    // Channels count from 1 and the nibble from 0, so 7 becomes 6. Values outside 1 to 16 go to
    // the nearest end, which keeps them from spilling into the message type in the upper half of
    // the status byte.
    for (const auto& [channel, nibble] :
         std::vector<std::pair<int, int>>{{-3, 0}, {0, 0}, {1, 0}, {7, 6}, {16, 15}, {17, 15}})
        EXPECT_EQ(MidiGenerator::channelNibble(channel), nibble) << channel;
    MidiGenerator generator = makeGenerator();
    MidiBlockSettings s = loud();
    s.channel = 16;
    EXPECT_EQ(toVector(generator.process(60, 0.0f, s, false)),
              (std::vector<MidiBytes>{{0x9F, 60, 127}}));
}

// The 100-cent hysteresis, from note 60 sounding, pitch bend on.
TEST(MidiGenerator, Hysteresis)
{
    struct Case
    {
        const char* name;
        std::int8_t note;
        float cents;
        std::vector<MidiBytes> messages;
        std::int8_t current;
    };
    // What counts is the distance from the sounding note, semitones * 100 + cents. 61 at -60 is 40
    // cents away, so note 60 stays and bends by 40. Exactly 100 still holds. 62 at -50 is 150 away
    // and 59 at -10 is 110 below, so both start a new note, sent as off, on, then the bend
    // measured from the new note.
    const std::vector<Case> cases{
        {"same note bends", 60, 30.0f, {MidiGenerator::pitchBend(0, 9420)}, 60},
        {"one up, -60 cents: within", 61, -60.0f, {{0xE0, 102, 76}}, 60},
        {"one up, exactly 100 cents: within", 61, 0.0f, {MidiGenerator::pitchBend(0, 12287)}, 60},
        {"two up, -50 cents: new note",
         62,
         -50.0f,
         {{0x80, 60, 0}, {0x90, 62, 127}, {0xE0, 0x00, 0x30}},
         62},
        {"one down, -10 cents: new note",
         59,
         -10.0f,
         {{0x80, 60, 0}, {0x90, 59, 127}, MidiGenerator::pitchBend(0, 7782)},
         59},
        {"note ends", -1, 0.0f, {{0x80, 60, 0}, {0xE0, 0x00, 0x40}}, -1},
    };
    for (const Case& c : cases)
    {
        MidiGenerator generator = makeGenerator();
        MidiBlockSettings s = loud();
        s.pitchBend = true;
        // Brings the generator to the common starting point; the messages of this call are not
        // part of the comparison.
        generator.process(60, 0.0f, s, false);
        EXPECT_EQ(toVector(generator.process(c.note, c.cents, s, false)), c.messages) << c.name;
        EXPECT_EQ(generator.currentNote(), c.current) << c.name;
    }
}

TEST(MidiGenerator, AHeldNoteSendsOneNoteOnAndOneBendPerBlock)
{
    MidiGenerator generator = makeGenerator();
    MidiBlockSettings s = loud();
    s.pitchBend = true;
    std::vector<MidiBytes> all;
    for (int block = 0; block < 10; ++block)
        for (const MidiBytes& m : generator.process(60, 10.0f, s, false))
            all.push_back(m);
    // The first block sends the note-on together with a bend and the other nine send a bend alone,
    // so ten blocks give ten bends.
    EXPECT_EQ(notesOf(all, true), std::vector<int>{60});
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(), [](const MidiBytes& m) { return m.isPitchBend(); }),
        10);
}

TEST(MidiGenerator, Harmony)
{
    struct Case
    {
        const char* name;
        key_mode mode;
        tonal_pitch_class tonic;
        bool seventh;
        std::int8_t note;
        std::vector<int> notes;
    };
    // "tonic" index 5 is C on the circle of fifths; minor on it is A minor.
    const std::vector<Case> cases{
        {"C major, G", KEY_MODE_MAJOR, 5, false, 67, {67, 71, 74}},
        {"C major, G with the seventh (no fifth)", KEY_MODE_MAJOR, 5, true, 67, {67, 71, 77}},
        {"C major, C", KEY_MODE_MAJOR, 5, false, 60, {60, 64, 67}},
        {"C major, D with the seventh stays a triad", KEY_MODE_MAJOR, 5, true, 62, {62, 65, 69}},
        {"C major, F# alone", KEY_MODE_MAJOR, 5, false, 66, {66}},
        {"A minor, E", KEY_MODE_MINOR, 5, false, 64, {64, 67, 71}},
        {"A minor, E with the seventh", KEY_MODE_MINOR, 5, true, 64, {64, 67, 71}},
        {"C major, B near the top keeps the tones below 128", KEY_MODE_MAJOR, 5, false, 125, {125}},
    };
    for (const Case& c : cases)
    {
        MidiGenerator generator = makeGenerator();
        MidiBlockSettings s = loud();
        s.harmonise = true;
        s.mode = c.mode;
        s.tonic = c.tonic;
        s.seventh = c.seventh;
        const auto on = toVector(generator.process(c.note, 0.0f, s, false));
        EXPECT_EQ(notesOf(on, true), c.notes) << c.name;
        // The end of the note has to switch off the same tones, in the same order, as the start
        // switched on.
        const auto off = toVector(generator.process(-1, 0.0f, s, false));
        EXPECT_EQ(notesOf(off, false), c.notes) << c.name;
    }
}

// A note-on of velocity 0 (a level far below the target) is a note-off: with
// "harmonise" each tone of its chord goes as 0x80 + channel, note + j, 0;
// without, the note-on of velocity 0 is sent as it is.
TEST(MidiGenerator, ANoteOnOfVelocityZeroIsHarmonisedAsNoteOffs)
{
    MidiBlockSettings s;
    s.signalLevel = -150.0f;
    s.channel = 3;
    s.tonic = 5; // C major: G gives G, B, D
    // Checks the premise first: the rest of the test means something only if these levels, with
    // the default target and dynamics, really give velocity 0.
    ASSERT_EQ(MidiGenerator::velocity(s.signalLevel, s.targetLevel, s.dynamics), 0);

    MidiGenerator alone = makeGenerator();
    EXPECT_EQ(toVector(alone.process(67, 0.0f, s, false)), (std::vector<MidiBytes>{{0x92, 67, 0}}));

    s.harmonise = true;
    MidiGenerator harmonised = makeGenerator();
    EXPECT_EQ(toVector(harmonised.process(67, 0.0f, s, false)),
              (std::vector<MidiBytes>{{0x82, 67, 0}, {0x82, 71, 0}, {0x82, 74, 0}}));
    // The chord went out as note-offs, so nothing counts as sounding and the end of the note has
    // nothing to send.
    EXPECT_TRUE(toVector(harmonised.process(-1, 0.0f, s, false)).empty());
}

TEST(MidiGenerator, FlushSweepsTheRangeThenControllerAndBendCentre)
{
    struct Case
    {
        int channel;
        int transposition;
        int from;
        int to;
    };
    // The sweep moves with the transposition and is cut to 0 to 127. A shift of -48 turns 36 to 86
    // into -12 to 38, so it starts at 0; a shift of 60 gives 96 to 146, so it ends at 127.
    for (const Case c : {Case{1, 0, 36, 86}, Case{16, 0, 36, 86}, Case{1, 12, 48, 98},
                         Case{5, -48, 0, 38}, Case{5, 60, 96, 127}})
    {
        MidiGenerator generator = makeGenerator();
        const auto flush = toVector(generator.flush(c.channel, c.transposition));
        const int nibble = MidiGenerator::channelNibble(c.channel);
        std::vector<MidiBytes> expected;
        for (int k = c.from; k <= c.to; ++k)
            expected.push_back(MidiGenerator::noteOff(nibble, k));
        expected.push_back({static_cast<std::uint8_t>(0xB0 + nibble), 123, 0});
        expected.push_back(MidiGenerator::pitchBend(nibble, 8192));
        EXPECT_EQ(flush, expected)
            << "channel " << c.channel << ", transposition " << c.transposition;
        if (c.transposition == 0)
        {
            EXPECT_EQ(flush.size(), 53u);
        }
    }
}

// Harmony tones above the sweep and notes left on another channel are
// switched off by the flush too.
TEST(MidiGenerator, FlushSwitchesOffEverySoundingPair)
{
    MidiGenerator generator = makeGenerator();
    MidiBlockSettings s = loud();
    s.harmonise = true;
    s.mode = KEY_MODE_MAJOR;
    s.tonic = 5;
    s.channel = 3;
    NoteStateModel model;
    // The sweep below runs on channel 1 up to note 86. These three notes are on channel 3, and two
    // of them lie above 86, so only the generator's own record of sounding pairs can end them.
    model.apply(toVector(generator.process(84, 0.0f, s, false))); // C6: 84, 88, 91
    EXPECT_EQ(model.soundingCount(), 3);
    model.apply(toVector(generator.flush(1, 0)));
    EXPECT_TRUE(model.allOff());
    EXPECT_EQ(generator.soundingCount(), 0);
    EXPECT_EQ(generator.currentNote(), 84); // the melody note is kept
}

// Every change between the note-on and its end: the note-offs switch off
// exactly what was switched on.
TEST(MidiGenerator, ChangesWhileANoteSoundsLeaveNoNoteOn)
{
    struct Case
    {
        const char* name;
        void (*change)(MidiBlockSettings&);
    };
    const std::vector<Case> cases{
        {"channel", [](MidiBlockSettings& s) { s.channel = 9; }},
        {"harmonise off", [](MidiBlockSettings& s) { s.harmonise = false; }},
        {"seventh on", [](MidiBlockSettings& s) { s.seventh = true; }},
        {"mode", [](MidiBlockSettings& s) { s.mode = KEY_MODE_MINOR; }},
        {"tonic", [](MidiBlockSettings& s) { s.tonic = 6; }},
        {"transposition", [](MidiBlockSettings& s) { s.transposition = 24; }},
    };
    for (const Case& c : cases)
        for (const std::int8_t next : {std::int8_t{-1}, std::int8_t{72}})
        {
            // Each change is tried with two endings: the note stops at once (-1), or a new note,
            // 72, starts under the changed settings and then stops. Note-offs worked out from the
            // new settings, instead of from what was sent, would miss the old chord.
            MidiGenerator generator = makeGenerator();
            MidiBlockSettings s = loud();
            s.harmonise = true;
            s.mode = KEY_MODE_MAJOR;
            s.tonic = 5;
            NoteStateModel model;
            model.apply(toVector(generator.process(67, 0.0f, s, false)));
            c.change(s);
            model.apply(toVector(generator.process(next, 0.0f, s, false)));
            model.apply(toVector(generator.process(-1, 0.0f, s, false)));
            EXPECT_TRUE(model.allOff()) << c.name << ", then " << int(next);
        }
}

TEST(MidiGenerator, TranspositionAndPitchClassVelocities)
{
    MidiGenerator generator = makeGenerator();
    MidiBlockSettings s;
    s.transposition = 12;
    // 20 dB below full level at dynamics 0.5 gives velocity 40, as in the velocity table.
    s.signalLevel = -20.0f + 3.01f - 20.0f;
    s.targetLevel = -20.0f;
    s.dynamics = 0.5f;
    const MidiMessageList& messages = generator.process(60, 0.0f, s, false);
    EXPECT_EQ(toVector(messages), (std::vector<MidiBytes>{{0x90, 72, 40}}));
    std::array<std::atomic<float>, 12> velocities{};
    updatePitchClassVelocities(messages, s.transposition, velocities);
    // The note goes out as 72, which is 60 after the shift is taken back: pitch class 0, with its
    // velocity scaled to 0 to 1.
    EXPECT_FLOAT_EQ(velocities[0].load(), 40.0f / 127.0f);
    // The shifted sweep, 48 to 98, touches every pitch class, so its note-offs bring all twelve
    // values back to 0.
    updatePitchClassVelocities(generator.flush(1, 12), 12, velocities);
    for (const auto& v : velocities)
        EXPECT_EQ(v.load(), 0.0f);
}

TEST(MidiGenerator, ANoteOutsideTheRangeSendsNothingButBecomesCurrent)
{
    MidiGenerator generator = makeGenerator();
    MidiBlockSettings s = loud();
    s.transposition = 24;
    // 110 + 24 = 134 is above 127, so no message can carry it. The current note is still stored as
    // 110, before the shift, and as nothing was switched on, its end sends nothing either.
    EXPECT_TRUE(generator.process(110, 0.0f, s, false).empty());
    EXPECT_EQ(generator.currentNote(), 110);
    EXPECT_TRUE(generator.process(-1, 0.0f, s, false).empty());
}

TEST(MidiGenerator, PitchBendResetComesFirst)
{
    MidiGenerator generator = makeGenerator();
    // The last argument asks for the bend to be centred. It is honoured even when no note sounds
    // and none starts.
    EXPECT_EQ(toVector(generator.process(-1, 0.0f, loud(), true)),
              (std::vector<MidiBytes>{{0xE0, 0x00, 0x40}}));
}

TEST(MidiGenerator, SwitchOffEndsTheSoundingChordAndTheNote)
{
    MidiGenerator generator = makeGenerator();
    MidiBlockSettings s = loud();
    s.harmonise = true;
    s.tonic = 5;
    generator.process(67, 0.0f, s, false);
    // Unlike a flush, switchOff sends note-offs only for the tones that sound and also clears the
    // current note. A second call therefore finds nothing to send, and the same pitch afterwards
    // counts as a new note.
    EXPECT_EQ(notesOf(toVector(generator.switchOff()), false), (std::vector<int>{67, 71, 74}));
    EXPECT_EQ(generator.currentNote(), -1);
    EXPECT_TRUE(generator.switchOff().empty());
    // The note still sung starts again.
    EXPECT_EQ(notesOf(toVector(generator.process(67, 0.0f, s, false)), true),
              (std::vector<int>{67, 71, 74}));
}
