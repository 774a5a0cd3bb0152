/* The records that the recognizers hand to each other, to the engine's
   post-processing and to the output writer: beats, recognized notes, chords,
   key sections and beat segments travel as list payloads (each one malloc
   block owned by the list node that carries it, copied whole), live note
   events as elements of a caller's array. Times are float ms from the start
   of the analysed audio, notes MIDI note numbers, pitch classes 0 to 11 from
   C; -1 (or the byte 255) means none. The functions that make and change
   these records belong to the recognizers. */
#ifndef VIMBREL_TOOLKIT_LISTS_ANALYSIS_RECORDS_H
#define VIMBREL_TOOLKIT_LISTS_ANALYSIS_RECORDS_H

#include "toolkit/lists/list.h"
#include "toolkit/lists/records.h"
#include "toolkit/theory/music_theory.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One beat. The velocity follows the level (set by whoever gives the beat its
   level): 0: 112, 1: 96, 2: 80, 3: 33, 4: 16; a beat moved below level 0
   keeps the velocity it had. */
typedef struct beat
{
    float time;       /* ms */
    int32_t tempo;    /* beats per minute of the interval the beat belongs to */
    int32_t level;    /* metrical level: 0 group of bars, 1 bar, 2 beat, 3, 4 ... subdivisions */
    int8_t note;      /* percussion note, always 24 */
    uint8_t velocity; /* 0 to 127 */
} beat;

/* A note or rest decoded by the melody or multi-pitch recognizer. */
typedef struct recognized_note
{
    float onset;    /* ms: frame index x frame duration */
    float duration; /* ms */
    int8_t note;    /* MIDI note; -1 (the byte 255) for a rest */
    float strength; /* largest observation value over the note's frames */
    int32_t clef;   /* clef_from_note_number of the note; CLEF_NONE for a rest */
} recognized_note;

/* One event of the live multi-pitch estimate. */
typedef struct live_note_event
{
    event_type type;       /* EVENT_NOTE_ON, EVENT_NOTE_OFF, or EVENT_NONE for a removed note-on */
    float time;            /* ms: start of the frame that produced it */
    uint8_t note;          /* MIDI note, untransposed */
    float level;           /* note-on: smoothed level; note-off: raw activation; 0 when removed */
    int32_t string;        /* string number; -1 */
    int32_t transposition; /* semitones the consumer adds to the note */
} live_note_event;

/* A chord or, with type and root -1, a stretch without one. */
typedef struct chord
{
    float onset;               /* ms */
    float duration;            /* ms */
    chord_type type;           /* 0 to 48, CHORD_NONE for no chord */
    pitch_class root;          /* 0 to 11, -1 for no chord */
    int32_t note_count;        /* number of intervals of the chord type */
    int32_t interval_mask;     /* bit i: a tone i semitones above the root (bits 0 to 22) */
    chord_quality quality;     /* of the type */
    float strength;            /* largest observation over the chord's frames */
    int32_t level;             /* metrical level of the beat opening its segment; -1 none */
    musical_key key;           /* key of its section or segment; {-1, -1} none */
    int32_t harmonic_function; /* scale degree 1 to 7 of the root in the key; 0 chromatic or none */
} chord;

/* A stretch of constant key. */
typedef struct key_section
{
    float start;      /* ms */
    float end;        /* ms; the next section's start */
    float bar_1_time; /* ms; the beat nearest to the start once beats are known, else the start */
    musical_key key;  /* {-1, -1} for none */
} key_section;

/* A stretch between two beats. It owns its chord list: a list of segments is
   deleted with the deleter that first deletes each segment's chords. */
typedef struct beat_segment
{
    float start;                 /* ms, the opening beat */
    float end;                   /* ms, the closing beat */
    int32_t level;               /* metrical level of the opening beat */
    musical_key key;             /* {-1, -1} until assigned */
    pitch_class_profile profile; /* all zero until filled */
    list* chords;                /* list of chord; null until filled */
} beat_segment;

/* Constructors: each copies *record into a new payload, appends it as the
   last node of l and returns the payload, owned by l's node. A null l or
   record gives null and appends nothing. A failed allocation reports with
   perror under the constructor's name ("add_beat", "add_note", "add_chord",
   "add_section") and exits with status 1. Not for the audio thread. */
beat* add_beat(list* l, const beat* record);
recognized_note* add_note(list* l, const recognized_note* record);
chord* add_chord(list* l, const chord* record);
key_section* add_section(list* l, const key_section* record);

#ifdef __cplusplus
}
#endif

#endif
