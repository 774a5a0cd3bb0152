// A VST3 host of our own that loads the built bundle, as a host application
// would, and drives the plug-in through the framework's VST3 hosting: its
// description, buses and layouts, parameters and their texts, audio through
// processBlock, no MIDI while not listening, latency, the saved state into a
// fresh instance, and the library's functions exported from the bundle.
// It does not link the plug-in's code: everything goes through the bundle.
//
// Usage: sangvik_vst3_test_host PATH/Sangvik.vst3 [gtest options]
// The editor tests need a display (ctest runs the host under xvfb-run); without
// one they are skipped.
#include <gtest/gtest.h>

#include <chrono>

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>

#include "support/sung_tone.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A function with the name of one of the library's, exported from this program
// (its dynamic symbols are exported): the bundle binds its own calls locally, so
// the tonic names it builds its parameter from still come from its own library.
extern "C" __attribute__((visibility("default"))) const char* tonal_pitch_class_to_string(int, int)
{
    return "interposed";
}

namespace
{
juce::String bundlePath;

using Set = juce::AudioChannelSet;

class HostedPlugin : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile(found, bundlePath);
        ASSERT_EQ(found.size(), 1) << bundlePath;
        description = std::make_unique<juce::PluginDescription>(*found[0]);
    }

    static void TearDownTestSuite() { description.reset(); }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription(*description, 48000.0, 512, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    static juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance,
                                                         const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName(100) == name) return parameter;
        return nullptr;
    }

    static inline std::unique_ptr<juce::PluginDescription> description;
};

TEST_F(HostedPlugin, DescribesAnEffectWithMidiOutput)
{
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->name, "Sangvik");
    EXPECT_EQ(description->pluginFormatName, "VST3");
    EXPECT_EQ(description->category, "Fx");
    EXPECT_EQ(description->manufacturerName, "Sangvik Project");
    EXPECT_EQ(description->version, "1.5.0");
    EXPECT_FALSE(description->isInstrument);
    EXPECT_EQ(description->numInputChannels, 2);
    EXPECT_EQ(description->numOutputChannels, 2);
}

