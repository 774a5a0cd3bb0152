/* Scale restrictions of the melody: a scale_setting turned into a mask over
   the analysed note range, the correction of notes outside the scale onto a
   near note inside it, and key names as scale values.

   A scale mask holds one byte per MIDI note from the lowest to the highest
   analysed note, 1 where the note belongs to the scale. Everything here is a
   pure function of its arguments except enforce_scale, whose state the
   caller owns; nothing allocates, locks or prints, so all of it may run on
   the audio thread. */
#ifndef VIMBREL_TOOLKIT_THEORY_SCALE_MASK_H
#define VIMBREL_TOOLKIT_THEORY_SCALE_MASK_H

#include "toolkit/lists/analysis_records.h"
#include "toolkit/theory/music_theory.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t scale_kind;
enum
{
    SCALE_KIND_AUTOMATIC = -1, /* follow the detected key (the engine fills mode and tonic) */
    SCALE_KIND_DIATONIC = 2,   /* seven tones on a mode and tonic */
    SCALE_KIND_CHROMATIC = 12  /* no restriction */
};

/* The melody's scale restriction; the engine's default is {12, 0, -1}. */
typedef struct scale_setting
{
    scale_kind kind;
    musical_mode mode;
    pitch_class tonic; /* -1 none */
} scale_setting;

/* Steps in semitones of the major and the natural minor scale; the eighth
   entry is 0 and never read. */
extern const int32_t major_interval_pattern[8];
extern const int32_t natural_minor_interval_pattern[8];

/* Key names as numbers: 1 to 12 the major keys from C to B, 13 to 24 the
   minor keys from A to G#, 0 an unknown name, -1 no name. */
typedef int32_t scale_value;

/* Notes held by enforce_scale between calls, for one stream of events. A
   zeroed record is the start state; zero it again when the stream restarts.
   Each note's note-ons are matched to its note-offs first in, first out. */
typedef struct scale_enforcement_state
{
    int32_t occupied[128]; /* 1 while a kept or moved note-on sounds on that target note */
    int32_t held[128];     /* per note: its sounding note-ons that hold a target, at most 5 */
    int32_t shift[128][5]; /* per note: the shifts (-2 to 2) of those note-ons, oldest first */
    /* per note: silenced note-ons still waiting for their note-off, counted
       before each held one ([i], i below held) and after the newest ([held]) */
    int32_t silenced[128][6];
} scale_enforcement_state;

/* Fills mask (length bytes) for the notes lowest .. highest: every byte 1 for
   the chromatic kind, MODE_NONE or a tonic of -1; otherwise 1 on the notes of
   the scale on tonic (natural minor for MODE_AEOLIAN, major for every other
   mode) and 0 elsewhere. Nothing is written beyond length bytes. */
void compute_scale_mask(scale_setting setting, int32_t length, int32_t lowest, int32_t highest,
                        uint8_t* mask);

/* The note itself when its mask byte is not 0, else the neighbour a semitone
   below or above (inside lowest .. highest, mask byte 1) nearer to previous
   (a note read as signed, so 255, none, counts as -1), ties and no previous
   note to the lower one; -1 when neither fits or the mask is null. The mask
   is indexed by note - lowest; the note itself is not range-checked (pass a
   note of lowest .. highest). */
int8_t enforce_scale_on_note(uint8_t note, uint8_t previous, const uint8_t* mask, int32_t lowest,
                             int32_t highest);

/* As enforce_scale_on_note, but the neighbour nearer to the measured
   frequency (Hz; notes at concert_pitch, Hz) wins, ties to the lower one;
   -1 also for a note outside lowest .. highest. The mask is indexed by
   note - lowest. */
int8_t enforce_scale_on_note_by_frequency(uint8_t note, const uint8_t* mask, int32_t lowest,
                                          int32_t highest, float frequency, float concert_pitch);

/* Moves the note-ons of *count events (in place) that fall outside the scale
   or on a note already sounding onto the first free scale note of n - 1,
   n + 1, n - 2, n + 2 inside lowest .. highest, writing the shift into the
   event's transposition (its note stays n); a note-on with no such note, or
   of level 0, is silenced (level 0, shift 0). A note-off carries the shift of
   the oldest note-on of its note still sounding and frees that note-on's
   target. Events of other types, and of notes above 127, are left as they
   are; a note outside lowest .. highest counts as outside the scale. The mask
   is indexed by note - lowest. Returns the number of events examined, 0 when
   *count < 1, and -1 at once when state, events, count or mask is null. */
int32_t enforce_scale(scale_enforcement_state* state, live_note_event* events, const int32_t* count,
                      const uint8_t* mask, int32_t lowest, int32_t highest);

/* The scale value of a key name ("C", "ionianDb", "Bbm", ...), compared
   exactly; 0 for any other text, -1 for null. */
scale_value scale_name_to_value(const char* name);

/* 1 to 12: {SCALE_KIND_DIATONIC, MODE_IONIAN, C .. B}; 13 to 24:
   {SCALE_KIND_DIATONIC, MODE_AEOLIAN, A .. G#}; else {12, MODE_NONE, -1}. */
scale_setting value_to_scale(scale_value value);

#ifdef __cplusplus
}
#endif

#endif
