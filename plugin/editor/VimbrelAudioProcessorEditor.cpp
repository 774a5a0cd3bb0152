/*
 * Builds the plug-in's window and keeps it in step with the processor. Parameter attachments tie
 * the controls to the value tree, and the controls' callbacks add what a parameter alone cannot
 * do, such as enabling other controls or switching the MIDI device. A 10 ms timer polls the
 * processor's atomics for meters and readouts, and a change in its block count repaints the
 * window, which also lays out the children. A dropped file goes from the listen button through a
 * folder dialog and path checks to a worker task, whose end is handled back here. The code runs on
 * the message thread, and the processor must outlive the editor.
 */
#include "editor/VimbrelAudioProcessorEditor.h"

#include "BinaryData.h"
#include "editor/ConversionFiles.h"
#include "editor/ConvertFileTask.h"
#include "resources/EmbeddedTypefaces.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr juce::uint32 captionColour = 0xff495d67;
constexpr juce::uint32 valueColour = 0xffffffff;
constexpr juce::uint32 headerColour = 0xff141c21;
constexpr juce::uint32 iconColour = 0xff141c21;
constexpr const char* listenTooltip = "Click or drag and drop a file here";

// Guards the texts joined into the key, chord and tonic labels: a lookup that yields null adds
// nothing to the label instead of handing a null pointer to the string class.
const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

// Width of the text on one line in the label's font, truncated to whole pixels.
int textWidth(const juce::Label& label)
{
    juce::AttributedString text;
    text.append(label.getText(), label.getFont());
    text.setWordWrap(juce::AttributedString::none);
    juce::TextLayout layout;
    // The layout gets a width far beyond the window and no word wrap, so the text stays on one
    // line and getWidth gives its natural width. The cast drops the fraction (37.9 gives 37);
    // paint adds at least 8 pixels to each caption and 16 to the time, which covers it.
    layout.createLayout(text, 1.0e7f);
    return static_cast<int>(layout.getWidth());
}

// Black parts of the picture take the dark header colour. paint fills a caption-coloured square
// behind each icon button, so the glyph shows dark on a lighter ground.
std::unique_ptr<juce::Drawable> icon(const char* data, int size)
{
    auto drawable = juce::Drawable::createFromImageData(data, static_cast<size_t>(size));
    if (drawable != nullptr)
        drawable->replaceColour(juce::Colours::black, juce::Colour(iconColour));
    return drawable;
}

// The decoded bitmap comes from the shared image cache, so opening the editor again can reuse it.
// The drawable itself belongs to the caller.
std::unique_ptr<juce::DrawableImage> listenImage(const char* data, int size)
{
    auto image = std::make_unique<juce::DrawableImage>();
    image->setImage(juce::ImageCache::getFromMemory(data, size));
    return image;
}

} // namespace

float VimbrelAudioProcessorEditor::currentValue(const char* id) const
{
    // The parameter's own value: when the host moves a parameter, its control's
    // callback runs before the tree's raw copy has followed.
    const auto* parameter = valueTreeState.getParameter(id);
    // The result is in the parameter's own units, not the host's 0 to 1: for a menu parameter, the
    // index of the choice as a float. Both callers here pass it through checkedParameterIndex
    // before use. The id must name a parameter of the tree.
    return parameter->convertFrom0to1(parameter->getValue());
}

