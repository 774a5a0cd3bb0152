// Audio files and programs for the conversion's tests: sound files written
// through libsndfile, MP3s made by lame, programs run without a shell, a
// fresh folder per test and the count of open file descriptors.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A folder of its own under the system's temporary folder, removed with its
// contents at the end of the test.
struct test_folder
{
    std::filesystem::path path;
    explicit test_folder(const std::string& name)
    {
        path = std::filesystem::temp_directory_path() /
               ("sangvik-" + name + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    test_folder(const test_folder&) = delete;
    test_folder& operator=(const test_folder&) = delete;
    ~test_folder() { std::filesystem::remove_all(path); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Writes interleaved samples (frames x channels) as a sound file of the given
// libsndfile format (SF_FORMAT_WAV | SF_FORMAT_FLOAT by default).
inline bool write_sound_file(const std::filesystem::path& path, const std::vector<float>& samples,
                             int channels, int rate, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && ok;
}

// A harmonic tone of f0 Hz (ten partials falling as 1/k, peak near 0.3) for
// seconds, with silence before and after, in every channel.
inline std::vector<float> harmonic_tone(double f0, double seconds, double silence, int rate,
                                        int channels = 1)
{
    const size_t lead = static_cast<size_t>(std::llround(silence * rate));
    const size_t voiced = static_cast<size_t>(std::llround(seconds * rate));
    std::vector<float> samples((2 * lead + voiced) * static_cast<size_t>(channels), 0.0f);
    for (size_t i = 0; i < voiced; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double s = 0.0;
        for (int k = 1; k <= 10 && k * f0 < 0.45 * rate; ++k)
            s += std::sin(2.0 * M_PI * k * f0 * t) / k;
        const double ramp = std::fmin(1.0, std::fmin(t, seconds - t) / 0.02);
        for (int c = 0; c < channels; ++c)
            samples[(lead + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<float>(0.1 * ramp * s);
    }
    return samples;
}

// Runs a program with its arguments (no shell); its exit status, or -1.
inline int run_program(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0)
    {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        if (output != nullptr) output->append(buffer, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Encodes a WAV file to MP3 with lame (-t: without the length tag).
inline bool encode_mp3(const std::filesystem::path& wav, const std::filesystem::path& mp3,
                       bool untagged = false)
{
    std::vector<std::string> arguments = {"lame", "--quiet"};
    if (untagged) arguments.push_back("-t");
    arguments.push_back(wav.string());
    arguments.push_back(mp3.string());
    return run_program(arguments) == 0;
}

// The frames that libsndfile says a file has, and the frames it decodes.
struct frame_counts
{
    int64_t claimed = -1;
    int64_t decoded = 0;
};

inline frame_counts count_frames(const std::filesystem::path& path)
{
    frame_counts counts;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return counts;
    counts.claimed = info.frames;
    std::vector<float> block(1024);
    sf_count_t got;
    while ((got = sf_read_float(file, block.data(), 1024)) > 0)
        counts.decoded += got;
    counts.decoded /= info.channels;
    sf_close(file);
    return counts;
}

// The number of this process's open file descriptors.
inline int open_descriptors()
{
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    while (readdir(folder) != nullptr)
        ++count;
    closedir(folder);
    return count;
}
