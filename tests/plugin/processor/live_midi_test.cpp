// The processor's engine hosting and live MIDI in-process, with the real engine:
// prepareToPlay's settings, the listening switch, latency, a sung tone turned
// into notes, delivery to a device and to the host, and changes while a note
// sounds.
#include <gtest/gtest.h>

#include "support/live_host.h"

#include <cmath>
#include <vector>

namespace
{
// Keeps the order in which the messages were sent and any repeats, so a size check counts messages
// and a comparison of two results also checks their order.
std::vector<int> notesOf(const std::vector<MidiBytes>& messages, bool on)
{
    std::vector<int> notes;
    for (const MidiBytes& m : messages)
        if (on ? m.isNoteOn() : m.isNoteOff()) notes.push_back(m.data1);
    return notes;
}

std::int32_t integerSetting(vimbrel_instance* engine, vimbrel_param identifier)
{
    // The start value is one that no check expects, so a read that leaves it untouched shows up as
    // a mismatch. The result of vimbrel_get itself is not looked at.
    std::int32_t value = -12345;
    vimbrel_get(engine, identifier, &value);
    return value;
}

// vimbrel_get is handed the address of an integer above, of a float here and of a pointer in the
// scale test, so the helper has to match the type of the setting that is read.
float realSetting(vimbrel_instance* engine, vimbrel_param identifier)
{
    float value = -12345.0f;
    vimbrel_get(engine, identifier, &value);
    return value;
}
} // namespace

TEST(EngineHosting, PrepareOpensAndConfiguresTheEngine)
{
    VimbrelAudioProcessor processor;
    processor.setTransposition(-24); // before preparation: stored, given to the engine later
    // 480 samples at 48000 Hz last 10 ms. Read as block length over time constant, the exponents
    // 1/16 and 1/100 checked below stand for 0.16 s for the level and 1 s for the cents. Another
    // block size or rate here needs other expected values.
    processor.prepareToPlay(48000.0, 480);
    ASSERT_NE(processor.engine, nullptr);
    EXPECT_FALSE(processor.listening.load());
    // The mono buffer holds twice the announced block, 2 * 480 samples.
    EXPECT_EQ(processor.monoBuffer.getNumSamples(), 960);
    EXPECT_FLOAT_EQ(processor.levelSmoothing, 1.0f - std::exp(-1.0f / 16.0f));
    EXPECT_FLOAT_EQ(processor.centsSmoothing, 1.0f - std::exp(-1.0f / 100.0f));

    vimbrel_instance* engine = processor.engine;
    EXPECT_EQ(integerSetting(engine, VIMBREL_LIVE_ESTIMATION), 1);
    EXPECT_EQ(integerSetting(engine, VIMBREL_OFFLINE), 0);
    EXPECT_EQ(integerSetting(engine, VIMBREL_POSTPROCESSING), 0);
    EXPECT_EQ(integerSetting(engine, VIMBREL_LOUDNESS_METER), 0);
    EXPECT_EQ(integerSetting(engine, VIMBREL_LEVELER), 0);
    EXPECT_FLOAT_EQ(realSetting(engine, VIMBREL_LOW_CUT_FREQUENCY), 65.40639f);
    EXPECT_EQ(integerSetting(engine, VIMBREL_EQ_BAND0_TYPE), 0);
    EXPECT_FLOAT_EQ(realSetting(engine, VIMBREL_EQ_BAND0_FREQUENCY), 163.52f);
    EXPECT_FLOAT_EQ(realSetting(engine, VIMBREL_EQ_BAND0_GAIN), 1.96f);
    EXPECT_FLOAT_EQ(realSetting(engine, VIMBREL_EQ_BAND1_GAIN), -3.0f);
    EXPECT_FLOAT_EQ(realSetting(engine, VIMBREL_EQ_BAND2_GAIN), -6.0f);
    EXPECT_FLOAT_EQ(realSetting(engine, VIMBREL_HARMONIC_DECAY), 2.0f);
    EXPECT_EQ(integerSetting(engine, VIMBREL_NNMF_SPARSITY), 1);
    EXPECT_FLOAT_EQ(realSetting(engine, VIMBREL_NNMF_SPARSITY_WEIGHT), 1.0f);
    EXPECT_FLOAT_EQ(realSetting(engine, VIMBREL_NNMF_COACTIVATION_WEIGHT), 1.0f);
    EXPECT_FLOAT_EQ(realSetting(engine, VIMBREL_NNMF_CONTINUITY_WEIGHT), 1.0f);
    EXPECT_EQ(integerSetting(engine, VIMBREL_NNMF_ITERATIONS), 100);
    EXPECT_FLOAT_EQ(realSetting(engine, VIMBREL_NNMF_TOLERANCE), 0.001f);
    EXPECT_EQ(integerSetting(engine, VIMBREL_METER), 0);
    EXPECT_EQ(integerSetting(engine, VIMBREL_NOTES), 0);
    EXPECT_EQ(integerSetting(engine, VIMBREL_CHORDS), 0);
    EXPECT_EQ(integerSetting(engine, VIMBREL_MELODY), 1);
    EXPECT_EQ(integerSetting(engine, VIMBREL_MELODY_MODELS), 1);
    EXPECT_EQ(integerSetting(engine, VIMBREL_TRANSPOSE), -24);
    // These three values are compared with what the engine reports and not with fixed numbers: the
    // processor takes its threshold and target from the engine, and the level starts exactly at
    // the silence threshold.
    EXPECT_EQ(processor.silenceThreshold.load(), realSetting(engine, VIMBREL_SILENCE_THRESHOLD));
    EXPECT_EQ(processor.signalLevel.load(), processor.silenceThreshold.load());
    EXPECT_EQ(processor.targetLevel.load(), realSetting(engine, VIMBREL_TARGET_LEVEL));

    // With an engine present the new shift has to reach both the processor's own value and the
    // engine at once, unlike the -24 above, which had to wait for the preparation.
    processor.setTransposition(12);
    EXPECT_EQ(processor.transposition.load(), 12);
    EXPECT_EQ(integerSetting(processor.engine, VIMBREL_TRANSPOSE), 12);
}

