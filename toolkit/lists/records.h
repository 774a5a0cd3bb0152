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

typedef enum event_type
{
    EVENT_NONE = 0,
    EVENT_NOTE_OFF = 1,
    EVENT_NOTE_ON = 2
} event_type;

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

#ifdef __cplusplus
}
#endif

#endif
