// The file conversion from the editor's side, with the real engine: a file
// offered to the listen button, the folder chooser it opens, the folder handed
// on through onOutputFolderChosen, the conversion behind its window, the
// folder opened at the end (the launcher records it), the "Failure" box and its
// buttons, input refused before any worker starts, earlier outputs kept,
// cancelling, and closing the editor mid-conversion.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/ConvertFileTask.h"
#include "editor/VimbrelAudioProcessorEditor.h"
#include "support/recording_launcher.h"
#include "support/conversion_fixtures.h"
#include "support/dialogs.h"

#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

// A top-level window titled title is showing (the folder chooser).
bool windowShowing(const juce::String& title)
{
    // Hidden windows are skipped and the title has to match exactly.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow(i))
            if (window->isVisible() && window->getName() == title) return true;
    return false;
}

// Gives each test a fresh editor on a real processor, with scratch folders for the audio files and
// for the engine's temporary files. Members are destroyed in reverse order, so links would go
// before the editor that points to it; the destructor therefore closes the editor itself first.
struct EditorConversion : testing::Test
{
    test_folder temporary{"editor-conversion-tmp"};
    test_folder folder{"editor-conversion"};
    VimbrelAudioProcessor processor;
    std::unique_ptr<VimbrelAudioProcessorEditor> editor;
    RecordingLauncher links;

    EditorConversion()
    {
        // Set before any conversion starts, so that a test can prove the engine cleaned up by
        // finding this folder empty.
        setenv("TMPDIR", temporary.path.c_str(), 1);
        // createEditor returns the framework's base type and hands over ownership; the cast
        // reaches the members that the tests use.
        editor.reset(dynamic_cast<VimbrelAudioProcessorEditor*>(processor.createEditor()));
        editor->launcher = &links;
    }

    ~EditorConversion() override
    {
        // Ends a conversion still running while the processor and the launcher are alive.
        editor.reset();
        // A failed test may leave a box open, and the next test's findDialog would take it for its
        // own.
        while (findDialog("Failure") != nullptr)
            clickDialogButton("Failure", "Okay");
        pumpFor(20);
        unsetenv("TMPDIR");
    }

    // Whether the editor's last task has ended (its window hidden).
    bool taskEnded() const
    {
        // The worker can stop before the message loop has hidden the window, so both are checked.
        // With no task at all the answer is false.
        return editor->convertFileTask != nullptr && !editor->convertFileTask->isThreadRunning() &&
               !editor->convertFileTask->getAlertWindow()->isVisible();
    }

    // Hands the folder over directly, as if the chooser had returned it. False means that no task
    // started or that it did not end within 120 seconds; true says nothing about success, since a
    // failed conversion ends too, so callers check conversionSucceeded.
    bool convertAndWait(const fs::path& input, const fs::path& out)
    {
        editor->onOutputFolderChosen(juce::String(input.string()), juce::File(out.string()));
        return editor->convertFileTask != nullptr && pumpUntil([&] { return taskEnded(); }, 120000);
    }
};
} // namespace

TEST_F(EditorConversion, DroppedFilesConvertIntoTheChosenFolderWhichIsThenOpened)
{
    const fs::path out = folder.path / "chosen";
    fs::create_directory(out);
    for (const char* name : {"take1.WAV", "take2.aiff", "take3.mp3"})
    {
        SCOPED_TRACE(name);
        // The launcher keeps its record between rounds; without this the comparison with a single
        // folder below would fail from the second file on.
        links.opened.clear();
        const fs::path input = makeFixture(folder.path, name);
        const juce::StringArray files{input.c_str()};
        // The upper-case ".WAV" of the first file shows that the extension's case does not matter.
        ASSERT_TRUE(editor->listenButton.isInterestedInFileDrag(files));
        // The drop stores the path and opens the chooser; the conversion waits until a folder is
        // handed on.
        editor->listenButton.filesDropped(files, 0, 0);
        EXPECT_EQ(editor->listenButton.droppedFilePath, input.c_str());
        ASSERT_NE(editor->fileChooser, nullptr);
        EXPECT_TRUE(pumpUntil([] { return windowShowing("Select output folder..."); }));
        editor->fileChooser.reset(); // the dialog goes with its chooser

        ASSERT_TRUE(convertAndWait(input, out));
        EXPECT_TRUE(processor.conversionSucceeded.load());
        fs::path mid = out / input.filename();
        // For take1.WAV the expected file is take1.mid in the chosen folder, not beside the input.
        mid.replace_extension(".mid");
        EXPECT_EQ(processor.outputFile.getFullPathName().toStdString(), mid.string());
        std::string csv;
        EXPECT_EQ(run_program({"midicsv", mid.string()}, &csv), 0);
        EXPECT_NE(csv.find("Header, 1,"), std::string::npos);
        const std::string summary = midoSummary(mid);
        // The summary's first line is the MIDI format; comparing the line break as well keeps a
        // longer number that starts with 1 from passing.
        EXPECT_EQ(summary.substr(0, 2), "1\n");
        EXPECT_GT(notesNearA3(summary), 0) << summary;
        fs::path text = mid;
        text.replace_extension(".txt");
        EXPECT_TRUE(fs::is_regular_file(text));
        // Comparing the whole list shows that the folder was opened exactly once and nothing else
        // was.
        EXPECT_EQ(links.opened, juce::StringArray(juce::String(out.string())));
        EXPECT_EQ(findDialog("Failure"), nullptr);
    }
    EXPECT_TRUE(temporary.names().empty());
}

