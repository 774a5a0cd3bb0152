// The processor in-process, without a host: its overrides, parameters, layouts,
// saved state and the audio side of its block.
#include <gtest/gtest.h>

#include "processor/VimbrelAudioProcessor.h"
#include "support/listening_engine.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;

// Takes the value in the parameter's own units and converts it, since setValueNotifyingHost
// expects 0 to 1: tonic 11, the last of twelve choices, is sent as 1.0. An unknown id is a fatal
// failure, but it ends this helper and not the calling test.
void setParameter(VimbrelAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Reads the raw values in the order of getParameters, so index 0 is the gain. Two processors can
// be compared as whole vectors because both list their parameters in the same order.
std::vector<float> rawValues(const VimbrelAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            values.push_back(
                processor.valueTreeState.getRawParameterValue(withId->paramID)->load());
    return values;
}

// Gives the processor one bus on each side. A refused layout is reported here, yet the calling
// test goes on with the layout it had.
void useLayout(VimbrelAudioProcessor& processor, const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(input);
    layout.outputBuses.add(output);
    ASSERT_TRUE(processor.setBusesLayout(layout));
}

// Searched for one by one in the text of a saved state, so an id changed here or in the processor
// shows up as a missing element.
const char* const parameterIds[] = {
    "gain",        "lineInput", "passthrough", "harmonise", "seventh",  "pitchBend", "midiOutput",
    "midiChannel", "scale",     "tonic",       "mode",      "dynamics", "listen",    "notation"};

// --- Overrides, parameters and members ---------------------------------------

TEST(VimbrelAudioProcessor, OverridesAnswerAsTheyShould)
{
    VimbrelAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Sangvik");
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_TRUE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor()); // the editor itself needs a display: see its own test
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // There is a single program, so choosing another index changes nothing, and the name below is
    // the same for indices outside the range, -1 included. Renaming it has no effect either.
    processor.setCurrentProgram(3);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    for (int index : {-1, 0, 1, 99})
        EXPECT_EQ(processor.getProgramName(index), "Default");
    processor.changeProgramName(0, "Other");
    EXPECT_EQ(processor.getProgramName(0), "Default");
}

// The layout straight after construction, before anything has asked for another. Tests that skip
// useLayout run with these stereo buses.
TEST(VimbrelAudioProcessor, DeclaresStereoInputAndOutputBuses)
{
    VimbrelAudioProcessor processor;
    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ(processor.getBus(false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE(processor.getBus(true, 0)->isEnabled());
    EXPECT_TRUE(processor.getBus(false, 0)->isEnabled());
}

// One expected parameter; its position in the table below is its expected index in the processor.
struct ParameterCase
{
    const char* id;
    const char* name;
    // The text of the value right after construction, so for a choice it is the name of the
    // default entry: "C" for the tonic, whose index is 5.
    const char* defaultText;
    int choices; // 0 for a parameter that is not a choice
};

// The order has to match the processor's own. The two choices of midiOutput hold on a machine
// without MIDI output devices.
const ParameterCase parameterCases[] = {
    {"gain", "Gain", "0", 0},
    {"lineInput", "Line Input", "Channel 1", 3},
    {"passthrough", "Passthrough", "Off", 0},
    {"harmonise", "Harmonise", "Off", 0},
    {"seventh", "Seventh", "Off", 0},
    {"pitchBend", "Pitch Bend", "Off", 0},
    {"midiOutput", "MIDI Output", "Default", 2},
    {"midiChannel", "MIDI Channel", "1", 0},
    {"scale", "Scale", "Chromatic", 3},
    {"tonic", "Tonic", "C", 12},
    {"mode", "Mode", "Major", 2},
    {"dynamics", "Dynamics", "0.50", 0},
    {"listen", "Listen", "Off", 0},
    {"notation", "Notation", "At the octave", 5},
};

TEST(VimbrelAudioProcessor, HasTheFourteenParametersInOrder)
{
    VimbrelAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Stops the test on a wrong size, because the loop indexes both the processor's list and the
    // table up to 13.
    ASSERT_EQ(parameters.size(), 14);
    for (int i = 0; i < 14; ++i)
    {
        const auto& c = parameterCases[i];
        SCOPED_TRACE(c.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->paramID, c.id);
        // The argument is the longest name wanted; 100 is more than any name in the table, so none
        // is cut.
        EXPECT_EQ(parameter->getName(100), c.name);
        EXPECT_EQ(parameter->getVersionHint(), 66816);
        EXPECT_EQ(parameter->getLabel(), "");
        EXPECT_EQ(parameter->getCurrentValueAsText(), c.defaultText);
        // A zero in the table skips this check; it does not assert that the parameter is of
        // another type.
        if (c.choices > 0)
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter);
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(choice->choices.size(), c.choices);
        }
    }
}

