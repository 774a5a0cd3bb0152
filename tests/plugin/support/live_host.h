// Drives a processor in-process as a host would: a sung tone in blocks, the
// host's MIDI buffer read back after each block, the parameters set by value.
#pragma once

#include <gtest/gtest.h>

#include "processor/VimbrelAudioProcessor.h"
#include "support/recording_midi_device.h"

#include <cmath>
#include <vector>

// A sung line: a stack of six harmonics (amplitude 1/k) on a pitch with a
// 5.5 Hz vibrato of 30 cents, 0.2 at the fundamental; silence where the pitch
// is 0 Hz.
class SungTone
{
  public:
    explicit SungTone(double sampleRate) : rate(sampleRate) {}

    void fill(float* out, int n, double frequency)
    {
        for (int i = 0; i < n; ++i, ++sample)
        {
            if (frequency <= 0.0)
            {
                out[i] = 0.0f;
                continue;
            }
            const double t = static_cast<double>(sample) / rate;
            const double f =
                frequency * std::pow(2.0, 30.0 / 1200.0 * std::sin(2.0 * M_PI * 5.5 * t));
            phase += 2.0 * M_PI * f / rate;
            double value = 0.0;
            for (int k = 1; k <= 6; ++k)
                value += std::sin(k * phase) / k;
            out[i] = static_cast<float>(0.2 * value);
        }
    }

  private:
    double rate;
    double phase = 0.0;
    long sample = 0;
};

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