TEST_F(HostedPlugin, HasStereoInputAndOutputBuses)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), "Sangvik");
    ASSERT_EQ(instance->getBusCount(true), 1);
    ASSERT_EQ(instance->getBusCount(false), 1);
    EXPECT_EQ(instance->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(instance->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(instance->getBus(true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ(instance->getBus(false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_FALSE(instance->acceptsMidi());
    EXPECT_TRUE(instance->producesMidi());
}

TEST_F(HostedPlugin, ListsFifteenParametersWithTheirTexts)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    const struct
    {
        const char* name;
        const char* text;
    } expected[] = {
        {"Gain", "0"},
        {"Line Input", "Channel 1"},
        {"Passthrough", "Off"},
        {"Harmonise", "Off"},
        {"Seventh", "Off"},
        {"Pitch Bend", "Off"},
        {"MIDI Output", "Default"},
        {"MIDI Channel", "1"},
        {"Scale", "Chromatic"},
        {"Tonic", "C"},
        {"Mode", "Major"},
        {"Dynamics", "0.50"},
        {"Listen", "Off"},
        {"Notation", "At the octave"},
        {"Bypass", nullptr},
    };
    const auto& parameters = instance->getParameters();
    ASSERT_EQ(parameters.size(), 15);
    for (int i = 0; i < 15; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(parameters[i]->getName(100), expected[i].name);
        if (expected[i].text != nullptr)
        {
            EXPECT_EQ(parameters[i]->getCurrentValueAsText(), expected[i].text);
        }
    }
    auto* gain = parameterNamed(*instance, "Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->getText(1.0f, 100), "12");
    auto* tonic = parameterNamed(*instance, "Tonic");
    ASSERT_NE(tonic, nullptr);
    EXPECT_EQ(tonic->getText(1.0f, 100), "F#");
    EXPECT_EQ(tonic->getText(0.0f, 100), "Db");
    auto* midiOutput = parameterNamed(*instance, "MIDI Output");
    ASSERT_NE(midiOutput, nullptr);
    EXPECT_EQ(midiOutput->getText(1.0f, 100), "Dummy"); // no device on this machine
}

TEST_F(HostedPlugin, ItsOwnCallsAreNotReplacedByTheHostsSymbols)
{
    EXPECT_STREQ(tonal_pitch_class_to_string(0, 5), "interposed");
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    auto* tonic = parameterNamed(*instance, "Tonic");
    ASSERT_NE(tonic, nullptr);
    EXPECT_EQ(tonic->getCurrentValueAsText(), "C");
    EXPECT_EQ(tonic->getText(6.0f / 11.0f, 100), "G");
}

TEST_F(HostedPlugin, AcceptsMonoOrStereoOnEachSide)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    const struct
    {
        Set input;
        Set output;
        bool accepted;
    } cases[] = {
        {Set::stereo(), Set::stereo(), true},         {Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), true},           {Set::stereo(), Set::mono(), true},
        {Set::create5point1(), Set::stereo(), false}, {Set::stereo(), Set::create5point1(), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input.getDescription() + " to " + c.output.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(instance->setBusesLayout(layout), c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ(instance->getBus(true, 0)->getCurrentLayout(), c.input);
            EXPECT_EQ(instance->getBus(false, 0)->getCurrentLayout(), c.output);
        }
    }
}

// A block through the bundle: silent by default, the input passed (after the
// gain and clamped) with passthrough on, and never a MIDI message while the
// plug-in is not listening.
TEST_F(HostedPlugin, ProcessesAudioAndSendsNoMidiWhileNotListening)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->enableAllBuses();
    instance->prepareToPlay(48000.0, 512);

    juce::MidiBuffer midi;
    const auto run = [&](float left, float right) {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::FloatVectorOperations::fill(buffer.getWritePointer(0), left, 512);
        juce::FloatVectorOperations::fill(buffer.getWritePointer(1), right, 512);
        midi.clear();
        instance->processBlock(buffer, midi);
        return buffer;
    };

    auto buffer = run(0.5f, 0.25f);
    EXPECT_EQ(buffer.getMagnitude(0, 512), 0.0f);
    EXPECT_TRUE(midi.isEmpty());

    parameterNamed(*instance, "Passthrough")->setValueNotifyingHost(1.0f);
    parameterNamed(*instance, "Line Input")->setValueNotifyingHost(1.0f); // "Channel 1 + 2"
    run(0.5f, 0.25f); // the parameter changes reach the plug-in with this block
    buffer = run(1.5f, 0.25f);
    EXPECT_EQ(buffer.getSample(0, 100), 0.99999988f);
    EXPECT_EQ(buffer.getSample(1, 100), 0.25f);
    EXPECT_TRUE(midi.isEmpty());

    for (int block = 0; block < 20; ++block)
    {
        run(0.3f, -0.3f);
        EXPECT_TRUE(midi.isEmpty());
    }
    instance->releaseResources();
}

// The host's bypass and a release without listening: no MIDI, and neither
// waits for anything.
TEST_F(HostedPlugin, BypassAndReleaseWithoutListeningSendNothing)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->enableAllBuses();
    const auto start = std::chrono::steady_clock::now();
    instance->prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 512);
    for (int block = 0; block < 20; ++block)
    {
        juce::FloatVectorOperations::fill(buffer.getWritePointer(0), 0.3f, 512);
        juce::FloatVectorOperations::fill(buffer.getWritePointer(1), -0.3f, 512);
        midi.clear();
        instance->processBlockBypassed(buffer, midi);
        EXPECT_TRUE(midi.isEmpty()) << block;
    }
    instance->releaseResources();
    instance->prepareToPlay(48000.0, 512);
    midi.clear();
    instance->processBlock(buffer, midi);
    EXPECT_TRUE(midi.isEmpty());
    instance->releaseResources();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(HostedPlugin, ReportsNoLatencyWhileNotListening)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(48000.0, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_EQ(instance->getLatencySamples(), 0);
    EXPECT_EQ(instance->getTailLengthSeconds(), 0.0);
    instance->releaseResources();
}

TEST_F(HostedPlugin, StateRoundTripsIntoAFreshInstance)
{
    auto first = createInstance();
    ASSERT_NE(first, nullptr);
    parameterNamed(*first, "Gain")->setValueNotifyingHost(9.0f / 12.0f);
    parameterNamed(*first, "Tonic")->setValueNotifyingHost(0.0f);
    parameterNamed(*first, "Dynamics")->setValueNotifyingHost(0.75f);
    parameterNamed(*first, "Harmonise")->setValueNotifyingHost(1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    juce::MemoryBlock state;
    first->getStateInformation(state);
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("VST3PluginState"));
    const auto* component = xml->getChildByName("IComponent");
    ASSERT_NE(component, nullptr);
    juce::MemoryBlock chunk;
    ASSERT_TRUE(chunk.fromBase64Encoding(component->getAllSubText()));
    ASSERT_GT(chunk.getSize(), 9u);
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(chunk.getData()), 4), "VC2!");
    const auto stateText =
        juce::String::fromUTF8(static_cast<const char*>(chunk.getData()) + 8,
                               static_cast<int>(juce::ByteOrder::littleEndianInt(
                                   static_cast<const char*>(chunk.getData()) + 4)));
    EXPECT_TRUE(stateText.contains("<PARAM id=\"gain\" value=\"9.0\"/>")) << stateText;

    auto second = createInstance();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    const auto& a = first->getParameters();
    const auto& b = second->getParameters();
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
    {
        SCOPED_TRACE(a[i]->getName(100));
        EXPECT_EQ(b[i]->getValue(), a[i]->getValue());
    }
    EXPECT_EQ(parameterNamed(*second, "Gain")->getCurrentValueAsText(), "9");
    EXPECT_EQ(parameterNamed(*second, "Tonic")->getCurrentValueAsText(), "Db");
}

