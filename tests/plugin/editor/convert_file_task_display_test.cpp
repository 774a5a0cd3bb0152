// The conversion task with the real engine behind its progress window (found on
// the desktop by its title, its "Cancel" clicked), the message loop pumped:
// WAV, AIFF and MP3 tones near 220 Hz to a Standard MIDI File that midicsv and
// mido read back, cancelling while the audio is analysed and while a long file
// is read, destroying a running task, a file the engine cannot read, earlier
// outputs kept, and two tasks at once that each get only their own progress.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/ConversionFiles.h"
#include "editor/ConvertFileTask.h"
#include "processor/VimbrelAudioProcessor.h"
#include "support/dialogs.h"
#include "support/conversion_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using ConvertFileTask = VimbrelAudioProcessorEditor::ConvertFileTask;

// What a task's callbacks and its worker did.
struct Outcome
{
    std::atomic<bool> workerReturned{false};
    bool cancelled = false;
    bool completed = false;
    bool ended() const { return cancelled || completed; }
};

// A task converting input to output with the processor's settings, centred on
// parent; the worker marks its return, the callbacks their call.
std::unique_ptr<ConvertFileTask> startTask(VimbrelAudioProcessor& processor,
                                           juce::Component& parent, const fs::path& input,
                                           const fs::path& output, Outcome& outcome)
{
    auto task = std::make_unique<ConvertFileTask>(&parent);
    task->onRun = [&processor, &outcome, input, output] {
        convertFileWithProcessorSettings(processor, juce::File(input.string()),
                                         juce::File(output.string()));
        outcome.workerReturned = true;
    };
    task->onCancelled = [&outcome] { outcome.cancelled = true; };
    task->onCompleted = [&outcome] { outcome.completed = true; };
    task->launchThread();
    return task;
}

struct ConvertFileTaskFixture : testing::Test
{
    test_folder temporary{"convert-task-tmp"};
    test_folder folder{"convert-task"};
    std::string previousTemporary;
    VimbrelAudioProcessor processor;
    juce::Component parent;

    ConvertFileTaskFixture()
    {
        if (const char* tmp = std::getenv("TMPDIR")) previousTemporary = tmp;
        setenv("TMPDIR", temporary.path.c_str(), 1); // the engine's temporary files go here
        parent.setSize(400, 300);
    }

    ~ConvertFileTaskFixture() override
    {
        if (previousTemporary.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", previousTemporary.c_str(), 1);
    }

    // The open descriptors after a first whole conversion, which opens what the
    // framework and the libraries keep open for the rest of the run.
    int descriptorsAfterAFirstConversion()
    {
        const fs::path input = makeFixture(temporary.path, "first.wav", 1.0);
        Outcome outcome;
        auto task = startTask(processor, parent, input, temporary.path / "first.mid", outcome);
        EXPECT_TRUE(waitForEnd(outcome));
        task.reset();
        for (const char* name : {"first.wav", "first.mid", "first.txt"})
            fs::remove(temporary.path / name);
        return open_descriptors();
    }

    // Pumps the loop until the task has ended (callback run); false on time-out.
    static bool waitForEnd(const Outcome& outcome, int timeoutMs = 120000)
    {
        return pumpUntil([&] { return outcome.ended(); }, timeoutMs);
    }

    // Waits until the task's worker reports stage, then clicks "Cancel" and
    // waits for the end; the milliseconds from the click to the end, or -1.
    static double cancelAt(ConvertFileTask& task, const Outcome& outcome, int stage)
    {
        if (!pumpUntil([&] { return task.lastReportedStage.load() == stage || outcome.ended(); },
                       120000) ||
            outcome.ended())
            return -1.0;
        auto* window = findDialog("Convert File");
        if (window == nullptr) return -1.0;
        const double start = juce::Time::getMillisecondCounterHiRes();
        window->triggerButtonClick("Cancel");
        if (!waitForEnd(outcome)) return -1.0;
        return juce::Time::getMillisecondCounterHiRes() - start;
    }
};
} // namespace

