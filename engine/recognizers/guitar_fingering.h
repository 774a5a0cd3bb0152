/* Guitar fingering: for a guitar or a bass, where the sounding notes are
   played, as the fret on each string and the position of the hand. After
   each live multi-pitch estimate the chooser reads the recognizer's note
   trackers to know which notes sound, builds every playable (string, fret)
   candidate, joins them by shortest paths, scores whole fingerings (fretted
   strings, fret and string span, a hand move that costs less the longer ago
   the last choice was) and keeps the cheapest.

   Strings are numbered from 1 for the highest-pitched string up to the
   number of strings for the lowest, while the tuning lists the open strings
   from low to high: string s has the open note tuning[strings - s]. Frets
   count from 0 (the open string).

   All tables are allocated at open; choose and the read-outs allocate,
   lock and print nothing and may run on the audio thread. A failed
   allocation reports with perror ("guitar_fingering_open" for the record,
   "guitar_fingering_initialize" for a table) and exits with status 1. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_GUITAR_FINGERING_H
#define VIMBREL_ENGINE_RECOGNIZERS_GUITAR_FINGERING_H

#include "engine/recognizers/multi_pitch_recognizer.h"
#include "toolkit/lists/analysis_records.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct guitar_fingering guitar_fingering;

/* A chooser for strings open strings (tuning: MIDI notes from low to high,
   kept by reference) with frets frets above the open string, reading the
   note trackers note_states (kept by reference, one per note of
   lowest_note .. highest_note, as the multi-pitch recognizer's
   multi_pitch_recognizer_note_states gives them). No string played
   (placement all -1), position -1, last time 0, no error. Null for a null
   tuning, strings outside 1 .. 6 or frets below 0. */
guitar_fingering* guitar_fingering_open(const int8_t* tuning, int32_t strings, int32_t frets,
                                        int8_t lowest_note, int8_t highest_note,
                                        const note_state* note_states, bool disabled);

/* No string played, position -1, last time 0, no error; false for null. */
bool guitar_fingering_reset(guitar_fingering* rec);

/* Frees the tables and the record and nulls *rec; false for a null rec or
 *rec. */
bool guitar_fingering_close(guitar_fingering** rec);

/* One frame: events are the frame's live_note_event records (event_count of
   them) and time_ms the frame time. A frame without a note-on releases the
   strings of the notes it ends and tries again only when the last choice
   failed. True when a new fingering was chosen; false, with nothing done,
   for a null record or event array, an event count below 1, a disabled
   chooser; false, with error 0 and nothing changed, when no note sounds or
   more notes sound than there are strings; false with error 1, keeping the
   placement and position, when no valid fingering exists. */
bool guitar_fingering_choose(guitar_fingering* rec, const live_note_event* events,
                             int32_t event_count, float time_ms);

/* The chosen fret of string s at index s - 1 (-1 not played, 0 open), six
   entries, owned by the chooser; null for null. */
const int32_t* guitar_fingering_finger_placement(const guitar_fingering* rec);

/* The hand position: the lowest fret above 0 of the placement; -1 when none
   or for null. */
int32_t guitar_fingering_fret_position(const guitar_fingering* rec);

/* 1 when the last choice found no valid fingering, else 0; 0 for null. */
int32_t guitar_fingering_error(const guitar_fingering* rec);

#ifdef __cplusplus
}
#endif

#endif
