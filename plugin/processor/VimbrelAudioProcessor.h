#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include "engine/interface/vimbrel.h"
#include "processor/MidiDevice.h"
#include "processor/MidiGenerator.h"
#include "processor/ParameterValues.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// The plug-in's audio processor: created by the VST3 wrapper (and the Standalone
// app) through createPluginFilter, driven by the host on its audio thread, owner
// of everything the audio thread, the editor and the file conversion share.
//
// Threads. processBlock runs on the host's audio thread and never allocates,
// locks, waits or does I/O. The message thread runs the state save and restore
// (under the parameter tree's lock) and the editor; on Linux the VST3 wrapper's
// own thread (or the host's) may call prepareToPlay, releaseResources and the
// state at the same time. Every change of the engine, the MIDI device, the
// spectrum and the transposition made outside the audio thread holds
// `changeMutex` and a counted suspension of processing (a nested change does not
// resume processing early); the latency and the "listen" reset are reported to
// the host only after processing has resumed and the mutex is free, since a host
// may call back into the processor from inside those notifications. Values for the editor are
// published through the lock-free atomics below; the per-pitch-class arrays and
// the spectrum are read and written one float at a time with relaxed atomics,
// so a reader may see two successive blocks mixed, never a torn float.
//
// The editor learns that a block has run from `blocksProcessed`, which every
// block increments: the audio thread posts no change message (posting one takes
// a lock, may allocate and writes to a socket). The change broadcaster base stays
// for the editor's own notifications on the message thread.
class VimbrelAudioProcessor final : public juce::AudioProcessor, public juce::ChangeBroadcaster
{
  public:
    VimbrelAudioProcessor();
    ~VimbrelAudioProcessor() override;

    const juce::String getName() const override;

    // Sizes the audio side for blocks of up to maximumBlockSize samples: the gain
    // reached without a ramp, the level and cents smoothing, the mono buffer.
    // Then reopens the live engine at the truncated rate with the live settings
    // and the stored transposition. Listening is switched off first.
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    // Switches listening off and serves a pending flush: to the device at once,
    // or, without one, kept for the next block. Wakes a waiting flush request.
    void releaseResources() override;

    // Listening on: the key, scale and key detection from "scale", "mode" and
    // "tonic", then the engine initialised; the spectrum array, the per-class
    // cents and the latency follow. Off (or a failed initialisation): the engine
    // finalised, the read-outs reset and "listen" set to 0 with notification; off
    // also raises the flush. Switching on while listening changes nothing.
    void setListening(bool on);

    // One audio block: gain with its ramp, channel, overall and line-input
    // levels, the mono mix fed to the live engine while listening, then the
    // passthrough (clamped) or silence. A block longer than the prepared maximum
    // is processed whole; the engine is fed in pieces that fit the mono buffer.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    // The host's bypass: audio passes unchanged, the sounding notes are switched
    // off once and a pending flush is served; the engine is not fed.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer,
                              juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    // --- For the editor (message thread) --------------------------------------

    // Has all notes switched off on the current destination: raises the flush
    // when listening or a note sounds, then waits at most flushTimeout, in short
    // slices that re-check the flag, for a block or releaseResources to serve it.
    // On time-out the flush is served from this thread, processing suspended:
    // sent to the device, or kept for the host's next block.
    // Returns false on time-out. Never call it on the audio thread.
    bool requestFlushAndWait();
    static constexpr std::chrono::milliseconds flushTimeout{200};

    // The flush on the old destination (requestFlushAndWait: do not call it
    // before), then, processing suspended, the device named `name` opened in
    // place of the current one; a note started on the old destination since
    // the flush is switched off there. An empty name or
    // "Default" means the host's buffer. Returns false when a named device
    // could not be opened (there is then no device).
    bool switchMidiOutput(const juce::String& name);
    // The same with a device of the caller's (none: the host's buffer).
    void setMidiOutputDevice(std::unique_ptr<MidiDevice> device);
    bool hasMidiOutputDevice() const;

    // Stores the transposition in semitones and gives it to the live engine
    // (VIMBREL_TRANSPOSE); every engine opened later gets it too.
    void setTransposition(int semitones);
    // The shift of a "notation" index: 1 +12, 2 -12, 3 +24, 4 -24, otherwise 0.
    static int notationTransposition(int notationIndex) noexcept;

