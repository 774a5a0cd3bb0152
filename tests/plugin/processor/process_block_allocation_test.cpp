// The audio block allocates nothing: malloc, calloc and realloc are replaced for
// this program by the counting versions of the shared test support, armed only
// on this thread around processBlock (operator new reaches malloc, so it is
// counted too).
#include <gtest/gtest.h>

#include "processor/VimbrelAudioProcessor.h"
#include "support/listening_engine.h"
#include "support/live_host.h"

#include "../../support/allocation_counter.h"

namespace
{
using Set = juce::AudioChannelSet;

// Counts what it is sent, without allocating.
class CountingDevice final : public MidiDevice
{
  public:
    void sendNow(const MidiMessageList& messages) noexcept override { count += messages.size(); }
    juce::String getName() const override { return "Counter"; }
    long count = 0;
};

#if SANGVIK_COUNT_ALLOCATIONS
// The buffers come in by reference, so no copy is made while the counter is armed. The count is
// read before the counter goes out of scope.
long allocationsIn(VimbrelAudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                   juce::MidiBuffer& midi)
{
    const counting_allocations counter;
    processor.processBlock(buffer, midi);
    return counter.count();
}

// Checks the counter itself. If it never counted, the tests below would find zero allocations
// whatever the audio block did.
TEST(ProcessBlockAllocation, CountingSeesAnAllocation)
{
    long counted = 0;
    // The pointers are volatile so that the compiler cannot remove the paired allocation and
    // release, which it may otherwise do when the memory is not used.
    void* volatile pointer = nullptr;
    int* volatile object = nullptr;
    {
        const counting_allocations counter;
        pointer = std::malloc(16);
        object = new int(3);
        counted = counter.count();
    }
    // Released outside the scope of the counter. The expected two are the malloc and the new.
    delete object;
    std::free(pointer);
    EXPECT_EQ(counted, 2);
}

TEST(ProcessBlockAllocation, NoneAfterTheFirstBlock)
{
    // The rows cover each choice of line input, passthrough on and off, three channel layouts and
    // the engine at rest or listening. 8192 samples are sixteen times the prepared 512, so a
    // buffer grown to fit a long block would show up here.
    const struct
    {
        const char* name;
        Set input;
        Set output;
        int lineInput;
        bool passthrough;
        int samples;
        bool listening;
    } cases[] = {
        {"stereo, both, passthrough", Set::stereo(), Set::stereo(), 2, true, 512, false},
        {"mono to stereo, silent", Set::mono(), Set::stereo(), 1, false, 512, false},
        {"stereo to mono, channel 2", Set::stereo(), Set::mono(), 1, true, 512, false},
        {"longer than prepared", Set::stereo(), Set::stereo(), 0, true, 8192, false},
        {"listening", Set::stereo(), Set::stereo(), 2, true, 512, true},
        {"listening, longer than prepared", Set::mono(), Set::stereo(), 0, true, 8192, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VimbrelAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        // The layout is set before prepareToPlay, so that what is prepared matches the channels
        // used later.
        ASSERT_TRUE(processor.setBusesLayout(layout));
        processor.prepareToPlay(48000.0, 512);
        if (c.listening) startListening(processor);
        setParameter(processor, "lineInput", static_cast<float>(c.lineInput));
        setParameter(processor, "passthrough", c.passthrough ? 1.0f : 0.0f);

        juce::AudioBuffer<float> buffer(2, c.samples);
        juce::MidiBuffer midi;
        // Storage for events is reserved here, outside the counted calls, so that events added
        // later find room.
        midi.ensureSize(1024);
        // The fixed seed makes the noise the same on each run.
        juce::Random random(7);
        const auto fill = [&] {
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < c.samples; ++i)
                    buffer.setSample(k, i, random.nextFloat() * 2.0f - 1.0f);
        };
        // The first block runs without the counter. Only the eight after it must be free of
        // allocations.
        fill();
        processor.processBlock(buffer, midi);
        for (int block = 0; block < 8; ++block)
        {
            // The change is made before the counter is armed, so only the block that ramps from 0
            // dB to 9 dB is measured, not the work of setting a parameter.
            if (block == 3) setParameter(processor, "gain", 9.0f); // a ramp
            fill();
            EXPECT_EQ(allocationsIn(processor, buffer, midi), 0) << "block " << block;
        }
    }
}
// Live MIDI with notes, harmony, pitch bend and flushes, to the host's buffer
// (sized as the VST3 wrapper sizes it) and to a device.
TEST(ProcessBlockAllocation, NoneForLiveMidi)
{
    for (const bool device : {false, true})
    {
        SCOPED_TRACE(device ? "device" : "host buffer");
        VimbrelAudioProcessor processor;
        processor.prepareToPlay(48000.0, 512);
        auto counting = std::make_unique<CountingDevice>();
        // The raw pointer is taken before ownership may move to the processor, since the count is
        // still read at the end. Without a device the unique_ptr in this scope keeps the object.
        CountingDevice* counter = counting.get();
        if (device) processor.setMidiOutputDevice(std::move(counting));
        setParameter(processor, "harmonise", 1.0f);
        setParameter(processor, "pitchBend", 1.0f);
        setParameter(processor, "seventh", 1.0f);
        startListening(processor);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize(2048);
        SungTone tone(48000.0);
        long allocations = 0;
        long messages = 0;
        for (int block = 0; block < 300; ++block)
        {
            // Each stretch of 100 blocks lasts about 1.07 s: 196 Hz is close to MIDI note 55, 262
            // Hz close to note 60, and then the frequency is 0. This makes notes start, change and
            // end during the counted blocks.
            const double frequency = block < 100 ? 196.0 : block < 200 ? 262.0 : 0.0;
            tone.fill(buffer.getWritePointer(0), 512, frequency);
            buffer.copyFrom(1, 0, buffer, 0, 0, 512);
            // Requests a flush in the last block of each fifty, six times in the run.
            if (block % 50 == 49) processor.flushRequested.store(true);
            // The buffer is emptied for each block so that the number of events read after it
            // belongs to that block alone.
            midi.clear();
            allocations += allocationsIn(processor, buffer, midi);
            messages += midi.getNumEvents();
        }
        EXPECT_EQ(allocations, 0);
        // Guards against an empty success: with no MIDI produced, the zero above would say nothing
        // about the MIDI path.
        EXPECT_GT(device ? counter->count : messages, 300);
    }
}
#else
TEST(ProcessBlockAllocation, NotCountedUnderTheAddressSanitizer)
{
    // The skip keeps a visible entry in the results when the counting tests are not built.
    GTEST_SKIP() << "the sanitizer owns malloc";
}
#endif
} // namespace
