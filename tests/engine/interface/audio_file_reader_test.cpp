// Reading an audio file into raw samples: decoding, mix-down and resampling
// on real WAV, AIFF and MP3 files, the frames counted as decoded, the channel
// rules, progress and cancel inside the loops, and the failures that must
// leave nothing open.
#include "engine/interface/audio_file_reader.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <string>
#include <vector>

#include "support/audio_file_helpers.h"
#include "support/non_finite_samples.h"

namespace
{

namespace fs = std::filesystem;

// What one read gave back, with the stream already drained into memory so that tests can compare
// plain vectors.
struct read_result
{
    vimbrel_result result = -1;
    // A count can't be negative, so -1 left here means the call never wrote a frame count.
    int64_t frames = -1;
    std::vector<float> samples;
};

// Runs one read with a hop of 512 and takes over the stream it hands back. The defaults stand for
// a mono instance at 16 kHz. The stream is read from wherever it stands, so the tests also rely on
// it arriving rewound to its start.
read_result read_file(const fs::path& path, int32_t channels = 1, int64_t rate = 16000,
                      vimbrel_progress progress = nullptr, bool verbose = false)
{
    read_result out;
    FILE* samples = nullptr;
    bool cancel = false;
    out.result = read_audio_file(path.c_str(), channels, rate, 512, verbose, progress, &cancel,
                                 &samples, &out.frames);
    // The stream belongs to the caller and is closed here. That lets the tests compare descriptor
    // counts: any descriptor still open afterwards was left by the reader itself.
    if (samples != nullptr)
    {
        float block[1024];
        size_t got;
        while ((got = fread(block, sizeof(float), 1024, samples)) > 0)
            out.samples.insert(out.samples.end(), block, block + got);
        fclose(samples);
    }
    return out;
}

// The magnitude of the DFT of samples at frequency f (Hz) at rate, per sample.
double magnitude_at(const std::vector<float>& samples, double f, double rate)
{
    // Dividing by the length makes results comparable between signals: a steady sine of amplitude
    // A gives about A/2 at its own frequency, however many samples there are. The vector must not
    // be empty, or the division yields NaN.
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * std::polar(1.0, -2.0 * M_PI * f * i / rate);
    return std::abs(sum) / samples.size();
}

TEST(ReadAudioFile, MonoAtTheInstanceRateIsCopiedSampleForSample)
{
    test_folder folder("reader-copy");
    const std::vector<float> tone = harmonic_tone(440.0, 1.0, 0.25, 16000);
    ASSERT_TRUE(write_sound_file(folder.path / "tone.wav", tone, 1, 16000));
    // Counted after the input file is written, so that only the read itself can change the number.
    const int before = open_descriptors();
    const read_result read = read_file(folder.path / "tone.wav");
    ASSERT_EQ(read.result, VIMBREL_OK);
    EXPECT_EQ(read.frames, static_cast<int64_t>(tone.size()));
    // Exact float equality holds only if equal rates and channel counts bypass all arithmetic; a
    // pass through the resampler would already alter the values.
    EXPECT_EQ(read.samples, tone);
    EXPECT_EQ(open_descriptors(), before);
}

TEST(ReadAudioFile, StereoIsMixedDownForAMonoInstanceAndKeptForAStereoOne)
{
    test_folder folder("reader-mix");
    std::vector<float> stereo;
    for (int i = 0; i < 3000; ++i)
    {
        // The two channels differ, so dropping one, or swapping them in the stereo case, would
        // show. Samples are interleaved: frame i sits at 2i and 2i + 1.
        stereo.push_back(0.5f * std::sin(0.01f * i));
        stereo.push_back(0.25f * std::cos(0.03f * i));
    }
    ASSERT_TRUE(write_sound_file(folder.path / "stereo.wav", stereo, 2, 16000));
    read_result read = read_file(folder.path / "stereo.wav");
    ASSERT_EQ(read.result, VIMBREL_OK);
    ASSERT_EQ(read.frames, 3000);
    ASSERT_EQ(read.samples.size(), 3000u);
    // Each output is the mean of its pair. Frame 0 holds 0 and 0.25 and must give 0.125.
    for (size_t i = 0; i < 3000; ++i)
        ASSERT_EQ(read.samples[i], (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f) << i;

    read = read_file(folder.path / "stereo.wav", 2);
    ASSERT_EQ(read.result, VIMBREL_OK);
    // Frames are counted, not floats: 3000 frames here stand for 6000 samples.
    EXPECT_EQ(read.frames, 3000);
    EXPECT_EQ(read.samples, stereo);
}

TEST(ReadAudioFile, OtherRatesAreResampledAndTheOutputCounted)
{
    test_folder folder("reader-rates");
    for (int rate : {44100, 48000, 22050, 8000})
    {
        const std::vector<float> tone = harmonic_tone(440.0, 1.0, 0.0, rate, 2);
        const fs::path path = folder.path / ("tone" + std::to_string(rate) + ".wav");
        ASSERT_TRUE(write_sound_file(path, tone, 2, rate));
        // Only the read is captured, and the capture ends before the first assertion that could
        // leave the test. The expected text also fixes the order: mix-down comes before
        // resampling.
        testing::internal::CaptureStdout();
        const read_result read = read_file(path, 1, 16000, nullptr, true);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(read.result, VIMBREL_OK) << rate;
        EXPECT_EQ(printed, "Downmixing...\nResampling...\n");
        // The count must be that of the output: the 48000 Hz file has about 48000 frames going in
        // but about 16000 coming out.
        EXPECT_EQ(read.frames, static_cast<int64_t>(read.samples.size()));
        // One second in, about 16000 out (the resampler keeps its last
        // history and may end a part of a hop short).
        EXPECT_NEAR(static_cast<double>(read.frames), 16000.0, 600.0) << rate;
        // The tone is still at 440 Hz: its fundamental dominates 430 and 450.
        const std::vector<float> middle(read.samples.begin() + 4000, read.samples.begin() + 12000);
        // The 8000 samples of the middle last half a second, which holds 220 whole cycles of 440
        // Hz and 215 of 430 Hz. With whole cycles of both, a pure 440 Hz tone adds almost nothing
        // at 430, so a small pitch error would be visible.
        EXPECT_GT(magnitude_at(middle, 440.0, 16000), 0.03) << rate;
        EXPECT_LT(magnitude_at(middle, 430.0, 16000), 0.005) << rate;
        // 3960 Hz is nine times 440 and must stay weaker than the second harmonic at 880 Hz. For
        // the 8000 Hz file it lies just under half the input rate.
        EXPECT_LT(magnitude_at(middle, 3520.0 + 440.0, 16000), magnitude_at(middle, 880.0, 16000));
    }
}

// Samples that the analysis step takes as 0 (not finite) or limits to +-1000
// are stored so before the mix-down and the resampler, which would otherwise
// spread them over their neighbours.
TEST(ReadAudioFile, BadSamplesAreStoredAsTheAnalysisTakesThem)
{
    test_folder folder("reader-bad-samples");
    // The four cases cover the plain copy, mix-down alone, resampling alone, and both together.
    const struct
    {
        int32_t channels; // of the file; the instance has one
        int rate;         // of the file; the instance's is 16000 Hz
    } cases[] = {{1, 16000}, {2, 16000}, {1, 44100}, {2, 44100}};
    for (const auto& c : cases)
    {
        const std::vector<float> tone = harmonic_tone(440.0, 0.5, 0.0, c.rate, c.channels);
        // The scaling runs first and the NaN step last, so NaN wins where both steps hit one
        // sample. A factor of 1e30 keeps the tone within float range, so those samples test the
        // limit and not the rule for non-finite values.
        const std::vector<float> bad =
            with_every(with_every(scaled(tone, 1e30f), 7, infinity), 3, nan_value);
        ASSERT_TRUE(write_sound_file(folder.path / "bad.wav", bad, c.channels, c.rate));
        ASSERT_TRUE(
            write_sound_file(folder.path / "analysed.wav", as_analysed(bad), c.channels, c.rate));
        const read_result read = read_file(folder.path / "bad.wav");
        ASSERT_EQ(read.result, VIMBREL_OK) << c.channels << " " << c.rate;
        // Equal output shows that the replacement happens before mixing. A frame of NaN and 1e29
        // is stored as 0 and 1000 and mixes to 500; replaced after mixing, it would be 0. Since
        // NaN never equals itself, a NaN left in the output would fail here too.
        EXPECT_EQ(read.samples, read_file(folder.path / "analysed.wav").samples)
            << c.channels << " " << c.rate;
    }
}

TEST(ReadAudioFile, AiffAndMp3DecodeLikeTheWav)
{
    test_folder folder("reader-formats");
    const std::vector<float> tone = harmonic_tone(440.0, 1.5, 0.25, 44100);
    // The WAV and the AIFF both store 16-bit samples, so they round the tone alike and can be
    // compared exactly below. The WAV is also the encoder's input, so it has to be written first.
    ASSERT_TRUE(write_sound_file(folder.path / "tone.wav", tone, 1, 44100,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_sound_file(folder.path / "tone.aiff", tone, 1, 44100,
                                 SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    ASSERT_TRUE(encode_mp3(folder.path / "tone.wav", folder.path / "tone.mp3"));
    const read_result wav = read_file(folder.path / "tone.wav");
    const read_result aiff = read_file(folder.path / "tone.aiff");
    const read_result mp3 = read_file(folder.path / "tone.mp3");
    ASSERT_EQ(wav.result, VIMBREL_OK);
    ASSERT_EQ(aiff.result, VIMBREL_OK);
    ASSERT_EQ(mp3.result, VIMBREL_OK);
    EXPECT_EQ(aiff.samples, wav.samples);
    // The encoder's delay and padding change the length a little.
    EXPECT_NEAR(static_cast<double>(mp3.frames), static_cast<double>(wav.frames), 1200.0);
    // Starting half a second in keeps the encoder's delay out of the measurement. MP3 is lossy, so
    // the pitch is checked and not the single samples.
    const std::vector<float> middle(mp3.samples.begin() + 8000, mp3.samples.begin() + 20000);
    EXPECT_GT(magnitude_at(middle, 440.0, 16000), 0.03);
}

// Without the length tag, libsndfile's header figure overstates the frames;
// the count must be the frames decoded.
TEST(ReadAudioFile, UntaggedMp3CountsTheFramesDecoded)
{
    test_folder folder("reader-untagged");
    const std::vector<float> tone = harmonic_tone(440.0, 1.5, 0.25, 44100);
    ASSERT_TRUE(write_sound_file(folder.path / "tone.wav", tone, 1, 44100,
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(encode_mp3(folder.path / "tone.wav", folder.path / "tone.mp3", true));
    const frame_counts counts = count_frames(folder.path / "tone.mp3");
    // Printed for information only; no check depends on how far the claimed figure is off.
    std::printf("untagged MP3: libsndfile claims %lld frames, decodes %lld\n",
                static_cast<long long>(counts.claimed), static_cast<long long>(counts.decoded));
    // Reading at the file's own rate avoids resampling, so the frames returned can be compared
    // directly with those decoded.
    const read_result read = read_file(folder.path / "tone.mp3", 1, 44100);
    ASSERT_EQ(read.result, VIMBREL_OK);
    EXPECT_EQ(read.frames, counts.decoded);
    EXPECT_EQ(static_cast<int64_t>(read.samples.size()), counts.decoded);
}

TEST(ReadAudioFile, ChannelRulesAndUnreadableInputs)
{
    test_folder folder("reader-refusals");
    const std::vector<float> three(3 * 1600, 0.1f);
    ASSERT_TRUE(write_sound_file(folder.path / "three.wav", three, 3, 16000));
    const std::vector<float> stereo(2 * 44100, 0.1f);
    ASSERT_TRUE(write_sound_file(folder.path / "stereo44.wav", stereo, 2, 44100));
    const std::vector<float> mono(16000, 0.1f);
    ASSERT_TRUE(write_sound_file(folder.path / "mono.wav", mono, 1, 16000));
    ASSERT_TRUE(write_sound_file(folder.path / "slow.wav", mono, 1, 20));
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the file is read.
    std::ofstream(folder.path / "text.wav") << "not audio at all\n";

    const struct
    {
        const char* name;
        int32_t channels;
        vimbrel_result result;
    } cases[] = {
        {"three.wav", 1, VIMBREL_BAD_CHANNELS},
        {"three.wav", 2, VIMBREL_BAD_CHANNELS},
        {"stereo44.wav", 2, VIMBREL_BAD_CHANNELS}, // two channels needing resampling
        {"mono.wav", 2, VIMBREL_BAD_CHANNELS},     // fewer channels than the instance
        {"slow.wav", 1, VIMBREL_INPUT_ERROR},      // a rate the resampler cannot serve
        {"text.wav", 1, VIMBREL_INPUT_ERROR},
        {"missing.wav", 1, VIMBREL_INPUT_ERROR},
        {"", 1, VIMBREL_INPUT_ERROR},
    };
    // One count spans all the cases, so a descriptor left open by any of the refusals shows at the
    // end.
    const int before = open_descriptors();
    for (const auto& c : cases)
    {
        const read_result read = read_file(folder.path / c.name, c.channels);
        EXPECT_EQ(read.result, c.result) << c.name << " into " << c.channels;
        EXPECT_TRUE(read.samples.empty());
    }
    EXPECT_EQ(open_descriptors(), before);

    // A non-null start value, never dereferenced, proves that the function itself clears the
    // pointer when it fails.
    FILE* samples = reinterpret_cast<FILE*>(1);
    int64_t frames = 0;
    EXPECT_EQ(read_audio_file(nullptr, 1, 16000, 512, false, nullptr, nullptr, &samples, &frames),
              VIMBREL_INPUT_ERROR);
    EXPECT_EQ(samples, nullptr);
    const std::string mono_path = (folder.path / "mono.wav").string();
    // An instance channel count outside 1 and 2 is a bad argument, reported as an input error and
    // not as a mismatch with the file's channels.
    for (int32_t channels : {0, 3})
        EXPECT_EQ(read_audio_file(mono_path.c_str(), channels, 16000, 512, false, nullptr, nullptr,
                                  &samples, &frames),
                  VIMBREL_INPUT_ERROR);
    EXPECT_EQ(
        read_audio_file(mono_path.c_str(), 1, 16000, 0, false, nullptr, nullptr, &samples, &frames),
        VIMBREL_INPUT_ERROR);
    EXPECT_EQ(read_audio_file(mono_path.c_str(), 1, 16000, 512, false, nullptr, nullptr, nullptr,
                              &frames),
              VIMBREL_INPUT_ERROR);
}

// The progress callback has no context: the tests keep their record here.
struct progress_record
{
    int calls = 0;
    // The default of -1 never matches, because calls is already 1 at the first comparison.
    int cancel_at = -1; // the call that cancels, counted from 1
    bool other_stage = false;
};
// The pointer exists per thread, so the callback must run on the thread that set it; on another
// thread it would be null.
thread_local progress_record* current_record = nullptr;

// The call is counted before it is compared, so cancel_at = 1 cancels during the first report. A
// wrong stage or value is remembered, and later correct reports don't clear it.
void record_progress(bool* cancel, vimbrel_stage stage, float progress)
{
    progress_record& r = *current_record;
    ++r.calls;
    if (stage != VIMBREL_STAGE_READING || progress != 2.0f) r.other_stage = true;
    if (r.calls == r.cancel_at) *cancel = true;
}

TEST(ReadAudioFile, ReportsWhileReadingAndCancelsInsideEachStage)
{
    test_folder folder("reader-progress");
    // 20 s of stereo at 44.1 kHz: 1723 decoding blocks, 1723 mix-down pieces
    // and 625 resampling hops.
    const std::vector<float> stereo = harmonic_tone(220.0, 20.0, 0.0, 44100, 2);
    ASSERT_TRUE(write_sound_file(folder.path / "long.wav", stereo, 2, 44100));
    progress_record record;
    current_record = &record;
    read_result read = read_file(folder.path / "long.wav", 1, 16000, record_progress);
    ASSERT_EQ(read.result, VIMBREL_OK);
    EXPECT_FALSE(record.other_stage);
    // 20 s make 882000 frames, or 1723 blocks of 512 rounded up; the 320000 output frames make 625
    // hops. The tolerance of 3 leaves room for a remainder in each of the three loops.
    const int blocks = (1723 + 1723 + 625);
    EXPECT_NEAR(record.calls, blocks / AUDIO_FILE_READER_REPORT_BLOCKS, 3);
    const int all_calls = record.calls;

    const int before = open_descriptors();
    // The points are the first report, the middle one and the last one. Half of the 4071 blocks is
    // about 2035, past the 1723 of decoding, and the last report falls in resampling. Even a
    // cancel there must count, and no report may follow it.
    for (int cancel_at : {1, all_calls / 2, all_calls})
    {
        progress_record cancelling;
        cancelling.cancel_at = cancel_at;
        current_record = &cancelling;
        read = read_file(folder.path / "long.wav", 1, 16000, record_progress);
        EXPECT_EQ(read.result, VIMBREL_CANCELLED) << cancel_at;
        EXPECT_EQ(cancelling.calls, cancel_at);
        EXPECT_TRUE(read.samples.empty());
    }
    EXPECT_EQ(open_descriptors(), before);
    // The records are locals of this test, so the pointer must not outlive them.
    current_record = nullptr;
}

// A full disk: in a child whose files may not grow past 64 KiB (SIGXFSZ
// ignored, so that writes fail with EFBIG), the decoded data does not fit.
TEST(ReadAudioFile, ShortWriteOfTheDecodedDataGivesTheWarningAnd11)
{
    test_folder folder("reader-full");
    const std::vector<float> tone = harmonic_tone(440.0, 3.0, 0.0, 16000);
    ASSERT_TRUE(write_sound_file(folder.path / "tone.wav", tone, 1, 16000));
    const fs::path errors = folder.path / "errors.txt";
    // Without this, output still buffered would be copied into the child and could appear twice.
    fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        signal(SIGXFSZ, SIG_IGN);
        // Three seconds at 16000 Hz take 192000 bytes as floats, well over the limit of 65536. The
        // limit is set in the child, after the input file was written, so the parent and its files
        // are unaffected.
        const rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (freopen(errors.c_str(), "w", stderr) == nullptr) _exit(99);
        FILE* samples = nullptr;
        int64_t frames = 0;
        const vimbrel_result result =
            read_audio_file((folder.path / "tone.wav").c_str(), 1, 16000, 512, false, nullptr,
                            nullptr, &samples, &frames);
        // _exit doesn't flush stdio buffers, so the warning has to be pushed out first.
        fflush(stderr);
        // _exit also skips destructors and exit handlers, leaving the folder and the test
        // framework to the parent. Codes 98 and 99 mark a stream handed back despite the failure
        // and a failed redirection.
        _exit(samples == nullptr ? result : 98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this has to hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), VIMBREL_TEMP_FILE_ERROR);
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole text is compared, so a second warning or any other message on stderr fails too.
    EXPECT_EQ(text, "Warning: Decoded data is possibly incomplete.\n");
}

} // namespace
