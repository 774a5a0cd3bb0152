/*
 * Runs one file conversion on a worker thread, with an engine instance opened for that job alone.
 * The callbacks are stored before the thread starts, so the worker finds them in place. While the
 * engine works it calls back on the same worker, which passes progress to the window and the exit
 * request to the engine. The outcome travels through the processor's outputFile and
 * conversionSucceeded, since the end callbacks take no arguments.
 */
#include "editor/ConvertFileTask.h"

using ConvertFileTask = VimbrelAudioProcessorEditor::ConvertFileTask;

#include "editor/ConversionSettings.h"
#include "processor/ParameterValues.h"
#include "processor/VimbrelAudioProcessor.h"

ConvertFileTask::ConvertFileTask(juce::Component* centreAround)
    : juce::ThreadWithProgressWindow("Convert File", true, true, -1, "Cancel", centreAround)
{
}

ConvertFileTask::~ConvertFileTask()
{
    // The wait belongs in this destructor: onRun and the two atomics are destroyed before the base
    // class's destructor runs, and the worker still uses them.
    signalThreadShouldExit();
    waitForThreadToExit(-1);
}

void ConvertFileTask::run()
{
    onRun();
}

void ConvertFileTask::threadComplete(bool userPressedCancel)
{
    // Only the cancel decides here. A conversion that failed by itself also ends in onCompleted,
    // so the receiver must read conversionSucceeded to tell failure from success.
    if (userPressedCancel)
        onCancelled();
    else
        onCompleted();
}

juce::String ConvertFileTask::statusText(int stage)
{
    return conversion_task_stage_text(stage);
}

void ConvertFileTask::reportConversionProgress(bool* cancel, vimbrel_stage stage, float progress)
{
    auto* task = dynamic_cast<ConvertFileTask*>(juce::Thread::getCurrentThread());
    if (task == nullptr) return;
    if (cancel != nullptr) *cancel = task->threadShouldExit();
    task->setProgress(static_cast<double>(progress));
    task->setStatusMessage(statusText(stage));
    task->lastReportedStage.store(stage);
    task->progressReports.fetch_add(1);
}

bool convertFileWithProcessorSettings(VimbrelAudioProcessor& processor, const juce::File& input,
                                      const juce::File& output)
{
    conversion_task_choices choices;
    choices.scale = readParameterIndex(*processor.scaleParameter, parameterRanges::scale);
    choices.mode = readParameterIndex(*processor.modeParameter, parameterRanges::mode);
    choices.tonic = readParameterIndex(*processor.tonicParameter, parameterRanges::tonic);
    choices.dynamics = readParameterValue(*processor.dynamicsParameter, parameterRanges::dynamics);
    vimbrel_instance* engine =
        open_conversion_task_engine(choices, processor.lowCutFrequency, processor.instrumentType,
                                    &processor.instrumentDescriptor);
    bool succeeded = false;
    if (engine != nullptr)
    {
        processor.outputFile = output;
        const juce::String temporaryFolder =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
        const vimbrel_result result = vimbrel_convert(
            engine, input.getFullPathName().toRawUTF8(), output.getFullPathName().toRawUTF8(),
            temporaryFolder.toRawUTF8(), ConvertFileTask::reportConversionProgress, -1.0f, -1.0f);
        // A cancelled conversion counts as failed as well: VIMBREL_CANCELLED is 12, not 0.
        succeeded = result == VIMBREL_OK && output.existsAsFile() && output.getSize() > 0;
        if (!succeeded) processor.outputFile = juce::File();
        vimbrel_finalize(engine);
        vimbrel_close(&engine);
    }
    // Stored even when no instance could be opened, so that an earlier conversion's true does not
    // remain.
    processor.conversionSucceeded.store(succeeded);
    return succeeded;
}

std::unique_ptr<ConvertFileTask>
launchFileConversion(VimbrelAudioProcessor& processor, juce::Component* centreAround,
                     const juce::File& input, const juce::File& output,
                     std::function<void()> onCancelled, std::function<void()> onCompleted)
{
    auto task = std::make_unique<ConvertFileTask>(centreAround);
    // The two files are captured by value because this call returns while the worker still runs.
    // The processor is captured by reference and must outlive the task.
    task->onRun = [&processor, input, output] {
        convertFileWithProcessorSettings(processor, input, output);
    };
    task->onCancelled = std::move(onCancelled);
    task->onCompleted = std::move(onCompleted);
    task->launchThread();
    return task;
}