TEST(VimbrelAudioProcessor, ParameterRangesAndTexts)
{
    VimbrelAudioProcessor processor;
    auto& tree = processor.valueTreeState;
    const auto range = [&](const char* id) {
        return tree.getParameter(id)->getNormalisableRange();
    };
    // The gain's range is in decibels: the audio tests below expect 6 to give a factor of
    // 10^(6/20), about 1.995.
    EXPECT_EQ(range("gain").start, 0.0f);
    EXPECT_EQ(range("gain").end, 12.0f);
    EXPECT_EQ(range("midiChannel").start, 1.0f);
    EXPECT_EQ(range("midiChannel").end, 16.0f);
    EXPECT_EQ(range("dynamics").start, 0.0f);
    EXPECT_EQ(range("dynamics").end, 1.0f);
    EXPECT_EQ(range("dynamics").interval, 0.01f);
    EXPECT_EQ(range("dynamics").skew, 1.0f);

    const auto* tonic = dynamic_cast<juce::AudioParameterChoice*>(tree.getParameter("tonic"));
    ASSERT_NE(tonic, nullptr);
    // The tonics follow the circle of fifths, so an index is not a number of semitones: C is 5 and
    // G is 6. A saved state stores the index, so a change of order would give old states another
    // tonic.
    EXPECT_EQ(tonic->choices.joinIntoString(" "), "Db Ab Eb Bb F C G D A E B F#");
    const auto* notation = dynamic_cast<juce::AudioParameterChoice*>(tree.getParameter("notation"));
    ASSERT_NE(notation, nullptr);
    // These positions are fixed for the same reason: the state holds the index and not the text.
    EXPECT_EQ(notation->choices[1], "One octave higher (8va)");
    EXPECT_EQ(notation->choices[4], "Two octaves lower (15mb)");

    setParameter(processor, "gain", 7.0f);
    EXPECT_EQ(tree.getParameter("gain")->getCurrentValueAsText(), "7");
    setParameter(processor, "tonic", 11.0f);
    EXPECT_EQ(tree.getParameter("tonic")->getCurrentValueAsText(), "F#");
    setParameter(processor, "passthrough", 1.0f);
    EXPECT_EQ(tree.getParameter("passthrough")->getCurrentValueAsText(), "On");
    // The member points at the tree's raw value, so a change made through the parameter can be
    // read there at once.
    EXPECT_EQ(processor.passthroughParameter->load(), 1.0f);
    setParameter(processor, "dynamics", 0.25f);
    // An exact comparison: 0.25 has to survive the conversion to 0 to 1, the way back and the
    // snapping to steps of 0.01.
    EXPECT_EQ(processor.dynamicsParameter->load(), 0.25f);
}

// This machine has no MIDI output device: "Dummy" keeps the choice at two.
TEST(VimbrelAudioProcessor, MidiOutputIsDefaultAndDummyWithoutDevices)
{
    // A precondition of the machine, checked first so that a connected device fails here with a
    // clear cause and not in the comparison of the choices.
    ASSERT_TRUE(juce::MidiOutput::getAvailableDevices().isEmpty());
    VimbrelAudioProcessor processor;
    const auto* midiOutput = dynamic_cast<juce::AudioParameterChoice*>(
        processor.valueTreeState.getParameter("midiOutput"));
    ASSERT_NE(midiOutput, nullptr);
    EXPECT_EQ(midiOutput->choices, juce::StringArray({"Default", "Dummy"}));
    // There are two choices but this holds 1, the same number as the range's maximum below: the
    // index of "Dummy", the last choice.
    EXPECT_EQ(processor.numMidiOutputChoices.load(), 1);
    EXPECT_EQ(processor.midiOutputRange.maximum, 1.0f);
}

// The state between construction and prepareToPlay. Several tests below rely on these values,
// either as a starting point or as proof that nothing was published.
TEST(VimbrelAudioProcessor, MembersStartWithTheirInitialValues)
{
    VimbrelAudioProcessor processor;
    EXPECT_EQ(processor.engine, nullptr);
    EXPECT_EQ(processor.currentSampleRate, 0.0);
    EXPECT_EQ(processor.currentBlockSize, 0);
    EXPECT_EQ(processor.instrumentType, 2);
    EXPECT_EQ(processor.instrumentDescriptor.subtype, 1);
    EXPECT_EQ(processor.instrumentDescriptor.notes, human_vocal_range);
    EXPECT_EQ(processor.instrumentDescriptor.count, human_vocal_num_notes);
    EXPECT_EQ(processor.instrumentDescriptor.frets, 0);
    EXPECT_EQ(processor.lowestNote, 36);
    EXPECT_EQ(processor.highestNote, 86);
    // Matches the lowest note above: MIDI note 36 is 440 * 2^((36 - 69) / 12) = 65.406 Hz.
    EXPECT_FLOAT_EQ(processor.lowCutFrequency, 65.40639f);
    EXPECT_EQ(processor.silenceThreshold.load(), -100.0f);
    EXPECT_EQ(processor.targetLevel.load(), 0.0f);
    EXPECT_FALSE(processor.listening.load());
    EXPECT_EQ(processor.monoBuffer.getNumSamples(), 0);
    // The meters start at the same -100 dB floor that silence gives, so a reader sees no
    // difference between no audio yet and silent audio.
    EXPECT_EQ(processor.channelLevels[0].load(), -100.0f);
    EXPECT_EQ(processor.channelLevels[1].load(), -100.0f);
    EXPECT_EQ(processor.overallLevel.load(), -100.0f);
    EXPECT_EQ(processor.lineInputLevel.load(), -100.0f);
    // With a coefficient of 1 a smoothed level takes its new value in one block. prepareToPlay
    // replaces it with a smaller one.
    EXPECT_EQ(processor.levelSmoothing, 1.0f);
    EXPECT_EQ(processor.centsSmoothing, 1.0f);
    EXPECT_EQ(processor.elapsedTime.load(), 0.0f);
    // MIDI notes start at 0, so -1 cannot be taken for a note.
    EXPECT_EQ(processor.currentNote.load(), -1);
    EXPECT_EQ(processor.centsDeviation.load(), 0.0f);
    // Not the meters' -100: minus infinity lets the listening test tell that the engine has
    // published a level.
    EXPECT_EQ(processor.signalLevel.load(), -std::numeric_limits<float>::infinity());
    // Both fields start below the first valid index, 0.
    EXPECT_EQ(processor.detectedKey.load().mode, -1);
    EXPECT_EQ(processor.detectedKey.load().tonic, -1);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(processor.pitchClassVelocities[size_t(i)].load(), 0.0f);
        EXPECT_EQ(processor.pitchClassCents[size_t(i)].load(), 0.0f);
    }
    // Until there is a spectrum the pointer is null and the size is 0, so a loop bounded by
    // spectrumSize never touches the values.
    EXPECT_EQ(processor.readSpectrum().values, nullptr);
    EXPECT_EQ(processor.spectrumSize.load(), 0);
    EXPECT_FALSE(processor.flushRequested.load());
    EXPECT_FALSE(processor.pitchBendResetRequested.load());
    EXPECT_EQ(processor.transposition.load(), 0);
    EXPECT_EQ(processor.midiOutputDevice, nullptr);
    // Expects the default file in the working directory, so the test needs that directory to stay
    // the same between construction and this line.
    EXPECT_EQ(processor.outputFile,
              juce::File::getCurrentWorkingDirectory().getChildFile("vimbrel.mid"));
    EXPECT_FALSE(processor.conversionSucceeded.load());
}

