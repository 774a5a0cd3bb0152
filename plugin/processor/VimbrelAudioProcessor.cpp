/*
 * Runs a live melody-to-MIDI processor: each audio block gets its gain, is metered, mixed to mono
 * and fed to the engine, whose note and cents become MIDI for either an opened device or the
 * host's buffer. The audio thread reads parameters and publishes levels, note, key and spectrum
 * through atomics. Anything that replaces the engine, the device or the listening state does so
 * inside a Change, which suspends processing. Notes are ended by a flush request that the next
 * block serves, or the requesting thread if no block comes. Preparing opens the engine, and
 * listening has to be switched on after that.
 */
#include "processor/VimbrelAudioProcessor.h"

#include "editor/VimbrelAudioProcessorEditor.h"

#include "processor/AudioBlockMaths.h"
#include "processor/SavedState.h"
#include "processor/ScaleChoice.h"
#include "processor/VectorOperations.h"

#include <algorithm>
#include <cmath>
#include <thread>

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
    // A failed exchange reloads current with the value another thread has just stored, so the
    // increment is worked out afresh from it on each try and no update is lost.
    float current = level.load(std::memory_order_relaxed);
    while (!level.compare_exchange_weak(current,
                                        current + smoothingIncrement(current, target, coefficient),
                                        std::memory_order_relaxed))
    {
    }
}
// The engine's delay, in samples at its internal 16000 Hz, at the host's rate,
// rounded to the nearest integer, ties to even.
int latencyAtRate(float delay, double sampleRate) noexcept
{
    // A delay of 2048 samples is 0.128 s: 6144 samples at 48000 Hz, and 5644.8, rounded to 5645,
    // at 44100 Hz.
    return static_cast<int>(std::nearbyint(static_cast<double>(delay / 16000.0f) * sampleRate));
}
} // namespace

// A scope during which no block may run, so that its holder can touch what the audio thread uses
// without a lock. Scopes nest on one thread, as when prepareToPlay calls setListening: the mutex
// is recursive and only the outermost scope suspends and resumes. Latency changes and the reset of
// "listen" are left in pendingLatency and pendingListenReset and carried out when that outermost
// scope ends.
class VimbrelAudioProcessor::Change
{
  public:
    explicit Change(VimbrelAudioProcessor& owner) : processor(owner), lock(owner.changeMutex)
    {
        // The mutex is already held here, because lock is initialised before the body runs;
        // suspensions is a plain count that relies on it.
        if (processor.suspensions++ == 0) processor.suspendProcessing(true);
    }

    ~Change()
    {
        // An inner scope stops here and leaves the pending work to the outer one; the lock member
        // then gives back one level of the recursive mutex.
        if (--processor.suspensions != 0) return;
        processor.suspendProcessing(false);
        // Both values are taken and reset while the mutex is still held, so another thread's scope
        // cannot see or repeat them. -1 means that no latency is pending.
        const int latency = std::exchange(processor.pendingLatency, -1);
        const bool listenReset = std::exchange(processor.pendingListenReset, false);
        // The calls below run host and listener code, which may wait for another thread that needs
        // this mutex, so it is released first.
        lock.unlock();
        // The host is told only of a real change, since a new latency can make it rebuild its
        // delay compensation.
        if (latency >= 0 && latency != processor.getLatencySamples())
            processor.setLatencySamples(latency);
        if (listenReset)
            if (auto* parameter = processor.valueTreeState.getParameter("listen"))
                parameter->setValueNotifyingHost(0.0f);
    }

    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

  private:
    VimbrelAudioProcessor& processor;
    std::unique_lock<std::recursive_mutex> lock;
};

// Building valueTreeState calls createParameterLayout, which writes numMidiOutputChoices and
// midiOutputRange. Those members must therefore be declared before valueTreeState, or their own
// initialisers would run later and overwrite the results.
VimbrelAudioProcessor::VimbrelAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      outputFile(juce::File::getCurrentWorkingDirectory().getChildFile("vimbrel.mid")),
      valueTreeState(*this, nullptr, "parameters", createParameterLayout())
{
    // The atomics behind the parameters are looked up once, so the audio thread needs no search by
    // name. Each ID must match one in createParameterLayout exactly: an unknown ID gives a null
    // pointer, which the reads dereference.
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
    // Equal temperament with note 69 at 440 Hz: a lowest note of 45 is two octaves below and gives
    // 110 Hz.
    lowCutFrequency = static_cast<float>(440.0 * std::pow(2.0, (lowestNote - 69) / 12.0));
}