// Within the body the order matters: a control gets its items, range and callback first and its
// attachment afterwards. The attachment moves the control to the parameter's value at once and can
// fire the callback, so several handlers already run during construction, while later controls are
// still empty.
VimbrelAudioProcessorEditor::VimbrelAudioProcessorEditor(VimbrelAudioProcessor& p,
                                                         juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor(p), processor(p), valueTreeState(state),
      pitchClassVelocitiesPointer(&p.pitchClassVelocities),
      pitchClassCentsPointer(&p.pitchClassCents),
      keyboard(pitchClassVelocitiesPointer, pitchClassCentsPointer),
      spectrumAnalyser(
          [&p] {
              // The lambda refers to the processor, not to the constructor's parameter slot or the
              // editor, so it stays valid for later paints. Moving the shared array into the
              // view's record hands over ownership without another reference count change.
              auto published = p.readSpectrum();
              return PublishedSpectrum{std::move(published.values), published.size};
          },
          p.targetLevel.load())
{
    trayIcon = VimbrelSystemTrayIconComponent::createForDesktop();
    // This default is process-wide: message boxes and other components without a look of their own
    // take it too. It is in place before the controls are built, and the product label's bold font
    // below is resolved through it.
    juce::LookAndFeel::setDefaultLookAndFeel(&customDefaultLookAndFeel);
    backgroundImage = juce::ImageCache::getFromMemory(BinaryData::background_figure_png,
                                                      BinaryData::background_figure_pngSize);

    // Menu texts come from the parameter itself, so a menu's positions agree with the parameter's
    // indices.
    const auto choices = [this](const char* id) {
        return valueTreeState.getParameter(id)->getAllValueStrings();
    };
    const auto caption = [this](juce::Label& label, juce::Justification justification) {
        label.setColour(juce::Label::textColourId, juce::Colour(captionColour));
        label.setJustificationType(justification);
        addAndMakeVisible(label);
    };
    const auto value = [this](juce::Label& label, float height) {
        label.setColour(juce::Label::textColourId, juce::Colour(valueColour));
        label.setJustificationType(juce::Justification::centredLeft);
        label.setFont(juce::Font(dinProLightTypeface()).withHeight(height));
        addAndMakeVisible(label);
    };
    const auto menu = [this](juce::ComboBox& box, const juce::StringArray& items,
                             std::function<void()> callback) {
        // Item ids start at 1 because a ComboBox uses id 0 for "nothing selected"; the entry at
        // index 2 therefore has id 3. The handlers work with indices, which start at 0 and are -1
        // when nothing is selected.
        box.addItemList(items, 1);
        box.setMouseCursor(juce::MouseCursor::PointingHandCursor);
        if (callback) box.onChange = std::move(callback);
        box.setLookAndFeel(&customComboBoxLookAndFeel);
        addAndMakeVisible(box);
    };
    const auto attach = [this](std::unique_ptr<ComboBoxAttachment>& attachment, const char* id,
                               juce::ComboBox& box) {
        attachment = std::make_unique<ComboBoxAttachment>(valueTreeState, id, box);
    };
    // Meters are sliders used as displays: they ignore the mouse, have no attachment, and move
    // only when timerCallback sets them. They start at their minimum and go in whole steps.
    const auto meter = [this](juce::Slider& slider, double minimum, double maximum,
                              juce::LookAndFeel& look) {
        slider.setSliderStyle(juce::Slider::LinearBar);
        slider.setRange(minimum, maximum, 1.0);
        slider.setInterceptsMouseClicks(false, false);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.setValue(minimum);
        slider.setLookAndFeel(&look);
        addAndMakeVisible(slider);
    };
    const auto textButton = [this](juce::TextButton& button, const char* text, const char* tip,
                                   int edges, std::function<void()> callback) {
        button.setButtonText(text);
        button.setTooltip(tip);
        button.setMouseCursor(juce::MouseCursor::PointingHandCursor);
        button.setClickingTogglesState(true);
        button.setColour(juce::ComboBox::outlineColourId, juce::Colour(captionColour));
        if (edges != 0) button.setConnectedEdges(edges);
        if (callback) button.onClick = std::move(callback);
        addAndMakeVisible(button);
    };
    const auto iconButton = [this](juce::DrawableButton& button, const char* data, int size,
                                   const char* tip, std::function<void()> callback) {
        const auto drawable = icon(data, size);
        // The button keeps its own copy of the drawable, so the local one may be destroyed when
        // the lambda returns.
        button.setImages(drawable.get());
        button.setMouseCursor(juce::MouseCursor::PointingHandCursor);
        button.setTooltip(tip);
        button.onClick = std::move(callback);
        addAndMakeVisible(button);
    };

    addAndMakeVisible(keyboard);
    caption(scaleMenuLabel, juce::Justification::centredRight);
    menu(scaleMenu, choices("scale"), [this] { onScaleChanged(); });
    attach(scaleAttachment, "scale", scaleMenu);
    caption(tonicMenuLabel, juce::Justification::centredRight);
    menu(tonicMenu, choices("tonic"), [] {});
    attach(tonicAttachment, "tonic", tonicMenu);
    caption(modeMenuLabel, juce::Justification::centredRight);
    menu(modeMenu, choices("mode"), [this] { onModeChanged(); });
    // Mode is attached after tonic on purpose of the data flow: its callback onModeChanged refills
    // the tonic menu and puts back the position it finds there. Attached earlier, it would find no
    // selection to keep, and the tonic items would then be added on top of its own.
    attach(modeAttachment, "mode", modeMenu);
    caption(dynamicsLabel, juce::Justification::centred);

    dynamicsSlider.setTooltip("Adjust note velocity");
    dynamicsSlider.setSliderStyle(juce::Slider::Rotary);
    // Angles run clockwise from the top, so pi to 3 pi is a full turn that starts and ends at the
    // bottom. The last argument stops a drag at either end, so the value cannot jump from maximum
    // to minimum where the two meet.
    dynamicsSlider.setRotaryParameters(juce::MathConstants<float>::pi,
                                       3.0f * juce::MathConstants<float>::pi, true);
    dynamicsSlider.setTextBoxStyle(juce::Slider::TextBoxBelow, true, 48, 24);
    dynamicsSlider.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    dynamicsSlider.setLookAndFeel(&type1KnobLookAndFeel);
    addAndMakeVisible(dynamicsSlider);
    dynamicsAttachment =
        std::make_unique<SliderAttachment>(valueTreeState, "dynamics", dynamicsSlider);

    iconButton(helpButton, BinaryData::help_icon_svg, BinaryData::help_icon_svgSize,
               "Read user guide", [this] { openUserGuide(*launcher); });
    iconButton(reportBugButton, BinaryData::bug_icon_svg, BinaryData::bug_icon_svgSize,
               "Report bug", [this] { reportBug(*launcher); });

    {
        const auto normal = listenImage(BinaryData::listen_off_png, BinaryData::listen_off_pngSize);
        const auto over =
            listenImage(BinaryData::listen_off_over_png, BinaryData::listen_off_over_pngSize);
        const auto on = listenImage(BinaryData::listen_on_png, BinaryData::listen_on_pngSize);
        const auto onOver =
            listenImage(BinaryData::listen_on_over_png, BinaryData::listen_on_over_pngSize);
        // The button copies the pictures, so the local owners may go at the end of the block. The
        // two nulls are the pressed and disabled pictures of the off state, for which the button
        // falls back on the others it has.
        listenButton.setImages(normal.get(), over.get(), nullptr, nullptr, on.get(), onOver.get());
    }
    listenButton.setClickingTogglesState(true);
    listenButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    listenButton.setTooltip(listenTooltip);
    listenButton.onClick = [this] { onListenClicked(); };
    listenButton.onFileDrop = [this] { onFileDropped(); };
    addAndMakeVisible(listenButton);
    // With the click handler already set, an editor opened while the "listen" parameter is on runs
    // onListenClicked here, which locks the controls without starting the processor a second time.
    listenAttachment = std::make_unique<ButtonAttachment>(valueTreeState, "listen", listenButton);

    caption(preGainLabel, juce::Justification::centredBottom);
    gainValueLabel.setColour(juce::Label::textColourId, juce::Colour(valueColour));
    gainValueLabel.setJustificationType(juce::Justification::centredTop);
    gainValueLabel.setFont(juce::Font(dinProLightTypeface()).withHeight(20.0f));
    addAndMakeVisible(gainValueLabel);

    gainSlider.setSliderStyle(juce::Slider::Rotary);
    gainSlider.setRotaryParameters(juce::MathConstants<float>::pi,
                                   3.0f * juce::MathConstants<float>::pi, true);
    gainSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    gainSlider.setTextValueSuffix(" dB");
    gainSlider.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    gainSlider.setLookAndFeel(&customRotarySliderLookAndFeel);
    gainSlider.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(captionColour));
    // Set before the attachment, so that a value the attachment moves the slider to also reaches
    // the number shown inside the knob.
    gainSlider.onValueChange = [this] { onGainChanged(); };
    addAndMakeVisible(gainSlider);
    gainAttachment = std::make_unique<SliderAttachment>(valueTreeState, "gain", gainSlider);

    caption(vuMeterLabel, juce::Justification::centred);
    vuMeter.setSliderStyle(juce::Slider::LinearBar);
    // The sign is part of the text: 3 gives "+3", -7 gives "-7" and 0 gives "+0". The cast loses
    // nothing, since the slider's step of 1 already makes the value whole.
    vuMeter.textFromValueFunction = [](double v) {
        return juce::String::formatted("%+d", static_cast<int>(v));
    };
    vuMeter.setRange(-20.0, 5.0, 1.0);
    vuMeter.setInterceptsMouseClicks(false, false);
    vuMeter.setTextBoxStyle(juce::Slider::TextBoxRight, false, 80, 24);
    vuMeter.setValue(-20.0);
    vuMeter.setLookAndFeel(&vuMeterLookAndFeel);
    addAndMakeVisible(vuMeter);

    vuBar.setSliderStyle(juce::Slider::LinearBar);
    vuBar.setRange(0.0, 100.0, 1.0);
    vuBar.setInterceptsMouseClicks(false, false);
    vuBar.setTextBoxStyle(juce::Slider::TextBoxRight, false, 80, 24);
    vuBar.setValue(0.0);
    vuBar.setTextValueSuffix("%");
    vuBar.setLookAndFeel(&vuMeterLookAndFeel);
    addAndMakeVisible(vuBar);

    meter(channel1Meter, -100.0, 0.0, channelMeterLookAndFeel);
    meter(channel2Meter, -100.0, 0.0, channelMeterLookAndFeel);
    meter(volumeMeter, -100.0, 0.0, volumeMeterLookAndFeel);

    caption(levelLabel, juce::Justification::centredLeft);
    value(levelValueLabel, 16.0f);
    caption(keyLabel, juce::Justification::centredLeft);
    value(keyValueLabel, 16.0f);
    caption(noteLabel, juce::Justification::centredLeft);
    value(noteValueLabel, 16.0f);

    intonationBar.setSliderStyle(juce::Slider::LinearBar);
    intonationBar.textFromValueFunction = [](double v) {
        return juce::String::formatted("%+d", static_cast<int>(v));
    };
    intonationBar.setInterceptsMouseClicks(false, false);
    intonationBar.setRange(-100.0, 100.0, 1.0);
    intonationBar.setValue(0.0);
    intonationBar.setLookAndFeel(&intonationBarLookAndFeel);
    addAndMakeVisible(intonationBar);
    addAndMakeVisible(spectrumAnalyser);

    productSeriesLabel.setColour(juce::Label::textColourId, juce::Colour(0xfff9a555));
    productSeriesLabel.setJustificationType(juce::Justification::centredLeft);
    productSeriesLabel.setFont(juce::Font(14.0f).withExtraKerningFactor(0.1f));
    addAndMakeVisible(productSeriesLabel);
    productLabel.setColour(juce::Label::textColourId, juce::Colour(0xff09a3c3));
    productLabel.setJustificationType(juce::Justification::centredLeft);
    // Found by family and style: the default look resolves it to the bold face.
    productLabel.setFont(
        juce::Font(norseRegularTypeface()->getName(), "Bold", 22.0f).withExtraKerningFactor(0.1f));
    addAndMakeVisible(productLabel);

    caption(midiOutputMenuLabel, juce::Justification::centredRight);
    {
        auto outputs = choices("midiOutput");
        // When the processor offers a single choice, the menu shows just the first entry. The
        // attachment scales the parameter to the number of items in the box, so with one item it
        // selects that entry whatever the parameter holds.
        if (processor.numMidiOutputChoices.load() == 1) outputs = juce::StringArray{outputs[0]};
        menu(midiOutputMenu, outputs, [this] { midiOutputMenuChanged(); });
    }
    attach(midiOutputAttachment, "midiOutput", midiOutputMenu);

    caption(midiChannelMenuLabel, juce::Justification::centredRight);
    {
        const auto& range = valueTreeState.getParameter("midiChannel")->getNormalisableRange();
        // Here the item id is the channel number itself, not a position plus one. The range must
        // therefore not contain 0, which a ComboBox reserves for no selection. The attachment
        // still maps by position, which works because the numbers are consecutive.
        for (auto n = static_cast<int>(range.start); n <= static_cast<int>(range.end); ++n)
            midiChannelMenu.addItem(juce::String(n), n);
        midiChannelMenu.setMouseCursor(juce::MouseCursor::PointingHandCursor);
        midiChannelMenu.setLookAndFeel(&customComboBoxLookAndFeel);
        addAndMakeVisible(midiChannelMenu);
    }
    attach(midiChannelAttachment, "midiChannel", midiChannelMenu);

    caption(elapsedTimeLabel, juce::Justification::centredLeft);
    value(timestampLabel, 16.0f);
    value(chordLabel, 16.0f);

    caption(lineInputMenuLabel, juce::Justification::centredRight);
    {
        const bool oneInput = processor.getTotalNumInputChannels() == 1;
        auto inputs = choices("lineInput");
        if (oneInput) inputs = juce::StringArray{inputs[0]};
        menu(lineInputMenu, inputs, {});
        attach(lineInputAttachment, "lineInput", lineInputMenu);
        // Attaching a one-entry menu only moves the box, not the parameter, which may still hold a
        // second-input choice from a saved state. It is set to index 0 explicitly, through the
        // host and in the 0 to 1 form that setValueNotifyingHost takes.
        auto* lineInput = valueTreeState.getParameter("lineInput");
        if (oneInput &&
            readParameterIndex(*processor.lineInputParameter, parameterRanges::lineInput) != 0)
            lineInput->setValueNotifyingHost(lineInput->convertTo0to1(0.0f));
    }

    textButton(passthroughButton, "P", "Passthrough", 0, {});
    passthroughAttachment =
        std::make_unique<ButtonAttachment>(valueTreeState, "passthrough", passthroughButton);
    textButton(harmoniseButton, "H", "Harmonisation", juce::Button::ConnectedOnRight, {});
    harmoniseAttachment =
        std::make_unique<ButtonAttachment>(valueTreeState, "harmonise", harmoniseButton);
    textButton(seventhButton, "7", "Dominant seventh", juce::Button::ConnectedOnLeft, {});
    seventhAttachment =
        std::make_unique<ButtonAttachment>(valueTreeState, "seventh", seventhButton);
    textButton(pitchBendButton, "B", "Pitch bend", 0, [this] { onPitchBendClicked(); });
    pitchBendAttachment =
        std::make_unique<ButtonAttachment>(valueTreeState, "pitchBend", pitchBendButton);

    menu(notationMenu, choices("notation"), [this] { onNotationChanged(); });
    attach(notationAttachment, "notation", notationMenu);

    setSize(640, 518);
    processor.addChangeListener(this);
    // Taking the present count first keeps the first timer tick from seeing a difference that is
    // only history; from then on a difference means new audio blocks.
    lastBlocksProcessed = processor.blocksProcessed.load();
    startTimer(10);
}