// --- Layouts ------------------------------------------------------------------

struct LayoutCase
{
    const char* name;
    Set input;
    Set output;
    bool accepted;
};

TEST(VimbrelAudioProcessor, AcceptsMonoOrStereoOnEachSide)
{
    // Mono and stereo are accepted in all four combinations. A disabled side is refused, as is a
    // side with more than two channels.
    const LayoutCase cases[] = {
        {"stereo in, stereo out", Set::stereo(), Set::stereo(), true},
        {"mono in, mono out", Set::mono(), Set::mono(), true},
        {"mono in, stereo out", Set::mono(), Set::stereo(), true},
        {"stereo in, mono out", Set::stereo(), Set::mono(), true},
        {"5.1 in", Set::create5point1(), Set::stereo(), false},
        {"5.1 out", Set::stereo(), Set::create5point1(), false},
        {"empty in", Set::disabled(), Set::stereo(), false},
        {"empty out", Set::mono(), Set::disabled(), false},
        {"three channels out", Set::stereo(), Set::createLCR(), false},
    };
    // One processor can serve all the rows because checkBusesLayoutSupported answers without
    // applying the layout.
    VimbrelAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted);
    }
    // Here the lists of buses are empty, which differs from a bus that is present but disabled.
    juce::AudioProcessor::BusesLayout withoutBuses;
    EXPECT_FALSE(processor.checkBusesLayoutSupported(withoutBuses));
}

// --- Saved state --------------------------------------------------------------

juce::MemoryBlock stateBlock(const std::string& xml, int length)
{
    juce::MemoryBlock block;
    block.append("VC2!", 4);
    // The length is stored little-endian on any machine. The cast keeps the bits of a negative
    // length: -16 is written as f0 ff ff ff.
    const auto little = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(length));
    block.append(&little, 4);
    block.append(xml.data(), xml.size());
    // One more byte follows the text, so a block is 9 bytes longer than its text; the stated
    // length does not count this byte.
    block.append("", 1);
    return block;
}

// The honest form: the stated length is the size of the text.
juce::MemoryBlock stateBlock(const std::string& xml)
{
    return stateBlock(xml, static_cast<int>(xml.size()));
}

// Gives loading something to change. A test that starts from here can tell a parameter that was
// reset from one that was left alone, which it could not if the parameter already held its
// default.
void setEveryParameterAwayFromItsDefault(VimbrelAudioProcessor& processor)
{
    setParameter(processor, "gain", 9.0f);
    setParameter(processor, "lineInput", 2.0f);
    setParameter(processor, "passthrough", 1.0f);
    setParameter(processor, "harmonise", 1.0f);
    setParameter(processor, "seventh", 1.0f);
    setParameter(processor, "pitchBend", 1.0f);
    setParameter(processor, "midiOutput", 1.0f);
    setParameter(processor, "midiChannel", 16.0f);
    setParameter(processor, "scale", 2.0f);
    setParameter(processor, "tonic", 0.0f);
    setParameter(processor, "mode", 1.0f);
    setParameter(processor, "dynamics", 0.75f);
    setParameter(processor, "listen", 1.0f);
    setParameter(processor, "notation", 3.0f);
}

TEST(VimbrelAudioProcessorState, BytesAreTheBinaryXmlContainer)
{
    VimbrelAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    // Guards the lines below: with 9 bytes or fewer, the subtraction of 9 from the unsigned size
    // would give nothing to read or wrap around.
    ASSERT_GT(block.getSize(), 9u);
    const auto* bytes = static_cast<const char*>(block.getData());
    EXPECT_EQ(std::string(bytes, 4), "VC2!");
    // The same four bytes read as a little-endian number: 0x56, 0x43, 0x32 and 0x21 are V, C, 2
    // and the exclamation mark.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    // The length covers the text alone: the block less 8 bytes of header and the closing zero
    // byte.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const std::string text(bytes + 8, block.getSize() - 9);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // rfind with position 0 can match nowhere but at the start, so this tests a prefix without
    // searching the rest of the text.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters>", 0), 0u);
    int elements = 0;
    // Counting the elements as well as finding each id below rules out extra or doubled ones. The
    // search resumes one character on, or it would find the same element again.
    for (size_t at = text.find("<PARAM "); at != std::string::npos;
         at = text.find("<PARAM ", at + 1))
        ++elements;
    EXPECT_EQ(elements, 14);
    // The pattern also fixes the order of the attributes, the id before the value.
    for (const char* id : parameterIds)
        EXPECT_NE(text.find(std::string("<PARAM id=\"") + id + "\" value=\""), std::string::npos)
            << id;
    // A choice is saved as its index with a decimal part, not as its name: the default tonic C is
    // 5.0.
    EXPECT_NE(text.find("<PARAM id=\"tonic\" value=\"5.0\"/>"), std::string::npos);
}

