// libFuzzer target: any bytes as a saved state restored into the processor,
// then an audio block, then the state it writes restored into a second
// processor, which must take the same values. Every value must be finite and in
// its parameter's range after each restore. Built and run by tests/fuzz/run.
#include "processor/SavedState.h"
#include "processor/VimbrelAudioProcessor.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace
{
struct Processors
{
    juce::ScopedJuceInitialiser_GUI framework;
    VimbrelAudioProcessor restored;
    VimbrelAudioProcessor again;
    juce::AudioBuffer<float> buffer{2, 256};
    juce::MidiBuffer midi;

    Processors() { restored.prepareToPlay(48000.0, 256); }
};

Processors& processors()
{
    static Processors instance;
    return instance;
}

float rawValue(const VimbrelAudioProcessor& processor, const juce::RangedAudioParameter& parameter)
{
    return processor.valueTreeState.getRawParameterValue(parameter.paramID)->load();
}

void expectFiniteAndInRange(const VimbrelAudioProcessor& processor)
{
    for (auto* each : processor.getParameters())
    {
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*>(each);
        if (parameter == nullptr) __builtin_trap();
        const float value = rawValue(processor, *parameter);
        const auto& range = parameter->getNormalisableRange();
        if (!std::isfinite(value) || value < range.start || value > range.end) __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > INT_MAX) return 0;
    auto& p = processors();
    p.restored.setStateInformation(data, static_cast<int>(size));
    expectFiniteAndInRange(p.restored);

    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(p.buffer.getWritePointer(channel), 0.25f, 256);
    p.midi.clear();
    p.restored.processBlock(p.buffer, p.midi);

    juce::MemoryBlock state;
    p.restored.getStateInformation(state);
    p.again.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    expectFiniteAndInRange(p.again);
    // A state near the size limit can grow when the framework writes it back
    // (its own escapes, the missing parameters added); one past the limit is
    // refused like any other.
    if (!savedState::isAcceptable(
            savedState::containerText(state.getData(), static_cast<int>(state.getSize()))))
        return 0;
    for (auto* each : p.restored.getParameters())
    {
        const auto& parameter = dynamic_cast<const juce::RangedAudioParameter&>(*each);
        if (rawValue(p.again, parameter) != rawValue(p.restored, parameter)) __builtin_trap();
    }
    return 0;
}