// The engine takes the rate as an integer: a fractional host rate opens it at
// the integer part and listening works there.
TEST(EngineHosting, AFractionalRateOpensTheEngine)
{
    VimbrelAudioProcessor processor;
    LiveHost host(processor, 44100.9, 512);
    ASSERT_NE(processor.engine, nullptr);
    // The processor keeps the full fractional rate for its own use, although the engine is opened
    // with the integer part.
    EXPECT_EQ(processor.currentSampleRate, 44100.9);
    processor.setListening(true);
    ASSERT_TRUE(processor.listening.load());
    // 220 Hz is note 69 + 12 * log2(220 / 440) = 57. One semitone of tolerance is left for the
    // detection, but none for the number of note-ons.
    const auto ons = notesOf(host.runFor(1.5, 220.0), true);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_NEAR(ons[0], 57, 1);
}

// Each case sets the three parameters on a fresh, prepared processor, starts listening, and only
// then reads back what the engine holds, so no case can inherit a setting from the one before it.
TEST(EngineHosting, TheScaleChoiceSetsKeyScaleAndKeyDetection)
{
    struct Case
    {
        const char* name;
        int scale, mode, tonic;
        std::int32_t detection;
        musical_key key;
        scale_setting setting;
    };
    // The tonic parameter counts along the circle of fifths, while the tonic in the scale setting
    // counts semitones from C. Index 6 in major is G, semitone 7. Index 5 is C in major but A in
    // minor, semitone 9. The key keeps the circle index: {0, 6} and {1, 5}.
    const std::vector<Case> cases{
        {"Chromatic", 0, 0, 5, 0, {-1, -1}, {SCALE_KIND_CHROMATIC, 0, -1}},
        {"Automatic", 1, 0, 5, 1, {-1, -1}, {SCALE_KIND_AUTOMATIC, 0, -1}},
        {"Custom, C minor choice (A minor)", 2, 1, 5, 0, {1, 5}, {SCALE_KIND_DIATONIC, 6, 9}},
        {"Custom, G major", 2, 0, 6, 0, {0, 6}, {SCALE_KIND_DIATONIC, 1, 7}},
    };
    for (const Case& c : cases)
    {
        VimbrelAudioProcessor processor;
        processor.prepareToPlay(48000.0, 512);
        setParameter(processor, "scale", static_cast<float>(c.scale));
        setParameter(processor, "mode", static_cast<float>(c.mode));
        setParameter(processor, "tonic", static_cast<float>(c.tonic));
        processor.setListening(true);
        ASSERT_TRUE(processor.listening.load()) << c.name;
        EXPECT_EQ(integerSetting(processor.engine, VIMBREL_KEY_DETECTION), c.detection) << c.name;
        const scale_setting* setting = nullptr;
        vimbrel_get(processor.engine, VIMBREL_SCALE, &setting);
        ASSERT_NE(setting, nullptr);
        EXPECT_EQ(setting->kind, c.setting.kind) << c.name;
        EXPECT_EQ(setting->mode, c.setting.mode) << c.name;
        EXPECT_EQ(setting->tonic, c.setting.tonic) << c.name;
        // The key is compared only in the cases where key detection is off. In the automatic case
        // detection is on, so the -1 values in its row are not checked.
        if (c.scale != 1)
        {
            const musical_key* key = nullptr;
            vimbrel_get(processor.engine, VIMBREL_KEY, &key);
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->mode, c.key.mode) << c.name;
            EXPECT_EQ(key->tonic, c.key.tonic) << c.name;
        }
    }
}