TEST(VimbrelAudioProcessorState, RoundTripsEveryParameterIntoAFreshInstance)
{
    VimbrelAudioProcessor first;
    setEveryParameterAwayFromItsDefault(first);
    juce::MemoryBlock block;
    first.getStateInformation(block);

    VimbrelAudioProcessor second;
    second.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    // Exact equality, although each value has gone through text and back.
    EXPECT_EQ(rawValues(second), rawValues(first));
    EXPECT_EQ(second.gainParameter->load(), 9.0f);
    EXPECT_EQ(second.dynamicsParameter->load(), 0.75f);

    // Loading into the instance that already took a state shows that a second state replaces the
    // first completely, with defaults taken from an untouched processor.
    VimbrelAudioProcessor defaults;
    juce::MemoryBlock defaultBlock;
    defaults.getStateInformation(defaultBlock);
    second.setStateInformation(defaultBlock.getData(), static_cast<int>(defaultBlock.getSize()));
    EXPECT_EQ(rawValues(second), rawValues(defaults));
}

TEST(VimbrelAudioProcessorState, BadBlocksLeaveTheParametersUnchanged)
{
    // A state that would load and set the gain to 3. Most of the bad blocks are made from it, each
    // with one thing spoiled, so that nothing else can be the cause of the refusal.
    const std::string good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters>"
                             "<PARAM id=\"gain\" value=\"3.0\"/></parameters>";
    juce::MemoryBlock wrongMagic = stateBlock(good);
    // Index 2 is the digit of the magic, so the block now starts with VC3!.
    static_cast<char*>(wrongMagic.getData())[2] = '3';
    // Cut to the bare header, whose length field still promises the whole text.
    juce::MemoryBlock eightBytes = stateBlock(good);
    eightBytes.setSize(8);
    juce::MemoryBlock fourBytes = stateBlock(good);
    fourBytes.setSize(4);

    // The truncated text gets a length that fits it, so the container is sound and the XML is what
    // ends early. For the oversized text, 13 characters, the closing root tag, are taken off and
    // put back after the spaces: the XML stays well formed and its size is the one thing wrong.
    const struct
    {
        const char* name;
        juce::MemoryBlock block;
    } cases[] = {
        {"empty", {}},
        {"4 bytes", fourBytes},
        {"8 bytes", eightBytes},
        {"wrong magic", wrongMagic},
        {"length 0", stateBlock(good, 0)},
        {"negative length", stateBlock(good, -16)},
        {"not XML", stateBlock("this is not XML at all")},
        {"wrong root", stateBlock("<other><PARAM id=\"gain\" value=\"3.0\"/></other>")},
        {"truncated XML", stateBlock(good.substr(0, good.size() / 2))},
        {"text over 64 KiB",
         stateBlock(good.substr(0, good.size() - 13) + std::string(65536, ' ') + "</parameters>")},
        {"nested deeper than its elements",
         stateBlock("<parameters><PARAM id=\"gain\" value=\"3.0\"><a/></PARAM></parameters>")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VimbrelAudioProcessor processor;
        // Starting away from the defaults makes both kinds of mistake visible: taking the block
        // would move the gain from 9 to 3, and resetting on failure would move it to 0.
        setEveryParameterAwayFromItsDefault(processor);
        const auto before = rawValues(processor);
        processor.setStateInformation(c.block.getData(), static_cast<int>(c.block.getSize()));
        EXPECT_EQ(rawValues(processor), before);
    }
}

TEST(VimbrelAudioProcessorState, LengthPastTheEndIsReadAsFarAsTheBlockGoes)
{
    const std::string xml = "<parameters><PARAM id=\"gain\" value=\"4.0\"/></parameters>";
    // States 100000 bytes where fewer than 100 follow. The gain of 4 differs from the default 0,
    // which shows that the text was read and applied, not just tolerated.
    const auto block = stateBlock(xml, 100000);
    VimbrelAudioProcessor processor;
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(processor.gainParameter->load(), 4.0f);
}

TEST(VimbrelAudioProcessorState, GainOnlyStateSetsTheOthersToTheirDefaults)
{
    VimbrelAudioProcessor defaults;
    auto expected = rawValues(defaults);
    // Index 0 is the gain, the first parameter. All others are expected at their defaults.
    expected[0] = 5.0f;

    VimbrelAudioProcessor processor;
    setEveryParameterAwayFromItsDefault(processor);
    // A state replaces all the parameters: those it does not name return to their defaults instead
    // of keeping what they had. An id that no parameter has is passed over.
    const auto block = stateBlock(
        "<parameters><PARAM id=\"gain\" value=\"5.0\"/><PARAM id=\"unknown\" value=\"1\"/>"
        "</parameters>");
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(rawValues(processor), expected);
}

// A state can carry values that the framework would let through to the raw
// values ("nan" parses, and its clamping keeps NaN for the bool and float
// parameters and rounds it to the lowest choice for the others): a value that
// is not finite takes the parameter's default, any other is limited to its range.
TEST(VimbrelAudioProcessorState, NotANumberAndOutOfRangeValuesReadAsDefaultsOrLimits)
{
    VimbrelAudioProcessor processor;
    // Two elements name the notation: -7 is limited to 0, and the -inf after it has to leave 0 as
    // well.
    const auto block = stateBlock("<parameters>"
                                  "<PARAM id=\"gain\" value=\"nan\"/>"
                                  "<PARAM id=\"tonic\" value=\"nan\"/>"
                                  "<PARAM id=\"passthrough\" value=\"nan\"/>"
                                  "<PARAM id=\"harmonise\" value=\"inf\"/>"
                                  "<PARAM id=\"dynamics\" value=\"nan\"/>"
                                  "<PARAM id=\"midiChannel\" value=\"99\"/>"
                                  "<PARAM id=\"notation\" value=\"-7\"/>"
                                  "<PARAM id=\"notation\" value=\"-inf\"/>"
                                  "</parameters>");
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(processor.gainParameter->load(), 0.0f);
    EXPECT_EQ(processor.tonicParameter->load(), 5.0f); // "C", not the lowest choice "Db"
    EXPECT_EQ(processor.passthroughParameter->load(), 0.0f);
    // Infinity is not treated as a very large number: the default, off, is expected here, not the
    // upper limit of 1.
    EXPECT_EQ(processor.harmoniseParameter->load(), 0.0f);
    EXPECT_EQ(processor.dynamicsParameter->load(), 0.5f);
    EXPECT_EQ(processor.midiChannelParameter->load(), 16.0f);
    EXPECT_EQ(processor.notationParameter->load(), 0.0f);
    for (const float value : rawValues(processor))
        EXPECT_TRUE(std::isfinite(value));

    // The audio block then passes no audio and applies a finite gain.
    processor.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    for (int k = 0; k < 2; ++k)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(k), 0.25f, 64);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    EXPECT_EQ(processor.currentGain, 1.0f);
    // Passthrough fell back to off, so the output is silent, while the meter still shows about
    // -12.04 dB: the input is measured before the block is overwritten.
    EXPECT_EQ(buffer.getSample(0, 0), 0.0f);
    EXPECT_EQ(buffer.getSample(1, 63), 0.0f);
    EXPECT_NEAR(processor.channelLevels[0].load(), 20.0f * std::log10(0.25f), 1e-5f);
}

