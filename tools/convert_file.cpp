// Converts an audio file into a Standard MIDI File and its metadata text with
// the plug-in's conversion-task settings, as tools/convert.
//
//   convert [options] INPUT [FOLDER]
//
// The output is FOLDER (by default the input's folder) / the input's file
// name with its extension replaced by ".mid" (a name without a dot gets
// ".mid" appended), with the metadata text beside it (".txt"). Existing
// files are replaced only with --force. A progress bar with the stage texts
// goes to standard error; Ctrl-C cancels (nothing is written, exit status
// 12). The exit status is the conversion's result code (0 on success), or 64
// for a bad command line, 73 for an output that cannot or may not be
// written, 70 when the engine cannot be initialised. A metadata text that
// cannot be written (its name is a folder, say) is reported on standard
// error; the MIDI file is kept and the status stays 0.
#include "engine/interface/vimbrel.h"
#include "tools/conversion_task.h"

#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

volatile sig_atomic_t interrupted = 0;

void on_interrupt(int)
{
    interrupted = 1;
}

struct command_line
{
    conversion_task_choices choices;
    bool force = false;
    std::string input;
    std::string folder;
};

void usage()
{
    fputs(
        "usage: convert [--scale chromatic|automatic|custom] [--tonic NAME] [--mode major|minor]\n"
        "               [--dynamics 0..1] [--force] [--verbose] INPUT [FOLDER]\n"
        "  Converts INPUT (WAV, AIFF, MP3) into FOLDER/NAME.mid and FOLDER/NAME.txt, NAME\n"
        "  being the input's file name without its extension; FOLDER is the input's\n"
        "  folder unless given. --tonic takes a major key's tonic (Db Ab Eb Bb F C G D A\n"
        "  E B F#; with --mode minor it names the relative minor key) and applies to\n"
        "  --scale custom. --force replaces existing files.\n",
        stderr);
}

bool parse_tonic(const std::string& text, int32_t* tonic)
{
    for (int32_t position = 0; position < 12; ++position)
        if (strcasecmp(text.c_str(), tonal_pitch_class_to_string(KEY_MODE_MAJOR, position)) == 0)
        {
            *tonic = position;
            return true;
        }
    return false;
}

bool parse(int argc, char** argv, command_line& line)
{
    int positional = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--scale" && has_value)
        {
            const std::string v = argv[++i];
            if (v == "chromatic")
                line.choices.scale = 0;
            else if (v == "automatic")
                line.choices.scale = 1;
            else if (v == "custom")
                line.choices.scale = 2;
            else
                return false;
        }
        else if (a == "--tonic" && has_value)
        {
            if (!parse_tonic(argv[++i], &line.choices.tonic)) return false;
        }
        else if (a == "--mode" && has_value)
        {
            const std::string v = argv[++i];
            if (v != "major" && v != "minor") return false;
            line.choices.mode = v == "minor" ? KEY_MODE_MINOR : KEY_MODE_MAJOR;
        }
        else if (a == "--dynamics" && has_value)
        {
            char* end = nullptr;
            const float value = strtof(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(value >= 0.0f && value <= 1.0f)) return false;
            line.choices.dynamics = value;
        }
        else if (a == "--force")
            line.force = true;
        else if (a == "--verbose")
            line.choices.verbose = true;
        else if (a == "--")
        {
            for (++i; i < argc; ++i, ++positional)
                (positional == 0 ? line.input : line.folder) = argv[i];
        }
        else if (!a.empty() && a[0] == '-')
            return false;
        else
        {
            if (positional == 0)
                line.input = a;
            else if (positional == 1)
                line.folder = a;
            ++positional;
        }
    }
    return positional >= 1 && positional <= 2 && !line.input.empty();
}

