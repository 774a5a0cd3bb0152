/*
 * Writes the results of an analysis to disk as a note list, as CSV-MIDI text or as a Standard MIDI
 * File, the last two with a metadata text beside them. The CSV-MIDI records are built once, in
 * write_csv_midi_text, and are either the output itself or the input of csvmidi_write_file, passed
 * through an unlinked temporary file. Named files are written under a temporary name in their own
 * folder and renamed when complete, so a failed write leaves an earlier file of that name in
 * place. The track flags decide both the header's track count and the tracks written, and the two
 * must agree.
 */
#include "engine/writers/output_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/random.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/recognizers/beat_list.h"
#include "engine/recognizers/instrument.h"
#include "engine/writers/csvmidi.h"
#include "engine/writers/general_midi_names.h"
#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/records.h"
#include "toolkit/math/allocation.h"

namespace
{

// Any format other than these two takes the MIDI branch of write_output_files;
// output_format_from_path returns 3 for it.
constexpr int32_t format_text = 1;
constexpr int32_t format_csv = 2;

// The compiler stores absolute times in 28 bits.
constexpr double largest_tick = 0x0FFFFFFF;

// Returns a pointer into path, valid as long as path is. A path that ends in a slash gives an
// empty name.
const char* file_name_of(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The position of the extension's '.' in path, or its length when the file
// name has none.
size_t extension_position(const std::string& path)
{
    // A dot before the last slash belongs to a folder: "takes.v2/song" has no extension and gives
    // its full length, while "takes/song.mid" gives 10.
    const size_t name = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (name != std::string::npos && dot < name)) return path.size();
    return dot;
}

// The folder in a form that can take "/" and a name after it: "." for a bare file name and "/" for
// a file in the root, where cutting at the slash would leave an empty text.
std::string folder_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Turns milliseconds into a whole tick between 0 and the largest one. At 1.92 ticks per ms, 1001
// ms is 1921.92 ticks: 1922 when rounded, 1921 when rounded down.
int64_t tick_of(float time, double ticks_per_ms, bool round_down)
{
    const double tick = static_cast<double>(time) * ticks_per_ms;
    // Written as a negated comparison so that NaN also lands here; converting NaN to an integer is
    // undefined.
    if (!(tick > 0.0)) return 0; // negative, zero or NaN
    if (tick >= largest_tick) return static_cast<int64_t>(largest_tick);
    return static_cast<int64_t>(round_down ? std::floor(tick) : std::round(tick));
}

// In double precision, so that a time on a whole tick (1000 ms at 1.92 ticks
// per ms) stays on it when the "Melody" track rounds down.
double ticks_per_ms_of(const output_tracks* tracks)
{
    // With a denominator exponent of 2 the factor is 1, so a tempo of 120 and a division of 960
    // give 960 * 120 / 60000 = 1.92 ticks per ms.
    const double tempo = tracks->tempo * std::ldexp(1.0, tracks->denominator_exponent - 2);
    return tracks->division * tempo / 60000.0;
}

// Microseconds per quarter note for the Tempo record: 120 gives 500000. The MIDI field has 24
// bits, so slow tempos stop at 0xFFFFFF: 4 still fits with 15000000, but 3 would need 20000000.
// Zero and negative tempos take the same limit, which also avoids dividing by zero.
int32_t tempo_record_value(int32_t tempo)
{
    if (tempo <= 0) return 0xFFFFFF;
    const double microseconds = 60000000.0 / tempo;
    if (microseconds >= 0xFFFFFF) return 0xFFFFFF;
    return static_cast<int32_t>(std::round(microseconds));
}

std::string key_text(const musical_key& key)
{
    return std::string(tonal_pitch_class_to_string(key.mode, key.tonic)) +
           key_mode_to_string(key.mode);
}

bool has_key(const musical_key& key)
{
    return !is_no_key(&key);
}

// The time stamp of a key section in the metadata text ("" when it cannot be
// formed, a non-finite time).
std::string time_stamp(float time)
{
    char text[9] = "";
    timestamp_from_time(text, sizeof text, time);
    return text;
}

// Orders by onset, then the longer note, the lower note number and the stronger note first. Notes
// compare equal only when all four fields match, so the listing does not depend on the order in
// which notes were found.
int32_t compare_recognized_notes(const void* a, const void* b)
{
    const recognized_note* x = static_cast<const recognized_note*>(a);
    const recognized_note* y = static_cast<const recognized_note*>(b);
    if (x->onset != y->onset) return x->onset < y->onset ? -1 : 1;
    if (x->duration != y->duration) return x->duration > y->duration ? -1 : 1;
    if (x->note != y->note) return x->note < y->note ? -1 : 1;
    if (x->strength != y->strength) return x->strength > y->strength ? -1 : 1;
    return 0;
}

// What distinguishes one of the four note tracks from another. The pointers are borrowed: the
// lists stay with output_tracks and the names are constant texts.
struct content_track
{
    const char* title;
    const char* instrument_name;
    int32_t channel;
    int32_t program;
    const list* notes;
    bool beat_velocities; // the amplitude is the velocity itself
    bool round_down;
};

// Writes one complete track, from Start_track to End_track. A null note list still gives a valid
// track with its names and program, ending at tick 0, so the header's count holds.
void write_content_track(FILE* stream, int32_t number, const content_track& track,
                         const output_tracks* tracks, float start, float end)
{
    fprintf(stream, "%i, %i, Start_track\n", number, 0);
    fprintf(stream, "%i, %i, Title_t, \"%s\"\n", number, 0, track.title);
    fprintf(stream, "%i, %i, Instrument_name_t, \"%s\"\n", number, 0, track.instrument_name);
    fprintf(stream, "%i, %i, Program_c, %i, %i\n", number, 0, track.channel, track.program);
    int64_t last_tick = 0;
    if (track.notes != nullptr)
    {
        const double ticks_per_ms = ticks_per_ms_of(tracks);
        // The event list is a separate list built for this track and released below; sorting it
        // leaves the order of the track's notes alone.
        list* events = build_event_list(track.notes, start, end);
        sort_list(events, compare_events);
        for (const node* n = events->head; n != nullptr; n = n->next)
        {
            const event* e = static_cast<const event*>(n->data);
            // Other event types are skipped before last_tick is updated, so they cannot move the
            // end of the track.
            if (e->type != EVENT_NOTE_ON && e->type != EVENT_NOTE_OFF) continue;
            last_tick = tick_of(e->time, ticks_per_ms, track.round_down);
            if (e->type == EVENT_NOTE_ON)
            {
                int32_t velocity;
                // Beat amplitudes are already on the velocity scale and are only cut to 0..127:
                // 96.7 becomes 96 and 300 becomes 127. NaN fails both comparisons and gives 0. The
                // other tracks go through the curve.
                if (track.beat_velocities)
                    velocity = e->amplitude >= 127.0f ? 127
                               : e->amplitude > 0.0f  ? static_cast<int32_t>(e->amplitude)
                                                      : 0;
                else
                    velocity = float_to_velocity(e->amplitude, tracks->velocity_curve);
                fprintf(stream, "%i, %lld, Note_on_c, %i, %i, %i\n", number,
                        static_cast<long long>(last_tick), track.channel, e->note, velocity);
            }
            else
            {
                fprintf(stream, "%i, %lld, Note_off_c, %i, %i, 0\n", number,
                        static_cast<long long>(last_tick), track.channel, e->note);
            }
        }
        delete_list(events);
    }
    // The end takes the tick of the last note event written, so it adds no silence after it.
    fprintf(stream, "%i, %lld, End_track\n", number, static_cast<long long>(last_tick));
}

// The record takes a signed number of sharps or flats, formed as tonic - 5: tonic 5 gives 0, and
// lower values give flats. The track number is fixed at 3, like that of write_key_track.
void write_key_signature(FILE* stream, int64_t tick, const musical_key& key)
{
    fprintf(stream, "%i, %lld, Key_signature, %i, %s\n", 3, static_cast<long long>(tick),
            key.tonic - 5, key.mode == KEY_MODE_MINOR ? "minor" : "major");
}

// The caller must reach this with the main key known and with tracks 1 and 2 already written, as
// the number 3 is built in. The main key is written at tick 0 first, and the sections then follow
// in list order.
void write_key_track(FILE* stream, const output_tracks* tracks, float start)
{
    fprintf(stream, "%i, %i, Start_track\n", 3, 0);
    fprintf(stream, "%i, %i, Title_t, \"%s\"\n", 3, 0, "Key signature");
    write_key_signature(stream, 0, tracks->key);
    int64_t last_tick = 0;
    if (tracks->key_detection && tracks->key_sections != nullptr)
    {
        const double ticks_per_ms = ticks_per_ms_of(tracks);
        // Section times are made relative to the start of the output, and a negative start counts
        // as 0. With start 5000, a section from 3000 to 8000 is clipped to 5000 and lands on tick
        // 0; the next one, at 8000, lands 3000 ms in, on tick 5760 at 1.92 ticks per ms.
        const float window_start = start > 0.0f ? start : 0.0f;
        for (const node* n = tracks->key_sections->head; n != nullptr; n = n->next)
        {
            const key_section* section = static_cast<const key_section*>(n->data);
            // A section without a key has no signature to write (its tonic -1
            // would read as six flats).
            if (!(section->end > start) || !has_key(section->key)) continue;
            const float from = section->start > start ? section->start : start;
            last_tick = tick_of(from - window_start, ticks_per_ms, false);
            write_key_signature(stream, last_tick, section->key);
        }
    }
    fprintf(stream, "%i, %lld, End_track\n", 3, static_cast<long long>(last_tick));
}

// A new file in folder, named after the output, created exclusively with the
// permissions of a newly made file (0666 less the umask); null on failure
// with errno set. The name goes to *name.
FILE* open_temporary_beside(const std::string& path, std::string* name)
{
    // A name near the file system's limit still leaves room for the suffix.
    const std::string name_part = std::string(file_name_of(path.c_str())).substr(0, 200);
    // The temporary file must share the target's folder, because rename does not work across file
    // systems. The leading dot keeps it out of ordinary listings.
    const std::string stem = folder_of(path) + "/." + name_part + ".";
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        uint32_t random = 0;
        // If the system gives no random bytes, the process id and the attempt number make the name
        // instead, so that each retry still tries a different one.
        if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            random ^=
                static_cast<uint32_t>(getpid()) * 2654435761u + static_cast<uint32_t>(attempt);
        char suffix[16];
        snprintf(suffix, sizeof suffix, "%08x.tmp", random);
        const std::string candidate = stem + suffix;
        // O_EXCL makes creation fail when the name exists, so no other file is opened or
        // truncated. A name clash leads to another attempt; any other error ends the search at
        // once.
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        FILE* stream = fdopen(fd, "w");
        if (stream == nullptr)
        {
            // close and unlink may change errno, and the caller reports the fdopen error from it.
            const int saved = errno;
            close(fd);
            unlink(candidate.c_str());
            errno = saved;
            return nullptr;
        }
        *name = candidate;
        return stream;
    }
    errno = EEXIST;
    return nullptr;
}

