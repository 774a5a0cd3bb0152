// The central button as a drop target: interest only while off and for one file,
// the six accepted extensions in any case, and the "Nah!" box (found on the
// desktop by its title, its button clicked) for every other name, which leaves the
// last accepted path as it was.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/FileDragAndDropDrawableButton.h"
#include "support/dialogs.h"

namespace
{
// Each test gets a toggling button whose callback only counts, so the counter tells an accepted
// drop from a refused one. The destructor closes boxes a test left open, for example after a
// failed ASSERT, because a leftover would spoil the next test's countDialogs().
struct DropButtonFixture : testing::Test
{
    FileDragAndDropDrawableButton button{"listenButton", juce::DrawableButton::ImageFitted};
    int drops = 0;

    DropButtonFixture()
    {
        button.setClickingTogglesState(true);
        button.onFileDrop = [this] { ++drops; };
    }

    ~DropButtonFixture() override
    {
        while (findDialog("Nah!") != nullptr)
            clickDialogButton("Nah!", "Okay, my bad.");
    }
};
} // namespace

TEST_F(DropButtonFixture, InterestedOnlyWhileOffAndInOneFile)
{
    EXPECT_TRUE(button.isInterestedInFileDrag({"/tmp/take.wav"}));
    EXPECT_FALSE(button.isInterestedInFileDrag({"/tmp/take.wav", "/tmp/other.wav"}));
    button.setToggleState(true, juce::dontSendNotification);
    EXPECT_FALSE(button.isInterestedInFileDrag({"/tmp/take.wav"}));
    button.setToggleState(false, juce::dontSendNotification);
    EXPECT_TRUE(button.isInterestedInFileDrag({"/tmp/take.wav"}));
}

TEST_F(DropButtonFixture, AcceptedExtensionsInAnyCase)
{
    const char* const accepted[] = {
        "/tmp/a.wav",          "/tmp/b.WAV", "/tmp/c.wave",       "/tmp/d.Wave",
        "/tmp/e.aiff",         "/tmp/f.AIF", "/tmp/g.aifc",       "/tmp/Song.MP3",
        "/tmp/x y/Take 1.mP3", "/tmp/.wav",  "/tmp/two.dots.aif",
    };
    for (const char* path : accepted)
    {
        SCOPED_TRACE(path);
        EXPECT_TRUE(FileDragAndDropDrawableButton::isConvertibleAudioFile(path));
        // The counter runs on through the whole list, so each pass compares with its own starting
        // value: the first path takes it from 0 to 1, the eleventh from 10 to 11.
        const int before = drops;
        button.filesDropped({path}, 10, 10);
        EXPECT_EQ(drops, before + 1);
        EXPECT_EQ(button.droppedFilePath, juce::String(path));
    }
    // A box may come up only once messages are pumped, as the wait in the refusal test allows for;
    // counting at once could miss a late one.
    pumpFor(50);
    EXPECT_EQ(countDialogs(), 0);
}

TEST_F(DropButtonFixture, OtherNamesGetTheNahBoxAndKeepTheLastPath)
{
    button.filesDropped({"/tmp/first.wav"}, 0, 0);
    ASSERT_EQ(drops, 1);
    // Near misses: song.mp3.txt has an accepted extension that is not the last one,
    // folder.wav/file has its dot in the folder name, and a trailing space makes ".wav " a
    // different extension.
    const char* const refused[] = {
        "/tmp/song.mp3.txt", "/tmp/noextension", "/tmp/folder.wav/file", "/tmp/take.flac",
        "/tmp/take.wav ",    "/tmp/take.",       "/tmp/take.mp",         ""};
    for (const char* path : refused)
    {
        SCOPED_TRACE(path);
        EXPECT_FALSE(FileDragAndDropDrawableButton::isConvertibleAudioFile(path));
        button.filesDropped({path}, 0, 0);
        // Fatal on failure, since box is dereferenced just below and would be null.
        ASSERT_TRUE(pumpUntil([] { return findDialog("Nah!") != nullptr; }));
        auto* box = findDialog("Nah!");
        EXPECT_EQ(dialogButtons(*box), juce::StringArray("Okay, my bad."));
        EXPECT_EQ(countDialogs(), 1);
        EXPECT_TRUE(clickDialogButton("Nah!", "Okay, my bad."));
        EXPECT_EQ(drops, 1);
        EXPECT_EQ(button.droppedFilePath, "/tmp/first.wav");
    }
}

TEST_F(DropButtonFixture, WithoutACallbackAnAcceptedDropOnlyStoresThePath)
{
    // The callback is first left unset and later set to nullptr outright; both must store the path
    // and call nothing.
    FileDragAndDropDrawableButton plain{"plain", juce::DrawableButton::ImageFitted};
    plain.filesDropped({"/tmp/take.aifc"}, 0, 0);
    EXPECT_EQ(plain.droppedFilePath, "/tmp/take.aifc");
    plain.onFileDrop = nullptr;
    plain.filesDropped({"/tmp/take.wave"}, 0, 0);
    EXPECT_EQ(plain.droppedFilePath, "/tmp/take.wave");
}
