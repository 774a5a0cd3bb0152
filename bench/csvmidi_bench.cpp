// Compiles a generated CSV-MIDI text of about a million events with our
// compiler and with Debian's csvmidi, and prints both times and their ratio.
//   csvmidi_bench [events]
#include "engine/interface/vimbrel.h"
#include "tests/support/file_text.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

using clock_type = std::chrono::steady_clock;

// Four tracks like the writer's (time signature, tempo, key, notes) and a busy
// note track with controller and pitch-bend events, in the writer's spelling.
long write_text(const std::string& path, long events)
{
    FILE* out = fopen(path.c_str(), "w");
    // Zero means the file could not be opened. Any other return counts the loop's events only,
    // without the header, the meta events and the program change.
    if (!out) return 0;
    fprintf(out, "0, 0, Header, 1, 4, 960\n");
    fprintf(out, "1, 0, Start_track\n1, 0, Title_t, \"Time signature\"\n"
                 "1, 0, Time_signature, 4, 2, 24, 8\n1, 0, End_track\n");
    fprintf(out, "2, 0, Start_track\n2, 0, Title_t, \"Tempo\"\n2, 0, Tempo, 500000\n"
                 "2, 0, End_track\n");
    fprintf(out, "3, 0, Start_track\n3, 0, Title_t, \"Key signature\"\n"
                 "3, 0, Key_signature, -3, minor\n3, 0, End_track\n");
    fprintf(out,
            "4, 0, Start_track\n4, 0, Title_t, \"Notes\"\n"
            "4, 0, Instrument_name_t, \"%s\"\n4, 0, Program_c, 0, 54\n",
            gm_1_instrument_name(54));
    long written = 0, tick = 0;
    // Each turn writes four events, so the total is rounded up to a multiple of four: a request
    // for 10 writes 12.
    while (written < events)
    {
        // With written at 0, 4 and 8 the notes are 36, 64 and 42. The remainder stays below 50, so
        // the velocity, 40 above the note, stays within MIDI's limit of 127.
        const int note = 36 + static_cast<int>((written * 7) % 50);
        fprintf(out, "4, %ld, Note_on_c, 0, %d, %d\n", tick, note, 40 + note);
        // The first three notes last 13, 973 and 733 ticks. The tick never goes back, and the next
        // note starts where this one ends, so notes do not overlap.
        tick += 13 + (written % 5) * 240;
        fprintf(out, "4, %ld, Note_off_c, 0, %d, 0\n", tick, note);
        fprintf(out, "4, %ld, Pitch_bend_c, 0, %ld\n", tick, 8192 + (written % 100) * 10);
        fprintf(out, "4, %ld, Control_c, 0, 7, %ld\n", tick, written % 128);
        written += 4;
    }
    fprintf(out, "4, %ld, End_track\n0, 0, End_of_file\n", tick);
    fclose(out);
    return written;
}

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Opening the files stays outside the measured time. If either cannot be opened, the one that was
// is closed and *result becomes -1.
double time_ours(const std::string& in, const std::string& out, int32_t* result)
{
    FILE* input = fopen(in.c_str(), "r");
    FILE* output = fopen(out.c_str(), "wb");
    if (!input || !output)
    {
        if (input) fclose(input);
        if (output) fclose(output);
        *result = -1;
        return 0.0;
    }
    const clock_type::time_point start = clock_type::now();
    *result = csvmidi_write_file(input, output);
    // Closing inside the measured time counts the flush of buffered output, which the reference
    // process also has to do before it exits.
    fclose(output);
    const double elapsed = seconds_since(start);
    fclose(input);
    return elapsed;
}

// The time includes starting the shell and the process. A missing csvmidi makes the shell exit
// with a nonzero status, so *ran turns false just as it does when csvmidi itself fails.
double time_reference(const std::string& in, const std::string& out, bool* ran)
{
    const std::string command = "csvmidi '" + in + "' '" + out + "' > /dev/null 2>&1";
    const clock_type::time_point start = clock_type::now();
    *ran = std::system(command.c_str()) == 0;
    return seconds_since(start);
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 4, one full turn of the writer's loop.
    const long events = argc > 1 ? std::max(4L, atol(argv[1])) : 1000000L;
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/csvmidi_bench_XXXXXX";
    if (!mkdtemp(pattern))
    {
        perror("csvmidi_bench");
        return 1;
    }
    const std::string folder = pattern;
    const std::string text = folder + "/events.csv", ours = folder + "/ours.mid",
                      theirs = folder + "/reference.mid";
    const long written = write_text(text, events);
    const auto text_bytes = std::filesystem::file_size(text);

    const int rounds = 5;
    double best_ours = 1e30, best_reference = 1e30;
    int32_t result = 0;
    bool reference_ran = true;
    // Our compiler prints its report lines on standard output: keep them out
    // of the figures.
    fflush(stdout);
    // The duplicate keeps the real standard output reachable while descriptor 1 points at
    // /dev/null. If either descriptor is unavailable, both the redirection and its reversal are
    // skipped.
    const int saved_stdout = dup(STDOUT_FILENO);
    const int null_output = open("/dev/null", O_WRONLY);
    if (saved_stdout >= 0 && null_output >= 0) dup2(null_output, STDOUT_FILENO);
    for (int round = 0; round < rounds; round++)
    {
        best_ours = std::min(best_ours, time_ours(text, ours, &result));
        bool ran = false;
        best_reference = std::min(best_reference, time_reference(text, theirs, &ran));
        reference_ran = reference_ran && ran;
    }
    // Report lines still in the buffer must leave while descriptor 1 is /dev/null, or they would
    // appear among the figures.
    fflush(stdout);
    if (saved_stdout >= 0 && null_output >= 0) dup2(saved_stdout, STDOUT_FILENO);
    if (saved_stdout >= 0) close(saved_stdout);
    if (null_output >= 0) close(null_output);
    // One failed reference round is enough to skip the comparison of the two files.
    const bool same = reference_ran && read_text(ours) == read_text(theirs);

    printf("csvmidi_write_file: %ld events, %.1f MB of CSV-MIDI text, best of %d\n", written,
           static_cast<double>(text_bytes) / 1e6, rounds);
    printf("  ours     %8.3f s  (result %d)\n", best_ours, result);
    if (reference_ran)
    {
        printf("  csvmidi  %8.3f s  (Debian's, as a process)\n", best_reference);
        printf("  ratio ours / csvmidi: %.2f; files %s\n", best_ours / best_reference,
               same ? "identical" : "DIFFER");
    }
    else
    {
        printf("  csvmidi could not be run: no ratio\n");
    }
    std::filesystem::remove_all(folder);
    // A reference that could not run does not fail the benchmark, but differing files do.
    return result == 0 && (!reference_ran || same) ? 0 : 1;
}