// The library's interface is exported from the bundle under its plain names.
TEST(Bundle, ExportsTheLibrary)
{
    const auto library = juce::File(bundlePath).getChildFile("Contents/x86_64-linux/Sangvik.so");
    ASSERT_TRUE(library.existsAsFile()) << library.getFullPathName();
    juce::ChildProcess nm;
    ASSERT_TRUE(
        nm.start(juce::StringArray{"nm", "-D", "--defined-only", library.getFullPathName()}));
    const auto symbols = juce::StringArray::fromLines(nm.readAllProcessOutput());
    EXPECT_EQ(nm.getExitCode(), 0u);
    const auto exported = [&](const char* name) {
        for (const auto& line : symbols)
            if (line.endsWith(juce::String(" ") + name)) return true;
        return false;
    };
    for (const char* name :
         {"vimbrel_open", "vimbrel_process", "vimbrel_close", "vimbrel_get", "vimbrel_set",
          "amplifier_open", "csvmidi_write_file", "GetPluginFactory"})
        EXPECT_TRUE(exported(name)) << name;
}

// The classes the bundle's factory registers, read through the VST3 interfaces
// themselves: an audio effect and its controller, both "Fx", with our maker name,
// the version and the SDK version of the framework's VST3 SDK (JUCE 7.0.5
// carries 3.7.2 and registers no compatibility class).
TEST(Bundle, RegistersAnAudioEffectAndItsController)
{
    juce::DynamicLibrary library;
    ASSERT_TRUE(library.open(
        juce::File(bundlePath).getChildFile("Contents/x86_64-linux/Sangvik.so").getFullPathName()));
    using ModuleEntry = bool (*)(void*);
    using ModuleExit = bool (*)();
    using GetPluginFactory = Steinberg::IPluginFactory* (*)();
    const auto entry = reinterpret_cast<ModuleEntry>(library.getFunction("ModuleEntry"));
    const auto exit = reinterpret_cast<ModuleExit>(library.getFunction("ModuleExit"));
    const auto getFactory =
        reinterpret_cast<GetPluginFactory>(library.getFunction("GetPluginFactory"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(exit, nullptr);
    ASSERT_NE(getFactory, nullptr);
    ASSERT_TRUE(entry(library.getNativeHandle()));

    auto* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    Steinberg::PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "Sangvik Project");

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(Steinberg::IPluginFactory2::iid,
                                      reinterpret_cast<void**>(&factory2)),
              Steinberg::kResultOk);
    ASSERT_NE(factory2, nullptr);
    juce::StringArray categories;
    for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 classInfo;
        ASSERT_EQ(factory2->getClassInfo2(i, &classInfo), Steinberg::kResultOk);
        SCOPED_TRACE(classInfo.category);
        categories.add(classInfo.category);
        EXPECT_STREQ(classInfo.name, "Sangvik");
        EXPECT_STREQ(classInfo.subCategories, "Fx");
        EXPECT_STREQ(classInfo.vendor, "Sangvik Project");
        EXPECT_STREQ(classInfo.version, "1.5.0");
        EXPECT_STREQ(classInfo.sdkVersion, "VST 3.7.2");
        EXPECT_EQ(classInfo.cardinality, Steinberg::PClassInfo::kManyInstances);
    }
    EXPECT_EQ(categories, juce::StringArray({"Audio Module Class", "Component Controller Class"}));
    factory2->release();
    factory->release();
    exit();
}

