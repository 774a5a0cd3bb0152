// The desktop launcher: the link texts, and the real launcher run against a
// recording program in place of xdg-open. The program writes each argument it
// gets, so the test sees whether the target arrived as one argument, byte for
// byte (no shell took it apart or ran anything in it), and that no child of the
// test is left unreaped.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "editor/Launcher.h"
#include "support/recording_launcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include <sys/wait.h>

namespace
{
struct RecordingProgram
{
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    juce::File program = folder.getChildFile("record-open");
    juce::File record = folder.getChildFile("arguments");

    RecordingProgram()
    {
        folder.createDirectory();
        // One line with the number of arguments, then each argument ended by a NUL,
        // written to a temporary name and moved into place whole.
        program.replaceWithText(
            "#!/bin/sh\n"
            "out=\"$(dirname \"$0\")/arguments\"\n"
            "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } "
            "> \"$out.part\"\n"
            "mv \"$out.part\" \"$out\"\n",
            false, false, "\n");
        program.setExecutePermission(true);
    }

    ~RecordingProgram() { folder.deleteRecursively(); }

    // The arguments recorded by the program's run, waiting up to five seconds.
    juce::StringArray arguments()
    {
        for (int i = 0; i < 500 && !record.existsAsFile(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        juce::MemoryBlock bytes;
        if (!record.loadFileAsData(bytes)) return {};
        record.deleteFile();
        // Juce strings end at a NUL: split the bytes first.
        const auto* data = static_cast<const char*>(bytes.getData());
        const auto* end = data + bytes.getSize();
        const auto* newline = std::find(data, end, '\n');
        juce::StringArray result;
        result.add(juce::String::fromUTF8(data, static_cast<int>(newline - data)));
        for (const char* start = newline + 1; start < end;)
        {
            const char* stop = std::find(start, end, '\0');
            result.add(juce::String::fromUTF8(start, static_cast<int>(stop - start)));
            start = stop + 1;
        }
        return result;
    }
};

bool noChildLeft()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}
} // namespace

TEST(Launcher, LinkTexts)
{
    EXPECT_EQ(bugReportLink(),
              "mailto:bugs@sangvik.example?subject=Bug&body=What%20did%20you%20do%20and%20what%"
              "20happened?%20Can%20you%20provide%20a%20screen%20capture?");
    EXPECT_TRUE(
        bugReportLink().endsWith("?subject=Bug&body=What%20did%20you%20do%20and%20what%20happened?%"
                                 "20Can%20you%20provide%20a%20screen%20capture?"));
    EXPECT_EQ(userGuideLink(), "https://sangvik.example/guide");

    RecordingLauncher launcher;
    reportBug(launcher);
    openUserGuide(launcher);
    EXPECT_EQ(launcher.opened, juce::StringArray(bugReportLink(), userGuideLink()));
}

TEST(Launcher, RevealOpensTheFolderThatHoldsTheFile)
{
    RecordingProgram scratch;
    const auto file = scratch.folder.getChildFile("take one.mid");
    file.replaceWithText("x");
    RecordingLauncher launcher;
    EXPECT_TRUE(launcher.revealToUser(file));
    EXPECT_TRUE(launcher.revealToUser(scratch.folder));
    EXPECT_EQ(launcher.opened, juce::StringArray(scratch.folder.getFullPathName(),
                                                 scratch.folder.getFullPathName()));
}

TEST(Launcher, TargetsReachTheOpenerAsOneArgumentUnchanged)
{
    RecordingProgram recording;
    XdgOpenLauncher launcher(recording.program.getFullPathName());
    const juce::String canary = recording.folder.getChildFile("ran").getFullPathName();
    const juce::String targets[] = {
        bugReportLink(),
        userGuideLink(),
        "/tmp/My Songs/it's \"here\"; $(touch " + canary + ") `touch " + canary + "` & | > x",
        juce::CharPointer_UTF8("/tmp/S\xc3\xa5ngvik/f\xc3\xb6lder\nwith a newline"),
    };
    for (const auto& target : targets)
    {
        SCOPED_TRACE(target);
        ASSERT_TRUE(launcher.open(target));
        EXPECT_TRUE(noChildLeft());
        EXPECT_EQ(recording.arguments(), juce::StringArray("1", target));
    }
    EXPECT_FALSE(juce::File(canary).exists());
}

TEST(Launcher, ProgramIsFoundOnThePath)
{
    RecordingProgram recording;
    const char* previous = std::getenv("PATH");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv(
        "PATH",
        ("/nonexistent:" + recording.folder.getFullPathName().toStdString() + ":" + saved).c_str(),
        1);
    XdgOpenLauncher launcher("record-open");
    const bool started = launcher.open("https://sangvik.example/guide");
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(started);
    EXPECT_EQ(recording.arguments(), juce::StringArray("1", "https://sangvik.example/guide"));
    EXPECT_TRUE(noChildLeft());
}

TEST(Launcher, NothingStartsWithoutAProgramOrATarget)
{
    RecordingProgram recording;
    EXPECT_FALSE(
        XdgOpenLauncher(recording.folder.getChildFile("missing").getFullPathName()).open("x"));
    EXPECT_FALSE(XdgOpenLauncher("sangvik-no-such-opener").open("x"));
    const auto notExecutable = recording.folder.getChildFile("plain");
    notExecutable.replaceWithText("#!/bin/sh\n", false, false, "\n");
    EXPECT_FALSE(XdgOpenLauncher(notExecutable.getFullPathName()).open("x"));
    EXPECT_FALSE(XdgOpenLauncher(recording.folder.getFullPathName()).open("x"));
    EXPECT_FALSE(XdgOpenLauncher(recording.program.getFullPathName()).open(""));
    EXPECT_TRUE(noChildLeft());
    EXPECT_FALSE(recording.record.exists());
}