TEST(EngineHosting, ListeningOnAndOff)
{
    VimbrelAudioProcessor processor;
    // Without an engine the request is refused: the switch stays off and the "listen" parameter
    // reads 0, so the two agree.
    processor.setListening(true); // no engine before preparation
    EXPECT_FALSE(processor.listening.load());
    EXPECT_EQ(processor.valueTreeState.getRawParameterValue("listen")->load(), 0.0f);

    LiveHost host(processor);
    // The parameter is raised to 1 here so that the later check for 0 shows that stopping writes
    // it back.
    setParameter(processor, "listen", 1.0f);
    processor.setListening(true);
    ASSERT_TRUE(processor.listening.load());
    processor.setListening(true); // again: still listening, same engine state
    ASSERT_TRUE(processor.listening.load());
    // This view of the spectrum is held across the stop below. After the stop, readSpectrum gives
    // null, but the array obtained here must still exist, because a reader may be in the middle of
    // it. The bound on the value matters little; the check is there to read the memory.
    const auto spectrum = processor.readSpectrum();
    ASSERT_NE(spectrum.values, nullptr);
    EXPECT_EQ(spectrum.size, processor.spectrumSize.load());
    EXPECT_TRUE(host.runUntilNoteOn(220.0));

    processor.setListening(false);
    EXPECT_FALSE(processor.listening.load());
    EXPECT_TRUE(processor.flushRequested.load());
    EXPECT_EQ(processor.currentNote.load(), -1);
    EXPECT_EQ(processor.centsDeviation.load(), 0.0f);
    EXPECT_EQ(processor.spectrumSize.load(), 0);
    EXPECT_EQ(processor.readSpectrum().values, nullptr);
    EXPECT_EQ(processor.valueTreeState.getRawParameterValue("listen")->load(), 0.0f);
    // The array read before stays readable.
    EXPECT_GE(spectrum.values[0].load(), -1.0e30f);

    // One block delivers the whole flush: 51 note-offs for notes 36 to 86, then controller 123 at
    // index 51, then the centred pitch bend at index 52, which makes 53. The flag drops once the
    // flush is served.
    const auto flush = host.run(220.0);
    EXPECT_FALSE(processor.flushRequested.load());
    ASSERT_EQ(flush.size(), 53u);
    EXPECT_EQ(flush[51], (MidiBytes{0xB0, 123, 0}));
    // The model is given everything received since the start, not only the flush, so it pairs the
    // note-on of the sung tone with its end.
    NoteStateModel model;
    model.apply(host.received);
    EXPECT_TRUE(model.allOff());
}