    // The live spectrum and its number of points, read together; the array
    // stays alive while the caller holds it. Null and 0 while not listening.
    struct SpectrumSnapshot
    {
        std::shared_ptr<const std::atomic<float>[]> values;
        std::int64_t size = 0;
    };
    SpectrumSnapshot readSpectrum() const;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    // The saved state: the parameter tree as the framework's binary XML ("VC2!",
    // a 32-bit little-endian length, the single-line XML text, a zero byte).
    void getStateInformation(juce::MemoryBlock& destData) override;
    // Restores a state written by getStateInformation. A block of 8 bytes or
    // fewer, another magic, a length of 0 or below, text that is not XML or a root
    // other than "parameters" is ignored and the parameters keep their values; a
    // length past the end is read as far as the block goes. A text longer than
    // 64 KiB or nested deeper than the root and its elements is ignored before
    // it is parsed; a value that is not finite takes its parameter's default
    // and any other is limited to the parameter's range (SavedState.h).
    void setStateInformation(const void* data, int sizeInBytes) override;

    // Mono or stereo input and output, each on its own; nothing else.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // --- Parameters ---------------------------------------------------------

    // The fourteen raw values, in the parameters' own units. Read them through
    // readParameterValue/Index/Flag with the ranges of ParameterValues.h
    // (midiOutputRange for "midiOutput"); `listenParameter` is read by nothing.
    std::atomic<float>* gainParameter = nullptr;
    std::atomic<float>* lineInputParameter = nullptr;
    std::atomic<float>* passthroughParameter = nullptr;
    std::atomic<float>* harmoniseParameter = nullptr;
    std::atomic<float>* seventhParameter = nullptr;
    std::atomic<float>* pitchBendParameter = nullptr;
    std::atomic<float>* scaleParameter = nullptr;
    std::atomic<float>* tonicParameter = nullptr;
    std::atomic<float>* modeParameter = nullptr;
    std::atomic<float>* midiOutputParameter = nullptr;
    std::atomic<float>* midiChannelParameter = nullptr;
    std::atomic<float>* dynamicsParameter = nullptr;
    std::atomic<float>* listenParameter = nullptr;
    std::atomic<float>* notationParameter = nullptr;

    // Number of "midiOutput" choices before "Dummy" is appended: "Default" plus
    // the devices listed at construction.
    std::atomic<int> numMidiOutputChoices{1};
    // The range of "midiOutput": 0 to its last choice ("Dummy" included).
    ParameterRange midiOutputRange{0.0f, 1.0f, 0.0f};

    // --- Audio side (written by prepareToPlay and the audio thread) -----------

    vimbrel_instance* engine = nullptr; // the live engine, owned
    double currentSampleRate = 0.0;
    int currentBlockSize = 0;

    instrument_type instrumentType = INSTRUMENT_VOICE;
    instrument_descriptor instrumentDescriptor{VOICE_HUMAN, human_vocal_range,
                                               human_vocal_num_notes, 0};
    std::int8_t lowestNote = 0;
    std::int8_t highestNote = 0;
    float lowCutFrequency = 0.0f; // Hz
    // The engine's levels, written by prepareToPlay, read by the editor and
    // the audio thread.
    std::atomic<float> silenceThreshold{-100.0f}; // dB
    std::atomic<float> targetLevel{0.0f};         // dBFS

    std::atomic<bool> listening{false};
    float currentGain = 1.0f; // linear, reached at the end of the last block

    std::array<std::atomic<float>, 2> channelLevels{-100.0f, -100.0f}; // dB
    std::atomic<float> overallLevel{-100.0f};                          // dB, smoothed
    std::atomic<float> lineInputLevel{-100.0f};                        // dB plus 20, smoothed
    float levelSmoothing = 1.0f;

    std::atomic<float> elapsedTime{0.0f}; // ms
    std::atomic<std::int8_t> currentNote{-1};
    std::atomic<float> centsDeviation{0.0f};
    std::atomic<float> signalLevel{-std::numeric_limits<float>::infinity()}; // dB
    std::atomic<musical_key> detectedKey{musical_key{-1, -1}};

    std::array<std::atomic<float>, 12> pitchClassVelocities{}; // C to B
    std::array<std::atomic<float>, 12> pitchClassCents{};      // C to B
    float centsSmoothing = 1.0f;