TEST_F(EditorConversion, AnUnusableFolderStartsNothingAndShowsNothing)
{
    const fs::path input = makeFixture(folder.path, "take1.wav");
    const fs::path readOnly = folder.path / "read-only";
    fs::create_directory(readOnly);
    // The folder can be listed and entered, but no file can be created in it.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    // An empty path, a folder that does not exist and a regular file in place of a folder.
    std::vector<fs::path> folders = {"", folder.path / "missing", input};
    if (geteuid() != 0) folders.push_back(readOnly); // root writes anywhere
    for (const fs::path& chosen : folders)
    {
        editor->onOutputFolderChosen(juce::String(input.string()), juce::File(chosen.string()));
        // The fixture starts without a task, so a null pointer here means that none of the folders
        // so far started one.
        EXPECT_EQ(editor->convertFileTask, nullptr) << chosen;
    }
    pumpFor(100);
    EXPECT_FALSE(dialogShowing({}));
    EXPECT_TRUE(links.opened.isEmpty());
    // The missing folder was not created either.
    EXPECT_EQ(folderNames(folder.path), (std::vector<std::string>{"read-only", "take1.wav"}));
}

TEST_F(EditorConversion, BadInputGivesTheFailureBox)
{
    const fs::path out = folder.path / "out";
    fs::create_directory(out);
    const fs::path garbage = folder.path / "garbage.wav";
    std::ofstream(garbage, std::ios::binary) << "RIFF junk, not a sound file";
    fs::create_directory(folder.path / "x.wav");
    ASSERT_EQ(mkfifo((folder.path / "fifo.wav").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder.path / "zero.wav");

    // garbage.wav is a readable regular file, so it passes the input check and fails in the
    // engine, after a worker has started. The other names are refused before that. Both routes
    // have to end in the same box, and each button is tried on both.
    const struct
    {
        const char* name;
        bool worker; // whether a conversion starts
        const char* button;
        bool reported;
    } cases[] = {
        {"garbage.wav", true, "Report", true}, {"garbage.wav", true, "Okay", false},
        {"fifo.wav", false, "Okay", false},    {"x.wav", false, "Report", true},
        {"zero.wav", false, "Okay", false},    {"missing.wav", false, "Okay", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        links.opened.clear();
        // The task of an earlier garbage.wav row would otherwise still be there and make a refused
        // input look as if it had started a worker.
        editor->convertFileTask.reset();
        const fs::path input = folder.path / c.name;
        editor->onOutputFolderChosen(juce::String(input.string()), juce::File(out.string()));
        EXPECT_EQ(editor->convertFileTask != nullptr, c.worker);
        // With a worker the box comes only after the engine has given up, hence the long limit.
        ASSERT_TRUE(pumpUntil([] { return findDialog("Failure") != nullptr; }, 120000));
        auto* box = findDialog("Failure");
        EXPECT_EQ(dialogButtons(*box), (juce::StringArray{"Okay", "Report"}));
        EXPECT_FALSE(processor.conversionSucceeded.load());
        ASSERT_TRUE(clickDialogButton("Failure", c.button));
        if (c.reported)
        {
            EXPECT_EQ(links.opened, juce::StringArray(bugReportLink()));
        }
        else
        {
            EXPECT_TRUE(links.opened.isEmpty());
        }
        // A failed conversion leaves neither a MIDI file nor a text file, not even a partial one.
        EXPECT_TRUE(folderNames(out).empty());
    }
}

TEST_F(EditorConversion, EarlierOutputsStayAndTheNewPairTakesTheNextName)
{
    const fs::path input = makeFixture(folder.path, "take1.wav");
    const fs::path out = folder.path / "out";
    fs::create_directory(out);
    // Both names of the first pair are taken, so the new pair becomes take1-2.mid and take1-2.txt.
    std::ofstream(out / "take1.mid", std::ios::binary) << "earlier MIDI";
    std::ofstream(out / "take1.txt", std::ios::binary) << "earlier notes";
    ASSERT_TRUE(convertAndWait(input, out));
    EXPECT_TRUE(processor.conversionSucceeded.load());
    EXPECT_EQ(readText(out / "take1.mid"), "earlier MIDI");
    EXPECT_EQ(readText(out / "take1.txt"), "earlier notes");
    EXPECT_EQ(folderNames(out),
              (std::vector<std::string>{"take1-2.mid", "take1-2.txt", "take1.mid", "take1.txt"}));
    EXPECT_EQ(processor.outputFile.getFullPathName().toStdString(), (out / "take1-2.mid").string());
}

TEST_F(EditorConversion, CancelShowsNoBoxAndLeavesNoFiles)
{
    // Thirty seconds of audio keep the analysis busy long enough for the click to land in it.
    const fs::path input = makeFixture(folder.path, "take1.wav", 30.0);
    const fs::path out = folder.path / "out";
    fs::create_directory(out);
    editor->onOutputFolderChosen(juce::String(input.string()), juce::File(out.string()));
    ASSERT_NE(editor->convertFileTask, nullptr);
    // The reference stays valid after the cancel, because the editor keeps an ended task until it
    // is replaced or reset.
    auto& task = *editor->convertFileTask;
    ASSERT_TRUE(pumpUntil([&] { return task.lastReportedStage.load() == VIMBREL_STAGE_PROCESSING; },
                          120000));
    EXPECT_EQ(
        VimbrelAudioProcessorEditor::ConvertFileTask::statusText(task.lastReportedStage.load()),
        "Processing audio data...");
    findDialog("Convert File")->triggerButtonClick("Cancel");
    ASSERT_TRUE(pumpUntil([&] { return taskEnded(); }, 20000));
    // Gives a box or a folder opening that arrives late the time to show up before the checks.
    pumpFor(200);
    EXPECT_FALSE(processor.conversionSucceeded.load());
    EXPECT_FALSE(dialogShowing({}));
    EXPECT_TRUE(links.opened.isEmpty());
    EXPECT_TRUE(folderNames(out).empty());
    EXPECT_TRUE(temporary.names().empty());
}

TEST_F(EditorConversion, ClosingTheEditorMidConversionEndsItsWorker)
{
    const fs::path input = makeFixture(folder.path, "long.wav", 1200.0);
    const fs::path out = folder.path / "out";
    fs::create_directory(out);
    // Counted with the editor open and before the conversion, as the limit for the count at the
    // end.
    const int descriptors = open_descriptors();
    editor->onOutputFolderChosen(juce::String(input.string()), juce::File(out.string()));
    ASSERT_NE(editor->convertFileTask, nullptr);
    // Two reports prove that the worker is well under way, so the close really interrupts it.
    ASSERT_TRUE(
        pumpUntil([&] { return editor->convertFileTask->progressReports.load() >= 2; }, 120000));
    const double start = juce::Time::getMillisecondCounterHiRes();
    editor.reset();
    // Closing waits for the worker, so this time covers the wait; the limit shows that the long
    // file is abandoned, not read to its end.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
    pumpFor(200);
    EXPECT_FALSE(processor.conversionSucceeded.load());
    EXPECT_TRUE(folderNames(out).empty());
    EXPECT_TRUE(temporary.names().empty());
    // At most, not equal: closing the editor may also release descriptors that were open at the
    // first count.
    EXPECT_LE(open_descriptors(), descriptors);
}

TEST_F(EditorConversion, TwoEditorsConvertAtOnceAndClosingOneStopsOnlyItsOwn)
{
    const fs::path shortInput = makeFixture(folder.path, "short.wav", 3.0);
    const fs::path longInput = makeFixture(folder.path, "long.wav", 1200.0);
    const fs::path out = folder.path / "out";
    const fs::path otherOut = folder.path / "other";
    fs::create_directory(out);
    fs::create_directory(otherOut);

    // Alone, the short conversion makes a fixed number of reports.
    ASSERT_TRUE(convertAndWait(shortInput, out));
    const int alone = editor->convertFileTask->progressReports.load();
    // Emptied so that the second run gets the name short.mid again; with the first pair in place
    // it would become short-2.mid and the final listing would differ.
    fs::remove_all(out);
    fs::create_directory(out);
    links.opened.clear();

    VimbrelAudioProcessor otherProcessor;
    // Declared after its processor, so it is destroyed first even if an assertion leaves the test
    // early.
    std::unique_ptr<VimbrelAudioProcessorEditor> other(
        dynamic_cast<VimbrelAudioProcessorEditor*>(otherProcessor.createEditor()));
    other->onOutputFolderChosen(juce::String(longInput.string()), juce::File(otherOut.string()));
    // The long conversion has to be running before the short one starts, or the two might not
    // overlap.
    ASSERT_TRUE(
        pumpUntil([&] { return other->convertFileTask->progressReports.load() >= 2; }, 120000));
    ASSERT_TRUE(convertAndWait(shortInput, out));
    EXPECT_TRUE(processor.conversionSucceeded.load());
    // A report that went to the wrong task would raise this count above the one measured alone.
    EXPECT_EQ(editor->convertFileTask->progressReports.load(), alone);
    EXPECT_EQ(links.opened, juce::StringArray(juce::String(out.string())));
    EXPECT_TRUE(other->convertFileTask->isThreadRunning()); // still reading its long file

    other.reset();
    pumpFor(200);
    EXPECT_FALSE(otherProcessor.conversionSucceeded.load());
    EXPECT_TRUE(folderNames(otherOut).empty());
    // Closing the other editor left the finished pair of this one untouched.
    EXPECT_EQ(folderNames(out), (std::vector<std::string>{"short.mid", "short.txt"}));
}