// --- The editor, opened as a host opens it -----------------------------------

// Runs `seconds` of the tone through the instance in blocks of 512 and returns
// the note numbers of the note-ons it sent.
std::vector<int> sing(juce::AudioPluginInstance& instance, SungTone& tone, double rate,
                      double seconds, double frequency)
{
    std::vector<int> ons;
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    const int blocks = static_cast<int>(seconds * rate / 512.0);
    for (int b = 0; b < blocks; ++b)
    {
        tone.fill(buffer.getWritePointer(0), 512, frequency);
        buffer.copyFrom(1, 0, buffer, 0, 0, 512);
        midi.clear();
        instance.processBlock(buffer, midi);
        for (const auto metadata : midi)
            if (const auto message = metadata.getMessage(); message.isNoteOn())
                ons.push_back(message.getNoteNumber());
        if (b % 8 == 0) juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    return ons;
}

bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr &&
           std::getenv("DISPLAY") != nullptr;
}

// The window as the X server shows it (the plug-in draws into a window of its
// own inside the host's, which a snapshot of the host's components misses).
juce::Image grabWindow(juce::Component& window)
{
    const auto bounds = window.getScreenBounds();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return {};
    juce::Image image(juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false);
    if (XImage* grabbed = XGetImage(display, DefaultRootWindow(display), bounds.getX(),
                                    bounds.getY(), static_cast<unsigned>(bounds.getWidth()),
                                    static_cast<unsigned>(bounds.getHeight()), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < bounds.getHeight(); ++y)
            for (int x = 0; x < bounds.getWidth(); ++x)
            {
                const auto pixel = grabbed->f.get_pixel(grabbed, x, y);
                image.setPixelAt(x, y,
                                 juce::Colour(static_cast<juce::uint8>((pixel >> 16) & 0xff),
                                              static_cast<juce::uint8>((pixel >> 8) & 0xff),
                                              static_cast<juce::uint8>(pixel & 0xff)));
            }
        grabbed->f.destroy_image(grabbed);
    }
    XCloseDisplay(display);
    return image;
}

