/* The output writer's pieces: the result codes of a conversion, the note
   velocity curve, and the three texts that end a whole-file analysis (the
   note list, the CSV-MIDI text of the MIDI tracks, the metadata text), with
   the step that writes them to their files through temporary files in the
   output folder and compiles the CSV-MIDI text into a Standard MIDI File.
   The engine's vimbrel_write gathers the instance's results into an
   output_tracks record and hands it over.
   Everything here allocates, writes files or prints (the compiler's report
   lines): never call it on the audio thread. No state is kept between calls,
   so separate instances may write at the same time. */
#ifndef VIMBREL_ENGINE_WRITERS_OUTPUT_WRITER_H
#define VIMBREL_ENGINE_WRITERS_OUTPUT_WRITER_H

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include "toolkit/lists/list.h"
#include "toolkit/theory/music_theory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The result of vimbrel_convert and vimbrel_write; 0 is success. No result
   has the values 3, 4, 5, 7 or 9. */
typedef int32_t vimbrel_result;
enum
{
    VIMBREL_OK = 0,
    VIMBREL_BAD_INSTANCE = 1,    /* the instance pointer is null */
    VIMBREL_NOT_INITIALIZED = 2, /* the instance is not initialised */
    VIMBREL_BAD_CHANNELS = 6,  /* the input has more channels than can be mixed to the instance's */
    VIMBREL_INPUT_ERROR = 8,   /* the input cannot be read, or its rate cannot be converted */
    VIMBREL_OUTPUT_ERROR = 10, /* an output file cannot be made or written */
    VIMBREL_TEMP_FILE_ERROR = 11, /* a temporary file cannot be made or written */
    VIMBREL_CANCELLED = 12,       /* the progress callback asked to cancel */
    VIMBREL_MIDI_ERROR = 13       /* the CSV-MIDI compiler failed */
};

/* The enumerator's name of a result ("VIMBREL_OK" ... "VIMBREL_MIDI_ERROR"),
   or "unknown result" for any other value; a constant text. */
const char* vimbrel_result_name(vimbrel_result result);

/* The MIDI velocity of a note's amplitude: the amplitude clamped to 0..1 (NaN
   counts as 0), raised to the power curve, times 127, truncated, and clamped
   to 0..127 (a NaN or negative curve counts as 0, so that 0 to the curve is
   never infinite). 0.25 with curve 0.5 gives 63; curve 0 gives 127 for every
   amplitude. Any thread. */
int32_t float_to_velocity(float amplitude, float curve);

/* The output kind of a path, as a vimbrel_output_format: 1 for a name ending
   in ".txt", 2 for ".csv" (either compared without regard to case), 3 for any
   other extension or none. The extension is taken from the file's name, the
   text after the last '/': a dot in a folder's name is not an extension. A
   null path gives 3. */
int32_t output_format_from_path(const char* path);

/* The path of the metadata text beside an output: the path with the
   extension of its file name removed and ".txt" appended ("take.v2/out" gives
   "take.v2/out.txt"). Null for a null path; otherwise a malloc'd text that the
   caller frees (exits with status 1 when memory runs out). */
char* metadata_path_from_output_path(const char* path);

/* The General MIDI program of the "Notes" track of an instrument_type and its
   descriptor's subtype: guitar 24 (classical), 25 (acoustic) or 26; bass 33;
   voice 54; piano 0; violin family 41 (viola), 42 (cello), 43 (contrabass)
   or 40; 0 for any other type. */
int32_t notes_track_program(int32_t instrument, int32_t subtype);

/* What the writer reads of a finished analysis. The content lists hold note
   records (records.h) in ms from the start of the analysed audio, as the
   tracks get them (beat notes with their velocity 0 to 127 as amplitude);
   a null list counts as empty. The writer never changes them, except
   note_list, which write_note_list sorts in place. */
typedef struct output_tracks
{
    bool beats, meter, notes, chords, melody, key_detection; /* which tracks and lines */
    list* note_list;              /* recognized_note records of the note list text (kind 1) */
    const list* beat_notes;       /* "Beats" track */
    const list* notes_notes;      /* "Notes" track */
    const list* chord_notes;      /* "Chords" track */
    const list* melody_notes;     /* "Melody" track */
    const list* key_sections;     /* key_section records; null or empty: none */
    musical_key key;              /* the main key; {-1, -1} (or either field -1) for none */
    int32_t tempo;                /* BPM */
    int32_t division;             /* ticks per quarter note */
    int32_t denominator_exponent; /* of the time signature: 2, a quarter note */
    float velocity_curve;         /* exponent of float_to_velocity */
    int32_t notes_program;        /* General MIDI program of the "Notes" track */
} output_tracks;

/* Sorts the recognized_note records of notes in place (head and tail
   updated) by onset ascending, duration descending, note ascending and
   strength descending, and writes one line "Note %10.3f %10.3f %3d %.2f\n"
   per record: onset ms, onset + duration ms, the note (-1 for a rest), the
   strength. A null list writes nothing. Returns false when the stream is null
   or reports an error. */
bool write_note_list(FILE* stream, list* notes);

/* Writes the CSV-MIDI text of the tracks, one record per line with fields
   separated by ", ": the header (format 1, the number of tracks, the
   division), the time-signature and tempo tracks, the key-signature track
   when the key is known (with one record per key section that ends after the
   window start when key detection is on), the "Beats", "Notes", "Chords" and
   "Melody" tracks of the flags that are on, and the end-of-file record.
   Notes are exported within the window from start to end (ms; end -1 is
   open, a start below 0 counts as 0), shifted so that the window starts at
   tick 0. Ticks are computed in double precision from the time in ms and
   division x tempo x 2^(denominator exponent - 2) / 60000 ticks per ms
   (also in double precision), rounded half away from zero (down in the
   "Melody" track) and clamped to 0..0x0FFFFFFF, the compiler's limit.
   Returns false when the stream or tracks is null or the stream reports an
   error. */
bool write_csv_midi_text(FILE* stream, const output_tracks* tracks, float start, float end);

/* Writes the metadata text: the tempo ("detected" with beats, else
   "default"), the key line (the main key, and with two or more key sections
   each section's start time and key), the beats line ("included (meter)",
   "included (pulse)" or "excluded") and the notes, chords and melody lines
   ("included" or "excluded"). Returns false when the stream or tracks is
   null or the stream reports an error. */
bool write_metadata_text(FILE* stream, const output_tracks* tracks);

/* Writes the output of kind format (1 note list, 2 CSV-MIDI text, any other
   value a Standard MIDI File) to path, and for kinds 2 and 3 the metadata
   text beside it (metadata_path_from_output_path).
   Each file is first written to a new temporary file in the output's folder
   (the text of path before its last '/', or the current folder), checked
   (write errors, flush, close) and only then renamed over the final name, so
   that an existing file is never emptied or half-written; a failed temporary
   file is removed. For a MIDI file the CSV-MIDI text goes to an anonymous
   temporary file in temporary_folder ("/tmp" when null), which is compiled
   with csvmidi_write_file. Results: 0; 10 when the output cannot be made or
   written (after perror with "vimbrel_write"); 11 when the temporary CSV-MIDI
   text cannot be made or written; 13 when the compiler fails. The metadata
   text is written only after the output succeeded; when it cannot be made
   (perror with "write_metadata") the result stays. A null path or tracks
   gives 10. */
vimbrel_result write_output_files(output_tracks* tracks, int32_t format, const char* path,
                                  const char* temporary_folder, float start, float end);

#ifdef __cplusplus
}
#endif

#endif