// Closes a temporary file and moves it to its final name; on any error, or
// when ok is false, removes it instead. True when the final file stands.
bool finish_temporary(FILE* stream, const std::string& name, const std::string& path, bool ok)
{
    // Buffered data may fail to reach the disk as late as the flush or the close, so both results
    // count before the rename. fclose stands first in its condition because the stream must be
    // closed even when ok is already false.
    ok = ok && fflush(stream) == 0 && !ferror(stream);
    ok = fclose(stream) == 0 && ok;
    // rename replaces an existing file in one step, so a reader finds either the old file or the
    // complete new one.
    if (ok && rename(name.c_str(), path.c_str()) == 0) return true;
    const int saved = errno;
    unlink(name.c_str());
    errno = saved;
    return false;
}

// The anonymous read-write temporary file for the CSV-MIDI text: made unique
// in folder and unlinked at once, so it vanishes when closed.
FILE* open_anonymous_text(const char* folder)
{
    std::string pattern = std::string(folder != nullptr ? folder : "/tmp") + "/vimbrelXXXXXX";
    // mkostemp puts the chosen name into the text it is given, hence the modifiable string; unlink
    // then needs that changed name.
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    unlink(pattern.c_str());
    FILE* stream = fdopen(fd, "w+");
    if (stream == nullptr) close(fd);
    return stream;
}