TEST_F(ConvertFileTaskFixture, ConvertsWaveAiffAndMp3ToAMelodyNearA3)
{
    for (const char* name : {"take1.wav", "take2.aiff", "take3.mp3"})
    {
        SCOPED_TRACE(name);
        const fs::path input = makeFixture(folder.path, name);
        const fs::path output = freeConversionOutputPath(folder.path.string(), input.string());
        Outcome outcome;
        auto task = startTask(processor, parent, input, output, outcome);
        EXPECT_TRUE(dialogShowing("Convert File"));
        ASSERT_TRUE(waitForEnd(outcome));
        EXPECT_TRUE(outcome.completed);
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_TRUE(outcome.workerReturned);
        EXPECT_FALSE(dialogShowing("Convert File"));
        EXPECT_TRUE(processor.conversionSucceeded.load());
        EXPECT_EQ(processor.outputFile.getFullPathName().toStdString(), output.string());
        EXPECT_EQ(task->lastReportedStage.load(), VIMBREL_STAGE_WRITING);
        EXPECT_EQ(ConvertFileTask::statusText(task->lastReportedStage.load()),
                  "Writing MIDI file...");

        std::string csv;
        EXPECT_EQ(run_program({"midicsv", output.string()}, &csv), 0);
        EXPECT_NE(csv.find("Header, 1,"), std::string::npos) << csv;
        const std::string summary = midoSummary(output);
        std::istringstream lines(summary);
        int format = -1;
        lines >> format;
        EXPECT_EQ(format, 1);
        int nearA3 = 0, note = 0;
        while (lines >> note)
            nearA3 += std::abs(note - 57) <= 1;
        EXPECT_GT(nearA3, 0) << summary;
        fs::path text = output;
        text.replace_extension(".txt");
        EXPECT_TRUE(fs::is_regular_file(text));
    }
    // Nothing left behind in the temporary folder.
    EXPECT_TRUE(temporary.names().empty());
}

TEST_F(ConvertFileTaskFixture, EarlierOutputsStayAndTheNewPairTakesTheNextName)
{
    const fs::path input = makeFixture(folder.path, "take1.wav");
    const fs::path out = folder.path / "out";
    fs::create_directory(out);
    std::ofstream(out / "take1.mid", std::ios::binary) << "earlier MIDI";
    std::ofstream(out / "take1.txt", std::ios::binary) << "earlier notes";
    const fs::path output = freeConversionOutputPath(out.string(), input.string());
    EXPECT_EQ(output, out / "take1-2.mid");
    Outcome outcome;
    auto task = startTask(processor, parent, input, output, outcome);
    ASSERT_TRUE(waitForEnd(outcome));
    EXPECT_TRUE(processor.conversionSucceeded.load());
    EXPECT_EQ(readText(out / "take1.mid"), "earlier MIDI");
    EXPECT_EQ(readText(out / "take1.txt"), "earlier notes");
    EXPECT_EQ(folderNames(out),
              (std::vector<std::string>{"take1-2.mid", "take1-2.txt", "take1.mid", "take1.txt"}));
}

TEST_F(ConvertFileTaskFixture, CancelWhileProcessingLeavesNoFilesAndNoSuccess)
{
    const fs::path input = makeFixture(folder.path, "take1.wav", 30.0);
    const fs::path output = folder.path / "take1.mid";
    processor.conversionSucceeded = true; // a previous conversion's result
    const int descriptors = descriptorsAfterAFirstConversion();
    Outcome outcome;
    auto task = startTask(processor, parent, input, output, outcome);
    const double ms = cancelAt(*task, outcome, VIMBREL_STAGE_PROCESSING);
    ASSERT_GE(ms, 0.0);
    EXPECT_LT(ms, 10000.0);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.completed);
    EXPECT_TRUE(outcome.workerReturned); // finished by itself, not killed
    EXPECT_FALSE(processor.conversionSucceeded.load());
    EXPECT_EQ(processor.outputFile, juce::File());
    EXPECT_FALSE(dialogShowing({})); // no window, no box
    EXPECT_EQ(folder.names(), std::vector<std::string>{"take1.wav"});
    EXPECT_TRUE(temporary.names().empty());
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(ConvertFileTaskFixture, CancelWhileReadingALongFileEndsSoon)
{
    const fs::path input = makeFixture(folder.path, "long.wav", 1200.0);
    Outcome outcome;
    auto task = startTask(processor, parent, input, folder.path / "long.mid", outcome);
    const double ms = cancelAt(*task, outcome, VIMBREL_STAGE_READING);
    ASSERT_GE(ms, 0.0) << "the file was read before it could be cancelled";
    EXPECT_LT(ms, 10000.0);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.workerReturned);
    EXPECT_FALSE(processor.conversionSucceeded.load());
    EXPECT_EQ(folder.names(), std::vector<std::string>{"long.wav"});
    EXPECT_TRUE(temporary.names().empty());
}

TEST_F(ConvertFileTaskFixture, DestroyingARunningTaskWaitsForItsWorker)
{
    const fs::path input = makeFixture(folder.path, "long.wav", 1200.0);
    const int descriptors = descriptorsAfterAFirstConversion();
    Outcome outcome;
    auto task = startTask(processor, parent, input, folder.path / "long.mid", outcome);
    ASSERT_TRUE(pumpUntil([&] { return task->progressReports.load() >= 2; }, 120000));
    const double start = juce::Time::getMillisecondCounterHiRes();
    task.reset(); // as a new conversion or the editor's closing does
    const double ms = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT(ms, 10000.0);
    EXPECT_TRUE(outcome.workerReturned); // the worker ended on its own
    EXPECT_FALSE(outcome.ended());       // no callback once the task has gone
    EXPECT_FALSE(processor.conversionSucceeded.load());
    EXPECT_EQ(folder.names(), std::vector<std::string>{"long.wav"});
    EXPECT_TRUE(temporary.names().empty());
    EXPECT_EQ(open_descriptors(), descriptors);
    pumpFor(300); // the window's last messages
}

