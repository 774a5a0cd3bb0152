/* CSV-MIDI compiler: turns a text of CSV-MIDI records (one record per line:
   track, absolute time in ticks, record type, the type's fields) into a
   Standard MIDI File, with the small big-endian and variable-length helpers of
   the file format and the CSV field scanner.
   The compiler keeps all its working state per call, so separate compilations
   may run on separate threads. It reads and writes files and prints: never
   call it on the audio thread. */
#ifndef VIMBREL_ENGINE_WRITERS_CSVMIDI_H
#define VIMBREL_ENGINE_WRITERS_CSVMIDI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The "MThd" chunk: id, length (6; written as 32 bits), format, number of
   tracks and division in ticks per quarter note. */
typedef struct midi_file_header
{
    char chunk_id[4];
    int64_t length;
    uint16_t format;
    uint16_t tracks;
    uint16_t division;
} midi_file_header;

/* The header of an "MTrk" chunk: id and the length of the track's bytes. */
typedef struct midi_track_header
{
    char chunk_id[4];
    int64_t length;
} midi_track_header;

/* Compiles the CSV-MIDI text read from csv (from its current position to its
   end) into a Standard MIDI File written to midi. Prints the header's format
   line and one "Track %d: %ld bytes" line per track to standard output.
   Returns 0 when the text held an End_of_file record; 1 when it did not (after
   " Missing END_OF_FILE record." on standard error) or when the text has an
   error (the line number, counted from 0, the line and the message go to
   standard error); 2 for a null stream or a failed allocation. On every result
   the buffers are freed, and the chunks written before a failure stay in midi.
   The caller owns and closes both streams. */
int32_t csvmidi_write_file(FILE* csv, FILE* midi);

/* Scans the next field of a line (a zero-terminated text) at *cursor into the
   field buffer *field of *size bytes, growing it as needed (allocating 256
   bytes when *field is null; *field must be a malloc block), and moves *cursor
   past the field and its comma. Quoted fields take "" for a double quote, \\
   for a backslash, \ and one to three octal digits for that byte and \ before
   any other character for a zero byte; unquoted fields lose their trailing
   white space. The text is zero-terminated, and its length (zero bytes
   included) goes to *length when length is not null. Returns true when the
   line still had characters at the cursor (a blank field counts, as an empty
   field), false at the end of the line (empty text). On a failed allocation it
   prints the message, frees the buffer, sets *field to null and *size to 0 and
   returns false; a null cursor, *cursor, field or size returns false. */
bool csv_scan_field(const char** cursor, char** field, size_t* size, size_t* length);

/* Writes the "MThd" chunk: the four id characters, the length as 32 bits,
   format, tracks and division as 16 bits, all big-endian. Returns the result of
   the last byte written (putc), EOF for a null stream or header. */
int write_midi_file_header(FILE* stream, const midi_file_header* header);
/* Writes an "MTrk" chunk header: the id and the 32-bit big-endian length.
   Returns the result of the last byte written, EOF for a null argument. */
int write_midi_track_header(FILE* stream, const midi_track_header* header);

/* Writes a value big-endian in 4 (write_long) or 2 (write_short) bytes, or as a
   variable-length quantity (writeVarLen: seven bits per byte, most significant
   group first, bit 7 set on all but the last byte). Each returns the result of
   the last byte written, EOF for a null stream. */
int write_long(FILE* stream, uint32_t value);
int write_short(FILE* stream, uint16_t value);
int writeVarLen(FILE* stream, uint32_t value);

/* Reads four bytes big-endian as a signed 32-bit value; -1 when fewer than four
   bytes remain or the stream is null. */
int64_t readlong(FILE* stream);
/* Reads two bytes big-endian as a signed 16-bit value; -1 when fewer than two
   bytes remain or the stream is null. */
int32_t readshort(FILE* stream);
/* Reads a variable-length quantity; the end of the stream ends it. 0 for a null
   stream. Quantities longer than 64 bits keep their low 64 bits. */
int64_t readVarLen(FILE* stream);
/* Read an "MThd" chunk (id, length, format, tracks, division) or an "MTrk"
   chunk header (id, length) into *header, big-endian; they stop after the id
   when its four bytes are missing. A length that cannot be read becomes -1, a
   16-bit field that cannot be read 0xFFFF; the length is taken as a signed
   32-bit value. Nothing happens for a null argument. */
void readMidiFileHeader(FILE* stream, midi_file_header* header);
void readMidiTrackHeader(FILE* stream, midi_track_header* header);

#ifdef __cplusplus
}
#endif

#endif