// A failure here is printed but not returned: the main output is already in place and its result
// stands.
void write_metadata_file(const output_tracks* tracks, const char* path)
{
    char* metadata_path = metadata_path_from_output_path(path);
    std::string temporary;
    FILE* stream = open_temporary_beside(metadata_path, &temporary);
    if (stream == nullptr ||
        !finish_temporary(stream, temporary, metadata_path, write_metadata_text(stream, tracks)))
        perror("write_metadata");
    free(metadata_path);
}

// Runs in the order records, rewind, compile, rename. Each early return closes what is open and
// removes the temporary output, so chunks from a failed compilation do not reach the final path.
vimbrel_result write_midi_file(const output_tracks* tracks, const std::string& path,
                               const char* temporary_folder, float start, float end)
{
    std::string temporary;
    FILE* output = open_temporary_beside(path, &temporary);
    if (output == nullptr)
    {
        perror("vimbrel_write");
        return VIMBREL_OUTPUT_ERROR;
    }
    FILE* text = open_anonymous_text(temporary_folder);
    if (text == nullptr)
    {
        finish_temporary(output, temporary, path, false);
        return VIMBREL_TEMP_FILE_ERROR;
    }
    const bool written = write_csv_midi_text(text, tracks, start, end);
    // The stream must be repositioned between writing and reading, and the compiler reads from the
    // current position, so without the seek it would find no records.
    if (!written || fflush(text) != 0 || ferror(text) || fseek(text, 0, SEEK_SET) != 0)
    {
        fclose(text);
        finish_temporary(output, temporary, path, false);
        return VIMBREL_TEMP_FILE_ERROR;
    }
    const int32_t compiled = csvmidi_write_file(text, output);
    fclose(text);
    if (compiled != 0)
    {
        finish_temporary(output, temporary, path, false);
        return VIMBREL_MIDI_ERROR;
    }
    if (!finish_temporary(output, temporary, path, true))
    {
        perror("vimbrel_write");
        return VIMBREL_OUTPUT_ERROR;
    }
    return VIMBREL_OK;
}

} // namespace

