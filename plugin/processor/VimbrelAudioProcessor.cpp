#include "processor/VimbrelAudioProcessor.h"

#include "editor/VimbrelAudioProcessorEditor.h"

#include "processor/AudioBlockMaths.h"
#include "processor/VectorOperations.h"

#include <algorithm>
#include <cmath>

namespace
{
// 0x10500, the version code of 1.5.0, as every parameter's version hint.
constexpr int parameterVersionHint = 66816;

juce::ParameterID parameterID(const char* id)
{
    return juce::ParameterID{id, parameterVersionHint};
}

// Moves a published level one smoothing step toward target without a lock.
void addToLevel(std::atomic<float>& level, float target, float coefficient) noexcept
{
    float current = level.load(std::memory_order_relaxed);
    while (!level.compare_exchange_weak(current,
                                        current + smoothingIncrement(current, target, coefficient),
                                        std::memory_order_relaxed))
    {
    }
}
} // namespace

VimbrelAudioProcessor::VimbrelAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      outputFile(juce::File::getCurrentWorkingDirectory().getChildFile("vimbrel.mid")),
      valueTreeState(*this, nullptr, "parameters", createParameterLayout())
{
    gainParameter = valueTreeState.getRawParameterValue("gain");
    lineInputParameter = valueTreeState.getRawParameterValue("lineInput");
    passthroughParameter = valueTreeState.getRawParameterValue("passthrough");
    harmoniseParameter = valueTreeState.getRawParameterValue("harmonise");
    seventhParameter = valueTreeState.getRawParameterValue("seventh");
    pitchBendParameter = valueTreeState.getRawParameterValue("pitchBend");
    scaleParameter = valueTreeState.getRawParameterValue("scale");
    tonicParameter = valueTreeState.getRawParameterValue("tonic");
    modeParameter = valueTreeState.getRawParameterValue("mode");
    midiOutputParameter = valueTreeState.getRawParameterValue("midiOutput");
    midiChannelParameter = valueTreeState.getRawParameterValue("midiChannel");
    dynamicsParameter = valueTreeState.getRawParameterValue("dynamics");
    listenParameter = valueTreeState.getRawParameterValue("listen");
    notationParameter = valueTreeState.getRawParameterValue("notation");

    lowestNote = human_vocal_range[0];
    highestNote = human_vocal_range[1];
    lowCutFrequency = static_cast<float>(440.0 * std::pow(2.0, (lowestNote - 69) / 12.0));
}

VimbrelAudioProcessor::~VimbrelAudioProcessor()
{
    if (midiOutputDevice != nullptr) midiOutputDevice->clearAllPendingMessages();
    vimbrel_close(&engine);
}

juce::AudioProcessorValueTreeState::ParameterLayout VimbrelAudioProcessor::createParameterLayout()
{
    namespace ranges = parameterRanges;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const auto integer = [&](const char* id, const char* name, const ParameterRange& range) {
        layout.add(std::make_unique<juce::AudioParameterInt>(
            parameterID(id), name, static_cast<int>(range.minimum), static_cast<int>(range.maximum),
            static_cast<int>(range.defaultValue)));
    };
    const auto choice = [&](const char* id, const char* name, const juce::StringArray& choices,
                            const ParameterRange& range) {
        layout.add(std::make_unique<juce::AudioParameterChoice>(
            parameterID(id), name, choices, static_cast<int>(range.defaultValue)));
    };
    const auto boolean = [&](const char* id, const char* name) {
        layout.add(std::make_unique<juce::AudioParameterBool>(parameterID(id), name, false));
    };

    integer("gain", "Gain", ranges::gain);
    choice("lineInput", "Line Input", {"Channel 1", "Channel 2", "Channel 1 + 2"},
           ranges::lineInput);
    boolean("passthrough", "Passthrough");
    boolean("harmonise", "Harmonise");
    boolean("seventh", "Seventh");
    boolean("pitchBend", "Pitch Bend");

    juce::StringArray midiOutputs{"Default"};
    for (const auto& device : juce::MidiOutput::getAvailableDevices())
        midiOutputs.add(device.name);
    numMidiOutputChoices.store(midiOutputs.size());
    if (midiOutputs.size() == 1) midiOutputs.add("Dummy");
    midiOutputRange = {0.0f, static_cast<float>(midiOutputs.size() - 1), 0.0f};
    choice("midiOutput", "MIDI Output", midiOutputs, midiOutputRange);

    integer("midiChannel", "MIDI Channel", ranges::midiChannel);
    choice("scale", "Scale", {"Chromatic", "Automatic", "Custom"}, ranges::scale);
    juce::StringArray tonics;
    for (tonal_pitch_class position = 0; position < 12; ++position)
        tonics.add(tonal_pitch_class_to_string(KEY_MODE_MAJOR, position));
    choice("tonic", "Tonic", tonics, ranges::tonic);
    choice("mode", "Mode", {"Major", "Minor"}, ranges::mode);
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        parameterID("dynamics"), "Dynamics",
        juce::NormalisableRange<float>(ranges::dynamics.minimum, ranges::dynamics.maximum, 0.01f,
                                       1.0f),
        ranges::dynamics.defaultValue));
    boolean("listen", "Listen");
    choice("notation", "Notation",
           {"At the octave", "One octave higher (8va)", "One octave lower (8vb)",
            "Two octaves higher (15ma)", "Two octaves lower (15mb)"},
           ranges::notation);
    return layout;
}