struct EditorCase
{
    double rate;
    bool grab;
};

class HostedEditor : public HostedPlugin, public testing::WithParamInterface<EditorCase>
{
};

// "listen" set on by the host, then the editor opened: its attachment starts
// listening. The sung A3 gives one note near 57 and the latency is reported;
// closing the editor leaves the plug-in listening.
TEST_P(HostedEditor, OpensListensAndKeepsListeningWhenClosed)
{
    if (!haveDisplay()) GTEST_SKIP() << "no display";
    const auto c = GetParam();
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*description, c.rate, 512, error);
    ASSERT_NE(instance, nullptr) << error;
    instance->enableAllBuses();
    instance->prepareToPlay(c.rate, 512);
    ASSERT_TRUE(instance->hasEditor());
    parameterNamed(*instance, "Listen")->setValueNotifyingHost(1.0f);
    SungTone tone(c.rate);
    sing(*instance, tone, c.rate, 0.1, 0.0); // the parameter reaches the plug-in

    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setTopLeftPosition(20, 20);
    editor->addToDesktop(0);
    editor->setVisible(true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(500);
    EXPECT_EQ(editor->getWidth(), 640);
    EXPECT_EQ(editor->getHeight(), 518);

    const auto ons = sing(*instance, tone, c.rate, 2.0, 220.0);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_NEAR(ons[0], 57, 1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_GT(instance->getLatencySamples(), 0);

    if (c.grab)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
        const auto image = grabWindow(*editor);
        ASSERT_TRUE(image.isValid());
        const auto file =
            juce::File(bundlePath).getParentDirectory().getChildFile("editor-window.png");
        file.deleteFile();
        juce::FileOutputStream stream(file);
        ASSERT_TRUE(stream.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, stream));
        // The window's own background is drawn, not the host's empty window.
        EXPECT_EQ(image.getPixelAt(4, 4).getARGB(), 0xff182229u);
    }

    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    sing(*instance, tone, c.rate, 0.5, 0.0);
    const auto again = sing(*instance, tone, c.rate, 2.0, 246.94);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NEAR(again[0], 59, 1);
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Rates, HostedEditor,
                         testing::Values(EditorCase{44100.0, true}, EditorCase{48000.0, false}));

// --- Malformed saved states, loaded as a host loads a session ----------------

