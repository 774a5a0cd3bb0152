// The plug-in's window on a virtual display: what construction leaves in every
// child for each scale, mode and listening state, the layout after the first
// paint, the read-outs built from published values, the control callbacks, and
// the MIDI output switch with its warning dialog.
#include <gtest/gtest.h>

#include "editor/VimbrelAudioProcessorEditor.h"
#include "support/listening_engine.h"
#include "support/window_manager_atoms.h"

#include <map>
#include <vector>

namespace
{
// Runs the plug-in's editor against a live processor and compares its widgets with what the
// processor stores or publishes. The Editor fixture owns both: a test writes parameters or the
// processor's atomics, opens the editor, then drives it by hand through a paint, a direct
// timerCallback() or a spell of the message loop. Values set before open() test what construction
// reads; values set after it test the callbacks. Asynchronous work such as triggerClick() needs a
// pump() before its result can be checked, while synchronous notifications can be checked at once.
const WindowManagerAtoms windowManagerAtoms;

void setParameter(VimbrelAudioProcessor& processor, const char* id, float value)
{
    // The value is given in the parameter's own units, such as 2 for the Custom scale, but
    // setValueNotifyingHost() takes 0 to 1, hence the conversion. An unknown id gives a null
    // pointer here, so the id must be one the processor registers.
    auto* parameter = processor.valueTreeState.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

float rawValue(VimbrelAudioProcessor& processor, const char* id)
{
    // The raw value is in the parameter's own units, not normalised, so it compares directly with
    // what setParameter() was given.
    return processor.valueTreeState.getRawParameterValue(id)->load();
}

// Lets the message loop run for the given time, so that posted clicks, asynchronous updates and
// timers are handled. It has to be called on the message thread.
void pump(int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// The first paint sets every child's bounds.
void paintOnce(VimbrelAudioProcessorEditor& editor)
{
    // Only the editor's own paint() runs, not its children's. The image is there to give it a
    // graphics context and its pixels are never looked at.
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g(image);
    editor.paint(g);
}

// Searches the open top-level windows for an alert with this title. The pointer is not owned and
// dangles once the dialog closes, so search again after anything that may dismiss it; null means
// that no such dialog is open.
juce::AlertWindow* findDialog(const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog =
                dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (dialog->getName() == title) return dialog;
    return nullptr;
}

// Looks at direct children only and returns the first button with exactly this text, or null.
juce::Button* findButton(juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// Names for the failure messages, from the back of the z-order to the front. Entry i must name the
// component at entry i of childrenInOrder(), so a new child goes into both lists at the same
// place.
const std::vector<juce::String> zOrder{"keyboard",
                                       "scaleMenuLabel",
                                       "scaleMenu",
                                       "tonicMenuLabel",
                                       "tonicMenu",
                                       "modeMenuLabel",
                                       "modeMenu",
                                       "dynamicsLabel",
                                       "dynamicsSlider",
                                       "helpButton",
                                       "reportBugButton",
                                       "listenButton",
                                       "preGainLabel",
                                       "gainValueLabel",
                                       "gainSlider",
                                       "vuMeterLabel",
                                       "vuMeter",
                                       "vuBar",
                                       "channel1Meter",
                                       "channel2Meter",
                                       "volumeMeter",
                                       "levelLabel",
                                       "levelValueLabel",
                                       "keyLabel",
                                       "keyValueLabel",
                                       "noteLabel",
                                       "noteValueLabel",
                                       "intonationBar",
                                       "spectrumAnalyser",
                                       "productSeriesLabel",
                                       "productLabel",
                                       "midiOutputMenuLabel",
                                       "midiOutputMenu",
                                       "midiChannelMenuLabel",
                                       "midiChannelMenu",
                                       "elapsedTimeLabel",
                                       "timestampLabel",
                                       "chordLabel",
                                       "lineInputMenuLabel",
                                       "lineInputMenu",
                                       "passthroughButton",
                                       "harmoniseButton",
                                       "seventhButton",
                                       "pitchBendButton",
                                       "notationMenu"};

// The pointers refer to members of the editor and are valid only while it lives. Index 0 is the
// rearmost child, as with getChildComponent().
std::vector<juce::Component*> childrenInOrder(VimbrelAudioProcessorEditor& e)
{
    return {&e.keyboard,
            &e.scaleMenuLabel,
            &e.scaleMenu,
            &e.tonicMenuLabel,
            &e.tonicMenu,
            &e.modeMenuLabel,
            &e.modeMenu,
            &e.dynamicsLabel,
            &e.dynamicsSlider,
            &e.helpButton,
            &e.reportBugButton,
            &e.listenButton,
            &e.preGainLabel,
            &e.gainValueLabel,
            &e.gainSlider,
            &e.vuMeterLabel,
            &e.vuMeter,
            &e.vuBar,
            &e.channel1Meter,
            &e.channel2Meter,
            &e.volumeMeter,
            &e.levelLabel,
            &e.levelValueLabel,
            &e.keyLabel,
            &e.keyValueLabel,
            &e.noteLabel,
            &e.noteValueLabel,
            &e.intonationBar,
            &e.spectrumAnalyser,
            &e.productSeriesLabel,
            &e.productLabel,
            &e.midiOutputMenuLabel,
            &e.midiOutputMenu,
            &e.midiChannelMenuLabel,
            &e.midiChannelMenu,
            &e.elapsedTimeLabel,
            &e.timestampLabel,
            &e.chordLabel,
            &e.lineInputMenuLabel,
            &e.lineInputMenu,
            &e.passthroughButton,
            &e.harmoniseButton,
            &e.seventhButton,
            &e.pitchBendButton,
            &e.notationMenu};
}

// Fixture with one processor and at most one editor. The processor is declared first because the
// editor refers to it and must be gone before it.
struct Editor : testing::Test
{
    VimbrelAudioProcessor processor;
    std::unique_ptr<VimbrelAudioProcessorEditor> editor;
    std::vector<juce::String> links;
    // openLink is a static member shared by every editor, so its value is kept here and put back
    // on teardown; otherwise the replacement would reach into the next test.
    std::function<void(const juce::String&)> savedOpenLink = VimbrelAudioProcessorEditor::openLink;

    Editor()
    {
        // Collects links instead of opening a browser or mail program. The lambda captures this
        // fixture, so it must not stay installed after the fixture is destroyed.
        VimbrelAudioProcessorEditor::openLink = [this](const juce::String& link) {
            links.push_back(link);
        };
    }
    ~Editor() override
    {
        // The order matters: the editor goes while the processor still exists, then the loop
        // delivers what is still queued, and only then does the original openLink return, so a
        // late link still lands in the list.
        editor.reset();
        pump(20);
        VimbrelAudioProcessorEditor::openLink = savedOpenLink;
    }

    void open()
    {
        // createEditor() hands over ownership, which the unique_ptr takes. Parameters that
        // construction should see have to be set before this call.
        editor.reset(dynamic_cast<VimbrelAudioProcessorEditor*>(processor.createEditor()));
        ASSERT_NE(editor, nullptr);
        // Children get their bounds in paint(), so without this a test would read empty
        // rectangles.
        paintOnce(*editor);
    }
};
} // namespace

// --- Construction -------------------------------------------------------------

struct ConstructionCase
{
    int scale; // 0 Chromatic, 1 Automatic, 2 Custom
    int mode;  // 0 Major, 1 Minor
    // Whether the processor is already listening when the editor is constructed.
    bool listen;
};

// Adds the parameter to the Editor fixture by a second base, which leaves Editor itself usable
// with plain TEST_F.
struct Construction : Editor, testing::WithParamInterface<ConstructionCase>
{
};

TEST_P(Construction, ChildrenTextsTooltipsEnabledStatesAndBounds)
{
    const auto c = GetParam();
    setParameter(processor, "scale", static_cast<float>(c.scale));
    setParameter(processor, "mode", static_cast<float>(c.mode));
    // Both are on in each case, so a disabled harmonise or seventh button can only come from the
    // scale, the mode or the listening lock, not from a stored zero.
    setParameter(processor, "harmonise", 1.0f);
    setParameter(processor, "seventh", 1.0f);
    if (c.listen)
    {
        // Listening starts before the editor exists: the processor is prepared, set listening, and
        // then the parameter is brought into line. The editor therefore has to pick up the running
        // state during construction and gets no change notification for it.
        processor.prepareToPlay(44100.0, 512);
        startListening(processor);
        setParameter(processor, "listen", 1.0f);
    }
    open();
    auto& e = *editor;

    EXPECT_EQ(e.getWidth(), 640);
    EXPECT_EQ(e.getHeight(), 518);
    // An ASSERT, because the loop below indexes the children one by one and would mean little
    // after a wrong count. 45 is also the length of both lists above.
    ASSERT_EQ(e.getNumChildComponents(), 45);
    const auto children = childrenInOrder(e);
    for (size_t i = 0; i < children.size(); ++i)
    {
        EXPECT_EQ(e.getChildComponent(static_cast<int>(i)), children[i]) << zOrder[i];
        EXPECT_TRUE(children[i]->isVisible()) << zOrder[i];
    }

    // Captions and their initial texts.
    const std::map<juce::Label*, juce::String> texts{{&e.lineInputMenuLabel, "LINE INPUT"},
                                                     {&e.scaleMenuLabel, "SCALE"},
                                                     {&e.tonicMenuLabel, "TONIC"},
                                                     {&e.modeMenuLabel, "MODE"},
                                                     {&e.midiOutputMenuLabel, "MIDI OUTPUT"},
                                                     {&e.midiChannelMenuLabel, "MIDI CHANNEL"},
                                                     {&e.dynamicsLabel, "DYNAMICS"},
                                                     {&e.preGainLabel, "GAIN"},
                                                     {&e.gainValueLabel, "0"},
                                                     {&e.vuMeterLabel, "VU"},
                                                     {&e.levelLabel, "Level:"},
                                                     {&e.levelValueLabel, "---"},
                                                     {&e.keyLabel, "Key:"},
                                                     {&e.keyValueLabel, "---"},
                                                     {&e.noteLabel, "Note:"},
                                                     {&e.noteValueLabel, "---"},
                                                     {&e.productLabel, "SANGVIK"},
                                                     {&e.elapsedTimeLabel, "Elapsed time:"},
                                                     {&e.timestampLabel, "00:00.00"},
                                                     {&e.chordLabel, ""}};
    for (const auto& [label, text] : texts)
        EXPECT_EQ(label->getText(), text) << label->getName();
    EXPECT_EQ(e.passthroughButton.getButtonText(), "P");
    EXPECT_EQ(e.harmoniseButton.getButtonText(), "H");
    EXPECT_EQ(e.seventhButton.getButtonText(), "7");
    EXPECT_EQ(e.pitchBendButton.getButtonText(), "B");

    EXPECT_EQ(e.helpButton.getTooltip(), "Read user guide");
    EXPECT_EQ(e.reportBugButton.getTooltip(), "Report bug");
    EXPECT_EQ(e.passthroughButton.getTooltip(), "Passthrough");
    EXPECT_EQ(e.harmoniseButton.getTooltip(), "Harmonisation");
    EXPECT_EQ(e.seventhButton.getTooltip(), "Dominant seventh");
    EXPECT_EQ(e.pitchBendButton.getTooltip(), "Pitch bend");
    EXPECT_EQ(e.dynamicsSlider.getTooltip(), "Adjust note velocity");
    EXPECT_EQ(e.listenButton.getTooltip(),
              c.listen ? "Busy" : "Click or drag and drop a file here");

    // Enabled states: the scale rules, then the listening lock on top.
    const bool custom = c.scale == 2;
    // For example, Custom with Minor and no listening enables harmonise, mode and tonic but not
    // the seventh; the same case while listening disables all four, and the scale and notation
    // menus too.
    EXPECT_EQ(e.scaleMenu.getSelectedItemIndex(), c.scale);
    EXPECT_EQ(e.modeMenu.getSelectedItemIndex(), c.mode);
    EXPECT_EQ(e.scaleMenu.isEnabled(), !c.listen);
    EXPECT_EQ(e.notationMenu.isEnabled(), !c.listen);
    EXPECT_EQ(e.harmoniseButton.isEnabled(), custom && !c.listen);
    EXPECT_EQ(e.modeMenu.isEnabled(), custom && !c.listen);
    EXPECT_EQ(e.tonicMenu.isEnabled(), custom && !c.listen);
    EXPECT_EQ(e.seventhButton.isEnabled(), custom && c.mode == 0 && !c.listen);
    // The line input is outside the listening lock and can be changed while listening.
    EXPECT_TRUE(e.lineInputMenu.isEnabled());
    EXPECT_EQ(e.listenButton.getToggleState(), c.listen);
    EXPECT_EQ(processor.listening.load(), c.listen);
    // A minor mode disables the seventh; its attachment comes later and gives
    // the button the stored value again, so the parameter keeps it.
    EXPECT_EQ(rawValue(processor, "seventh"), 1.0f);
    EXPECT_TRUE(e.seventhButton.getToggleState());
    // The tonic reads in the mode's own spelling: C major, or A minor.
    EXPECT_EQ(e.tonicMenu.getText(), c.mode == 0 ? "C" : "A");

    // Bounds after the first paint.
    const std::map<juce::Component*, juce::Rectangle<int>> bounds{
        {&e.productSeriesLabel, {64, 24, 248, 14}},
        {&e.productLabel, {64, 38, 248, 20}},
        {&e.preGainLabel, {320, 24, 70, 35}},
        {&e.gainValueLabel, {320, 59, 70, 35}},
        {&e.gainSlider, {310, 14, 90, 90}},
        {&e.channel1Meter, {398, 24, 194, 18}},
        {&e.channel2Meter, {398, 50, 194, 18}},
        {&e.volumeMeter, {398, 80, 194, 14}},
        {&e.helpButton, {600, 24, 16, 16}},
        {&e.reportBugButton, {600, 42, 16, 16}},
        {&e.lineInputMenuLabel, {16, 118, 96, 24}},
        {&e.lineInputMenu, {116, 118, 216, 24}},
        {&e.passthroughButton, {116, 150, 32, 24}},
        {&e.harmoniseButton, {156, 150, 32, 24}},
        {&e.seventhButton, {188, 150, 32, 24}},
        {&e.pitchBendButton, {228, 150, 32, 24}},
        {&e.midiOutputMenuLabel, {16, 190, 96, 24}},
        {&e.midiOutputMenu, {116, 190, 216, 24}},
        {&e.notationMenu, {116, 222, 216, 24}},
        {&e.scaleMenuLabel, {16, 262, 96, 24}},
        {&e.scaleMenu, {116, 262, 216, 24}},
        {&e.modeMenuLabel, {16, 294, 96, 24}},
        {&e.modeMenu, {116, 294, 216, 24}},
        {&e.tonicMenuLabel, {16, 326, 96, 24}},
        {&e.tonicMenu, {116, 326, 216, 24}},
        {&e.vuMeter, {348, 120, 276, 20}},
        {&e.vuBar, {348, 152, 220, 20}},
        {&e.vuMeterLabel, {568, 150, 56, 24}},
        {&e.midiChannelMenuLabel, {348, 190, 96, 24}},
        {&e.midiChannelMenu, {448, 190, 120, 24}},
        {&e.intonationBar, {348, 224, 276, 20}},
        {&e.spectrumAnalyser, {348, 262, 276, 88}},
        {&e.dynamicsLabel, {376, 378, 96, 16}},
        {&e.dynamicsSlider, {376, 394, 96, 96}},
        {&e.keyboard, {16, 366, 344, 136}},
        {&e.listenButton, {488, 366, 136, 136}}};
    // Nine children are missing from the table: the level, key and note captions with their
    // values, the elapsed time caption, the timestamp and the chord. Their places depend on
    // measured text, so fixed numbers would vary with the font; MeasuredRowsFollowTheTextWidths
    // checks them by their relations.
    for (const auto& [component, expected] : bounds)
        EXPECT_EQ(component->getBounds(), expected) << component->getName();
}

// Custom appears with both modes, listening and not, because only there does the mode decide
// whether the seventh is enabled. The other scales need fewer cases, as they keep those controls
// disabled anyway.
INSTANTIATE_TEST_SUITE_P(ScaleModeListen, Construction,
                         testing::Values(ConstructionCase{0, 0, false},
                                         ConstructionCase{1, 0, false},
                                         ConstructionCase{2, 0, false},
                                         ConstructionCase{2, 1, false},
                                         ConstructionCase{0, 1, true}, ConstructionCase{2, 0, true},
                                         ConstructionCase{2, 1, true}));

// Checks the rows whose layout depends on the font by taking the caption widths from the editor
// and working out the rest from them.
TEST_F(Editor, MeasuredRowsFollowTheTextWidths)
{
    open();
    auto& e = *editor;
    // A caption is 8 pixels wider than its text, so taking 8 off gives back the measured text
    // width.
    const int tE = e.elapsedTimeLabel.getWidth() - 8;
    const int tL = e.levelLabel.getWidth() - 8;
    const int tK = e.keyLabel.getWidth() - 8;
    const int tN = e.noteLabel.getWidth() - 8;
    EXPECT_GT(tE, 0);
    EXPECT_GT(tL, 0);
    // The space left by the three texts is split into five shares: one for the level, two each for
    // key and note. With texts of 30, 25 and 29 pixels, (224 - 84) / 5 = 28 gives widths of 28, 56
    // and 56. The integer division leaves up to 4 pixels unused.
    const int u = (224 - (tL + tK + tN)) / 5;
    EXPECT_EQ(e.levelValueLabel.getWidth(), u);
    EXPECT_EQ(e.keyValueLabel.getWidth(), 2 * u);
    EXPECT_EQ(e.noteValueLabel.getWidth(), 2 * u);
    EXPECT_EQ(e.levelValueLabel.getX(), e.levelLabel.getRight());
    EXPECT_EQ(e.noteLabel.getX(), e.keyValueLabel.getRight());
    EXPECT_EQ(e.timestampLabel.getX(), 72 + tE);
    // The chord label ends at 312 while it has a width...
    EXPECT_EQ(e.chordLabel.getX(), e.timestampLabel.getRight() + 64);
    // With a fixed right edge at 312 and a gap of 64, the chord's width is 248 minus the
    // timestamp's right edge: a timestamp ending at 200 leaves 48 pixels.
    EXPECT_EQ(e.chordLabel.getRight(), 312);
    // ...and goes down to none behind a wide timestamp.
    e.timestampLabel.setText("00:00.00 00:00.00 00:00.00 00:00.00", juce::dontSendNotification);
    // Changing the text alone moves nothing; another paint is needed to measure the timestamp
    // again.
    paintOnce(e);
    // Checks the premise of the next line: from 248 on, the start of the chord would reach 312 or
    // more and its width would go to zero or below, which has to be held at 0.
    EXPECT_GE(e.timestampLabel.getRight(), 248);
    EXPECT_EQ(e.chordLabel.getWidth(), 0);
}

// A stored choice that the current channel count does not offer must fall back to the first entry,
// in the parameter as well as in the menu.
TEST_F(Editor, OneInputChannelResetsTheLineInput)
{
    // One input and two outputs, set before open() because the menu is filled during construction.
    // The ASSERT below confirms that the processor took the layout.
    processor.setPlayConfigDetails(1, 2, 44100.0, 512);
    ASSERT_EQ(processor.getTotalNumInputChannels(), 1);
    setParameter(processor, "lineInput", 2.0f);
    open();
    EXPECT_EQ(editor->lineInputMenu.getNumItems(), 1);
    EXPECT_EQ(editor->lineInputMenu.getText(), "Channel 1");
    EXPECT_EQ(rawValue(processor, "lineInput"), 0.0f);
}

TEST_F(Editor, NoDevicesShowsDefaultOnlyAndChannelTenShowsTen)
{
    // The count includes the Default entry, so 1 means that no device was found.
    processor.numMidiOutputChoices.store(1);
    setParameter(processor, "midiChannel", 10.0f);
    open();
    EXPECT_EQ(editor->midiOutputMenu.getNumItems(), 1);
    EXPECT_EQ(editor->midiOutputMenu.getText(), "Default");
    EXPECT_EQ(editor->midiChannelMenu.getNumItems(), 16);
    EXPECT_EQ(editor->midiChannelMenu.getText(), "10");
    // The item id equals the channel number, 1 to 16, and so does the parameter's value; the
    // selected index would be one lower.
    EXPECT_EQ(editor->midiChannelMenu.getSelectedId(), 10);
}

TEST_F(Editor, StoredGainShowsInItsLabel)
{
    // Set before the editor exists, so the label has to be filled from the stored value without
    // any slider movement.
    setParameter(processor, "gain", 6.0f);
    open();
    EXPECT_EQ(editor->gainValueLabel.getText(), "6");
}

// --- Read-outs ------------------------------------------------------------------

struct ReadoutCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters and digits.
    const char* name;
    // In milliseconds.
    float elapsed;
    // In decibels. At -100 and below the input counts as silent: the level text stops at -100 and
    // no note is shown.
    float level;
    int scale;
    // The mode first, then the tonic. The key text follows it for the Automatic scale, while
    // Custom shows the key from the mode and tonic parameters.
    musical_key detected;
    // A tonic index stands for a major key and its relative minor together: 5 is C major or A
    // minor, 6 is G major or E minor.
    int mode, tonic;
    bool harmonise, seventh;
    // A MIDI note number with 60 as C4, or -1 for no note.
    int note;
    const char* timestamp;
    const char* levelText;
    const char* keyText;
    const char* noteText;
    // Degree and chord of the current note, empty unless harmonising.
    const char* chordText;
};

struct Readouts : Editor, testing::WithParamInterface<ReadoutCase>
{
};

// Sets the parameters on an open editor, publishes one set of values and calls the timer callback
// directly, so the result does not depend on when the real timer fires.
TEST_P(Readouts, PublishedValuesBecomeTexts)
{
    const auto c = GetParam();
    open();
    auto& e = *editor;
    setParameter(processor, "scale", static_cast<float>(c.scale));
    setParameter(processor, "mode", static_cast<float>(c.mode));
    setParameter(processor, "tonic", static_cast<float>(c.tonic));
    setParameter(processor, "harmonise", c.harmonise ? 1.0f : 0.0f);
    setParameter(processor, "seventh", c.seventh ? 1.0f : 0.0f);
    // Writes the flag itself rather than the "listen" parameter, which would need an engine. The
    // read-outs are refreshed only while it is true.
    processor.listening.store(true);
    processor.elapsedTime.store(c.elapsed);
    processor.signalLevel.store(c.level);
    processor.detectedKey.store(c.detected);
    processor.currentNote.store(static_cast<std::int8_t>(c.note));
    // Beyond the bar's range on purpose: 140 must show as 100.
    processor.centsDeviation.store(140.0f);
    e.timerCallback();
    EXPECT_EQ(e.timestampLabel.getText(), c.timestamp);
    EXPECT_EQ(e.levelValueLabel.getText(), c.levelText);
    EXPECT_EQ(e.keyValueLabel.getText(), c.keyText);
    EXPECT_EQ(e.noteValueLabel.getText(), c.noteText);
    EXPECT_EQ(e.chordLabel.getText(), c.chordText);
    // The bar follows the deviation only when there is a note and the level is above -100 dB;
    // otherwise it rests at 0, whatever deviation is published.
    EXPECT_EQ(e.intonationBar.getValue(), c.note >= 0 && c.level > -100.0f ? 100.0 : 0.0);
    processor.listening.store(false);
}

// What the detector publishes when it has found no key; the Automatic scale then shows "---".
constexpr musical_key noKey{-1, -1};
// Times are rounded to whole milliseconds, then cut to hundredths: 83456.4 becomes 83456 and shows
// 01:23.45, while 59999.6 becomes 60000 and shows 01:00.00. Minutes wrap at 60. Minor keys put the
// minor name first, as in Am/C. In C major, note 67 is degree V and gives G7 or Gmaj depending on
// the seventh; note 66 is outside the scale, so its degree is empty. Without a key a black note
// shows both spellings.
INSTANTIATE_TEST_SUITE_P(
    Table, Readouts,
    testing::Values(ReadoutCase{"Minutes", 83456.4f, -37.2f, 0, noKey, 0, 5, false, false, 61,
                                "01:23.45", "-37", "---", "C#4/Db4", ""},
                    ReadoutCase{"HourWraps", 3600000.0f, -200.0f, 0, noKey, 0, 5, false, false, 61,
                                "00:00.00", "-100", "---", "---", ""},
                    ReadoutCase{"RoundsUp", 59999.6f, -100.0f, 0, noKey, 0, 5, false, false, 61,
                                "01:00.00", "-100", "---", "---", ""},
                    ReadoutCase{"CustomCMajor", 0.0f, -20.0f, 2, noKey, 0, 5, false, false, -1,
                                "00:00.00", "-20", "C/Am", "---", ""},
                    ReadoutCase{"AutomaticAMinor", 0.0f, -20.0f, 1, musical_key{1, 5}, 0, 5, false,
                                false, -1, "00:00.00", "-20", "Am/C", "---", ""},
                    ReadoutCase{"AutomaticEMinor", 0.0f, -20.0f, 1, musical_key{1, 6}, 0, 5, false,
                                false, -1, "00:00.00", "-20", "Em/G", "---", ""},
                    ReadoutCase{"AutomaticNoKey", 0.0f, -20.0f, 1, noKey, 0, 5, false, false, 66,
                                "00:00.00", "-20", "---", "F#4/Gb4", ""},
                    ReadoutCase{"DominantSeventh", 0.0f, -20.0f, 2, noKey, 0, 5, true, true, 67,
                                "00:00.00", "-20", "C/Am", "G4", "V: G7"},
                    ReadoutCase{"Triad", 0.0f, -20.0f, 2, noKey, 0, 5, true, false, 67, "00:00.00",
                                "-20", "C/Am", "G4", "V: Gmaj"},
                    ReadoutCase{"Supertonic", 0.0f, -20.0f, 2, noKey, 0, 5, true, false, 62,
                                "00:00.00", "-20", "C/Am", "D4", "II: Dmin"},
                    ReadoutCase{"OutsideTheScale", 0.0f, -20.0f, 2, noKey, 0, 5, true, false, 66,
                                "00:00.00", "-20", "C/Am", "F#4", ": F#"}),
    [](const testing::TestParamInfo<ReadoutCase>& info) { return std::string(info.param.name); });

// While not listening, the timer still moves the meters but leaves the texts alone, so the
// published elapsed time must not appear.
TEST_F(Editor, NotListeningMetersMoveTextsStay)
{
    open();
    auto& e = *editor;
    processor.listening.store(false);
    processor.elapsedTime.store(83456.4f);
    processor.lineInputLevel.store(3.0f);
    processor.channelLevels[0].store(-12.0f);
    e.timerCallback();
    EXPECT_EQ(e.timestampLabel.getText(), "00:00.00");
    EXPECT_EQ(e.vuMeter.getValue(), 3.0);
    // The bar matches 100 * 10^(dB / 20) held at 100: +3 would give 141 and shows 100, and -6
    // gives 50.1. At -20 the bar is expected to be empty.
    EXPECT_EQ(e.vuBar.getValue(), 100.0);
    EXPECT_EQ(e.channel1Meter.getValue(), -12.0);
    EXPECT_EQ(e.vuMeter.getTextFromValue(3.0), "+3");
    // The fraction is cut off towards zero, not rounded: -12.7 reads -12, not -13.
    EXPECT_EQ(e.intonationBar.getTextFromValue(-12.7), "-12");
    processor.lineInputLevel.store(-6.0f);
    e.timerCallback();
    EXPECT_NEAR(e.vuBar.getValue(), 50.0, 1.0); // a step of 1 rounds 50.1
    processor.lineInputLevel.store(-20.0f);
    e.timerCallback();
    EXPECT_EQ(e.vuBar.getValue(), 0.0);
}

// --- Callbacks ------------------------------------------------------------------

TEST_F(Editor, ScaleAndModeEnablingAndTheTonicRelabelled)
{
    setParameter(processor, "scale", 2.0f);
    setParameter(processor, "harmonise", 1.0f);
    setParameter(processor, "seventh", 1.0f);
    open();
    auto& e = *editor;
    EXPECT_EQ(e.tonicMenu.getText(), "C");
    EXPECT_TRUE(e.seventhButton.isEnabled());

    // The synchronous notification runs the menu's callback before the call returns; pump() then
    // handles whatever was posted from it.
    e.modeMenu.setSelectedItemIndex(1, juce::sendNotificationSync);
    pump();
    EXPECT_EQ(e.tonicMenu.getText(), "A");
    // Only the label changes. Index 5 stays selected and is read as A in minor and C in major.
    EXPECT_EQ(rawValue(processor, "tonic"), 5.0f);
    // Choosing Minor by hand clears the stored seventh, unlike opening the editor in Minor, where
    // the stored value survives.
    EXPECT_EQ(rawValue(processor, "seventh"), 0.0f);
    EXPECT_FALSE(e.seventhButton.isEnabled());
    EXPECT_TRUE(e.harmoniseButton.isEnabled());

    e.modeMenu.setSelectedItemIndex(0, juce::sendNotificationSync);
    pump();
    EXPECT_EQ(e.tonicMenu.getText(), "C");
    EXPECT_TRUE(e.seventhButton.isEnabled());

    // Switched on again, since Minor had cleared it, so that the check after the scale change can
    // tell a button that is merely disabled from one that was switched off.
    e.seventhButton.setToggleState(true, juce::sendNotificationSync);
    e.scaleMenu.setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(rawValue(processor, "harmonise"), 0.0f);
    EXPECT_FALSE(e.harmoniseButton.isEnabled());
    EXPECT_FALSE(e.seventhButton.isEnabled());
    EXPECT_TRUE(e.seventhButton.getToggleState()); // its state stays
    EXPECT_FALSE(e.modeMenu.isEnabled());
    EXPECT_FALSE(e.tonicMenu.isEnabled());

    // Major again while the scale keeps harmonising off: the seventh stays disabled.
    e.modeMenu.setSelectedItemIndex(1, juce::sendNotificationSync);
    // The detour through Minor is needed because selecting the entry already shown sends no
    // change. Calls from code work although the menu is disabled for the user. Major alone is not
    // enough to enable the seventh; harmonising must be on too.
    e.modeMenu.setSelectedItemIndex(0, juce::sendNotificationSync);
    EXPECT_FALSE(e.seventhButton.isEnabled());
}

TEST_F(Editor, LinksGoOutAsTheyAre)
{
    open();
    editor->reportBugButton.triggerClick();
    editor->helpButton.triggerClick();
    // triggerClick() only posts the click. Both are delivered here in the order they were
    // triggered, so the bug report is the first link.
    pump();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_TRUE(links[0].startsWith("mailto:"));
    // The query must arrive exactly as written. Escaping it a second time would turn %20 into
    // %2520 and spoil the message text.
    EXPECT_TRUE(links[0].endsWith("?subject=Bug&body=What%20did%20you%20do%20and%20what%20happened?"
                                  "%20Can%20you%20provide%20a%20screen%20capture?"))
        << links[0];
    EXPECT_TRUE(links[1].startsWith("https://"));
}

TEST_F(Editor, ListeningOffResetsTheReadouts)
{
    // Custom, because the harmonise button is enabled again after listening only with this scale.
    setParameter(processor, "scale", 2.0f);
    processor.prepareToPlay(44100.0, 512);
    startListening(processor);
    setParameter(processor, "listen", 1.0f);
    open();
    auto& e = *editor;
    processor.elapsedTime.store(1234.0f);
    processor.signalLevel.store(-20.0f);
    processor.currentNote.store(67);
    processor.centsDeviation.store(20.0f);
    // Fills the read-outs first, so that the dashes checked later prove a reset and not just the
    // initial texts.
    e.timerCallback();
    EXPECT_EQ(e.noteValueLabel.getText(), "G4");

    // There is no pump() after this: the reset has to happen within the parameter change itself.
    setParameter(processor, "listen", 0.0f);
    EXPECT_FALSE(processor.listening.load());
    EXPECT_EQ(e.levelValueLabel.getText(), "---");
    EXPECT_EQ(e.keyValueLabel.getText(), "---");
    EXPECT_EQ(e.noteValueLabel.getText(), "---");
    EXPECT_EQ(e.chordLabel.getText(), "");
    EXPECT_EQ(e.intonationBar.getValue(), 0.0);
    // The time is the one read-out that stays, so the length of the last take can still be read:
    // 1234 ms shows as 00:01.23.
    EXPECT_EQ(e.timestampLabel.getText(), "00:01.23");
    EXPECT_TRUE(e.harmoniseButton.isEnabled());
    EXPECT_TRUE(e.notationMenu.isEnabled());
    EXPECT_EQ(e.listenButton.getTooltip(), "Click or drag and drop a file here");
}

TEST_F(Editor, ListeningWithoutAnEngineTurnsTheButtonBackOff)
{
    open();
    // prepareToPlay() was never called, so listening cannot start. The click must be undone
    // completely: button, parameter and the lock on the menus.
    editor->listenButton.triggerClick();
    pump();
    EXPECT_FALSE(processor.listening.load());
    EXPECT_FALSE(editor->listenButton.getToggleState());
    EXPECT_EQ(rawValue(processor, "listen"), 0.0f);
    EXPECT_TRUE(editor->scaleMenu.isEnabled());
}

TEST_F(Editor, PitchBendOffRequestsTheCentre)
{
    setParameter(processor, "pitchBend", 1.0f);
    open();
    // Opening the editor with pitch bend on must not raise the request; only the change from on to
    // off does.
    EXPECT_FALSE(processor.pitchBendResetRequested.load());
    setParameter(processor, "pitchBend", 0.0f);
    EXPECT_TRUE(processor.pitchBendResetRequested.load());
}

TEST_F(Editor, NotationIsStoredBeforeAndAppliedAfterPreparation)
{
    open();
    // The entry is translated to semitones: 4 gives -24 and 1 gives +12. Before preparation the
    // value can only be kept in the processor.
    setParameter(processor, "notation", 4.0f); // two octaves lower
    EXPECT_EQ(processor.transposition.load(), -24);

    processor.prepareToPlay(44100.0, 512);
    startListening(processor);
    setParameter(processor, "notation", 1.0f); // one octave higher
    EXPECT_EQ(processor.transposition.load(), 12);
    std::int32_t transpose = 0;
    // Reads the value back from the engine itself, which shows that a change made after
    // preparation goes beyond the processor's own copy. The ASSERT keeps a failed read from being
    // taken for a transposition of 0.
    ASSERT_TRUE(vimbrel_get(processor.engine, VIMBREL_TRANSPOSE, &transpose));
    EXPECT_EQ(transpose, 12);
    processor.listening.store(false);
}

// --- MIDI output ------------------------------------------------------------------

TEST_F(Editor, AnEntryWithoutItsDeviceWarnsAndFallsBackToDefault)
{
    // "Dummy" stands for a device listed when the processor was made and gone since.
    processor.numMidiOutputChoices.store(2);
    open();
    auto& e = *editor;
    ASSERT_EQ(e.midiOutputMenu.getNumItems(), 2);
    // The missing device is noticed inside this call, so the null device and the dialog can be
    // checked without running the message loop.
    e.midiOutputMenu.setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(processor.midiOutputDevice, nullptr);
    auto* dialog = findDialog("MIDI Output");
    ASSERT_NE(dialog, nullptr);
    auto* button = findButton(*dialog, "Alright, got it.");
    ASSERT_NE(button, nullptr);
    button->triggerClick();
    // Time for the click to arrive, the dialog to close and its callback to choose Default again,
    // which also sets the parameter back to 0.
    pump(200);
    EXPECT_EQ(findDialog("MIDI Output"), nullptr);
    EXPECT_EQ(e.midiOutputMenu.getText(), "Default");
    EXPECT_EQ(rawValue(processor, "midiOutput"), 0.0f);
}

// The warning's callback can outlive the window it would change, so it must notice that the editor
// is gone and leave the parameter alone.
TEST_F(Editor, TheWarningDoesNothingOnceTheEditorIsGone)
{
    processor.numMidiOutputChoices.store(2);
    open();
    editor->midiOutputMenu.setSelectedItemIndex(1, juce::sendNotificationSync);
    auto* dialog = findDialog("MIDI Output");
    ASSERT_NE(dialog, nullptr);
    // From here the dialog pointer may dangle, which is why the dialog is looked up again instead
    // of being reused.
    editor.reset();
    // The dialog may go with its associated component; dismiss it if it is still there.
    if ((dialog = findDialog("MIDI Output")) != nullptr)
        if (auto* button = findButton(*dialog, "Alright, got it.")) button->triggerClick();
    pump(200);
    // Still the chosen entry: the fall-back to Default belongs to the editor and must not happen
    // without it.
    EXPECT_EQ(rawValue(processor, "midiOutput"), 1.0f);
}

TEST_F(Editor, ChangingTheDestinationWhileNobodyServesTheFlushStillReturns)
{
    // Claims to be listening although no audio callback runs, so nothing answers the flush that a
    // change of destination asks for.
    processor.listening.store(true);
    open();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    setParameter(processor, "midiOutput", 0.0f);
    // Called directly, as setting the parameter to a value it already holds may not trigger the
    // handler.
    editor->midiOutputMenuChanged();
    // A generous limit: the wait has to end by itself, and the test should fail only if it hangs,
    // not on a slow machine.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    processor.listening.store(false);
}
