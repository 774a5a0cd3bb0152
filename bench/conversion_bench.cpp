// Real-time factor of file conversion with the plug-in's conversion-task
// settings on the project's generated sung phrases (44.1 kHz mono WAV),
// beside that of decoding and resampling alone (the floor every conversion
// pays). The factor is the processing time over the audio's duration: below
// 0.03 is more than 30 times faster than real time.
//
//   conversion_bench [PHRASES]   (default 3 phrases, seeds 1 to PHRASES)
#include "engine/interface/vimbrel.h"
#include "tools/conversion_task.h"
#include "tools/run_program.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

bool generate_phrase(const fs::path& wav, unsigned seed)
{
    const std::string program = std::string(SANGVIK_BINARY_DIR) + "/tools/sung_phrase";
    return program_succeeds({program, "--seed", std::to_string(seed), wav.string()});
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decoding and resampling to 16000 Hz alone; the audio's duration in seconds
// goes to *duration.
double time_reading(const fs::path& wav, double* duration)
{
    const auto start = std::chrono::steady_clock::now();
    FILE* samples = nullptr;
    int64_t frames = 0;
    const vimbrel_result result =
        read_audio_file(wav.c_str(), 1, 16000, 512, false, nullptr, nullptr, &samples, &frames);
    const double elapsed = seconds_since(start);
    if (samples != nullptr) fclose(samples);
    *duration = frames / 16000.0;
    return result == VIMBREL_OK ? elapsed : -1.0;
}

// The whole conversion (decoding to writing), without opening and
// initialising the engine.
double time_conversion(const fs::path& wav, const fs::path& mid)
{
    conversion_task_voice voice;
    vimbrel_instance* engine = open_conversion_task_engine({}, voice);
    if (engine == nullptr) return -1.0;
    fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const vimbrel_result result =
        vimbrel_convert(engine, wav.c_str(), mid.c_str(), nullptr, nullptr, -1.0f, -1.0f);
    const double elapsed = seconds_since(start);
    vimbrel_close(&engine);
    return result == VIMBREL_OK ? elapsed : -1.0;
}

} // namespace

int main(int argc, char** argv)
{
    const int phrases = argc > 1 ? atoi(argv[1]) : 3;
    const fs::path folder =
        fs::temp_directory_path() / ("sangvik-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The compiler's report lines would bury the figures.
    FILE* quiet = fopen("/dev/null", "w");
    double total_audio = 0.0, total_reading = 0.0, total_conversion = 0.0;
    std::printf("conversion with the task's settings, 44.1 kHz mono sung phrases\n");
    std::printf("%-8s %8s %18s %18s\n", "phrase", "audio s", "read+resample RTF", "conversion RTF");
    for (int seed = 1; seed <= phrases; ++seed)
    {
        const fs::path wav = folder / ("phrase" + std::to_string(seed) + ".wav");
        const fs::path mid = folder / ("phrase" + std::to_string(seed) + ".mid");
        if (!generate_phrase(wav, static_cast<unsigned>(seed)))
        {
            std::fprintf(stderr, "conversion_bench: cannot run %s/tools/sung_phrase\n",
                         SANGVIK_BINARY_DIR);
            fs::remove_all(folder);
            return 1;
        }
        double duration = 0.0;
        const double reading = time_reading(wav, &duration);
        const int saved = dup(STDOUT_FILENO);
        fflush(stdout);
        dup2(fileno(quiet), STDOUT_FILENO);
        const double converting = time_conversion(wav, mid);
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        if (reading < 0.0 || converting < 0.0)
        {
            std::fprintf(stderr, "conversion_bench: phrase %d failed\n", seed);
            fs::remove_all(folder);
            return 1;
        }
        std::printf("%-8d %8.2f %18.5f %18.5f\n", seed, duration, reading / duration,
                    converting / duration);
        total_audio += duration;
        total_reading += reading;
        total_conversion += converting;
    }
    std::printf("%-8s %8.2f %18.5f %18.5f  (%.1f times real time)\n", "all", total_audio,
                total_reading / total_audio, total_conversion / total_audio,
                total_audio / total_conversion);
    fclose(quiet);
    fs::remove_all(folder);
    return 0;
}