TEST(EngineHosting, LatencyIsTheEngineDelayAtTheHostRate)
{
    for (const double rate : {44100.0, 48000.0})
    {
        VimbrelAudioProcessor processor;
        processor.prepareToPlay(rate, 512);
        float delay = 0.0f;
        vimbrel_get(processor.engine, VIMBREL_DELAY, &delay);
        processor.setListening(true);
        ASSERT_TRUE(processor.listening.load());
        float initialisedDelay = 0.0f;
        vimbrel_get(processor.engine, VIMBREL_DELAY, &initialisedDelay);
        // The engine's delay counts samples at 16000 Hz, so it is turned into seconds first and
        // then into host samples, rounded to the nearest. A delay of 1600 would be 0.1 s: 4410
        // samples at 44100 Hz and 4800 at 48000 Hz.
        EXPECT_EQ(processor.getLatencySamples(),
                  static_cast<int>(
                      std::nearbyint(static_cast<double>(initialisedDelay / 16000.0f) * rate)))
            << rate;
        EXPECT_GT(processor.getLatencySamples(), 0);
        processor.setListening(false);
        EXPECT_GT(processor.getLatencySamples(), 0); // kept after listening stops
    }
}

// A host that reactivates the plug-in from inside the latency notification
// finds the processor unlocked and running.
TEST(EngineHosting, LatencyIsReportedAfterProcessingResumes)
{
    // Plays a host that releases and prepares the processor again from inside the notification. A
    // lock still held at that point, or processing still suspended, would make this nested call
    // hang or show up in sawSuspended.
    struct Listener final : juce::AudioProcessorListener
    {
        VimbrelAudioProcessor* processor = nullptr;
        // Starts as true so that the check below also fails when the notification never arrives.
        bool sawSuspended = true;
        int calls = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (!details.latencyChanged) return;
            ++calls;
            sawSuspended = processor->isSuspended();
            processor->releaseResources();
            processor->prepareToPlay(48000.0, 512);
        }
    } listener;
    VimbrelAudioProcessor processor;
    listener.processor = &processor;
    processor.prepareToPlay(48000.0, 512);
    // Added after the first preparation, so only notifications from setListening onwards are
    // counted. The expected single call also shows that the nested preparation reports no further
    // latency change, which would re-enter this callback.
    processor.addListener(&listener);
    processor.setListening(true);
    processor.removeListener(&listener);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_FALSE(listener.sawSuspended);
    EXPECT_FALSE(processor.listening.load()); // the host's release stopped it
    EXPECT_FALSE(processor.isSuspended());
}

TEST(LiveMidi, ASungToneGivesOneNoteAndItsEnd)
{
    VimbrelAudioProcessor processor;
    LiveHost host(processor);
    processor.setListening(true);
    ASSERT_TRUE(processor.listening.load());
    // A frequency of 0 stands for silence. The tone has to give a single note-on for its whole two
    // seconds, without retriggering, and the second of silence after it has to bring the end.
    const auto sung = host.runFor(2.0, 220.0);
    const auto rest = host.runFor(1.0, 0.0);
    const auto ons = notesOf(sung, true);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_NEAR(ons[0], 57, 1);
    EXPECT_TRUE(notesOf(rest, true).empty());
    // Compared with the note actually switched on and not with 57, so a detection one semitone off
    // still needs a matching note-off.
    EXPECT_EQ(notesOf(rest, false), ons);
    EXPECT_EQ(processor.currentNote.load(), -1);
}