// Returns constant texts that must not be freed. A value outside the enumeration gives "unknown
// result" instead of null.
const char* vimbrel_result_name(vimbrel_result result)
{
    switch (result)
    {
    case VIMBREL_OK:
        return "VIMBREL_OK";
    case VIMBREL_BAD_INSTANCE:
        return "VIMBREL_BAD_INSTANCE";
    case VIMBREL_NOT_INITIALIZED:
        return "VIMBREL_NOT_INITIALIZED";
    case VIMBREL_BAD_CHANNELS:
        return "VIMBREL_BAD_CHANNELS";
    case VIMBREL_INPUT_ERROR:
        return "VIMBREL_INPUT_ERROR";
    case VIMBREL_OUTPUT_ERROR:
        return "VIMBREL_OUTPUT_ERROR";
    case VIMBREL_TEMP_FILE_ERROR:
        return "VIMBREL_TEMP_FILE_ERROR";
    case VIMBREL_CANCELLED:
        return "VIMBREL_CANCELLED";
    case VIMBREL_MIDI_ERROR:
        return "VIMBREL_MIDI_ERROR";
    default:
        return "unknown result";
    }
}

// Raises the amplitude, limited to 0..1, to the power of the curve and scales it to 0..127,
// dropping the fraction: 0.5 gives 63 with curve 1 and 31 with curve 2. A NaN amplitude counts as
// 0. A curve of zero or less becomes exponent 0, which gives 127 for any amplitude, even 0.
int32_t float_to_velocity(float amplitude, float curve)
{
    const float a = amplitude > 1.0f ? 1.0f : amplitude > 0.0f ? amplitude : 0.0f;
    const float c = curve > 0.0f ? curve : 0.0f;
    const float velocity = powf(a, c) * 127.0f;
    if (!(velocity > 0.0f)) return 0;
    if (velocity >= 127.0f) return 127;
    return static_cast<int32_t>(velocity);
}