// Ends the run with a message when a state load has not come back in time: a
// load that hangs the message thread fails here instead of at ctest's limit.
class Watchdog
{
  public:
    explicit Watchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds(30))
        : thread([this, what, limit] {
              std::unique_lock lock(mutex);
              if (!done.wait_for(lock, limit, [this] { return finished; }))
              {
                  std::fprintf(stderr, "%s: still running after %lld s\n", what,
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_one();
        thread.join();
    }

  private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

// A state that a hosted plug-in wrote, taken apart: the host's XML around it,
// and the component's chunk inside, which holds the plug-in's own block (the
// binary XML container) and after it the wrapper's section (8 zero bytes, its
// private data, the data's 64-bit size, "JUCEPrivateData").
struct SavedState
{
    std::unique_ptr<juce::XmlElement> host;
    juce::MemoryBlock chunk;
    size_t pluginBytes = 0;

    static constexpr size_t identifierBytes = 15; // "JUCEPrivateData"

    static SavedState of(juce::AudioPluginInstance& instance)
    {
        SavedState saved;
        juce::MemoryBlock state;
        instance.getStateInformation(state);
        saved.host = juce::AudioProcessor::getXmlFromBinary(state.getData(),
                                                            static_cast<int>(state.getSize()));
        if (saved.host == nullptr) return saved;
        if (const auto* component = saved.host->getChildByName("IComponent"))
            saved.chunk.fromBase64Encoding(component->getAllSubText());
        if (saved.chunk.getSize() > 8)
            saved.pluginBytes = 9 + juce::ByteOrder::littleEndianInt(
                                        static_cast<const char*>(saved.chunk.getData()) + 4);
        return saved;
    }

    juce::String pluginXml() const
    {
        return juce::String::fromUTF8(static_cast<const char*>(chunk.getData()) + 8,
                                      static_cast<int>(pluginBytes) - 9);
    }

    // The host's state with `replacement` as the component's chunk.
    juce::MemoryBlock withChunk(const juce::MemoryBlock& replacement) const
    {
        juce::XmlElement state(*host);
        if (auto* component = state.getChildByName("IComponent"))
        {
            component->deleteAllChildElements();
            component->addTextElement(replacement.toBase64Encoding());
        }
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(state, block);
        return block;
    }

    // The plug-in's block holding `xml` in place of its own, the wrapper's
    // section kept.
    juce::MemoryBlock withPluginXml(const juce::String& xml) const
    {
        juce::MemoryBlock replacement;
        replacement.append("VC2!", 4);
        const auto text = xml.toStdString();
        const auto length =
            juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(text.size()));
        replacement.append(&length, 4);
        replacement.append(text.data(), text.size());
        replacement.append("", 1);
        replacement.append(static_cast<const char*>(chunk.getData()) + pluginBytes,
                           chunk.getSize() - pluginBytes);
        return withChunk(replacement);
    }

    // The whole chunk with the wrapper's private-data size set to `size`.
    juce::MemoryBlock withPrivateDataSize(juce::uint64 size) const
    {
        juce::MemoryBlock replacement(chunk);
        const auto little = juce::ByteOrder::swapIfBigEndian(size);
        replacement.copyFrom(&little, static_cast<int>(chunk.getSize() - identifierBytes - 8), 8);
        return withChunk(replacement);
    }
};

class HostedState : public HostedPlugin
{
  protected:
    void SetUp() override
    {
        instance = createInstance();
        ASSERT_NE(instance, nullptr);
        instance->enableAllBuses();
        instance->prepareToPlay(48000.0, 512);
        // Away from the defaults, so that a refused state shows.
        parameterNamed(*instance, "Gain")->setValueNotifyingHost(3.0f / 12.0f);
        parameterNamed(*instance, "Dynamics")->setValueNotifyingHost(0.25f);
        parameterNamed(*instance, "Passthrough")->setValueNotifyingHost(1.0f);
        block();
        saved = SavedState::of(*instance);
        ASSERT_NE(saved.host, nullptr);
        ASSERT_GT(saved.pluginBytes, 9u);
        ASSERT_LT(saved.pluginBytes, saved.chunk.getSize());
        ASSERT_TRUE(saved.pluginXml().contains("<PARAM id=\"gain\" value=\"3.0\"/>"))
            << saved.pluginXml();
        if (haveDisplay())
        {
            editor.reset(instance->createEditorIfNeeded());
            ASSERT_NE(editor, nullptr);
            editor->setTopLeftPosition(20, 20);
            editor->addToDesktop(0);
            editor->setVisible(true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        }
    }

    void TearDown() override
    {
        editor.reset();
        if (instance != nullptr) instance->releaseResources();
    }

    // The state loaded as a host loads it, then the message loop run while a
    // block passes, as a host goes on after a load; returns the seconds taken.
    double load(const juce::MemoryBlock& state, const char* what)
    {
        const Watchdog watchdog(what);
        const auto start = std::chrono::steady_clock::now();
        instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
        block();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        return taken.count();
    }

    void block()
    {
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        instance->processBlock(buffer, midi);
    }

    // The current text of every parameter, by name.
    std::map<juce::String, juce::String> texts() const
    {
        std::map<juce::String, juce::String> all;
        for (auto* parameter : instance->getParameters())
            all[parameter->getName(100)] = parameter->getCurrentValueAsText();
        return all;
    }

    void expectEveryValueFinite() const
    {
        for (auto* parameter : instance->getParameters())
            EXPECT_TRUE(std::isfinite(parameter->getValue())) << parameter->getName(100);
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    SavedState saved;
};

// "nan" and other values the plug-in never writes: a value that is not finite
// reads as the parameter's default, any other is limited to its range, with
// the editor's controls attached; what is saved back is finite.
TEST_F(HostedState, ValuesNotFiniteReadAsTheDefaultAndTheRestAreLimited)
{
    const struct
    {
        const char* id;
        const char* value;
        const char* name;
        const char* text;
    } cases[] = {
        {"gain", "99", "Gain", "12"},
        {"lineInput", "-inf", "Line Input", "Channel 1"},
        {"passthrough", "nan", "Passthrough", "Off"},
        {"harmonise", "nan", "Harmonise", "Off"},
        {"seventh", "inf", "Seventh", "Off"},
        {"pitchBend", "7", "Pitch Bend", "On"},
        {"midiOutput", "nan", "MIDI Output", "Default"},
        {"midiChannel", "1e39", "MIDI Channel", "16"},
        {"scale", "-3", "Scale", "Chromatic"},
        {"tonic", "nan", "Tonic", "C"},
        {"mode", "nan", "Mode", "Major"},
        {"dynamics", "nan", "Dynamics", "0.50"},
        {"listen", "nan", "Listen", "Off"},
        {"notation", "-nan", "Notation", "At the octave"},
    };
    auto xml = juce::parseXML(saved.pluginXml());
    ASSERT_NE(xml, nullptr);
    for (const auto& c : cases)
        if (auto* param = xml->getChildByAttribute("id", c.id))
            param->setAttribute("value", c.value);
    const auto state =
        saved.withPluginXml(xml->toString(juce::XmlElement::TextFormat().singleLine()));

    const double seconds = load(state, "loading values that are not finite");
    std::printf("values not finite: loaded in %.3f s\n", seconds);
    expectEveryValueFinite();
    const auto after = texts();
    for (const auto& c : cases)
        EXPECT_EQ(after.at(c.name), c.text) << c.id << " = " << c.value;

    const auto again = SavedState::of(*instance);
    EXPECT_FALSE(again.pluginXml().containsIgnoreCase("nan")) << again.pluginXml();
    EXPECT_FALSE(again.pluginXml().containsIgnoreCase("inf")) << again.pluginXml();
}

// States far larger or deeper than any the plug-in writes (its own are about
// 600 bytes, two elements deep) are refused before they are parsed: the
// parameters keep their values.
TEST_F(HostedState, RefusesStatesFarLargerOrDeeperThanItWrites)
{
    const std::string param = "<PARAM id=\"gain\" value=\"7.0\"/>";
    const auto repeated = [](const std::string& text, int count) {
        std::string all;
        for (int i = 0; i < count; ++i)
            all += text;
        return all;
    };
    std::string attributes;
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + std::to_string(i) + "=\"" + std::to_string(i % 10) + "\"";
    const struct
    {
        const char* name;
        std::string xml;
    } cases[] = {
        {"40,000 nested elements (280 KB)", "<parameters>" + param + repeated("<a>", 40000) +
                                                repeated("</a>", 40000) + "</parameters>"},
        {"21,000 open elements under 64 KiB",
         "<parameters>" + param + repeated("<a>", 21000) + "</parameters>"},
        {"100,000 attributes (1.1 MB)", "<parameters" + attributes + ">" + param + "</parameters>"},
        {"a third level", "<parameters><PARAM id=\"gain\" value=\"7.0\"><a/></PARAM></parameters>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto before = texts();
        const double seconds = load(saved.withPluginXml(juce::String(c.xml)), c.name);
        std::printf("%s: refused in %.3f s\n", c.name, seconds);
        EXPECT_EQ(texts(), before);
        expectEveryValueFinite();
    }

    // Large states within the limits still load: 1,800 elements for one
    // parameter (the last one counts), and the plug-in's own state padded to 64 KiB.
    std::string many = "<parameters>";
    for (int i = 0; i < 1800; ++i)
        many += "<PARAM id=\"dynamics\" value=\"0." + std::to_string(10 + i % 90) + "\"/>";
    many += "</parameters>";
    ASSERT_LE(many.size(), 65536u);
    std::printf("1,800 elements: loaded in %.3f s\n",
                load(saved.withPluginXml(juce::String(many)), "1,800 elements"));
    EXPECT_EQ(parameterNamed(*instance, "Dynamics")->getCurrentValueAsText(), "0.99");

    auto padded = saved.pluginXml().replace("<PARAM id=\"gain\" value=\"3.0\"/>",
                                            "<PARAM id=\"gain\" value=\"5.0\"/>");
    padded = padded.replace("</parameters>",
                            juce::String::repeatedString(" ", 65536 - padded.getNumBytesAsUTF8()) +
                                "</parameters>");
    ASSERT_EQ(padded.getNumBytesAsUTF8(), 65536u);
    load(saved.withPluginXml(padded), "a state of 64 KiB");
    EXPECT_EQ(parameterNamed(*instance, "Gain")->getCurrentValueAsText(), "5");
}

// A corrupted size of the wrapper's private data (its 64-bit count before
// "JUCEPrivateData") is not trusted: the private data is ignored and the whole
// chunk goes to the plug-in, which reads its own block from the front.
TEST_F(HostedState, ACorruptedPrivateDataSizeLoadsThePluginsState)
{
    const juce::uint64 fits = saved.chunk.getSize() - SavedState::identifierBytes - 16;
    const juce::uint64 sizes[] = {fits + 1,
                                  saved.chunk.getSize(),
                                  1u << 20,
                                  juce::uint64{1} << 32,
                                  juce::uint64{1} << 63,
                                  ~juce::uint64{0}};
    for (const auto size : sizes)
    {
        SCOPED_TRACE(juce::String(static_cast<juce::int64>(size)));
        parameterNamed(*instance, "Gain")->setValueNotifyingHost(0.0f);
        parameterNamed(*instance, "Dynamics")->setValueNotifyingHost(1.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        load(saved.withPrivateDataSize(size), "a corrupted private-data size");
        EXPECT_EQ(parameterNamed(*instance, "Gain")->getCurrentValueAsText(), "3");
        EXPECT_EQ(parameterNamed(*instance, "Dynamics")->getCurrentValueAsText(), "0.25");
        expectEveryValueFinite();
    }
}

// The wrapper's own private data still restores the host's bypass.
TEST_F(HostedState, TheWrappersBypassIsRestored)
{
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    bypass->setValueNotifyingHost(1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    const auto state = SavedState::of(*instance);
    bypass->setValueNotifyingHost(0.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    load(state.withChunk(state.chunk), "a state with the bypass on");
    EXPECT_EQ(bypass->getValue(), 1.0f);
    EXPECT_EQ(parameterNamed(*instance, "Gain")->getCurrentValueAsText(), "3");
}

int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // The framework's X11 code runs on more than one thread, and an X error
    // would end a plain program at once.
    XInitThreads();
    XSetErrorHandler(ignoreXErrors);
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s PATH/Sangvik.vst3 [gtest options]\n", argv[0]);
        return 2;
    }
    bundlePath = juce::File(juce::String(argv[1])).getFullPathName();
    // One handle on the bundle for the whole run, never closed: the libraries it
    // calls keep memory whose only pointers live in the bundle, and a leak check
    // at exit must still see them after the hosting has unloaded its handles.
    const auto library = juce::File(bundlePath).getChildFile("Contents/x86_64-linux/Sangvik.so");
    if (dlopen(library.getFullPathName().toRawUTF8(), RTLD_NOW) == nullptr)
    {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