TEST(LiveMidi, ATwoNoteStepGivesTheNoteOffThenTheNoteOn)
{
    VimbrelAudioProcessor processor;
    LiveHost host(processor);
    processor.setListening(true);
    host.runFor(1.5, 220.0);
    // Three semitones up is 220 * 1.1892 = 261.6 Hz. The step is well beyond a semitone, so it
    // must start a new note and not just bend the old one.
    const auto step = host.runFor(1.5, 220.0 * std::pow(2.0, 3.0 / 12.0)); // C4, note 60
    const auto firstOn = notesOf(host.received, true);
    ASSERT_FALSE(firstOn.empty());
    // In the block of the change: the old note's off before the new note's on.
    bool found = false;
    // Looks for two neighbouring messages, so nothing may stand between the off and the on.
    // Writing i + 1 < size instead of i < size - 1 keeps an empty list from wrapping round to a
    // huge unsigned bound.
    for (size_t i = 0; i + 1 < step.size(); ++i)
        if (step[i].isNoteOff() && step[i].data1 == firstOn[0] && step[i + 1].isNoteOn())
        {
            EXPECT_NEAR(step[i + 1].data1, 60, 1);
            found = true;
        }
    EXPECT_TRUE(found);
    host.runFor(0.5, 0.0);
    NoteStateModel model;
    model.apply(host.received);
    EXPECT_TRUE(model.allOff());
}

// The same input gives the recording device exactly what the host's buffer
// would have received.
TEST(LiveMidi, TheDeviceGetsWhatTheHostBufferWould)
{
    // The same scenario runs twice with a fresh processor, first without a device and then with
    // one. Pitch bend, harmony and channel 4 are switched on so that the comparison covers chords,
    // bends and a channel other than the first.
    std::vector<MidiBytes> toHost;
    std::vector<MidiBytes> toDevice;
    for (const bool device : {false, true})
    {
        VimbrelAudioProcessor processor;
        LiveHost host(processor);
        setParameter(processor, "pitchBend", 1.0f);
        setParameter(processor, "harmonise", 1.0f);
        setParameter(processor, "midiChannel", 4.0f);
        auto recorder = std::make_unique<RecordingMidiDevice>();
        // Ownership moves to the processor, so this pointer is good only while the processor keeps
        // the device. The messages are therefore copied out before the loop body ends.
        RecordingMidiDevice* recording = recorder.get();
        if (device) processor.setMidiOutputDevice(std::move(recorder));
        processor.setListening(true);
        host.runFor(1.0, 220.0);
        host.runFor(1.0, 330.0);
        host.runFor(0.5, 0.0);
        // Stopping asks for a flush, and without a device it takes one more block to carry it to
        // the host. Leaving out that block would make the two recordings differ.
        processor.setListening(false);
        host.run(0.0);
        if (device)
        {
            EXPECT_TRUE(host.received.empty());
            toDevice = recording->messages();
        }
        else
        {
            toHost = host.received;
        }
    }
    // The flush alone gives 53 messages, so more than 60 means that notes or bends were sent as
    // well. Without this check two nearly empty recordings would count as equal.
    EXPECT_GT(toHost.size(), 60u);
    EXPECT_EQ(toDevice, toHost);
}

// A flush in a block that also started a note: the host gets only the flush.
TEST(LiveMidi, AFlushReplacesTheBlocksMessagesInTheHostBuffer)
{
    VimbrelAudioProcessor processor;
    LiveHost host(processor);
    processor.setListening(true);
    std::vector<MidiBytes> block;
    // The detector needs some blocks before it reports a note, and which block that will be is not
    // known in advance. The bound of 400 ends the loop if no note ever comes, and the assertion
    // after it reports that.
    for (int b = 0; b < 400; ++b)
    {
        // Raise the flush in every block until one has a note-on of its own.
        processor.flushRequested.store(true);
        block = host.run(220.0);
        if (processor.currentNote.load() != -1) break;
    }
    ASSERT_NE(processor.currentNote.load(), -1);
    // This is the very block in which the note became current, yet it holds just the 53 flush
    // messages and no note-on.
    EXPECT_EQ(block.size(), 53u);
    EXPECT_TRUE(notesOf(block, true).empty());
}

