/*
 * Tests the path rules of a file conversion on real files in scratch folders. One function turns
 * an input path into the output's file name, a second looks for the first free base name in the
 * chosen folder, and a third accepts or refuses the input. The last two depend on what is on disk,
 * so their tests build files, links, a FIFO and a directory first and then ask.
 */
#include "editor/ConversionFiles.h"

#include "tests/support/audio_file_helpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace
{
void writeText(const std::filesystem::path& path, const std::string& text)
{
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and the next line sees its whole content.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::filesystem::path& path)
{
    // A missing file reads as an empty string, so a comparison with expected text also fails if
    // the file has gone.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST(ConversionFiles, OutputNameReplacesTheLastExtensionOfTheFileName)
{
    // The "/a/.wav" row differs from std::filesystem, which sees a leading-dot name as having no
    // extension; here the whole name is replaced, giving ".mid".
    const struct
    {
        const char* input;
        const char* name;
    } cases[] = {
        {"/a/take 3.final.wav", "take 3.final.mid"},
        {"/a/take1.WAV", "take1.mid"},
        {"/a/take", "take.mid"},
        {"/a/.wav", ".mid"},
        {"/a.b/take", "take.mid"}, // a dot in a folder's name is not the file's
        {"take.mp3", "take.mid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(conversionOutputName(c.input), c.name) << c.input;
}

TEST(ConversionFiles, OutputPathTakesTheFirstBaseNameWithNeitherFile)
{
    test_folder folder("conversion-names");
    // This folder need not exist: just the file name counts when the output path is built.
    const std::string in = "/elsewhere/take1.wav";
    const std::string base = folder.path.string() + "/take1";
    EXPECT_EQ(freeConversionOutputPath(folder.path.string(), in), base + ".mid");

    writeText(folder.path / "take1.mid", "earlier MIDI");
    EXPECT_EQ(freeConversionOutputPath(folder.path.string(), in), base + "-2.mid");

    // The metadata text alone also holds its base name.
    writeText(folder.path / "take1-2.txt", "earlier notes");
    EXPECT_EQ(freeConversionOutputPath(folder.path.string(), in), base + "-3.mid");

    // A dangling link is a name in use.
    std::filesystem::create_symlink(folder.path / "nowhere", folder.path / "take1-3.mid");
    // An existence test that follows links would call take1-3.mid free, so the link itself has to
    // be looked at.
    EXPECT_EQ(freeConversionOutputPath(folder.path.string(), in), base + "-4.mid");

    EXPECT_EQ(readText(folder.path / "take1.mid"), "earlier MIDI");
    EXPECT_EQ(readText(folder.path / "take1-2.txt"), "earlier notes");
}

TEST(ConversionFiles, InputMustBeAnExistingReadableRegularFile)
{
    test_folder folder("conversion-inputs");
    const auto& p = folder.path;
    writeText(p / "take.wav", "RIFF");
    std::filesystem::create_symlink(p / "take.wav", p / "link.wav");
    std::filesystem::create_directory(p / "x.wav");
    // A plain blocking open of a FIFO waits for a writer, so a check that opened the file before
    // looking at its type would hang here.
    ASSERT_EQ(mkfifo((p / "fifo.wav").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", p / "zero.wav");
    std::filesystem::create_symlink(p / "missing.wav", p / "dangling.wav");
    writeText(p / "closed.wav", "RIFF");
    std::filesystem::permissions(p / "closed.wav", std::filesystem::perms::none);

    EXPECT_EQ(checkedConversionInput((p / "take.wav").string()), (p / "take.wav").string());
    // An accepted link comes back as the path of its target, not as its own.
    EXPECT_EQ(checkedConversionInput((p / "link.wav").string()), (p / "take.wav").string());
    const char* refused[] = {"x.wav", "fifo.wav", "zero.wav", "dangling.wav", "missing.wav"};
    for (const char* name : refused)
        EXPECT_EQ(checkedConversionInput((p / name).string()), "") << name;
    EXPECT_EQ(checkedConversionInput(""), "");
    if (geteuid() != 0) // root reads any file
    {
        EXPECT_EQ(checkedConversionInput((p / "closed.wav").string()), "");
    }
}
