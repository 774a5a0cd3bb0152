#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/FileDragAndDropDrawableButton.h"
#include "editor/Keyboard.h"
#include "editor/Launcher.h"
#include "editor/SpectrumAnalyser.h"
#include "editor/VimbrelSystemTrayIconComponent.h"
#include "editor/look/CustomLookAndFeels.h"
#include "processor/VimbrelAudioProcessor.h"

#include <memory>

// The plug-in's window: 640 x 518 pixels, 45 children bound to the fourteen
// host parameters. Construction runs every control's callback once, in the
// order the children are added, because each callback is assigned before the
// attachment that gives the control its stored value. Everything here runs on
// the message thread.
class VimbrelAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                          public juce::ChangeListener,
                                          public juce::Timer
{
  public:
    VimbrelAudioProcessorEditor(VimbrelAudioProcessor& processor,
                                juce::AudioProcessorValueTreeState& valueTreeState);
    ~VimbrelAudioProcessorEditor() override;

    // Paints the background and sets the bounds of every child (the layout
    // follows the measured widths of the read-out captions and texts).
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Repaints the window (the keyboard and spectrum views with it).
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    // Every 10 ms: the meters; while listening also the read-out texts. Repaints
    // when the processor's block counter has moved since the last tick.
    void timerCallback() override;

    // Enables the key controls as the selected scale allows.
    void scaleMenuChanged();
    // Sends the live MIDI to the chosen destination: all notes off to the old
    // one first while listening, then the device whose name is the entry's text.
    void midiOutputMenuChanged();

    // The file conversion (editor/ConvertFileTask.h). A file dropped on the
    // listen button asks for an output folder (an asynchronous chooser that
    // starts in the file's folder); a usable folder starts the conversion on
    // a worker behind a modal progress window; at its end the folder is opened
    // on the desktop, or the "Failure" box is shown. Message thread.
    class ConvertFileTask;
    // Hands the drop button's droppedFilePath to chooseOutputFolder.
    void onFileDropped();
    void chooseOutputFolder(const juce::String& inputPath);
    // The chooser's result, folder empty when it was dismissed. Does nothing
    // unless the folder exists and is writable; shows the "Failure" box,
    // with no worker, when the input is not a readable regular file (links
    // resolved); else converts to the first free name in the folder.
    void onOutputFolderChosen(const juce::String& inputPath, const juce::File& folder);
    // Starts the task converting input into output (the task before is
    // deleted first, after its worker has ended).
    void convertFile(const juce::File& input, const juce::File& output);
    // After a conversion that was not cancelled: on success opens the output
    // file's folder through the launcher (a file manager cannot be asked to
    // select the file), else shows the "Failure" box.
    void convertFileCompleted();
    // The "Failure" box: "Okay" (1, Return) closes it, "Report" (0, Escape)
    // opens the bug-report link (nothing once the editor is gone).
    void showConversionFailure();

    // Where the help and bug-report buttons hand their links: the desktop's
    // opener; tests put a recording launcher here.
    Launcher* launcher = &desktopLauncher();

    // --- Members, in construction order ---------------------------------------

    std::unique_ptr<juce::FileChooser> fileChooser;
    std::unique_ptr<ConvertFileTask> convertFileTask;
    VimbrelAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    juce::Label lineInputMenuLabel{"lineInputMenuLabel", "LINE INPUT"};
    juce::ComboBox lineInputMenu;
    std::unique_ptr<ComboBoxAttachment> lineInputAttachment;
    juce::TextButton passthroughButton{"passthroughButton"};
    std::unique_ptr<ButtonAttachment> passthroughAttachment;
    juce::Label scaleMenuLabel{"scaleMenuLabel", "SCALE"};
    juce::ComboBox scaleMenu;
    std::unique_ptr<ComboBoxAttachment> scaleAttachment;
    juce::Label tonicMenuLabel{"tonicMenuLabel", "TONIC"};
    juce::ComboBox tonicMenu;
    std::unique_ptr<ComboBoxAttachment> tonicAttachment;
    juce::Label modeMenuLabel{"modeMenuLabel", "MODE"};
    juce::ComboBox modeMenu;
    std::unique_ptr<ComboBoxAttachment> modeAttachment;
    juce::Label midiOutputMenuLabel{"midiOutputMenuLabel", "MIDI OUTPUT"};
    juce::ComboBox midiOutputMenu;
    std::unique_ptr<ComboBoxAttachment> midiOutputAttachment;
    juce::Label midiChannelMenuLabel{"midiChannelMenuLabel", "MIDI CHANNEL"};
    juce::ComboBox midiChannelMenu;
    std::unique_ptr<ComboBoxAttachment> midiChannelAttachment;
    juce::Label dynamicsLabel{"dynamicsLabel", "DYNAMICS"};
    juce::Slider dynamicsSlider;
    juce::Label preGainLabel{"preGainLabel", "GAIN"};
    juce::Label gainValueLabel{"gainValueLabel", "0"};
    juce::Slider gainSlider;
    FileDragAndDropDrawableButton listenButton{"listenButton", juce::DrawableButton::ImageFitted};
    juce::Label vuMeterLabel{"vuMeterLabel", "VU"};
    juce::Slider vuMeter;
    juce::Slider vuBar;
    juce::Slider channel1Meter;
    juce::Slider channel2Meter;
    juce::Slider volumeMeter;
    juce::Label levelLabel{"levelLabel", "Level:"};
    juce::Label levelValueLabel{"levelValueLabel", "---"};
    juce::Label keyLabel{"keyLabel", "Key:"};
    juce::Label keyValueLabel{"keyValueLabel", "---"};
    juce::Label noteLabel{"noteLabel", "Note:"};
    juce::Label noteValueLabel{"noteValueLabel", "---"};
    juce::Label productSeriesLabel{"productSeriesLabel", "VOICE TO MIDI SERIES"};
    juce::Label productLabel{"productLabel", "SANGVIK"};
    juce::Label elapsedTimeLabel{"elapsedTimeLabel", "Elapsed time:"};
    juce::Label timestampLabel{"timestampLabel", "00:00.00"};
    std::unique_ptr<SliderAttachment> gainAttachment;
    std::unique_ptr<SliderAttachment> dynamicsAttachment;
    std::unique_ptr<ButtonAttachment> listenAttachment;
    std::unique_ptr<VimbrelSystemTrayIconComponent> trayIcon; // null without a tray
    CustomDefaultLookAndFeel customDefaultLookAndFeel;
    CustomComboBoxLookAndFeel customComboBoxLookAndFeel;
    CustomLinearSliderLookAndFeel customLinearSliderLookAndFeel;
    CustomRotarySliderLookAndFeel customRotarySliderLookAndFeel;
    Type1KnobLookAndFeel type1KnobLookAndFeel;
    ChannelMeterLookAndFeel channelMeterLookAndFeel;
    VolumeMeterLookAndFeel volumeMeterLookAndFeel;
    LevelMeterLookAndFeel levelMeterLookAndFeel;
    VUMeterLookAndFeel vuMeterLookAndFeel;
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;
    juce::DrawableButton helpButton{"helpButton", juce::DrawableButton::ImageFitted};
    juce::DrawableButton reportBugButton{"reportBugButton", juce::DrawableButton::ImageFitted};
    const PitchClassValues* pitchClassVelocitiesPointer;
    const PitchClassValues* pitchClassCentsPointer;
    Keyboard keyboard;
    juce::TextButton harmoniseButton{"harmoniseButton"};
    std::unique_ptr<ButtonAttachment> harmoniseAttachment;
    juce::TextButton seventhButton{"seventhButton"};
    std::unique_ptr<ButtonAttachment> seventhAttachment;
    juce::Label chordLabel{"chordLabel", ""};
    juce::Slider intonationBar;
    IntonationBarLookAndFeel intonationBarLookAndFeel;
    SpectrumAnalyser spectrumAnalyser;
    juce::TextButton pitchBendButton{"pitchBendButton"};
    std::unique_ptr<ButtonAttachment> pitchBendAttachment;
    juce::ComboBox notationMenu;
    std::unique_ptr<ComboBoxAttachment> notationAttachment;
    juce::Image backgroundImage;

  private:
    void onScaleChanged();
    void onModeChanged();
    void onListenClicked();
    void onGainChanged();
    void onPitchBendClicked();
    void onNotationChanged();

    // The parameter's current value in its own units.
    float currentValue(const char* id) const;
    // Builds the read-out texts from the published values.
    void updateReadouts();

    std::uint64_t lastBlocksProcessed = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VimbrelAudioProcessorEditor)
};