// Changes made while a note sounds: a strict note-state model of everything
// sent ends with no note on.
TEST(LiveMidi, ChangesWhileANoteSoundsLeaveNoNoteOn)
{
    // The change gets the host as well as the processor, because the bypass case has to run blocks
    // and the release case needs the host's rate and block size. The lambdas capture nothing, so a
    // plain function pointer is enough.
    struct Case
    {
        const char* name;
        void (*change)(VimbrelAudioProcessor&, LiveHost&);
    };
    const std::vector<Case> cases{
        {"channel",
         [](VimbrelAudioProcessor& p, LiveHost&) { setParameter(p, "midiChannel", 11.0f); }},
        {"harmonise off",
         [](VimbrelAudioProcessor& p, LiveHost&) { setParameter(p, "harmonise", 0.0f); }},
        {"seventh", [](VimbrelAudioProcessor& p, LiveHost&) { setParameter(p, "seventh", 1.0f); }},
        {"mode", [](VimbrelAudioProcessor& p, LiveHost&) { setParameter(p, "mode", 1.0f); }},
        {"tonic", [](VimbrelAudioProcessor& p, LiveHost&) { setParameter(p, "tonic", 2.0f); }},
        {"notation", [](VimbrelAudioProcessor& p, LiveHost&) { p.setTransposition(24); }},
        {"bypass", [](VimbrelAudioProcessor&, LiveHost& h) { h.runFor(0.3, 220.0, true); }},
        {"release",
         [](VimbrelAudioProcessor& p, LiveHost& h) {
             // Goes through the order a host would use. Release stops listening, so it has to be
             // switched on again after the preparation.
             p.releaseResources();
             p.prepareToPlay(h.rate, h.block);
             p.setListening(true);
         }},
    };
    for (const Case& c : cases)
    {
        VimbrelAudioProcessor processor;
        LiveHost host(processor);
        setParameter(processor, "harmonise", 1.0f);
        setParameter(processor, "tonic", 5.0f); // C major: A3 gives A, C, E
        processor.setListening(true);
        ASSERT_TRUE(host.runUntilNoteOn(220.0)) << c.name;
        c.change(processor, host);
        // After the change the same tone goes on, then moves to 330 Hz (note 64), then stops. This
        // covers a note that is held, one that is replaced and one that ends, all under the new
        // setting.
        host.runFor(0.5, 220.0);
        host.runFor(0.5, 330.0);
        host.runFor(0.5, 0.0);
        NoteStateModel model;
        model.apply(host.received);
        EXPECT_TRUE(model.allOff()) << c.name;
        // Guards against an empty pass: a run that never switched anything on would also end with
        // no note on.
        EXPECT_GT(notesOf(host.received, true).size(), 1u) << c.name;
    }
}

// The host's bypass switches the sounding notes off once, then sends nothing;
// the note sung on starts again after the bypass.
TEST(LiveMidi, BypassSwitchesTheNotesOffOnce)
{
    VimbrelAudioProcessor processor;
    LiveHost host(processor);
    processor.setListening(true);
    ASSERT_TRUE(host.runUntilNoteOn(220.0));
    // The third argument runs the block bypassed. Harmony was not switched on, so exactly one
    // note-off is due.
    const auto first = host.run(220.0, true);
    EXPECT_EQ(notesOf(first, false).size(), 1u);
    EXPECT_TRUE(host.runFor(0.5, 220.0, true).empty());
    // A note still regarded as current would send no new note-on for the same pitch, so this shows
    // that the bypass also ended the note inside the processor.
    EXPECT_TRUE(host.runUntilNoteOn(220.0));
}