    std::atomic<std::int64_t> spectrumSize{0};
    // True while a note the live MIDI switched on still sounds.
    std::atomic<bool> notesSounding{false};

    std::atomic<bool> flushRequested{false};
    std::atomic<bool> pitchBendResetRequested{false};
    std::atomic<int> transposition{0}; // semitones

    std::atomic<bool> conversionSucceeded{false};

    // Incremented once at the end of every audio block; the editor repaints when
    // it has moved.
    std::atomic<std::uint64_t> blocksProcessed{0};

    // --- Members destroyed in this order after the destructor's body ---------
    // (declared in reverse: the last declared is destroyed first)

    juce::AudioBuffer<float> monoBuffer;          // the mono mix fed to the engine
    juce::File outputFile;                        // output of the last conversion
    std::unique_ptr<MidiDevice> midiOutputDevice; // empty: the host's MIDI buffer

  private:
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Mixes the line input of the whole block into monoBuffer and hands it to the
    // engine, in pieces no longer than monoBuffer (which the audio thread never
    // grows).
    void feedEngine(const juce::AudioBuffer<float>& buffer, int ins, int lineInput) noexcept;
    // Publishes the engine's elapsed time, level, key, cents, the smoothed cents
    // of the note's pitch class and the spectrum; returns the melody note (-1 none).
    std::int8_t publishEngineResults() noexcept;

    // Reads the block's MIDI settings from the parameters.
    MidiBlockSettings readMidiSettings() const noexcept;
    // Sends the messages to the device, or adds them to the host's buffer.
    void deliver(const MidiMessageList& messages, juce::MidiBuffer& host) noexcept;
    static void addToHost(const MidiMessageList& messages, juce::MidiBuffer& host) noexcept;
    // Empties the host's buffer and puts what was kept for it first.
    void startHostMidi(juce::MidiBuffer& host) noexcept;
    // Ends the block's MIDI: the flush, when requested, replaces the host's
    // part of the block (what was kept for it stays first); clears the request
    // and wakes the waiter without a lock. Then nothing is kept for the host.
    void serveFlush(juce::MidiBuffer& host) noexcept;
    // The flush of the sounding notes on the current channel, with the bend
    // reset consumed and the keyboard's velocities updated; either thread.
    const MidiMessageList& buildFlush() noexcept;
    // Builds the flush and sends it (outside the audio thread, inside a
    // change); clears the request and wakes its waiter.
    void flushOutsideAudioThread();
    // Sends to the device at once, or keeps the messages for the host's next
    // block (outside the audio thread, inside a change).
    void sendOutsideAudioThread(const MidiMessageList& messages);

    // A change outside the audio thread: holds changeMutex and suspends
    // processing for its lifetime (counted); the outermost one then reports a
    // latency change and the "listen" reset, unlocked.
    class Change;
    friend class Change;
    mutable std::recursive_mutex changeMutex;
    int suspensions = 0;             // under changeMutex
    int pendingLatency = -1;         // under changeMutex; -1 none
    bool pendingListenReset = false; // under changeMutex

    MidiGenerator midiGenerator{static_cast<std::int8_t>(human_vocal_range[0]),
                                static_cast<std::int8_t>(human_vocal_range[1])};
    // Messages for the host's buffer made while no block could take them (a
    // flush served by releaseResources or after the wait's bound, notes switched
    // off when the destination changes): the next block puts them first into
    // the host's buffer, whatever the destination is by then, so every note-off
    // goes where its note-on went. Audio side; changed elsewhere only inside a
    // change.
    MidiMessageList keptForHost;

    struct SpectrumArray
    {
        std::shared_ptr<std::atomic<float>[]> values;
        std::int64_t size = 0;
    };
    // The array the audio thread writes; replaced only inside a change.
    std::atomic<float>* audioSpectrum = nullptr;

  public:
    juce::AudioProcessorValueTreeState valueTreeState;
    // The log-frequency spectrum of the last block while listening with its
    // size, published whole under spectrumMutex (the audio thread never takes
    // it: it writes through audioSpectrum); replaced only inside a change.
    std::shared_ptr<const SpectrumArray> spectrum;
    mutable std::mutex spectrumMutex;
    std::mutex flushMutex;
    std::condition_variable flushCondition;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VimbrelAudioProcessor)
};

// Every value the audio thread publishes is lock-free, the key pair included.
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::int8_t>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<musical_key>::is_always_lock_free);