VimbrelAudioProcessor::~VimbrelAudioProcessor()
{
    midiOutputDevice.reset();
    vimbrel_close(&engine);
}

// Declares the parameters. The ID strings are what saved states and look-ups go by, and a choice
// is stored as its index, so renaming an ID or reordering choices changes the meaning of sessions
// already saved.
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
    // Counted before the filler entry is added, so the value is 1 when there is no device although
    // the parameter then has two choices.
    numMidiOutputChoices.store(midiOutputs.size());
    // With "Default" alone the index would range from 0 to 0, an empty range that cannot be
    // normalised; the extra entry widens it to 0 to 1.
    if (midiOutputs.size() == 1) midiOutputs.add("Dummy");
    // Indices start at 0, so "Default" and two devices give a maximum of 2.
    midiOutputRange = {0.0f, static_cast<float>(midiOutputs.size() - 1), 0.0f};
    choice("midiOutput", "MIDI Output", midiOutputs, midiOutputRange);

    integer("midiChannel", "MIDI Channel", ranges::midiChannel);
    choice("scale", "Scale", {"Chromatic", "Automatic", "Custom"}, ranges::scale);
    // The index of each choice is the tonal_pitch_class itself, which lets setListening and
    // readMidiSettings cast the parameter straight back. The names are spelled as major tonics
    // whichever mode is chosen.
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

// Replaces the engine for a new rate or block size. Listening is ended first, while the old engine
// is still open to be finalised, and it stays off afterwards: the "listen" parameter returns to 0
// when the change ends.
void VimbrelAudioProcessor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    // A host may prepare while another thread changes listening or the device.
    const Change change(*this);
    // The engine about to be closed is the one listening describes.
    if (listening.load()) setListening(false);

    currentSampleRate = sampleRate;
    currentBlockSize = maximumBlockSize;
    // Starting at the target keeps the first block from ramping up or down from a gain left over
    // from an earlier run.
    currentGain = gainFactor(readParameterValue(*gainParameter, parameterRanges::gain));

    // The smoothing is applied once per block, so its coefficients depend on the block's length.
    // For 480 samples at 48000 Hz, 10 ms, the levels move 1 - exp(-10/160), about 0.061, of the
    // way to their target, and the cents about 0.010.
    const auto blockMs = static_cast<float>(maximumBlockSize / sampleRate * 1000.0);
    levelSmoothing = 1.0f - std::exp(blockMs / -160.0f);
    centsSmoothing = 1.0f - std::exp(blockMs / -1000.0f);

    // Allocated here so that the audio thread never has to. A block longer than this buffer is fed
    // in pieces by feedEngine. The lower bound of 0 guards against a negative block size.
    const int monoSamples = std::max(2 * maximumBlockSize, 0);
    if (monoBuffer.getNumChannels() != 1 || monoBuffer.getNumSamples() != monoSamples)
        monoBuffer.setSize(1, monoSamples);

    vimbrel_close(&engine);
    engine = vimbrel_open(static_cast<std::int64_t>(sampleRate), maximumBlockSize);
    const auto set = [this](vimbrel_param identifier, engine_value value) {
        vimbrel_set(engine, identifier, value);
    };
    set(VIMBREL_LIVE_ESTIMATION, engine_integer(1));
    set(VIMBREL_OFFLINE, engine_integer(0));
    set(VIMBREL_POSTPROCESSING, engine_integer(0));
    // Each local starts with the value now published, so a query that writes nothing leaves it
    // unchanged.
    float threshold = silenceThreshold.load();
    vimbrel_get(engine, VIMBREL_SILENCE_THRESHOLD, &threshold);
    silenceThreshold.store(threshold);
    // Until the engine reports a level, the signal counts as being just at the silence threshold.
    signalLevel.store(threshold);
    float target = targetLevel.load();
    vimbrel_get(engine, VIMBREL_TARGET_LEVEL, &target);
    targetLevel.store(target);
    set(VIMBREL_LOUDNESS_METER, engine_integer(0));
    set(VIMBREL_LEVELER, engine_integer(0));
    set(VIMBREL_LOW_CUT_FREQUENCY, engine_real(lowCutFrequency));
    set(VIMBREL_EQ_BAND0_TYPE, engine_integer(0));
    set(VIMBREL_EQ_BAND0_FREQUENCY, engine_real(163.52f));
    set(VIMBREL_EQ_BAND0_GAIN, engine_real(1.96f));
    set(VIMBREL_EQ_BAND1_GAIN, engine_real(-3.0f));
    set(VIMBREL_EQ_BAND2_GAIN, engine_real(-6.0f));
    set(VIMBREL_HARMONIC_DECAY, engine_real(2.0f));
    set(VIMBREL_NNMF_SPARSITY, engine_integer(1));
    set(VIMBREL_NNMF_SPARSITY_WEIGHT, engine_real(1.0f));
    set(VIMBREL_NNMF_COACTIVATION_WEIGHT, engine_real(1.0f));
    set(VIMBREL_NNMF_CONTINUITY_WEIGHT, engine_real(1.0f));
    set(VIMBREL_NNMF_ITERATIONS, engine_integer(100));
    set(VIMBREL_NNMF_TOLERANCE, engine_real(0.001f));
    set(VIMBREL_METER, engine_integer(0));
    set(VIMBREL_NOTES, engine_integer(0));
    set(VIMBREL_CHORDS, engine_integer(0));
    set(VIMBREL_MELODY, engine_integer(1));
    set(VIMBREL_MELODY_MODELS, engine_integer(1));
    set(VIMBREL_TRANSPOSE, engine_integer(transposition.load()));
}

