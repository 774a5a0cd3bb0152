/* The small payload records that travel in lists on the way to the output
   files, their constructors, and the note-on/note-off event list of one MIDI
   track. Every record is one malloc block owned by the list node that carries
   it; the two entries with a nested list have deleters of their own. Times
   are float ms from the start of the analysed audio, notes MIDI note numbers.
   The constructors allocate (not for the audio thread); a failed allocation
   reports with perror under the constructor's name and exits with status 1. */
#ifndef VIMBREL_TOOLKIT_LISTS_RECORDS_H
#define VIMBREL_TOOLKIT_LISTS_RECORDS_H

#include "toolkit/lists/list.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The kind of a note event, a signed 32-bit integer. */
typedef int32_t event_type;
enum
{
    EVENT_NONE = 0,
    EVENT_NOTE_OFF = 1,
    EVENT_NOTE_ON = 2
};

/* One MIDI note event (16 bytes). */
typedef struct event event;
struct event
{
    event_type type;
    float time;      /* ms from the start of the export window */
    int32_t note;    /* MIDI note */
    float amplitude; /* the note's amplitude, the same on its note-on and note-off */
};

/* A finished output note (16 bytes). */
typedef struct note note;
struct note
{
    float onset;     /* ms */
    float duration;  /* ms */
    int32_t note;    /* MIDI note */
    float amplitude; /* 0 to 1 (beat notes: velocity 0 to 127); 0 is never exported */
};

/* A note grown by extend_note: the four note fields, then two integers from
   its arguments, a byte 0, a byte 1, four zeroed words and a zeroed 64-bit
   word. Nothing in the library reads the extension. */
typedef struct extended_note extended_note;
struct extended_note
{
    float onset;
    float duration;
    int32_t note;
    float amplitude;
    int32_t a;
    int32_t b;
    uint8_t flag_zero;
    uint8_t flag_one;
    int32_t reserved[4];
    int64_t reserved_wide;
};

/* Three integers from new_beat's arguments, in order; not the recognizers'
   beat record. */
typedef struct beat_list_entry beat_list_entry;
struct beat_list_entry
{
    int32_t a;
    int32_t b;
    int32_t c;
};

/* An entry made by new_chord, with its initial values; it owns nested. */
typedef struct chord_list_entry chord_list_entry;
struct chord_list_entry
{
    uint8_t flag;       /* 1 */
    int32_t a;          /* first argument */
    int32_t b;          /* second argument */
    int32_t words_a[4]; /* -1, 0, 14, 0 */
    list* nested;       /* new and empty */
    int32_t words_b[8]; /* 14, 0, 0, -1, 0, -1, -1, -1 */
    uint8_t flag_end;   /* 0 */
    int32_t word_end;   /* 0 */
};

/* An entry made by new_segment, with its initial values; it owns nested. */
typedef struct segment_list_entry segment_list_entry;
struct segment_list_entry
{
    int32_t leading[56]; /* zeros */
    int32_t a;           /* first argument */
    int32_t b;           /* second argument */
    int32_t middle[28];  /* zeros */
    int32_t word_end;    /* -1 */
    list* nested;        /* new and empty */
};

/* A new event; note the argument order (type, note, time, amplitude). */
event* new_event(event_type type, int32_t note, float time, float amplitude);
/* A new note; note the argument order (note, onset, duration, amplitude). */
note* new_note(int32_t note, float onset, float duration, float amplitude);
/* Grows the note block in place (realloc) into an extended note keeping the
   note fields; the old pointer is no longer valid. Null for a null note. */
extended_note* extend_note(note* n, int32_t a, int32_t b);
/* A new three-integer record. */
beat_list_entry* new_beat(int32_t a, int32_t b, int32_t c);
/* A new chord list entry with its empty nested list. */
chord_list_entry* new_chord(int32_t a, int32_t b);
/* A new segment list entry with its empty nested list. */
segment_list_entry* new_segment(int32_t a, int32_t b);
/* Deletes each entry's nested list, then the list with its entries; null is
   ignored. */
void delete_chord_list(list* chords);
/* The same for a list of segment_list_entry. */
void delete_segment_list(list* segments);

/* The note-on and note-off events of a list of notes within the window from
   start to end (ms; end -1 is open, a start below 0 counts as 0), in list
   order and unsorted (sort with compare_events): for each kept note a
   note-on at onset - start, then a note-off at min(end, onset + duration) -
   start. Notes of amplitude 0, notes beginning outside the window and notes
   whose clipped end is not after their onset are skipped. Null for a null
   list; the caller owns the result. */
list* build_event_list(const list* notes, float start, float end);

#ifdef __cplusplus
}
#endif

#endif