const juce::String VimbrelAudioProcessor::getName() const
{
    return "Sangvik";
}

void VimbrelAudioProcessor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    currentSampleRate = sampleRate;
    currentBlockSize = maximumBlockSize;
    currentGain = gainFactor(readParameterValue(*gainParameter, parameterRanges::gain));

    const auto blockMs = static_cast<float>(maximumBlockSize / sampleRate * 1000.0);
    levelSmoothing = 1.0f - std::exp(blockMs / -160.0f);
    centsSmoothing = 1.0f - std::exp(blockMs / -1000.0f);

    const int monoSamples = std::max(2 * maximumBlockSize, 0);
    if (monoBuffer.getNumChannels() != 1 || monoBuffer.getNumSamples() != monoSamples)
        monoBuffer.setSize(1, monoSamples);
}

void VimbrelAudioProcessor::releaseResources() {}

void VimbrelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer,
                                         juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const int ins = std::min({getTotalNumInputChannels(), channels, 2});
    const int outs = std::min(getTotalNumOutputChannels(), channels);
    const bool markedClear = buffer.hasBeenCleared();
    const bool hasSamples = n > 0 && !markedClear;
    // A line input that names a channel the block lacks reads channel 1.
    const int lineInput =
        ins < 2 ? 0 : readParameterIndex(*lineInputParameter, parameterRanges::lineInput);

    // Gain, ramped from the gain reached by the last block when it changed.
    const float target = gainFactor(readParameterValue(*gainParameter, parameterRanges::gain));
    if (gainsApproximatelyEqual(currentGain, target))
    {
        if (hasSamples)
            for (int k = 0; k < channels; ++k)
                vectorScale(buffer.getReadPointer(k), target, buffer.getWritePointer(k), n);
    }
    else
    {
        if (hasSamples)
        {
            const float step = (target - currentGain) / static_cast<float>(n);
            for (int k = 0; k < channels; ++k)
                applyGainRamp(buffer.getWritePointer(k), n, currentGain, step);
        }
        currentGain = target;
    }

    // Levels of the input channels, overall and of the line input.
    std::array<float, 2> rms{0.0f, 0.0f};
    for (int k = 0; k < ins; ++k)
    {
        rms[static_cast<size_t>(k)] =
            hasSamples ? rootMeanSquare(buffer.getReadPointer(k), n) : 0.0f;
        channelLevels[static_cast<size_t>(k)].store(rmsToDecibels(rms[static_cast<size_t>(k)]),
                                                    std::memory_order_relaxed);
    }
    const float instant = overallDecibels(rms.data(), ins);
    addToLevel(overallLevel, instant, levelSmoothing);
    const float selected =
        lineInput == 2
            ? instant
            : channelLevels[static_cast<size_t>(lineInput)].load(std::memory_order_relaxed);
    addToLevel(lineInputLevel, selected + 20.0f, levelSmoothing);

    // Output channels without an input of their own.
    if (outs > ins && !markedClear)
        for (int k = ins; k < outs; ++k)
            vectorClear(buffer.getWritePointer(k), n);

    midiMessages.clear();

    if (listening.load(std::memory_order_relaxed))
    {
        feedEngine(buffer, ins, lineInput);
        publishEngineResults();
    }

    // Output: the line input clamped, or silence.
    if (readParameterFlag(*passthroughParameter))
    {
        if (hasSamples && outs > 0)
        {
            if (lineInput == 2)
            {
                for (int k = 0; k < outs; ++k)
                    clampOutputSamples(buffer.getWritePointer(k), n);
            }
            else
            {
                clampOutputSamples(buffer.getWritePointer(lineInput), n);
                for (int k = 0; k < outs; ++k)
                    if (k != lineInput)
                        vectorScale(buffer.getReadPointer(lineInput), 1.0f,
                                    buffer.getWritePointer(k), n);
            }
        }
    }
    else if (!markedClear)
    {
        for (int k = 0; k < ins; ++k)
            vectorClear(buffer.getWritePointer(k), n);
    }

    blocksProcessed.fetch_add(1, std::memory_order_relaxed);
}