// Starts or stops the engine's estimation. The scale, mode and tonic are read only at the start,
// so later changes to them reach the engine at the next start. A failed start takes the same path
// as a stop, which puts the "listen" parameter back to 0.
void VimbrelAudioProcessor::setListening(bool on)
{
    const Change change(*this);
    // Only a repeated start is ignored. A repeated stop runs through in full, so it also requests
    // another flush and another reset of the parameter.
    if (on && listening.load()) return;

    if (on)
    {
        const int scale = readParameterIndex(*scaleParameter, parameterRanges::scale);
        const auto mode =
            static_cast<key_mode>(readParameterIndex(*modeParameter, parameterRanges::mode));
        const auto tonic = static_cast<tonal_pitch_class>(
            readParameterIndex(*tonicParameter, parameterRanges::tonic));
        const ScaleChoice chosen = scaleChoiceFor(scale, mode, tonic);
        vimbrel_set(engine, VIMBREL_KEY_DETECTION, engine_integer(chosen.keyDetection ? 1 : 0));
        vimbrel_set(engine, VIMBREL_KEY, engine_pointer(&chosen.key));
        vimbrel_set(engine, VIMBREL_SCALE, engine_pointer(&chosen.scale));
        // The result, not the request, decides which branch below runs.
        listening.store(vimbrel_initialize(engine, 1, 512, 2048, 4096, instrumentType, 440.0f,
                                           &instrumentDescriptor, nullptr));
    }
    else
    {
        // Stopping is allowed before the first prepareToPlay, when there is no engine yet.
        if (engine != nullptr) vimbrel_finalize(engine);
        listening.store(false);
        // The notes already sent are not ended here; the next call of serveFlush or
        // releaseResources does that.
        flushRequested.store(true);
    }

    if (listening.load())
    {
        std::int32_t points = 0;
        vimbrel_get(engine, VIMBREL_LOG_SPECTRUM_SIZE, &points);
        // A negative size would become a huge allocation once it is cast to size_t.
        points = std::max(points, 0);
        auto array = std::make_shared<SpectrumArray>();
        // The trailing parentheses set every element to zero, so a reader sees an empty spectrum
        // before the first block and not stray memory.
        array->values.reset(new std::atomic<float>[static_cast<size_t>(points)]());
        array->size = points;
        // The audio thread writes through this raw pointer and leaves the shared pointer and its
        // mutex alone. That holds because spectrum keeps the array alive and both are replaced
        // only while processing is suspended.
        audioSpectrum = array->values.get();
        spectrumSize.store(points);
        {
            const std::lock_guard<std::mutex> lock(spectrumMutex);
            spectrum = std::move(array);
        }
        for (auto& cents : pitchClassCents)
            cents.store(0.0f);
        float delay = 0.0f;
        vimbrel_get(engine, VIMBREL_DELAY, &delay);
        // Only recorded here: the enclosing Change reports it once the mutex is released. Stopping
        // leaves the latency last reported in place.
        pendingLatency = latencyAtRate(delay, currentSampleRate);
    }
    else
    {
        midiGenerator.forgetNote();
        currentNote.store(-1);
        centsDeviation.store(0.0f);
        spectrumSize.store(0);
        // Cleared before the array is let go, so the raw pointer never outlives its owner. A
        // snapshot taken earlier by readSpectrum keeps the array alive for its own reader.
        audioSpectrum = nullptr;
        {
            const std::lock_guard<std::mutex> lock(spectrumMutex);
            spectrum.reset();
        }
        pendingListenReset = true;
    }
}

