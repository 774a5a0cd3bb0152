// Fixtures of the conversion's display tests: tone files near 220 Hz (MIDI 57)
// in the three containers, the .mid read back by mido, the files of a folder,
// and whether a dialog is showing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/audio_file_helpers.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Writes a mono tone near 220 Hz (MIDI 57) of the given length, block by
// block, 16-bit PCM at 44100 Hz, in the given libsndfile container.
inline bool writeTone(const std::filesystem::path& path, double seconds, int container)
{
    constexpr int rate = 44100;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = container | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    const std::vector<float> tone = harmonic_tone(220.0, 2.0, 0.25, rate);
    bool ok = true;
    const auto total = static_cast<sf_count_t>(seconds * rate);
    for (sf_count_t written = 0; ok && written < total;)
    {
        const sf_count_t frames = std::min(total - written, static_cast<sf_count_t>(tone.size()));
        ok = sf_writef_float(file, tone.data(), frames) == frames;
        written += frames;
    }
    return sf_close(file) == 0 && ok;
}

inline std::filesystem::path makeFixture(const std::filesystem::path& folder,
                                         const std::string& name, double seconds = 2.5)
{
    const std::filesystem::path path = folder / name;
    const std::string extension = path.extension().string();
    if (extension == ".mp3")
    {
        const std::filesystem::path wav = folder / (name + ".source.wav");
        EXPECT_TRUE(writeTone(wav, seconds, SF_FORMAT_WAV));
        EXPECT_TRUE(encode_mp3(wav, path));
        std::filesystem::remove(wav);
    }
    else
    {
        EXPECT_TRUE(
            writeTone(path, seconds, extension == ".aiff" ? SF_FORMAT_AIFF : SF_FORMAT_WAV));
    }
    return path;
}

// The notes of the .mid's note-on events near MIDI 57 (within a semitone).
inline int notesNearA3(const std::string& midoSummary)
{
    std::istringstream lines(midoSummary);
    int format = -1, count = 0, note = 0;
    lines >> format;
    while (lines >> note)
        count += std::abs(note - 57) <= 1;
    return count;
}

// Whether an alert window titled title is showing (an ended task's window is
// hidden, not deleted).
inline bool dialogShowing(const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
            if (alert->isVisible() && (title.isEmpty() || alert->getName() == title)) return true;
    return false;
}

inline std::vector<std::string> folderNames(const std::filesystem::path& path)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The .mid read back by mido: its format, then the notes of its note-on
// events, one per line.
inline std::string midoSummary(const std::filesystem::path& mid)
{
    const std::string script = "import sys, mido\n"
                               "f = mido.MidiFile(sys.argv[1])\n"
                               "print(f.type)\n"
                               "for t in f.tracks:\n"
                               "    for m in t:\n"
                               "        if m.type == 'note_on' and m.velocity > 0: print(m.note)\n";
    std::string output;
    EXPECT_EQ(run_program({"/usr/bin/python3", "-c", script, mid.string()}, &output), 0);
    return output;
}
