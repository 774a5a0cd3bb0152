// The flush handshake, the listening switch and preparation racing each other
// and a running audio thread. The audio thread here behaves as the wrappers'
// do: it takes the callback lock for each block and skips it while suspended.
// Also built under ThreadSanitizer (tools/test --tsan).
#include <gtest/gtest.h>

#include "support/live_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

class AudioThread
{
  public:
    // A sung A3 in every block; with `changing`, A3 and E4 by turns, so that
    // notes keep starting.
    AudioThread(VimbrelAudioProcessor& p, bool bypassed = false, bool changing = false)
        : processor(p), bypass(bypassed), alternate(changing), tone(48000.0), audio(2, 512),
          thread([this] { loop(); })
    {
    }
    ~AudioThread() { stop(); }

    void stop()
    {
        running.store(false);
        if (thread.joinable()) thread.join();
    }
    // Everything the host's buffer received (after stop).
    const std::vector<MidiBytes>& received() const { return messages; }
    int blocks() const { return count.load(); }

  private:
    void loop()
    {
        while (running.load())
        {
            {
                const juce::ScopedLock lock(processor.getCallbackLock());
                if (!processor.isSuspended())
                {
                    const bool high = alternate && count.load() / 20 % 2 == 1;
                    tone.fill(audio.getWritePointer(0), 512, high ? 330.0 : 220.0);
                    audio.copyFrom(1, 0, audio, 0, 0, 512);
                    midi.clear();
                    if (bypass)
                        processor.processBlockBypassed(audio, midi);
                    else
                        processor.processBlock(audio, midi);
                    for (const MidiBytes& m : bytesOf(midi))
                        messages.push_back(m);
                    count.fetch_add(1);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    VimbrelAudioProcessor& processor;
    bool bypass;
    bool alternate;
    SungTone tone;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    std::vector<MidiBytes> messages;
    std::atomic<bool> running{true};
    std::atomic<int> count{0};
    std::thread thread;
};

void waitForBlocks(const AudioThread& audio, int blocks)
{
    const int start = audio.blocks();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (audio.blocks() < start + blocks && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

TEST(FlushHandshake, ARunningAudioThreadServesEveryRequest)
{
    for (const bool bypassed : {false, true})
    {
        VimbrelAudioProcessor processor;
        processor.prepareToPlay(48000.0, 512);
        processor.setListening(true);
        AudioThread audio(processor, bypassed);
        waitForBlocks(audio, 5);
        for (int request = 0; request < 10; ++request)
        {
            EXPECT_TRUE(processor.requestFlushAndWait()) << (bypassed ? "bypassed" : "running");
            EXPECT_FALSE(processor.flushRequested.load());
        }
        audio.stop();
        int flushes = 0;
        for (const MidiBytes& m : audio.received())
            flushes += (m.status & 0xF0) == 0xB0 && m.data1 == 123 ? 1 : 0;
        EXPECT_EQ(flushes, 10);
    }
}

// Nothing serves the request: the wait ends after the bound and the waiting
// thread serves it: the device gets the flush at once, the host's buffer in
// its next block.
TEST(FlushHandshake, WithoutAudioTheWaitIsBounded)
{
    {
        VimbrelAudioProcessor processor;
        processor.prepareToPlay(48000.0, 512);
        auto recorder = std::make_unique<RecordingMidiDevice>();
        RecordingMidiDevice* recording = recorder.get();
        processor.setMidiOutputDevice(std::move(recorder));
        processor.setListening(true);
        const auto start = Clock::now();
        EXPECT_FALSE(processor.requestFlushAndWait());
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, VimbrelAudioProcessor::flushTimeout);
        EXPECT_LT(waited, std::chrono::seconds(5));
        EXPECT_FALSE(processor.flushRequested.load());
        EXPECT_EQ(recording->messages().size(), 53u);
        EXPECT_FALSE(processor.isSuspended());
    }
    {
        VimbrelAudioProcessor processor;
        LiveHost host(processor);
        processor.setListening(true);
        EXPECT_FALSE(processor.requestFlushAndWait());
        EXPECT_FALSE(processor.flushRequested.load());
        EXPECT_EQ(host.run(0.0).size(), 53u);
        EXPECT_TRUE(host.run(0.0).empty());
    }
}

TEST(FlushHandshake, NotListeningAndNothingSoundingWaitsForNothing)
{
    VimbrelAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    const auto start = Clock::now();
    EXPECT_TRUE(processor.requestFlushAndWait());
    EXPECT_LT(Clock::now() - start, VimbrelAudioProcessor::flushTimeout);
    EXPECT_FALSE(processor.flushRequested.load());
}

// The host releases the plug-in while the message thread waits: the release
// serves the request and wakes the waiter before the bound.
TEST(FlushHandshake, AReleaseDuringTheWaitWakesTheWaiter)
{
    for (const bool device : {false, true})
    {
        VimbrelAudioProcessor processor;
        processor.prepareToPlay(48000.0, 512);
        auto recorder = std::make_unique<RecordingMidiDevice>();
        RecordingMidiDevice* recording = recorder.get();
        if (device) processor.setMidiOutputDevice(std::move(recorder));
        processor.setListening(true);
        std::thread host([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            processor.releaseResources();
        });
        EXPECT_TRUE(processor.requestFlushAndWait());
        host.join();
        EXPECT_FALSE(processor.flushRequested.load());
        EXPECT_FALSE(processor.listening.load());
        if (device)
        {
            EXPECT_EQ(recording->messages().size(), 53u);
        }
    }
}

// The device switched while the audio thread sends: the old device is left
// with no note on, the new one takes over.
TEST(FlushHandshake, SwitchingTheDeviceWhileRunning)
{
    VimbrelAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    setParameter(processor, "pitchBend", 1.0f);
    auto first = std::make_unique<RecordingMidiDevice>();
    const auto old = first->log();
    processor.setMidiOutputDevice(std::move(first));
    processor.setListening(true);
    AudioThread audio(processor);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (processor.currentNote.load() == -1 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(processor.currentNote.load(), -1);
    auto second = std::make_unique<RecordingMidiDevice>();
    const auto next = second->log();
    processor.setMidiOutputDevice(std::move(second));
    waitForBlocks(audio, 20);
    processor.setListening(false);
    waitForBlocks(audio, 3);
    audio.stop();
    NoteStateModel model;
    model.apply(old->messages());
    EXPECT_TRUE(model.allOff());
    EXPECT_GT(next->deliveryCount(), 10);
    NoteStateModel newModel;
    newModel.apply(next->messages());
    EXPECT_TRUE(newModel.allOff());
}

// The destination switched between the host's buffer and a device again and
// again while notes keep starting: each destination is left with no note on.
TEST(FlushHandshake, SwitchingBetweenTheHostAndADeviceWhileRunning)
{
    VimbrelAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    processor.setListening(true);
    AudioThread audio(processor, false, true);
    std::vector<std::shared_ptr<const RecordingMidiDevice::Log>> devices;
    for (int i = 0; i < 16; ++i)
    {
        waitForBlocks(audio, 15);
        auto device = std::make_unique<RecordingMidiDevice>();
        devices.push_back(device->log());
        processor.setMidiOutputDevice(i % 2 == 0 ? std::move(device) : nullptr);
    }
    processor.setListening(false);
    waitForBlocks(audio, 3);
    audio.stop();
    NoteStateModel host;
    host.apply(audio.received());
    EXPECT_TRUE(host.allOff());
    EXPECT_FALSE(audio.received().empty());
    for (const auto& device : devices)
    {
        NoteStateModel model;
        model.apply(device->messages());
        EXPECT_TRUE(model.allOff());
    }
}

// The listening switch on one thread, release and preparation on another, the
// audio thread running: no deadlock, and at the end no note is left on.
TEST(ListeningRaces, SetListeningRacingReleaseResources)
{
    VimbrelAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    AudioThread audio(processor);
    std::thread host([&] {
        for (int i = 0; i < 30; ++i)
        {
            processor.releaseResources();
            processor.prepareToPlay(48000.0, 512);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int i = 0; i < 30; ++i)
    {
        processor.setListening(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        processor.setTransposition(i % 2 == 0 ? 12 : 0);
        processor.readSpectrum();
        if (i % 3 == 0) processor.setListening(false);
    }
    host.join();
    processor.setListening(false);
    waitForBlocks(audio, 3);
    audio.stop();
    EXPECT_FALSE(processor.isSuspended());
    NoteStateModel model;
    model.apply(audio.received());
    EXPECT_TRUE(model.allOff());
}

// The editor reads the engine's levels for its read-outs while the host
// prepares the plug-in again on another thread (a data race under
// ThreadSanitizer unless they are published as atomics).
TEST(ListeningRaces, TheEditorReadsTheLevelsWhilePreparing)
{
    VimbrelAudioProcessor processor;
    std::atomic<bool> preparing{true};
    std::thread host([&] {
        for (int i = 0; i < 20; ++i)
        {
            processor.prepareToPlay(i % 2 == 0 ? 48000.0 : 44100.0, 512);
            processor.releaseResources();
        }
        preparing.store(false);
    });
    float lowest = 0.0f;
    while (preparing.load())
        lowest =
            std::min({lowest, processor.silenceThreshold.load(), processor.targetLevel.load()});
    host.join();
    EXPECT_LT(lowest, 0.0f);
    EXPECT_TRUE(std::isfinite(lowest));
}

// The editor's reader holds the spectrum while the listening switch replaces it.
TEST(ListeningRaces, ASpectrumReaderNeverSeesFreedMemory)
{
    VimbrelAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    AudioThread audio(processor);
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        float sum = 0.0f;
        while (reading.load())
        {
            const auto spectrum = processor.readSpectrum();
            for (std::int64_t i = 0; i < spectrum.size; ++i)
                sum += spectrum.values[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        }
        (void)sum;
    });
    for (int i = 0; i < 20; ++i)
    {
        processor.setListening(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        processor.setListening(false);
    }
    reading.store(false);
    reader.join();
    audio.stop();
}
