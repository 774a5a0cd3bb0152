// Drives a processor in-process as a host would: a sung tone in blocks, the
// host's MIDI buffer read back after each block, the parameters set by value.
#pragma once

#include <gtest/gtest.h>

#include "processor/VimbrelAudioProcessor.h"
#include "support/recording_midi_device.h"
#include "support/sung_tone.h"

#include <cmath>
#include <vector>

inline void setParameter(VimbrelAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// A host of one processor: stereo in and out, blocks of `block` samples.
class LiveHost
{
  public:
    LiveHost(VimbrelAudioProcessor& p, double sampleRate = 48000.0, int blockSize = 512)
        : processor(p), rate(sampleRate), block(blockSize), tone(sampleRate), audio(2, blockSize)
    {
        processor.prepareToPlay(rate, block);
    }

    // One block of the tone at `frequency` (0: silence); returns what the
    // host's buffer received.
    std::vector<MidiBytes> run(double frequency, bool bypassed = false)
    {
        tone.fill(audio.getWritePointer(0), block, frequency);
        audio.copyFrom(1, 0, audio, 0, 0, block);
        midi.clear();
        if (bypassed)
            processor.processBlockBypassed(audio, midi);
        else
            processor.processBlock(audio, midi);
        auto messages = bytesOf(midi);
        received.insert(received.end(), messages.begin(), messages.end());
        return messages;
    }

    // Blocks for `seconds` of the tone; returns what the host's buffer received.
    std::vector<MidiBytes> runFor(double seconds, double frequency, bool bypassed = false)
    {
        std::vector<MidiBytes> all;
        const int blocks = static_cast<int>(std::lround(seconds * rate / block));
        for (int b = 0; b < blocks; ++b)
        {
            const auto messages = run(frequency, bypassed);
            all.insert(all.end(), messages.begin(), messages.end());
        }
        return all;
    }

    // Runs blocks of the tone until a note-on reaches the host or `seconds` pass.
    bool runUntilNoteOn(double frequency, double seconds = 2.0)
    {
        const int blocks = static_cast<int>(std::lround(seconds * rate / block));
        for (int b = 0; b < blocks; ++b)
            for (const MidiBytes& m : run(frequency))
                if (m.isNoteOn()) return true;
        return false;
    }

    VimbrelAudioProcessor& processor;
    double rate;
    int block;
    SungTone tone;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    std::vector<MidiBytes> received; // everything the host's buffer got
};