VimbrelAudioProcessorEditor::~VimbrelAudioProcessorEditor()
{
    // A running conversion ends first (its worker sees the exit request at its
    // next report), while the window it is centred on still exists.
    convertFileTask.reset();
    // The chooser's callback holds a plain pointer to this editor, so the chooser goes while the
    // editor is still whole.
    fileChooser.reset();
    processor.removeAllChangeListeners();
    stopTimer();
    // The look objects are members, and a look must not be destroyed while a component still
    // refers to it. The list covers the controls given a look in the constructor; a new control
    // with its own look has to be added here too.
    for (juce::Component* component : std::initializer_list<juce::Component*>{
             &gainSlider, &channel1Meter, &channel2Meter, &volumeMeter, &lineInputMenu, &vuMeter,
             &vuBar, &intonationBar, &midiOutputMenu, &midiChannelMenu, &scaleMenu, &tonicMenu,
             &modeMenu, &dynamicsSlider, &notationMenu, this})
        component->setLookAndFeel(nullptr);
    backgroundImage = juce::Image();
}

// Child positions are set on every paint because the status labels are as wide as their current
// texts. JUCE paints the children after this method returns, so they already appear at the new
// places. The window has a fixed size, which is why the coordinates are constants.
void VimbrelAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(juce::Colour(headerColour));
    g.fillRect(16, 16, 608, 86);
    // An empty image would make the scale divide by zero. Otherwise the picture is stretched to 32
    // x 70 pixels, whatever its own size, and moved to (24, 24).
    if (backgroundImage.getWidth() > 0 && backgroundImage.getHeight() > 0)
        g.drawImageTransformed(
            backgroundImage,
            juce::AffineTransform::scale(32.0f / static_cast<float>(backgroundImage.getWidth()),
                                         70.0f / static_cast<float>(backgroundImage.getHeight()))
                .translated(24.0f, 24.0f));

    const int tE = textWidth(elapsedTimeLabel);
    const int tT = textWidth(timestampLabel);
    const int tL = textWidth(levelLabel);
    const int tK = textWidth(keyLabel);
    const int tN = textWidth(noteLabel);
    // One share of the space the three captions leave on the level, key and note row: the level
    // value gets one share, key and note two each. Captions of 34, 22 and 30 pixels give (224 -
    // 86) / 5 = 27. With 8 extra pixels per caption the row ends at 309, never beyond 312, the
    // right edge of the product labels.
    const int u = (224 - (tL + tK + tN)) / 5;

    productSeriesLabel.setBounds(64, 24, 248, 14);
    productLabel.setBounds(64, 38, 248, 20);
    elapsedTimeLabel.setBounds(64, 58, tE + 8, 18);
    timestampLabel.setBounds(72 + tE, 58, tT + 16, 18);
    // The chord label ends at 312 too: with r = 150 it starts at 214 and is 98 wide. Once the time
    // reaches 248 the width is held at 0 rather than going negative.
    const int r = timestampLabel.getRight();
    chordLabel.setBounds(r + 64, 58, juce::jmax(0, 248 - r), 18);
    levelLabel.setBounds(64, 76, tL + 8, 18);
    levelValueLabel.setBounds(levelLabel.getRight(), 76, u, 18);
    keyLabel.setBounds(levelValueLabel.getRight(), 76, tK + 8, 18);
    keyValueLabel.setBounds(keyLabel.getRight(), 76, 2 * u, 18);
    noteLabel.setBounds(keyValueLabel.getRight(), 76, tN + 8, 18);
    noteValueLabel.setBounds(noteLabel.getRight(), 76, 2 * u, 18);

    preGainLabel.setBounds(320, 24, 70, 35);
    gainValueLabel.setBounds(320, 59, 70, 35);
    // The knob shares its centre, (355, 59), with the two labels it surrounds. It was added after
    // them, so it lies in front and takes the mouse over the whole square.
    gainSlider.setBounds(310, 14, 90, 90);
    channel1Meter.setBounds(398, 24, 194, 18);
    channel2Meter.setBounds(398, 50, 194, 18);
    volumeMeter.setBounds(398, 80, 194, 14);
    helpButton.setBounds(600, 24, 16, 16);
    reportBugButton.setBounds(600, 42, 16, 16);

    lineInputMenuLabel.setBounds(16, 118, 96, 24);
    lineInputMenu.setBounds(116, 118, 216, 24);
    passthroughButton.setBounds(116, 150, 32, 24);
    harmoniseButton.setBounds(156, 150, 32, 24);
    seventhButton.setBounds(188, 150, 32, 24);
    pitchBendButton.setBounds(228, 150, 32, 24);
    midiOutputMenuLabel.setBounds(16, 190, 96, 24);
    midiOutputMenu.setBounds(116, 190, 216, 24);
    notationMenu.setBounds(116, 222, 216, 24);
    scaleMenuLabel.setBounds(16, 262, 96, 24);
    scaleMenu.setBounds(116, 262, 216, 24);
    modeMenuLabel.setBounds(16, 294, 96, 24);
    modeMenu.setBounds(116, 294, 216, 24);
    tonicMenuLabel.setBounds(16, 326, 96, 24);
    tonicMenu.setBounds(116, 326, 216, 24);

    // The upper meter spans -20 to +5, so 0 lies at 20/25 of its width. The percent bar is cut to
    // that length, 276 x 20 / 25 = 220 in whole pixels, so that its 100 % lines up with the 0 mark
    // above.
    const int vuBarWidth = 276 * 20 / 25;
    vuMeter.setBounds(348, 120, 276, 20);
    vuBar.setBounds(348, 152, vuBarWidth, 20);
    vuMeterLabel.setBounds(348 + vuBarWidth, 150, 276 - vuBarWidth, 24);
    midiChannelMenuLabel.setBounds(348, 190, 96, 24);
    midiChannelMenu.setBounds(448, 190, vuBarWidth - 100, 24);
    intonationBar.setBounds(348, 224, 276, 20);
    spectrumAnalyser.setBounds(348, 262, 276, 88);

    // Caption and knob form a block of 16 + 96 = 112 pixels, centred in the bottom row of 136: the
    // caption starts at 366 + 12 = 378 and ends at 394, where the knob begins.
    dynamicsLabel.setBounds(376, 366 + (136 - 112) / 2, 96, 16);
    dynamicsSlider.setBounds(376, 394, 96, 96);
    keyboard.setBounds(16, 366, 344, 136);
    listenButton.setBounds(488, 366, 136, 136);

    // These squares use the icon buttons' bounds, so they are drawn after the layout above; before
    // it, the first paint would find empty rectangles.
    g.setColour(juce::Colour(captionColour));
    g.fillRect(helpButton.getBounds());
    g.fillRect(reportBugButton.getBounds());
}