// --- The audio block -------------------------------------------------------------

class AudioBlock : public testing::Test
{
  protected:
    VimbrelAudioProcessor processor;
    juce::MidiBuffer midi;

    // The layout is set before prepareToPlay, which then prepares for it. A gain set before this
    // call is in force from the first sample; a gain set after it is reached by a ramp over the
    // next block.
    void prepare(const Set& input, const Set& output, int blockSize)
    {
        useLayout(processor, input, output);
        processor.prepareToPlay(48000.0, blockSize);
    }

    // A buffer of max(ins, outs) channels, channel k filled with values[k].
    juce::AudioBuffer<float> filled(std::initializer_list<float> values, int samples)
    {
        // The number of values decides the number of channels, so a test can also build a buffer
        // that does not fit the layout.
        juce::AudioBuffer<float> buffer(static_cast<int>(values.size()), samples);
        int k = 0;
        for (float value : values)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(k++), value, samples);
        return buffer;
    }
};

TEST_F(AudioBlock, GainRampsOnExactSamplesThenHolds)
{
    prepare(Set::stereo(), Set::stereo(), 512);
    setParameter(processor, "passthrough", 1.0f);
    // Selects both channels, so each output channel carries its own input.
    setParameter(processor, "lineInput", 2.0f);
    EXPECT_EQ(processor.currentGain, 1.0f);

    setParameter(processor, "gain", 6.0f);
    // Small enough that the full gain, 0.25 * 1.995 = 0.499, stays clear of the output's clamp.
    auto buffer = filled({0.25f, 0.25f}, 512);
    processor.processBlock(buffer, midi);
    const float target = std::pow(10.0f, 0.3f);
    // About 0.00194 per sample. Sample i gets 1 + i * step, so sample 0 is unchanged and sample
    // 511 is one step short of the target, which the next block starts with. The comparisons are
    // exact, so a ramp that adds up the step sample by sample could fail through rounding.
    const float step = (target - 1.0f) / 512.0f;
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_EQ(buffer.getSample(k, 0), 0.25f);
        EXPECT_EQ(buffer.getSample(k, 511), 0.25f * (1.0f + 511.0f * step));
        EXPECT_EQ(buffer.getSample(k, 100), 0.25f * (1.0f + 100.0f * step));
    }
    EXPECT_EQ(processor.currentGain, target);

    // A fresh buffer is needed because processBlock writes its output over the input.
    buffer = filled({0.25f, 0.25f}, 512);
    processor.processBlock(buffer, midi);
    for (int i : {0, 1, 255, 511})
        EXPECT_EQ(buffer.getSample(0, i), 0.25f * target);
}

TEST_F(AudioBlock, PrepareStartsAtTheGainWithoutARamp)
{
    // Set before prepare on purpose: the first block must not fade from a factor of 1 to
    // 10^(12/20), about 3.98.
    setParameter(processor, "gain", 12.0f);
    prepare(Set::mono(), Set::mono(), 480);
    EXPECT_EQ(processor.currentGain, std::pow(10.0f, 0.6f));
    EXPECT_EQ(processor.currentSampleRate, 48000.0);
    EXPECT_EQ(processor.currentBlockSize, 480);
    // A block of 480 samples at 48 kHz lasts 10 ms, so these coefficients, about 0.061 and 0.010,
    // correspond to time constants of 160 ms and 1 s.
    EXPECT_FLOAT_EQ(processor.levelSmoothing, 1.0f - std::exp(-1.0f / 16.0f));
    EXPECT_FLOAT_EQ(processor.centsSmoothing, 1.0f - std::exp(-1.0f / 100.0f));
    EXPECT_EQ(processor.monoBuffer.getNumChannels(), 1);
    // Twice the announced block size; tests below check that a longer block does not make it grow.
    EXPECT_EQ(processor.monoBuffer.getNumSamples(), 960);
}