TEST(LiveMidi, BypassAndReleaseWithoutListeningSendNothing)
{
    VimbrelAudioProcessor processor;
    LiveHost host(processor);
    EXPECT_TRUE(host.runFor(0.2, 220.0, true).empty());
    // The bypassed audio passes unchanged (passthrough off would silence it).
    EXPECT_GT(host.audio.getMagnitude(0, 0, host.block), 0.1f);
    // Both output channels have to carry the same peak, so neither is dropped or scaled in the
    // bypass.
    EXPECT_EQ(host.audio.getMagnitude(1, 0, host.block), host.audio.getMagnitude(0, 0, host.block));
    // With listening off there is nothing to switch off, so the release must not ask for a flush,
    // and blocks run after it must stay silent in MIDI.
    processor.releaseResources();
    EXPECT_FALSE(processor.flushRequested.load());
    EXPECT_TRUE(host.runFor(0.2, 220.0).empty());
}

// Release while listening with a device: the flush goes to the device at once.
// Without one it stays pending for the next block, and a waiter is woken.
TEST(LiveMidi, ReleaseServesTheFlush)
{
    {
        VimbrelAudioProcessor processor;
        LiveHost host(processor);
        auto recorder = std::make_unique<RecordingMidiDevice>();
        RecordingMidiDevice* recording = recorder.get();
        processor.setMidiOutputDevice(std::move(recorder));
        processor.setListening(true);
        // No flush may be waiting before the release; otherwise the 53 messages below could come
        // from an earlier request.
        ASSERT_FALSE(processor.flushRequested.load());
        processor.releaseResources();
        EXPECT_FALSE(processor.flushRequested.load());
        EXPECT_EQ(recording->messages().size(), 53u);
    }
    {
        VimbrelAudioProcessor processor;
        LiveHost host(processor);
        processor.setListening(true);
        processor.releaseResources();
        // The flag is already down here, yet the first block after the preparation carries the 53
        // messages. What is still owed to the host is therefore kept apart from flushRequested,
        // and it has to survive the preparation. The block after that is empty: the flush is sent
        // once.
        EXPECT_FALSE(processor.flushRequested.load());
        processor.prepareToPlay(48000.0, 512);
        EXPECT_EQ(host.run(0.0).size(), 53u);
        EXPECT_TRUE(host.run(0.0).empty());
    }
}

