// The processor's audio block at 48 kHz in blocks of 64, 512 and 4096 samples,
// stereo in and out with passthrough on and the two channels mixed: one minute
// of audio while not listening (gain, meters, output) and while listening (the
// live engine fed the mono mix as well). Prints the time per block and the
// real-time factor (audio time over processing time).
#include "processor/VimbrelAudioProcessor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace
{
const double sampleRate = 48000.0;
const int seconds = 60;

void setParameter(VimbrelAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// The live engine as the listening switch sets it up for the voice.
bool startListening(VimbrelAudioProcessor& processor)
{
    processor.setListening(true);
    return processor.listening.load();
}

// A sung-like line on both channels: a vibrato tone with harmonics and noise.
void fill(juce::AudioBuffer<float>& buffer, std::int64_t start, std::mt19937& random)
{
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const double t = static_cast<double>(start + i) / sampleRate;
        const double phase = 2.0 * M_PI * 220.0 * t + 0.2 * std::sin(2.0 * M_PI * 5.0 * t);
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(h * phase) / h;
        for (int k = 0; k < buffer.getNumChannels(); ++k)
            buffer.setSample(k, i, static_cast<float>(0.3 * v) + noise(random));
    }
}

void run(int blockSize, bool listening)
{
    VimbrelAudioProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);
    if (listening && !startListening(processor))
    {
        std::printf("block %5d  listening: the engine did not initialise\n", blockSize);
        return;
    }
    setParameter(processor, "passthrough", 1.0f);
    setParameter(processor, "lineInput", 2.0f);
    setParameter(processor, "gain", 6.0f);

    const int blocks = static_cast<int>(seconds * sampleRate) / blockSize;
    juce::AudioBuffer<float> input(2, blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 random(1);
    fill(input, 0, random);

    double total = 0.0;
    for (int block = 0; block < blocks; ++block)
    {
        for (int k = 0; k < 2; ++k)
            buffer.copyFrom(k, 0, input, k, 0, blockSize);
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock(buffer, midi);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double audio = static_cast<double>(blocks) * blockSize / sampleRate;
    std::printf("block %5d  %-13s %9.2f us per block  real-time factor %9.1f\n", blockSize,
                listening ? "listening" : "not listening", total / blocks * 1e6, audio / total);
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    std::printf("processBlock at 48 kHz, stereo, %d s of audio per case\n", seconds);
    for (bool listening : {false, true})
        for (int blockSize : {64, 512, 4096})
            run(blockSize, listening);
    return 0;
}