TEST_F(AudioBlock, GainChangeOnAnEmptyOrClearBufferSetsTheGainWithoutWriting)
{
    prepare(Set::stereo(), Set::stereo(), 64);
    setParameter(processor, "gain", 6.0f);
    // With no samples there is nothing to spread a ramp over, so the gain moves to its target at
    // once and the meters keep their value.
    juce::AudioBuffer<float> empty(2, 0);
    processor.processBlock(empty, midi);
    EXPECT_EQ(processor.currentGain, std::pow(10.0f, 0.3f));
    EXPECT_EQ(processor.channelLevels[0].load(), -100.0f);

    setParameter(processor, "gain", 0.0f);
    auto cleared = filled({0.0f, 0.0f}, 64);
    // The samples are zero already, but taking write pointers in filled() drops the buffer's own
    // clear mark. This call sets it again, so that the block meets a buffer marked as clear.
    cleared.clear();
    processor.processBlock(cleared, midi);
    EXPECT_EQ(processor.currentGain, 1.0f);
    EXPECT_EQ(processor.channelLevels[1].load(), -100.0f);
}

TEST_F(AudioBlock, SilenceGivesTheFloorAndTheLineInputLevelApproachesMinus80)
{
    prepare(Set::stereo(), Set::stereo(), 480);
    auto buffer = filled({0.0f, 0.0f}, 480);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(processor.channelLevels[0].load(), -100.0f);
    EXPECT_EQ(processor.channelLevels[1].load(), -100.0f);
    EXPECT_EQ(processor.overallLevel.load(), -100.0f);
    const float c = processor.levelSmoothing;
    // The line input level aims 20 dB above the measured one, so silence at -100 leads to -80. One
    // block covers the share c of those 20 dB: with c about 0.061 the level is near -98.8.
    EXPECT_FLOAT_EQ(processor.lineInputLevel.load(), -100.0f + c * 20.0f);
    // Each block multiplies the remaining distance by exp(-1/16), so after 400 more it is far
    // below the tolerance.
    for (int i = 0; i < 400; ++i)
    {
        buffer = filled({0.0f, 0.0f}, 480);
        processor.processBlock(buffer, midi);
    }
    EXPECT_NEAR(processor.lineInputLevel.load(), -80.0f, 1e-3f);
}

TEST_F(AudioBlock, LevelsOfEachChannelOverallAndTheLineInput)
{
    // Not prepared: the smoothing coefficient is 1, so each level takes its new
    // value at once.
    useLayout(processor, Set::stereo(), Set::stereo());
    // A constant signal has its amplitude as its level: 0.5 is about -6.02 dB and 0.125 about
    // -18.06 dB.
    auto buffer = filled({0.5f, 0.125f}, 256);
    processor.processBlock(buffer, midi);
    EXPECT_NEAR(processor.channelLevels[0].load(), 20.0f * std::log10(0.5f), 1e-5f);
    EXPECT_NEAR(processor.channelLevels[1].load(), 20.0f * std::log10(0.125f), 1e-5f);
    // The overall level is the mean of the powers, 0.1328, which is about -8.77 dB. Averaging the
    // decibels would give -12.04.
    const float power = (0.25f + 0.015625f) / 2.0f;
    EXPECT_NEAR(processor.overallLevel.load(), 10.0f * std::log10(power), 1e-4f);
    // The line input is at its default, channel 1, so its level is about -6.02 + 20 = 13.98 dB.
    EXPECT_NEAR(processor.lineInputLevel.load(), 20.0f * std::log10(0.5f) + 20.0f, 1e-4f);

    setParameter(processor, "lineInput", 1.0f);
    // Passthrough is off, so the block before has silenced the buffer; it has to be filled again
    // before each measurement.
    buffer = filled({0.5f, 0.125f}, 256);
    processor.processBlock(buffer, midi);
    EXPECT_NEAR(processor.lineInputLevel.load(), 20.0f * std::log10(0.125f) + 20.0f, 1e-4f);

    // With both channels selected the overall level is the one used: about -8.77 + 20 = 11.23 dB.
    setParameter(processor, "lineInput", 2.0f);
    buffer = filled({0.5f, 0.125f}, 256);
    processor.processBlock(buffer, midi);
    EXPECT_NEAR(processor.lineInputLevel.load(), 10.0f * std::log10(power) + 20.0f, 1e-4f);
}

TEST_F(AudioBlock, WithOneInputTheOverallLevelIsThatChannelsAndChannel2ReadsChannel1)
{
    useLayout(processor, Set::mono(), Set::stereo());
    setParameter(processor, "lineInput", 1.0f);
    // The buffer has two channels because the output is stereo, but the second is no input. Its
    // 0.9 stands for whatever a host leaves there and must not reach a meter.
    auto buffer = filled({0.5f, 0.9f}, 128);
    processor.processBlock(buffer, midi);
    const float level = processor.channelLevels[0].load();
    EXPECT_NEAR(level, 20.0f * std::log10(0.5f), 1e-5f);
    EXPECT_NEAR(processor.overallLevel.load(), level, 1e-4f);
    EXPECT_EQ(processor.channelLevels[1].load(), -100.0f); // never measured
    EXPECT_NEAR(processor.lineInputLevel.load(), level + 20.0f, 1e-4f);
}