void VimbrelAudioProcessor::feedEngine(const juce::AudioBuffer<float>& buffer, int ins,
                                       int lineInput) noexcept
{
    const int n = buffer.getNumSamples();
    const int capacity = monoBuffer.getNumSamples();
    if (engine == nullptr || buffer.getNumChannels() < 1 || monoBuffer.getNumChannels() < 1 ||
        capacity < 1)
        return;
    float* mono = monoBuffer.getWritePointer(0);
    const float* first = buffer.getReadPointer(0);
    const float* second = ins > 1 ? buffer.getReadPointer(1) : nullptr;
    for (int start = 0; start < n; start += capacity)
    {
        const int piece = std::min(capacity, n - start);
        if (buffer.hasBeenCleared())
            vectorClear(mono, piece);
        else
            mixLineInput(lineInput, first + start, second != nullptr ? second + start : nullptr,
                         mono, piece);
        vimbrel_process(engine, mono, piece, nullptr);
    }
}

std::int8_t VimbrelAudioProcessor::publishEngineResults() noexcept
{
    float elapsed = 0.0f;
    float level = 0.0f;
    const musical_key* key = nullptr;
    std::int32_t melodyNote = -1;
    std::int32_t cents = 0;
    const float* logSpectrum = nullptr;
    vimbrel_get(engine, VIMBREL_ELAPSED_TIME, &elapsed);
    elapsedTime.store(elapsed, std::memory_order_relaxed);
    vimbrel_get(engine, VIMBREL_LEVEL, &level);
    signalLevel.store(level, std::memory_order_relaxed);
    vimbrel_get(engine, VIMBREL_KEY, &key);
    if (key != nullptr) detectedKey.store(*key, std::memory_order_relaxed);
    vimbrel_get(engine, VIMBREL_MELODY_NOTE, &melodyNote);
    vimbrel_get(engine, VIMBREL_CENTS, &cents);
    const auto note = static_cast<std::int8_t>(melodyNote);
    const auto deviation = static_cast<float>(cents);
    centsDeviation.store(deviation, std::memory_order_relaxed);

    if (note >= 0)
    {
        auto& smoothed = pitchClassCents[static_cast<size_t>(note % 12)];
        const float previous = smoothed.load(std::memory_order_relaxed);
        smoothed.store(previous + centsSmoothing * (deviation - previous),
                       std::memory_order_relaxed);
    }

    vimbrel_get(engine, VIMBREL_LOG_SPECTRUM, &logSpectrum);
    const auto points = spectrumSize.load(std::memory_order_relaxed);
    if (logSpectrum != nullptr && spectrum != nullptr)
        for (std::int64_t i = 0; i < points; ++i)
            spectrum[static_cast<size_t>(i)].store(logSpectrum[i], std::memory_order_relaxed);
    return note;
}

double VimbrelAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool VimbrelAudioProcessor::acceptsMidi() const
{
    return false;
}

bool VimbrelAudioProcessor::producesMidi() const
{
    return true;
}

bool VimbrelAudioProcessor::isMidiEffect() const
{
    return false;
}

void VimbrelAudioProcessor::setListening(bool on)
{
    suspendProcessing(true);
    listening.store(on && engine != nullptr);
    suspendProcessing(false);
    if (on && !listening.load())
        if (auto* listen = valueTreeState.getParameter("listen"))
            listen->setValueNotifyingHost(0.0f);
}

juce::AudioProcessorEditor* VimbrelAudioProcessor::createEditor()
{
    return new VimbrelAudioProcessorEditor(*this, valueTreeState);
}

bool VimbrelAudioProcessor::hasEditor() const
{
    return true;
}

int VimbrelAudioProcessor::getNumPrograms()
{
    return 1;
}

int VimbrelAudioProcessor::getCurrentProgram()
{
    return 0;
}

void VimbrelAudioProcessor::setCurrentProgram(int) {}

const juce::String VimbrelAudioProcessor::getProgramName(int)
{
    return "Default";
}

void VimbrelAudioProcessor::changeProgramName(int, const juce::String&) {}

void VimbrelAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = valueTreeState.copyState();
    if (const auto xml = state.createXml()) copyXmlToBinary(*xml, destData);
}

void VimbrelAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(valueTreeState.state.getType())) return;
    valueTreeState.replaceState(juce::ValueTree::fromXml(*xml));
}

bool VimbrelAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto monoOrStereo = [](const juce::AudioChannelSet& set) {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };
    return monoOrStereo(layouts.getMainInputChannelSet()) &&
           monoOrStereo(layouts.getMainOutputChannelSet());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VimbrelAudioProcessor();
}