void VimbrelAudioProcessorEditor::resized() {}

void VimbrelAudioProcessorEditor::changeListenerCallback(juce::ChangeBroadcaster*)
{
    repaint();
}

void VimbrelAudioProcessorEditor::timerCallback()
{
    const auto blocks = processor.blocksProcessed.load();
    // Repainting the editor also repaints the keyboard and the spectrum, which read the
    // processor's arrays only when painted. Without new blocks there is nothing new for them to
    // show, so the tick leaves them alone.
    if (blocks != lastBlocksProcessed)
    {
        lastBlocksProcessed = blocks;
        repaint();
    }

    channel1Meter.setValue(processor.channelLevels[0].load());
    channel2Meter.setValue(processor.channelLevels[1].load());
    volumeMeter.setValue(processor.overallLevel.load());
    const float lineLevel = processor.lineInputLevel.load();
    vuMeter.setValue(lineLevel);
    // Decibels become a percentage of full level, capped at 0 dB: -6 gives 100 x 10^-0.3, shown as
    // 50, and +3 gives 100. At -20 and below the bar drops to 0 instead of showing the 10 that the
    // formula gives there.
    const float l = std::min(0.0f, lineLevel);
    vuBar.setValue(l > -20.0f ? 100.0f * std::pow(10.0f, l * 0.05f) : 0.0f);

    if (processor.listening.load()) updateReadouts();
}