struct RoutingCase
{
    const char* name;
    Set input;
    Set output;
    // The index of the choice: 0 for channel 1, 1 for channel 2, 2 for both.
    int lineInput;
    bool passthrough;
    float first;  // channel 0 of the buffer
    float second; // channel 1 of the buffer, when it has one
    // Expected samples, the same across the whole block because the input is constant and the gain
    // does not move.
    float out0;
    float out1; // when the output is stereo
};

TEST_F(AudioBlock, RoutesClampsOrSilencesTheOutput)
{
    // The clamp is not symmetric: the top is 1 - 2^-23, just under full scale, while the bottom is
    // exactly -1.
    const float top = 0.99999988f;
    // The gain stays at 0 dB, so the numbers show routing and clamping alone. One selected channel
    // is copied to both outputs. With a mono input, any selection falls back to channel 1, and the
    // 0.3 left in the second channel must never come out.
    const RoutingCase cases[] = {
        {"stereo, channel 1", Set::stereo(), Set::stereo(), 0, true, 0.5f, 0.25f, 0.5f, 0.5f},
        {"stereo, channel 2", Set::stereo(), Set::stereo(), 1, true, 0.5f, 0.25f, 0.25f, 0.25f},
        {"stereo, both", Set::stereo(), Set::stereo(), 2, true, 0.5f, 0.25f, 0.5f, 0.25f},
        {"stereo, both clamped", Set::stereo(), Set::stereo(), 2, true, 1.5f, -1.5f, top, -1.0f},
        {"stereo, channel 1 clamped", Set::stereo(), Set::stereo(), 0, true, 1.5f, 0.0f, top, top},
        {"stereo, channel 2 clamped", Set::stereo(), Set::stereo(), 1, true, 0.1f, -1.5f, -1.0f,
         -1.0f},
        {"mono to stereo, channel 1", Set::mono(), Set::stereo(), 0, true, 0.5f, 0.3f, 0.5f, 0.5f},
        {"mono to stereo, channel 2 reads channel 1", Set::mono(), Set::stereo(), 1, true, 0.5f,
         0.3f, 0.5f, 0.5f},
        {"mono to stereo, both read channel 1", Set::mono(), Set::stereo(), 2, true, 1.5f, 0.3f,
         top, top},
        {"mono, channel 2 reads channel 1", Set::mono(), Set::mono(), 1, true, -0.5f, 0.0f, -0.5f,
         0.0f},
        {"stereo to mono, channel 2", Set::stereo(), Set::mono(), 1, true, 0.5f, 0.25f, 0.25f,
         0.0f},
        {"stereo to mono, both", Set::stereo(), Set::mono(), 2, true, 0.5f, 0.25f, 0.5f, 0.0f},
        {"stereo, off", Set::stereo(), Set::stereo(), 0, false, 0.5f, 0.25f, 0.0f, 0.0f},
        {"mono to stereo, off", Set::mono(), Set::stereo(), 0, false, 0.5f, 0.3f, 0.0f, 0.0f},
        {"stereo to mono, off", Set::stereo(), Set::mono(), 2, false, 0.5f, 0.25f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new processor for each row, so that no layout or parameter carries over from the row
        // before.
        VimbrelAudioProcessor p;
        useLayout(p, c.input, c.output);
        p.prepareToPlay(48000.0, 32);
        setParameter(p, "lineInput", static_cast<float>(c.lineInput));
        setParameter(p, "passthrough", c.passthrough ? 1.0f : 0.0f);
        // Input and output share one buffer, so it needs as many channels as the larger side.
        const int channels = std::max(c.input.size(), c.output.size());
        juce::AudioBuffer<float> buffer(channels, 32);
        juce::FloatVectorOperations::fill(buffer.getWritePointer(0), c.first, 32);
        if (channels > 1)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(1), c.second, 32);
        p.processBlock(buffer, midi);
        for (int i : {0, 31})
        {
            EXPECT_EQ(buffer.getSample(0, i), c.out0);
            // With a mono output, channel 1 is at most an input, and what is left in it is not
            // checked.
            if (c.output.size() == 2)
            {
                EXPECT_EQ(buffer.getSample(1, i), c.out1);
            }
        }
    }
}

TEST_F(AudioBlock, ABlockLongerThanPreparedIsProcessedWhole)
{
    prepare(Set::stereo(), Set::stereo(), 64);
    setParameter(processor, "passthrough", 1.0f);
    setParameter(processor, "gain", 6.0f);
    // 64 times the announced size. The ramp has to spread over the samples that arrived, not the
    // 64 prepared for: the last sample is one step of 4096 short of the target.
    auto buffer = filled({0.125f, 0.125f}, 4096);
    processor.processBlock(buffer, midi);
    // Still twice the 64 announced: the longer block has not resized the buffer.
    EXPECT_EQ(processor.monoBuffer.getNumSamples(), 128);
    EXPECT_EQ(buffer.getSample(0, 0), 0.125f);
    const float step = (std::pow(10.0f, 0.3f) - 1.0f) / 4096.0f;
    EXPECT_EQ(buffer.getSample(1, 4095), 0.125f * (1.0f + 4095.0f * step));
}