int32_t output_format_from_path(const char* path)
{
    if (path == nullptr) return 3;
    // Only the file name is searched, so "set.csv/song" has no extension and counts as MIDI. Case
    // is ignored: "Song.TXT" is a note list.
    const char* dot = strrchr(file_name_of(path), '.');
    if (dot == nullptr) return 3;
    if (strcasecmp(dot, ".txt") == 0) return format_text;
    if (strcasecmp(dot, ".csv") == 0) return format_csv;
    return 3;
}

// Replaces the extension or appends one: both "out/song.mid" and "out/song" give "out/song.txt".
// The result is a separate allocation that the caller frees; a null path gives null.
char* metadata_path_from_output_path(const char* path)
{
    if (path == nullptr) return nullptr;
    const std::string text = path;
    const std::string metadata = text.substr(0, extension_position(text)) + ".txt";
    char* copy = static_cast<char*>(allocate_or_exit(metadata.size() + 1, "write_metadata"));
    memcpy(copy, metadata.c_str(), metadata.size() + 1);
    return copy;
}

// The programs count from 0 and index the same table as gm_1_instrument_name: 33 is "Electric Bass
// (finger)" and 54 "Synth Voice". A subtype without its own case takes the last value of its
// instrument, 26 for guitar and 40 for the violin family.
int32_t notes_track_program(int32_t instrument, int32_t subtype)
{
    switch (instrument)
    {
    case INSTRUMENT_GUITAR:
        return subtype == GUITAR_CLASSICAL ? 24 : subtype == GUITAR_ACOUSTIC ? 25 : 26;
    case INSTRUMENT_BASS:
        return 33;
    case INSTRUMENT_VOICE:
        return 54;
    case INSTRUMENT_PIANO:
        return 0;
    case INSTRUMENT_VIOLIN_FAMILY:
        return subtype == VIOLIN_VIOLA        ? 41
               : subtype == VIOLIN_CELLO      ? 42
               : subtype == VIOLIN_CONTRABASS ? 43
                                              : 40;
    default:
        return 0;
    }
}

bool write_note_list(FILE* stream, list* notes)
{
    if (stream == nullptr) return false;
    if (notes != nullptr)
    {
        // This sorts the caller's own list in place, so its order has changed after the call. A
        // null list writes nothing and still counts as success.
        sort_list(notes, compare_recognized_notes);
        for (const node* n = notes->head; n != nullptr; n = n->next)
        {
            const recognized_note* r = static_cast<const recognized_note*>(n->data);
            fprintf(stream, "Note %10.3f %10.3f %3d %.2f\n", r->onset, r->onset + r->duration,
                    r->note, r->strength);
        }
    }
    return !ferror(stream);
}

bool write_csv_midi_text(FILE* stream, const output_tracks* tracks, float start, float end)
{
    if (stream == nullptr || tracks == nullptr) return false;
    const bool key_known = has_key(tracks->key);
    // Two fixed tracks, the key track when a key is known, and one for each flag set. A known key
    // with beats and chords gives 2 + 1 + 2 = 5: the key is track 3, beats 4 and chords 5.
    const int32_t count =
        2 + key_known + tracks->beats + tracks->notes + tracks->chords + tracks->melody;
    fprintf(stream, "0, 0, Header, %i, %i, %i\n", 1, count, tracks->division);

    fputs("1, 0, Start_track\n", stream);
    fprintf(stream, "1, 0, Title_t, \"%s\"\n", "Time signature");
    // The denominator is given as a power of two, so 4, 2 means 4/4.
    fputs("1, 0, Time_signature, 4, 2, 24, 8\n", stream);
    fputs("1, 0, End_track\n", stream);

    fputs("2, 0, Start_track\n", stream);
    fprintf(stream, "2, 0, Title_t, \"%s\"\n", "Tempo");
    fprintf(stream, "2, 0, Tempo, %i\n", tempo_record_value(tracks->tempo));
    fputs("2, 0, End_track\n", stream);

    // Holds the last track number used. The loop below raises it before each track, so the numbers
    // stay consecutive when the key or a content track is left out.
    int32_t number = 2;
    if (key_known)
    {
        write_key_track(stream, tracks, start);
        number = 3;
    }

    // Channel 9, counted from 0, is the General MIDI percussion channel, so the beats sound as
    // drums. The order here must match that of the flags in enabled, which are paired by index.
    const content_track content[] = {
        {"Beats", gm_2_drum_kit_name(0), 9, 0, tracks->beat_notes, true, false},
        {"Notes", gm_1_instrument_name(tracks->notes_program), 0, tracks->notes_program,
         tracks->notes_notes, false, false},
        {"Chords", gm_1_instrument_name(0), 0, 0, tracks->chord_notes, false, false},
        {"Melody", gm_1_instrument_name(0), 0, 0, tracks->melody_notes, false, true},
    };
    const bool enabled[] = {tracks->beats, tracks->notes, tracks->chords, tracks->melody};
    for (size_t i = 0; i < 4; ++i)
        if (enabled[i]) write_content_track(stream, ++number, content[i], tracks, start, end);

    // csvmidi_write_file reports failure for a text without this record, so it must stay the last
    // one written.
    fputs("0, 0, End_of_file\n", stream);
    // The stream's error flag stays set once a write fails, so one check at the end covers all the
    // prints above.
    return !ferror(stream);
}