// Time, level and key are refreshed on each call; note, chord and intonation only when a note
// sounds above the silence threshold. It runs only while the processor listens, so the dashes
// written by onListenClicked stay in place afterwards.
void VimbrelAudioProcessorEditor::updateReadouts()
{
    // The time is in milliseconds and shown as minutes, seconds and hundredths: 83456 gives
    // "01:23.45". The minutes start again at 00 after an hour.
    const auto t = static_cast<long long>(std::llround(processor.elapsedTime.load()));
    timestampLabel.setText(juce::String::formatted(
                               "%02d:%02d.%02d", static_cast<int>((t / 60000) % 60),
                               static_cast<int>((t / 1000) % 60), static_cast<int>((t / 10) % 100)),
                           juce::dontSendNotification);

    const float threshold = processor.silenceThreshold.load();
    const float level = processor.signalLevel.load();
    // A level below the silence threshold is shown as the threshold itself, so the readout has a
    // floor.
    levelValueLabel.setText(
        juce::String(static_cast<long long>(std::llround(std::max(threshold, level)))),
        juce::dontSendNotification);

    const int userMode = readParameterIndex(*processor.modeParameter, parameterRanges::mode);
    const int userTonic = readParameterIndex(*processor.tonicParameter, parameterRanges::tonic);
    // Starts as "no key", which stays for the chromatic choice and for an empty selection.
    // Automatic takes the detected key, which may itself be none, and custom takes the two
    // parameters.
    musical_key key{-1, -1};
    switch (scaleMenu.getSelectedItemIndex())
    {
    case 1:
        key = processor.detectedKey.load();
        break;
    case 2:
        key = musical_key{userMode, userTonic};
        break;
    default:
        break;
    }
    if (is_no_key(&key))
        keyValueLabel.setText("---", juce::dontSendNotification);
    else
    {
        const auto relative = relative_key(&key);
        keyValueLabel.setText(
            juce::String(orEmpty(tonal_pitch_class_to_string(key.mode, key.tonic))) +
                orEmpty(key_mode_to_string(key.mode)) + "/" +
                orEmpty(tonal_pitch_class_to_string(relative.mode, relative.tonic)) +
                orEmpty(key_mode_to_string(relative.mode)),
            juce::dontSendNotification);
    }

    const int note = processor.currentNote.load();
    // The comparison is written negated so that a NaN level also counts as silence. Past this
    // point the note is at least 0, which the remainder and the unsigned cast below rely on.
    if (!(threshold < level) || note < 0)
    {
        chordLabel.setText("", juce::dontSendNotification);
        noteValueLabel.setText("---", juce::dontSendNotification);
        intonationBar.setValue(0.0, juce::dontSendNotification);
        return;
    }

    if (readParameterFlag(*processor.harmoniseParameter))
    {
        // The chord is worked out from the custom key, not from the displayed one, because
        // scaleMenuChanged offers harmonisation only with the custom scale. The root is named by
        // pitch class: note 69 gives 69 % 12 = 9.
        const musical_key userKey{userMode, userTonic};
        const diatonic_scale scale{key_mode_to_musical_mode(userMode),
                                   circle_of_fifths_to_chromatic_scale(userMode, userTonic)};
        const auto degree = scale_degree(&scale, note);
        const auto chord = scale_degree_to_chord(scale.mode, degree,
                                                 readParameterFlag(*processor.seventhParameter));
        chordLabel.setText(juce::String(orEmpty(roman_numeral(degree))) + ": " +
                               orEmpty(root_to_string(&userKey, note % 12)) +
                               orEmpty(chord_type_to_string(chord)),
                           juce::dontSendNotification);
    }

    char name[10] = {};
    scientific_pitch_notation(name, sizeof name, static_cast<std::uint8_t>(note), &key);
    noteValueLabel.setText(name, juce::dontSendNotification);
    intonationBar.setValue(processor.centsDeviation.load(), juce::dontSendNotification);
}