void VimbrelAudioProcessor::releaseResources()
{
    const Change change(*this);
    if (listening.load()) setListening(false);
    // No block may follow to serve the request, so it is served here. Without a device the
    // messages wait in keptForHost for the next block, if one comes.
    if (flushRequested.load()) flushOutsideAudioThread();
}

// Serves a flush in place of the audio thread. The caller must hold a Change, since the MIDI
// generator, the device and keptForHost are otherwise the audio thread's own.
void VimbrelAudioProcessor::flushOutsideAudioThread()
{
    sendOutsideAudioThread(buildFlush());
    notesSounding.store(false);
    {
        // Clearing the flag under the mutex means that a waiter cannot miss the notification
        // between testing the flag and going to sleep.
        const std::lock_guard<std::mutex> lock(flushMutex);
        flushRequested.store(false);
    }
    flushCondition.notify_all();
}

// Returns true when there was nothing to end or a block served the request, and false when this
// thread had to. It must not be called inside a Change: with processing suspended no block could
// answer, and the whole timeout would pass.
bool VimbrelAudioProcessor::requestFlushAndWait()
{
    if (!listening.load() && !notesSounding.load() && !flushRequested.load()) return true;
    flushRequested.store(true);
    const auto deadline = std::chrono::steady_clock::now() + flushTimeout;
    {
        std::unique_lock<std::mutex> lock(flushMutex);
        // The audio thread clears the flag and notifies without the mutex, so a
        // wake-up can be missed: short slices re-check the flag.
        while (flushRequested.load())
        {
            if (std::chrono::steady_clock::now() >= deadline) break;
            flushCondition.wait_for(lock, std::chrono::milliseconds(5));
        }
        if (!flushRequested.load()) return true;
    }
    // Nothing serves the request: serve it from here, processing suspended.
    const Change change(*this);
    // A last block may have served the request between the timeout and the suspension; a second
    // flush would then send the messages twice.
    if (!flushRequested.load()) return true;
    flushOutsideAudioThread();
    return false;
}

// Switches the MIDI destination, with null meaning the host. The flush is awaited before
// processing is suspended, so that a running audio thread can send it to the old destination in
// the normal way.
void VimbrelAudioProcessor::setMidiOutputDevice(std::unique_ptr<MidiDevice> device)
{
    requestFlushAndWait();
    std::unique_ptr<MidiDevice> old;
    {
        const Change change(*this);
        // A block between the flush and this change may have started a note on
        // the old destination: end it there.
        if (midiGenerator.soundingCount() > 0)
        {
            // Sent before the exchange below, so it still goes to the old device. If the old
            // destination was the host, the messages are kept, and the next block puts them in the
            // host's buffer even though a device is set by then.
            const MidiMessageList& off = midiGenerator.switchOff();
            updatePitchClassVelocities(off, transposition.load(), pitchClassVelocities);
            sendOutsideAudioThread(off);
            currentNote.store(-1);
            notesSounding.store(false);
        }
        // The old device is handed to a variable outside this scope, so it is destroyed after
        // processing has resumed and a slow close does not prolong the suspension.
        old = std::exchange(midiOutputDevice, std::move(device));
    }
}