bool write_metadata_text(FILE* stream, const output_tracks* tracks)
{
    if (stream == nullptr || tracks == nullptr) return false;
    fprintf(stream, "Tempo:  %d (%s)\n", tracks->tempo, tracks->beats ? "detected" : "default");
    const std::string key = key_text(tracks->key);
    if (tracks->key_detection)
    {
        const uint64_t sections = tracks->key_sections != nullptr ? tracks->key_sections->count : 0;
        // With fewer than two sections the main key says it all and gets a single entry. From two
        // on, it is marked as main and each section follows with its start time.
        if (sections < 2)
        {
            fprintf(stream, "Key:    %s (detected)\n", key.c_str());
        }
        else
        {
            fprintf(stream, "Key:    %s (main)", key.c_str());
            for (const node* n = tracks->key_sections->head; n != nullptr; n = n->next)
            {
                const key_section* section = static_cast<const key_section*>(n->data);
                fprintf(stream, " %s: %s", time_stamp(section->start).c_str(),
                        key_text(section->key).c_str());
            }
            fputc('\n', stream);
        }
    }
    else
    {
        fprintf(stream, "Key:    %s (default)\n", key.c_str());
    }
    fprintf(stream, "Beats:  %s\n",
            !tracks->beats  ? "excluded"
            : tracks->meter ? "included (meter)"
                            : "included (pulse)");
    fprintf(stream, "Notes:  %s\n", tracks->notes ? "included" : "excluded");
    fprintf(stream, "Chords: %s\n", tracks->chords ? "included" : "excluded");
    fprintf(stream, "Melody: %s\n", tracks->melody ? "included" : "excluded");
    return !ferror(stream);
}

// Runs one format's writer and then, for CSV and MIDI, the metadata. Text output sorts
// tracks->note_list in place.
vimbrel_result write_output_files(output_tracks* tracks, int32_t format, const char* path,
                                  const char* temporary_folder, float start, float end)
{
    if (tracks == nullptr || path == nullptr) return VIMBREL_OUTPUT_ERROR;
    const std::string output = path;
    if (format == format_text || format == format_csv)
    {
        std::string temporary;
        FILE* stream = open_temporary_beside(output, &temporary);
        if (stream == nullptr) return VIMBREL_OUTPUT_ERROR;
        const bool written = format == format_text
                                 ? write_note_list(stream, tracks->note_list)
                                 : write_csv_midi_text(stream, tracks, start, end);
        if (!finish_temporary(stream, temporary, output, written)) return VIMBREL_OUTPUT_ERROR;
        // The note list returns before the metadata step: for an output named "song.txt" the
        // metadata path is that same file and would replace the list just written.
        if (format == format_text) return VIMBREL_OK;
    }
    else
    {
        const vimbrel_result result = write_midi_file(tracks, output, temporary_folder, start, end);
        if (result != VIMBREL_OK) return result;
    }
    write_metadata_file(tracks, path);
    return VIMBREL_OK;
}