// The destination changed while a note sounds and no block runs meanwhile
// (the host has stopped processing, or has released the plug-in first): a
// strict note-state model of each destination ends with no note on, and the
// new destination takes over the sung notes.
TEST(LiveMidi, EveryNoteOffGoesWhereItsNoteOnWent)
{
    // fromDevice tells where the note starts, and the other destination takes over. With release
    // set, the plug-in is released before the destination changes.
    struct Case
    {
        const char* name;
        bool fromDevice;
        bool release;
    };
    const std::vector<Case> cases{
        {"host to device", false, false},
        {"host to device after a release", false, true},
        {"device to host", true, false},
        {"device to host after a release", true, true},
    };
    for (const Case& c : cases)
    {
        VimbrelAudioProcessor processor;
        LiveHost host(processor);
        auto recorder = std::make_unique<RecordingMidiDevice>();
        // Taken before the recorder is moved away. In the cases that start on the device the
        // processor gives it up halfway, and its messages are still read at the end.
        const auto device = recorder->log();
        if (c.fromDevice) processor.setMidiOutputDevice(std::move(recorder));
        processor.setListening(true);
        // Waits on the processor's own flag, since a note that goes to a device does not appear
        // among the messages the host received.
        for (int b = 0; b < 400 && !processor.notesSounding.load(); ++b)
            host.run(220.0);
        ASSERT_TRUE(processor.notesSounding.load()) << c.name;
        if (c.release) processor.releaseResources();
        processor.setMidiOutputDevice(c.fromDevice ? nullptr : std::move(recorder));
        if (c.release)
        {
            processor.prepareToPlay(host.rate, host.block);
            processor.setListening(true);
        }
        // Both counts are taken after the switch and before any further block, so what lies beyond
        // them was sent under the new destination.
        const std::size_t hostBefore = host.received.size();
        const std::size_t deviceBefore = device->messages().size();
        host.runFor(0.5, 220.0);
        host.runFor(0.5, 330.0);
        host.runFor(0.5, 0.0);
        processor.setListening(false);
        host.run(0.0);

        NoteStateModel hostModel;
        hostModel.apply(host.received);
        EXPECT_TRUE(hostModel.allOff()) << c.name;
        NoteStateModel deviceModel;
        deviceModel.apply(device->messages());
        EXPECT_TRUE(deviceModel.allOff()) << c.name;
        // Drops the first "from" messages. The cast gives the iterator the signed offset it
        // expects.
        const auto after = [](std::vector<MidiBytes> messages, std::size_t from) {
            return std::vector<MidiBytes>(messages.begin() + static_cast<std::ptrdiff_t>(from),
                                          messages.end());
        };
        const auto newDestination = c.fromDevice ? after(host.received, hostBefore)
                                                 : after(device->messages(), deviceBefore);
        // An unused destination would also end with no note on, so the new one must have received
        // at least one note-on of its own.
        EXPECT_FALSE(notesOf(newDestination, true).empty()) << c.name;
    }
}

// Preparing again while listening switches listening off first: the new engine
// is never fed uninitialised, and the stopped note is switched off.
TEST(LiveMidi, PrepareWhileListeningStopsListening)
{
    VimbrelAudioProcessor processor;
    LiveHost host(processor);
    processor.setListening(true);
    ASSERT_TRUE(host.runUntilNoteOn(220.0));
    processor.prepareToPlay(48000.0, 512);
    EXPECT_FALSE(processor.listening.load());
    EXPECT_EQ(processor.valueTreeState.getRawParameterValue("listen")->load(), 0.0f);
    // The note-off can reach the host only in a block, so some blocks have to run before the model
    // is asked. The tone goes on sounding but starts no note, as listening is off.
    host.runFor(0.2, 220.0);
    NoteStateModel model;
    model.apply(host.received);
    EXPECT_TRUE(model.allOff());
}

// The shifts are whole octaves, so the written note keeps its name. An index outside the listed
// choices, such as 7, gives no shift.
TEST(LiveMidi, NotationShifts)
{
    EXPECT_EQ(VimbrelAudioProcessor::notationTransposition(0), 0);
    EXPECT_EQ(VimbrelAudioProcessor::notationTransposition(1), 12);
    EXPECT_EQ(VimbrelAudioProcessor::notationTransposition(2), -12);
    EXPECT_EQ(VimbrelAudioProcessor::notationTransposition(3), 24);
    EXPECT_EQ(VimbrelAudioProcessor::notationTransposition(4), -24);
    EXPECT_EQ(VimbrelAudioProcessor::notationTransposition(7), 0);
}

TEST(LiveMidi, SwitchingToAnUnknownDeviceLeavesNone)
{
    VimbrelAudioProcessor processor;
    LiveHost host(processor);
    processor.setMidiOutputDevice(std::make_unique<RecordingMidiDevice>());
    EXPECT_TRUE(processor.hasMidiOutputDevice());
    // A failed switch still removes the device that was in use, so messages do not go on to a
    // destination the user has left. "Default" succeeds without a device of its own, and the
    // messages then go to the host's buffer.
    EXPECT_FALSE(processor.switchMidiOutput("No such output"));
    EXPECT_FALSE(processor.hasMidiOutputDevice());
    EXPECT_TRUE(processor.switchMidiOutput("Default"));
    EXPECT_FALSE(processor.hasMidiOutputDevice());
}