// Opens the named device before the old one is given up. If that fails, output falls back to the
// host and the result is false; an empty name or "Default" chooses the host and counts as success.
bool VimbrelAudioProcessor::switchMidiOutput(const juce::String& name)
{
    const bool toHost = name.isEmpty() || name == "Default";
    auto device = toHost ? nullptr : MidiOutputDevice::openByName(name);
    const bool opened = toHost || device != nullptr;
    setMidiOutputDevice(std::move(device));
    return opened;
}

bool VimbrelAudioProcessor::hasMidiOutputDevice() const
{
    const std::lock_guard<std::recursive_mutex> lock(changeMutex);
    return midiOutputDevice != nullptr;
}

// Suspension keeps a block from seeing the new offset while the engine still has the old one.
// Without an engine the value is only stored, and prepareToPlay passes it on.
void VimbrelAudioProcessor::setTransposition(int semitones)
{
    const Change change(*this);
    transposition.store(semitones);
    if (engine != nullptr) vimbrel_set(engine, VIMBREL_TRANSPOSE, engine_integer(semitones));
}

// The cases follow the order of the "notation" choices: 8va is index 1 and gives 12 semitones,
// 15mb is index 4 and gives -24. Any other index means no shift.
int VimbrelAudioProcessor::notationTransposition(int notationIndex) noexcept
{
    switch (notationIndex)
    {
    case 1:
        return 12;
    case 2:
        return -12;
    case 3:
        return 24;
    case 4:
        return -24;
    default:
        return 0;
    }
}

// Gives a reader the current spectrum without copying it. The mutex covers only the copy of the
// pointer; the elements are atomics that the audio thread goes on writing, so one pass over them
// may mix values from two blocks.
VimbrelAudioProcessor::SpectrumSnapshot VimbrelAudioProcessor::readSpectrum() const
{
    std::shared_ptr<const SpectrumArray> array;
    {
        const std::lock_guard<std::mutex> lock(spectrumMutex);
        array = spectrum;
    }
    if (array == nullptr) return {};
    // The returned pointer addresses the values but shares ownership of the whole SpectrumArray.
    // The size comes from the same object, so it fits the values even if listening has been
    // restarted since.
    return {std::shared_ptr<const std::atomic<float>[]>(array, array->values.get()), array -> size};
}

// Collects the settings once per block, so that the MIDI generator works with one set of values
// throughout. It has to run after publishEngineResults for signalLevel to belong to the current
// block.
MidiBlockSettings VimbrelAudioProcessor::readMidiSettings() const noexcept
{
    MidiBlockSettings settings;
    settings.channel = readParameterIndex(*midiChannelParameter, parameterRanges::midiChannel);
    settings.pitchBend = readParameterFlag(*pitchBendParameter);
    settings.harmonise = readParameterFlag(*harmoniseParameter);
    settings.seventh = readParameterFlag(*seventhParameter);
    settings.mode =
        static_cast<key_mode>(readParameterIndex(*modeParameter, parameterRanges::mode));
    settings.tonic =
        static_cast<tonal_pitch_class>(readParameterIndex(*tonicParameter, parameterRanges::tonic));
    settings.dynamics = readParameterValue(*dynamicsParameter, parameterRanges::dynamics);
    settings.transposition = transposition.load(std::memory_order_relaxed);
    settings.signalLevel = signalLevel.load(std::memory_order_relaxed);
    settings.targetLevel = targetLevel.load(std::memory_order_relaxed);
    return settings;
}

void VimbrelAudioProcessor::deliver(const MidiMessageList& messages,
                                    juce::MidiBuffer& host) noexcept
{
    if (messages.empty()) return;
    if (midiOutputDevice != nullptr)
        midiOutputDevice->sendNow(messages);
    else
        addToHost(messages, host);
}

