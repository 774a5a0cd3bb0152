#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "processor/MidiGenerator.h"

#include <memory>

// Where the live MIDI goes when it does not go into the host's buffer: a MIDI
// output device, or, in tests, a recorder.
class MidiDevice
{
  public:
    virtual ~MidiDevice() = default;

    // Delivers the messages at once, in order, on the calling thread (the audio
    // thread, or the message thread when a flush has timed out). Must not
    // allocate, lock or wait.
    virtual void sendNow(const MidiMessageList& messages) noexcept = 0;
    virtual juce::String getName() const = 0;
};

// A MIDI output of the framework. sendBlockOfMessagesNow writes each 3-byte
// message to the ALSA sequencer directly (no allocation, no lock); the other
// form, sendBlockOfMessages, queues them on a thread of its own and is never
// used here. The block buffer is sized when the device is opened.
class MidiOutputDevice final : public MidiDevice
{
  public:
    explicit MidiOutputDevice(std::unique_ptr<juce::MidiOutput> output);
    ~MidiOutputDevice() override;

    // Opens the output device named `name` (as the framework lists it); none
    // when no device has that name or it cannot be opened.
    static std::unique_ptr<MidiDevice> openByName(const juce::String& name);

    void sendNow(const MidiMessageList& messages) noexcept override;
    juce::String getName() const override;

  private:
    std::unique_ptr<juce::MidiOutput> output;
    juce::MidiBuffer buffer;
};