// Sets which controls the chosen scale allows; onListenClicked calls it as well, to restore them
// after listening. Custom opens harmonisation, mode and tonic, with the seventh in major only. The
// other scales close all of these.
void VimbrelAudioProcessorEditor::scaleMenuChanged()
{
    const int i = scaleMenu.getSelectedItemIndex();
    if (i == -1) return;
    if (i == 2)
    {
        harmoniseButton.setEnabled(true);
        seventhButton.setEnabled(modeMenu.getSelectedItemIndex() == 0);
        modeMenu.setEnabled(true);
        tonicMenu.setEnabled(true);
        return;
    }
    // The notification carries the change through the attachment to the "harmonise" parameter, so
    // the processor stops harmonising too. The seventh button is only disabled and keeps its
    // state.
    harmoniseButton.setToggleState(false, juce::sendNotification);
    harmoniseButton.setEnabled(false);
    seventhButton.setEnabled(false);
    modeMenu.setEnabled(false);
    tonicMenu.setEnabled(false);
}

void VimbrelAudioProcessorEditor::onScaleChanged()
{
    scaleMenuChanged();
}

// Rewrites the twelve tonic names for the new mode while keeping the chosen position. Position 5,
// for example, is C in major and A in minor, so the key moves to its relative and the "tonic"
// parameter keeps its value.
void VimbrelAudioProcessorEditor::onModeChanged()
{
    const int m = modeMenu.getSelectedItemIndex();
    if (m == -1) return;
    juce::StringArray names;
    for (int p = 0; p < 12; ++p)
        names.add(orEmpty(tonal_pitch_class_to_string(m, p)));
    // Read before the clear, which loses the selection. The clear is silent, so the attachment
    // does not see the empty menu as a choice; the later asynchronous notice reports the same
    // position as before.
    const int t = tonicMenu.getSelectedItemIndex();
    tonicMenu.clear(juce::dontSendNotification);
    tonicMenu.addItemList(names, 1);
    tonicMenu.setSelectedItemIndex(t, juce::sendNotificationAsync);
    if (m != 0)
    {
        // The seventh is offered in major only. Switching it off with a notification also clears
        // its parameter, where disabling the button alone would leave it on.
        seventhButton.setToggleState(false, juce::sendNotification);
        seventhButton.setEnabled(false);
    }
    else
        seventhButton.setEnabled(harmoniseButton.isEnabled()); // parents counted
}