// Writes each message as three bytes at sample 0. Events at the same position keep the order in
// which they were added, so the order of the list is preserved.
void VimbrelAudioProcessor::addToHost(const MidiMessageList& messages,
                                      juce::MidiBuffer& host) noexcept
{
    for (const MidiBytes& message : messages)
    {
        const std::uint8_t bytes[3]{message.status, message.data1, message.data2};
        host.addEvent(bytes, 3, 0);
    }
}

// Drops whatever MIDI the host passed in and begins the output with the messages kept since the
// last block. keptForHost is not emptied here, because serveFlush may start the buffer a second
// time.
void VimbrelAudioProcessor::startHostMidi(juce::MidiBuffer& host) noexcept
{
    host.clear();
    addToHost(keptForHost, host);
}

// Needs a Change around it, because both the device and keptForHost are used by the audio thread
// without a lock.
void VimbrelAudioProcessor::sendOutsideAudioThread(const MidiMessageList& messages)
{
    if (midiOutputDevice != nullptr)
    {
        midiOutputDevice->sendNow(messages);
        return;
    }
    // No host buffer follows now: the next block delivers them, whatever the
    // destination is by then.
    for (const MidiBytes& message : messages)
        keptForHost.add(message);
}

const MidiMessageList& VimbrelAudioProcessor::buildFlush() noexcept
{
    const int t = transposition.load(std::memory_order_relaxed);
    const MidiMessageList& flush = midiGenerator.flush(
        readParameterIndex(*midiChannelParameter, parameterRanges::midiChannel), t);
    // The flush takes care of a pending pitch bend reset, so the next block does not have to act
    // on the request again.
    pitchBendResetRequested.store(false, std::memory_order_relaxed);
    updatePitchClassVelocities(flush, t, pitchClassVelocities);
    return flush;
}

// Ends the MIDI part of a block. It must follow startHostMidi: it empties keptForHost, and
// messages not yet copied to the host's buffer would be lost.
void VimbrelAudioProcessor::serveFlush(juce::MidiBuffer& host) noexcept
{
    if (flushRequested.load())
    {
        const MidiMessageList& flush = buildFlush();
        // For the host, what this block has already added is discarded and the buffer starts again
        // with the kept messages followed by the flush. Messages sent to a device cannot be taken
        // back, so there the flush simply follows them.
        if (midiOutputDevice == nullptr) startHostMidi(host);
        deliver(flush, host);
        notesSounding.store(false, std::memory_order_relaxed);
        // No lock here: the waiter re-checks the flag in short slices.
        flushRequested.store(false);
        flushCondition.notify_all();
    }
    keptForHost.clear();
}

void VimbrelAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer,
                                                 juce::MidiBuffer& midiMessages)
{
    // The input passes; output channels without an input of their own are
    // cleared, as the framework's own bypass does.
    const int ins = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    const int outs = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int k = ins; k < outs; ++k)
        buffer.clear(k, 0, buffer.getNumSamples());
    startHostMidi(midiMessages);
    // The engine is not fed while bypassed, so nothing would end a held note later; it is switched
    // off in the first bypassed block. Later blocks skip this.
    if (midiGenerator.soundingCount() > 0 || midiGenerator.currentNote() != -1)
    {
        const int t = transposition.load(std::memory_order_relaxed);
        const MidiMessageList& off = midiGenerator.switchOff();
        updatePitchClassVelocities(off, t, pitchClassVelocities);
        deliver(off, midiMessages);
        currentNote.store(-1, std::memory_order_relaxed);
        notesSounding.store(false, std::memory_order_relaxed);
    }
    serveFlush(midiMessages);
    blocksProcessed.fetch_add(1, std::memory_order_relaxed);
}

void VimbrelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer,
                                         juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // Limited to two because rms and channelLevels hold two entries.
    const int ins = std::min({getTotalNumInputChannels(), channels, 2});
    const int outs = std::min(getTotalNumOutputChannels(), channels);
    // Read before anything asks for a write pointer, since that resets the buffer's cleared mark.
    const bool markedClear = buffer.hasBeenCleared();
    const bool hasSamples = n > 0 && !markedClear;
    // A line input that names a channel the block lacks reads channel 1.
    const int lineInput =
        ins < 2 ? 0 : readParameterIndex(*lineInputParameter, parameterRanges::lineInput);

    // Gain, ramped from the gain reached by the last block when it changed.
    const float target = gainFactor(readParameterValue(*gainParameter, parameterRanges::gain));
    if (gainsApproximatelyEqual(currentGain, target))
    {
        // currentGain is left as it is, so a series of tiny changes adds up against it until the
        // difference is large enough for a ramp.
        if (hasSamples)
            for (int k = 0; k < channels; ++k)
                vectorScale(buffer.getReadPointer(k), target, buffer.getWritePointer(k), n);
    }
    else
    {
        if (hasSamples)
        {
            // From gain 1 to 0.5 over 512 samples the step is -0.5 / 512, about -0.00098 per
            // sample. hasSamples also rules out a division by zero here.
            const float step = (target - currentGain) / static_cast<float>(n);
            for (int k = 0; k < channels; ++k)
                applyGainRamp(buffer.getWritePointer(k), n, currentGain, step);
        }
        // Set even for a silent or empty block: there is nothing audible to ramp, and the next
        // block starts at the new gain.
        currentGain = target;
    }

    // Levels of the input channels, overall and of the line input.
    std::array<float, 2> rms{0.0f, 0.0f};
    // The gain has already been applied, so the meters show the level that the engine receives.
    for (int k = 0; k < ins; ++k)
    {
        rms[static_cast<size_t>(k)] =
            hasSamples ? rootMeanSquare(buffer.getReadPointer(k), n) : 0.0f;
        channelLevels[static_cast<size_t>(k)].store(rmsToDecibels(rms[static_cast<size_t>(k)]),
                                                    std::memory_order_relaxed);
    }
    const float instant = overallDecibels(rms.data(), ins);
    addToLevel(overallLevel, instant, levelSmoothing);
    // Index 2 is the sum of both channels and takes their overall level; 0 and 1 take the level
    // just stored for that channel.
    const float selected =
        lineInput == 2
            ? instant
            : channelLevels[static_cast<size_t>(lineInput)].load(std::memory_order_relaxed);
    addToLevel(lineInputLevel, selected + 20.0f, levelSmoothing);

    // Output channels without an input of their own.
    if (outs > ins && !markedClear)
        for (int k = ins; k < outs; ++k)
            vectorClear(buffer.getWritePointer(k), n);

    // Has to come before any delivery, as it clears the buffer.
    startHostMidi(midiMessages);

    if (listening.load(std::memory_order_relaxed))
    {
        // The order matters: the engine is fed, its results are published, and only then are the
        // settings read and the generator run, so note, cents and signal level all come from this
        // block. The engine must also get the samples before the output stage below overwrites
        // them.
        feedEngine(buffer, ins, lineInput);
        const std::int8_t note = publishEngineResults();
        const MidiBlockSettings settings = readMidiSettings();
        // The exchange consumes the request, so one reset is passed on once.
        const bool reset = pitchBendResetRequested.exchange(false, std::memory_order_relaxed);
        const MidiMessageList& messages = midiGenerator.process(
            note, centsDeviation.load(std::memory_order_relaxed), settings, reset);
        currentNote.store(midiGenerator.currentNote(), std::memory_order_relaxed);
        notesSounding.store(midiGenerator.soundingCount() > 0, std::memory_order_relaxed);
        updatePitchClassVelocities(messages, settings.transposition, pitchClassVelocities);
        deliver(messages, midiMessages);
    }
    // Outside the condition above, because stopping is what requests a flush: the blocks after it
    // must still serve it.
    serveFlush(midiMessages);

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
                // Clamped first, so the copies below are clamped as well. With stereo in, mono out
                // and line input 1, channel 1 is clamped in place although it is no output, and
                // then copied to channel 0.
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
        // Input and output share the buffer, so the input would be heard if it stayed. Output
        // channels beyond the inputs were cleared earlier.
        for (int k = 0; k < ins; ++k)
            vectorClear(buffer.getWritePointer(k), n);
    }

    blocksProcessed.fetch_add(1, std::memory_order_relaxed);
}

