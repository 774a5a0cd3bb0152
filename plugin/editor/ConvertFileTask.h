#pragma once

#include "editor/VimbrelAudioProcessorEditor.h"
#include "engine/interface/vimbrel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

// The conversion of one dropped file on a worker thread behind a modal
// progress window ("Convert File", a progress bar, "Cancel", centred on the
// editor). `run` calls `onRun` on the worker; once the worker has ended, or
// the user cancelled and the worker has seen it, `threadComplete` calls
// `onCancelled` or `onCompleted` on the message thread.
//
// The worker is never killed: the framework's thread class ends a thread that
// outlives its time-out by force, which would leave its engine instance,
// temporary files and descriptors behind. The base waits without a time-out,
// and the destructor asks the worker to exit and waits for it; the wait is
// short because the engine reports (and sees the request) every few blocks
// in every stage of a conversion.
class VimbrelAudioProcessorEditor::ConvertFileTask final : public juce::ThreadWithProgressWindow
{
  public:
    // The window centred on centreAround (null: on the screen).
    explicit ConvertFileTask(juce::Component* centreAround);
    ~ConvertFileTask() override;

    void run() override;
    void threadComplete(bool userPressedCancel) override;

    std::function<void()> onRun = [] {};
    std::function<void()> onCancelled = [] {};
    std::function<void()> onCompleted = [] {};

    // The engine's progress report: finds the task from the calling thread
    // (the worker of the task that runs the conversion, never another's),
    // hands it the exit request as the cancel flag and shows the stage's
    // status text and the progress. On any thread that is not a task's worker
    // it changes nothing.
    static void reportConversionProgress(bool* cancel, vimbrel_stage stage, float progress);

    // "Writing MIDI file..." (stage 3), "Post-processing... Please wait" (2),
    // "Processing audio data..." (1), "Reading audio file..." (any other).
    static juce::String statusText(int stage);

    // The last stage this task's worker reported (-1 before the first report)
    // and the number of its reports: what its window was told, for the tests.
    std::atomic<int> lastReportedStage{-1};
    std::atomic<int> progressReports{0};

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ConvertFileTask)
};

// The conversion worker: opens an engine instance of its own with the task's
// settings (the processor's low cut, instrument and checked "scale", "mode",
// "tonic" and "dynamics"), converts input into output through the system's
// temporary-files folder, the whole file, reporting through
// reportConversionProgress, and finalizes and closes the instance on every
// path. The processor's outputFile becomes output, or the empty file when the
// conversion fails; conversionSucceeded becomes true only when the result is
// 0 and output exists and is not empty. Returns that flag. Worker thread.
bool convertFileWithProcessorSettings(VimbrelAudioProcessor& processor, const juce::File& input,
                                      const juce::File& output);

// A task for converting input into output with the processor's settings,
// centred on centreAround, with its callbacks, launched (the call returns at
// once, the window modal). Message thread.
std::unique_ptr<VimbrelAudioProcessorEditor::ConvertFileTask>
launchFileConversion(VimbrelAudioProcessor& processor, juce::Component* centreAround,
                     const juce::File& input, const juce::File& output,
                     std::function<void()> onCancelled, std::function<void()> onCompleted);