void VimbrelAudioProcessorEditor::onListenClicked()
{
    const bool on = listenButton.getToggleState();
    if (on)
    {
        // These settings are locked while listening. The tooltip changes with them, since the
        // button accepts no dropped file in this state.
        for (juce::Component* component : std::initializer_list<juce::Component*>{
                 &notationMenu, &harmoniseButton, &seventhButton, &scaleMenu, &modeMenu,
                 &tonicMenu})
            component->setEnabled(false);
        listenButton.setTooltip("Busy");
    }
    else
    {
        notationMenu.setEnabled(true);
        scaleMenu.setEnabled(true);
        listenButton.setTooltip(listenTooltip);
        // Only notation and scale are enabled outright. Harmonise, seventh, mode and tonic depend
        // on the selected scale, so this call decides about them.
        scaleMenuChanged();
        chordLabel.setText("", juce::dontSendNotification);
        levelValueLabel.setText("---", juce::dontSendNotification);
        keyValueLabel.setText("---", juce::dontSendNotification);
        noteValueLabel.setText("---", juce::dontSendNotification);
        intonationBar.setValue(0.0, juce::dontSendNotification);
    }
    // The handler also runs when the attachment moves the button, for example in an editor opened
    // during listening. Comparing with the processor's state keeps that from starting or stopping
    // it again.
    if (on != processor.listening.load()) processor.setListening(on);
}

void VimbrelAudioProcessorEditor::onGainChanged()
{
    gainValueLabel.setText(juce::String(gainSlider.getValue(), 0), juce::dontSendNotification);
}

void VimbrelAudioProcessorEditor::onPitchBendClicked()
{
    // Only switching the bend off raises the flag; the processor picks it up on its own side, so
    // nothing is sent from this thread.
    if (!pitchBendButton.getToggleState()) processor.pitchBendResetRequested.store(true);
}

void VimbrelAudioProcessorEditor::onNotationChanged()
{
    // Stored even without an engine: the processor gives it to every engine it opens.
    const int k = checkedParameterIndex(currentValue("notation"), parameterRanges::notation);
    processor.setTransposition(VimbrelAudioProcessor::notationTransposition(k));
}