// Mixes the chosen line input to mono and passes it on in pieces that fit monoBuffer: with room
// for 1024 samples, a block of 2500 goes in as 1024, 1024 and 452.
void VimbrelAudioProcessor::feedEngine(const juce::AudioBuffer<float>& buffer, int ins,
                                       int lineInput) noexcept
{
    const int n = buffer.getNumSamples();
    const int capacity = monoBuffer.getNumSamples();
    // A capacity of 0 would keep the loop below from advancing.
    if (engine == nullptr || buffer.getNumChannels() < 1 || monoBuffer.getNumChannels() < 1 ||
        capacity < 1)
        return;
    float* mono = monoBuffer.getWritePointer(0);
    const float* first = buffer.getReadPointer(0);
    const float* second = ins > 1 ? buffer.getReadPointer(1) : nullptr;
    for (int start = 0; start < n; start += capacity)
    {
        const int piece = std::min(capacity, n - start);
        // A block marked as cleared is still fed, as zeros, so that the engine receives every
        // sample of the stream.
        if (buffer.hasBeenCleared())
            vectorClear(mono, piece);
        else
            mixLineInput(lineInput, first + start, second != nullptr ? second + start : nullptr,
                         mono, piece);
        vimbrel_process(engine, mono, piece, nullptr);
    }
}

// Copies the engine's results for the block into the atomics that other threads read. The locals
// start with neutral values, so a result that the engine does not write is published as no note, 0
// cents or level 0.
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

    // Smooths the deviation separately for each of the 12 pitch classes; notes 57 and 69 share
    // entry 9. With a coefficient of 0.01, a deviation of 20 cents moves an entry from 0 to 0.2. A
    // negative note means none and would give a negative index.
    if (note >= 0)
    {
        auto& smoothed = pitchClassCents[static_cast<size_t>(note % 12)];
        const float previous = smoothed.load(std::memory_order_relaxed);
        smoothed.store(previous + centsSmoothing * (deviation - previous),
                       std::memory_order_relaxed);
    }

    vimbrel_get(engine, VIMBREL_LOG_SPECTRUM, &logSpectrum);
    // spectrumSize and audioSpectrum are set together while processing is suspended, so this count
    // fits the array written below.
    const auto points = spectrumSize.load(std::memory_order_relaxed);
    if (logSpectrum != nullptr && audioSpectrum != nullptr)
        for (std::int64_t i = 0; i < points; ++i)
            audioSpectrum[static_cast<size_t>(i)].store(logSpectrum[i], std::memory_order_relaxed);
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
    // One fixed program is reported because some hosts do not cope with none; selecting or
    // renaming it has no effect.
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

// Writes the parameter tree as XML in the framework's binary container, the format that
// setStateInformation takes back.
void VimbrelAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = valueTreeState.copyState();
    if (const auto xml = state.createXml()) copyXmlToBinary(*xml, destData);
}

// Restores a state entirely or not at all: each failed check returns before the tree is touched,
// so the current parameters stay as they were.
void VimbrelAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The text checked is the text parsed: the container is read once.
    const auto text = savedState::containerText(data, sizeInBytes);
    if (text.empty() || !savedState::isAcceptable(text)) return;
    const auto xml =
        juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    // Rejects text that is no valid XML, and valid XML whose root is not the tree's own type,
    // "parameters".
    if (xml == nullptr || !xml->hasTagName(valueTreeState.state.getType())) return;
    auto state = juce::ValueTree::fromXml(*xml);
    // Done on the separate tree before it replaces the live one, so that parameters and their
    // listeners never receive an out-of-range value.
    savedState::limitParameterValues(state, valueTreeState);
    valueTreeState.replaceState(state);
}

// Input and output are judged independently, so mono in with stereo out is accepted, and so is the
// reverse. This is why the block methods handle differing channel counts.
bool VimbrelAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto monoOrStereo = [](const juce::AudioChannelSet& set) {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };
    return monoOrStereo(layouts.getMainInputChannelSet()) &&
           monoOrStereo(layouts.getMainOutputChannelSet());
}

// The framework's plugin wrapper calls this to create an instance and takes ownership of it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VimbrelAudioProcessor();
}