// The task's output name: the text after the last '/', cut before its last
// '.', and ".mid".
std::string output_name(const std::string& input)
{
    const size_t slash = input.find_last_of('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".mid";
}

std::string folder_of(const std::string& input)
{
    const size_t slash = input.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : input.substr(0, slash);
}

bool exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Whether `path` is a file written since `start` (taken from the coarse clock
// that file times come from). The engine reports a metadata text it could not
// open only on standard error; the conversion still succeeds.
bool written_since(const std::string& path, const timespec& start)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const timespec& modified = status.st_mtim;
    return modified.tv_sec > start.tv_sec ||
           (modified.tv_sec == start.tv_sec && modified.tv_nsec >= start.tv_nsec);
}

// The progress bar: redrawn in place on a terminal, one line per stage
// otherwise. The callback has no context of its own; the conversion runs on
// this one thread, so the bar's state lives in thread-local storage.
struct progress_bar
{
    bool terminal = false;
    vimbrel_stage last_stage = -1;
    int last_percent = -1;
};
thread_local progress_bar bar;

void show_progress(bool* cancel, vimbrel_stage stage, float progress)
{
    if (interrupted) *cancel = true;
    const bool measurable = progress >= 0.0f && progress <= 1.0f;
    const int percent = measurable ? static_cast<int>(std::floor(progress * 100.0f)) : -1;
    if (stage == bar.last_stage && percent == bar.last_percent) return;
    if (bar.terminal)
    {
        constexpr int width = 30;
        char cells[width + 1];
        for (int i = 0; i < width; ++i)
            cells[i] = measurable ? (i < percent * width / 100 ? '#' : '.') : '~';
        cells[width] = '\0';
        if (measurable)
            fprintf(stderr, "\r[%s] %3d%% %-32s", cells, percent,
                    conversion_task_stage_text(stage));
        else
            fprintf(stderr, "\r[%s]      %-32s", cells, conversion_task_stage_text(stage));
    }
    else if (stage != bar.last_stage)
    {
        fprintf(stderr, "%s\n", conversion_task_stage_text(stage));
    }
    bar.last_stage = stage;
    bar.last_percent = percent;
}

} // namespace

int main(int argc, char** argv)
{
    command_line line;
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
    {
        usage();
        return 0;
    }
    if (!parse(argc, argv, line))
    {
        usage();
        return 64;
    }
    const std::string folder = line.folder.empty() ? folder_of(line.input) : line.folder;
    struct stat status;
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        access(folder.c_str(), W_OK) != 0)
    {
        fprintf(stderr, "convert: %s is not a writable folder\n", folder.c_str());
        return 73;
    }
    const std::string output = folder + "/" + output_name(line.input);
    char* metadata_text = metadata_path_from_output_path(output.c_str());
    const std::string metadata = metadata_text;
    free(metadata_text);
    if (!line.force)
        for (const std::string& path : {output, metadata})
            if (exists(path))
            {
                fprintf(stderr, "convert: %s exists; --force replaces it\n", path.c_str());
                return 73;
            }

    conversion_task_voice voice;
    vimbrel_instance* engine = open_conversion_task_engine(line.choices, voice);
    if (engine == nullptr)
    {
        fputs("convert: the engine cannot be initialised\n", stderr);
        return 70;
    }

    struct sigaction action
    {
    };
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    bar.terminal = isatty(STDERR_FILENO);

    timespec start{};
    clock_gettime(CLOCK_REALTIME_COARSE, &start);
    const char* temporary = getenv("TMPDIR");
    const vimbrel_result result =
        vimbrel_convert(engine, line.input.c_str(), output.c_str(),
                        temporary != nullptr && *temporary != '\0' ? temporary : "/tmp",
                        show_progress, -1.0f, -1.0f);
    if (bar.terminal) fputc('\n', stderr);
    vimbrel_finalize(engine);
    vimbrel_close(&engine);

    if (result != VIMBREL_OK)
    {
        fprintf(stderr, "convert: %s failed: %s (%d)\n", line.input.c_str(),
                vimbrel_result_name(result), result);
        return result;
    }
    if (written_since(metadata, start))
    {
        printf("Wrote %s\n  and %s\n", output.c_str(), metadata.c_str());
    }
    else
    {
        printf("Wrote %s\n", output.c_str());
        fprintf(stderr, "convert: the metadata text %s was not written\n", metadata.c_str());
    }
    return 0;
}