void VimbrelAudioProcessorEditor::midiOutputMenuChanged()
{
    // The device is found by the entry's own name: positions move as devices
    // come and go. The flush on the old destination waits a bounded time.
    const int i = checkedParameterIndex(currentValue("midiOutput"), processor.midiOutputRange);
    // Index 0 stands for no separate device and is passed on as an empty name.
    const auto chosen = i == 0 ? juce::String() : midiOutputMenu.getText();
    processor.switchMidiOutput(chosen);

    // Reached with a device chosen but not opened. Entry 0 needs no device, so it never brings up
    // the warning.
    if (midiOutputMenu.getSelectedItemIndex() == 0 || processor.hasMidiOutputDevice()) return;
    juce::Component::SafePointer<VimbrelAudioProcessorEditor> editor(this);
    juce::AlertWindow::showAsync(
        juce::MessageBoxOptions()
            .withIconType(juce::MessageBoxIconType::WarningIcon)
            .withTitle("MIDI Output")
            .withMessage("The selected bus is already in use. To enable MIDI output, free the "
                         "selected bus or select a different bus.")
            .withButton("Alright, got it.")
            .withAssociatedComponent(this),
        [editor](int) {
            // The box is asynchronous and the editor may be closed before it is answered, hence
            // the safe pointer. Going back to the first entry triggers this handler again, which
            // then selects the empty name and returns before a second warning.
            if (editor != nullptr)
                editor->midiOutputMenu.setSelectedId(editor->midiOutputMenu.getItemId(0),
                                                     juce::sendNotificationAsync);
        });
}

// --- File conversion ---------------------------------------------------------

void VimbrelAudioProcessorEditor::onFileDropped()
{
    chooseOutputFolder(listenButton.droppedFilePath);
}

void VimbrelAudioProcessorEditor::chooseOutputFolder(const juce::String& inputPath)
{
    // The dialog opens in the dropped file's own folder, the text before the last "/".
    const juce::File startFolder(inputPath.upToLastOccurrenceOf("/", false, false));
    fileChooser =
        std::make_unique<juce::FileChooser>("Select output folder...", startFolder, "", true);
    // The call returns at once, so the chooser is kept in a member until it is answered. The path
    // is captured by value because another drop can overwrite the button's stored path meanwhile.
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode |
                                 juce::FileBrowserComponent::canSelectDirectories,
                             [this, inputPath](const juce::FileChooser& chooser) {
                                 onOutputFolderChosen(inputPath, chooser.getResult());
                             });
}

void VimbrelAudioProcessorEditor::onOutputFolderChosen(const juce::String& inputPath,
                                                       const juce::File& folder)
{
    // A cancelled dialog gives an empty path and ends here without a message, as does a folder
    // that cannot be written to.
    if (folder.getFullPathName().isEmpty() || !folder.isDirectory() || !folder.hasWriteAccess())
        return;
    // The file is read through its resolved path, but the output is named after the dropped one: a
    // link "song.wav" to "x1.wav" gives "song.mid", or "song-2.mid" when "song.mid" or "song.txt"
    // is already in the folder.
    const std::string input = checkedConversionInput(inputPath.toStdString());
    const std::string output =
        input.empty() ? std::string()
                      : freeConversionOutputPath(folder.getFullPathName().toStdString(),
                                                 inputPath.toStdString());
    // Empty either because the input was refused or because no free name was found; both end in
    // the same failure box.
    if (output.empty())
    {
        showConversionFailure();
        return;
    }
    // Both paths are UTF-8 bytes and are marked as such, since the plain constructor from a C
    // string expects ASCII and would garble other characters.
    convertFile(juce::File(juce::String(juce::CharPointer_UTF8(input.c_str()))),
                juce::File(juce::String(juce::CharPointer_UTF8(output.c_str()))));
}

void VimbrelAudioProcessorEditor::convertFile(const juce::File& input, const juce::File& output)
{
    // Ends and waits for an earlier task before the new one starts. The assignment alone would
    // launch the new worker first and destroy the old task afterwards, with both writing the
    // processor's result fields. Capturing the editor directly is sound because the destructor
    // also resets the task first.
    convertFileTask.reset();
    convertFileTask = launchFileConversion(
        processor, this, input, output, [] {}, [this] { convertFileCompleted(); });
}

void VimbrelAudioProcessorEditor::convertFileCompleted()
{
    // Runs on the message thread after the worker has ended, so the flag and the output file are
    // final. A cancelled conversion takes the empty callback instead and shows nothing.
    if (processor.conversionSucceeded.load())
        launcher->revealToUser(processor.outputFile);
    else
        showConversionFailure();
}

void VimbrelAudioProcessorEditor::showConversionFailure()
{
    juce::AlertWindow::showAsync(
        juce::MessageBoxOptions()
            .withIconType(juce::MessageBoxIconType::WarningIcon)
            .withTitle("Failure")
            .withMessage("An internal error has occurred during conversion.")
            .withButton("Okay")
            .withButton("Report")
            .withAssociatedComponent(this),
        [editor = juce::Component::SafePointer<VimbrelAudioProcessorEditor>(this)](int result) {
            // With two buttons, AlertWindow returns 1 for the first, "Okay", and 0 for the last,
            // "Report". The launcher belongs to the editor, so a report is possible only while the
            // editor still exists.
            if (result == 0 && editor != nullptr) reportBug(*editor->launcher);
        });
}