TEST_F(ConvertFileTaskFixture, AFileTheEngineCannotReadFailsWithoutFiles)
{
    const fs::path input = folder.path / "garbage.wav";
    std::ofstream(input, std::ios::binary) << "RIFF\x10\0\0\0WAVEjunk and more junk";
    processor.outputFile = juce::File("/previous/take.mid");
    Outcome outcome;
    auto task = startTask(processor, parent, input, folder.path / "garbage.mid", outcome);
    ASSERT_TRUE(waitForEnd(outcome));
    EXPECT_TRUE(outcome.completed); // the editor shows "Failure" from here
    EXPECT_FALSE(processor.conversionSucceeded.load());
    EXPECT_EQ(processor.outputFile, juce::File());
    EXPECT_EQ(folder.names(), std::vector<std::string>{"garbage.wav"});
}

TEST_F(ConvertFileTaskFixture, TwoTasksAtOnceEachGetOnlyTheirOwnProgress)
{
    const fs::path shortInput = makeFixture(folder.path, "short.wav", 3.0);
    const fs::path longInput = makeFixture(folder.path, "long.wav", 12.0);
    VimbrelAudioProcessor otherProcessor;
    juce::Component otherParent;
    otherParent.setSize(400, 300);

    // Alone, each conversion makes its own, fixed number of reports.
    int alone[2] = {0, 0};
    const fs::path inputs[2] = {shortInput, longInput};
    for (int i = 0; i < 2; ++i)
    {
        Outcome outcome;
        auto task = startTask(processor, parent, inputs[i],
                              folder.path / ("alone" + std::to_string(i) + ".mid"), outcome);
        ASSERT_TRUE(waitForEnd(outcome));
        alone[i] = task->progressReports.load();
    }
    ASSERT_NE(alone[0], alone[1]);

    Outcome first, second;
    auto a = startTask(processor, parent, shortInput, folder.path / "a.mid", first);
    auto b = startTask(otherProcessor, otherParent, longInput, folder.path / "b.mid", second);
    ASSERT_TRUE(pumpUntil([&] { return first.ended() && second.ended(); }, 240000));
    EXPECT_TRUE(first.completed && second.completed);
    EXPECT_TRUE(processor.conversionSucceeded.load());
    EXPECT_TRUE(otherProcessor.conversionSucceeded.load());
    EXPECT_EQ(a->progressReports.load(), alone[0]);
    EXPECT_EQ(b->progressReports.load(), alone[1]);
}

TEST(ConvertFileTask, ReportsFromAThreadThatIsNoTaskChangeNothing)
{
    bool cancel = false;
    ConvertFileTask::reportConversionProgress(&cancel, VIMBREL_STAGE_PROCESSING, 0.5f);
    EXPECT_FALSE(cancel);
    std::thread([] {
        bool flag = true;
        ConvertFileTask::reportConversionProgress(&flag, VIMBREL_STAGE_READING, 2.0f);
        EXPECT_TRUE(flag);
    }).join();
}

TEST(ConvertFileTask, StatusTexts)
{
    EXPECT_EQ(ConvertFileTask::statusText(VIMBREL_STAGE_READING), "Reading audio file...");
    EXPECT_EQ(ConvertFileTask::statusText(VIMBREL_STAGE_PROCESSING), "Processing audio data...");
    EXPECT_EQ(ConvertFileTask::statusText(VIMBREL_STAGE_POSTPROCESSING),
              "Post-processing... Please wait");
    EXPECT_EQ(ConvertFileTask::statusText(VIMBREL_STAGE_WRITING), "Writing MIDI file...");
    EXPECT_EQ(ConvertFileTask::statusText(7), "Reading audio file...");
}

// A worker that takes its time to see the exit request is waited for, never
// ended by force: not when the task is destroyed (the framework's own wait is
// 1000 ms) and not when the user cancels.
TEST(ConvertFileTask, ASlowWorkerIsWaitedForNotKilled)
{
    for (const bool cancel : {false, true})
    {
        SCOPED_TRACE(cancel ? "cancel" : "destroy");
        juce::Component parent;
        parent.setSize(400, 300);
        std::atomic<bool> returned{false};
        bool cancelled = false;
        auto task = std::make_unique<ConvertFileTask>(&parent);
        task->onRun = [&] {
            while (!juce::Thread::currentThreadShouldExit())
                juce::Thread::sleep(5);
            juce::Thread::sleep(1500);
            returned = true;
        };
        task->onCancelled = [&] { cancelled = true; };
        task->launchThread();
        pumpFor(100);
        if (cancel)
        {
            task->getAlertWindow()->triggerButtonClick("Cancel");
            ASSERT_TRUE(pumpUntil([&] { return cancelled; }, 20000));
        }
        task.reset();
        EXPECT_TRUE(returned);
    }
}