TEST_F(AudioBlock, DiscardsIncomingMidiAndCountsEveryBlock)
{
    prepare(Set::stereo(), Set::stereo(), 64);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);
    // Compared as a difference, so the test does not depend on where the counter starts.
    const auto before = processor.blocksProcessed.load();
    auto buffer = filled({0.1f, 0.1f}, 64);
    processor.processBlock(buffer, midi);
    EXPECT_TRUE(midi.isEmpty());
    // A block without samples counts too, which makes the total two.
    juce::AudioBuffer<float> empty(2, 0);
    processor.processBlock(empty, midi);
    EXPECT_EQ(processor.blocksProcessed.load(), before + 2);
}

// Not listening: the engine is never called and its published values keep what
// they hold, while the meters move.
TEST_F(AudioBlock, WhileNotListeningTheEngineValuesStay)
{
    prepare(Set::stereo(), Set::stereo(), 64);
    // A marker that differs from the starting value 0: a write or a reset by the block would
    // replace it.
    processor.elapsedTime.store(1234.0f);
    auto buffer = filled({0.5f, 0.5f}, 64);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(processor.elapsedTime.load(), 1234.0f);
    EXPECT_EQ(processor.currentNote.load(), -1);
    EXPECT_GT(processor.channelLevels[0].load(), -100.0f);
}

// A sine at 220 Hz, amplitude 0.5, from sample start on.
void fillSine(juce::AudioBuffer<float>& buffer, int start)
{
    for (int k = 0; k < buffer.getNumChannels(); ++k)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(k, i,
                             0.5f *
                                 static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi *
                                                             220.0 * (start + i) / 48000.0)));
}

TEST_F(AudioBlock, WhileListeningTheEngineGetsTheMixAndItsResultsArePublished)
{
    prepare(Set::stereo(), Set::stereo(), 512);
    // Comes after prepare, so the sample rate and block size are known before listening begins.
    startListening(processor);
    ASSERT_TRUE(processor.listening.load());
    setParameter(processor, "lineInput", 2.0f);
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        fillSine(buffer, block * 512);
        processor.processBlock(buffer, midi);
    }
    // 40 blocks of 512 samples at 48 kHz are 426.7 ms; the engine has analysed
    // every whole hop of 32 ms that arrived.
    const float elapsed = processor.elapsedTime.load();
    // 40 * 512 = 20480 samples hold 13 whole hops of 1536 samples, or 416 ms, which leaves the
    // lower bound some room. The upper bound is the duration of the audio handed over: the engine
    // cannot have analysed more than it was given.
    EXPECT_GT(elapsed, 350.0f);
    EXPECT_LE(elapsed, 40 * 512 / 48.0f);
    EXPECT_GT(processor.signalLevel.load(), -std::numeric_limits<float>::infinity());
    // The values are atomics, loaded one at a time up to the published size. A largest value above
    // 0 shows that a spectrum was really written.
    float largest = 0.0f;
    for (std::int64_t i = 0; i < processor.spectrumSize.load(); ++i)
        largest = std::max(largest, processor.readSpectrum().values[size_t(i)].load());
    EXPECT_GT(largest, 0.0f);
}

// A host may hand a block longer than it announced: the engine is fed the whole
// block in pieces that fit the mono buffer, exactly as if it had come in blocks
// of the announced size.
TEST_F(AudioBlock, ABlockLongerThanPreparedFeedsTheEngineEverySample)
{
    prepare(Set::stereo(), Set::stereo(), 64);
    startListening(processor);
    // 4096 samples in a single call, about 85 ms, so more than two whole hops of 32 ms for the
    // engine to analyse.
    juce::AudioBuffer<float> longBlock(2, 64 * 64);
    fillSine(longBlock, 0);
    processor.processBlock(longBlock, midi);

    // The same samples in 64 blocks of the announced size. The second instance needs the same
    // layout, rate and block size, or the comparison would mean nothing.
    VimbrelAudioProcessor reference;
    useLayout(reference, Set::stereo(), Set::stereo());
    reference.prepareToPlay(48000.0, 64);
    startListening(reference);
    for (int block = 0; block < 64; ++block)
    {
        juce::AudioBuffer<float> buffer(2, 64);
        fillSine(buffer, block * 64);
        reference.processBlock(buffer, midi);
    }
    // Checked first, because two engines that had analysed nothing would also agree.
    EXPECT_GT(processor.elapsedTime.load(), 0.0f);
    EXPECT_EQ(processor.elapsedTime.load(), reference.elapsedTime.load());
    EXPECT_EQ(processor.signalLevel.load(), reference.signalLevel.load());
    EXPECT_EQ(processor.monoBuffer.getNumSamples(), 128);
}

// A host that hands fewer channels than the layout promises (or none) gets its
// block processed over the channels present.
TEST_F(AudioBlock, ABufferWithFewerChannelsThanTheLayoutIsProcessedOverThoseItHas)
{
    prepare(Set::stereo(), Set::stereo(), 64);
    // Listening is on so that the mix for the engine, and not just the meters and the output, has
    // to cope with the missing channels.
    startListening(processor);
    setParameter(processor, "passthrough", 1.0f);
    setParameter(processor, "lineInput", 1.0f);
    // No channels but 64 samples: there is nothing to measure, so the meter stays at its floor.
    juce::AudioBuffer<float> none(0, 64);
    processor.processBlock(none, midi);
    EXPECT_EQ(processor.channelLevels[0].load(), -100.0f);
    auto one = filled({0.5f}, 64);
    processor.processBlock(one, midi);
    EXPECT_EQ(one.getSample(0, 10), 0.5f); // channel 2 is missing: channel 1 is passed
    EXPECT_NEAR(processor.channelLevels[0].load(), 20.0f * std::log10(0.5f), 1e-5f);
}
} // namespace
