/* String tuner: for every open string of a guitar or bass, whether its note
   sounds (a Schmitt trigger on its note activation, thresholds 0.01 and 0.1)
   and how far in cents its measured frequency lies from the string's target;
   and the strongest sounding note of the whole range with its deviation.
   Frequencies are measured with the log-frequency interpolator's phase-vocoder
   estimate. tuner_detect runs once per analysis hop on the audio thread: it
   never allocates, locks or prints. */
#ifndef VIMBREL_TOOLKIT_UNITS_TUNER_H
#define VIMBREL_TOOLKIT_UNITS_TUNER_H

#include "toolkit/spectral/interpolator.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One string's result: triggered 0 or 1, and the deviation in cents (0 when
   not triggered). */
typedef struct string_tuning
{
    int32_t triggered;
    int32_t cents;
} string_tuning;

typedef struct tuner tuner;

/* A tuner for strings open-string MIDI notes (tuning, kept by reference) at
   concert_pitch Hz (A4), reading on every detection the caller's activations
   array (kept by reference, indexed by note - lowest_note, covering
   lowest_note .. highest_note, which must contain every open string). Starts
   with no note (255), cents 0 and every result zero. Null when tuning is null;
   a failed allocation ends the process after perror. */
tuner* tuner_open(const int8_t* tuning, int32_t strings, const float* activations,
                  int8_t lowest_note, int8_t highest_note, bool bypass, float concert_pitch);
/* No note (255), cents 0, every result zero; false for null. */
bool tuner_clear(tuner* t);
/* Stores the bypass flag and clears as tuner_clear does; false for null. */
bool tuner_bypass(tuner* t, bool bypass);
/* Frees the tuner and nulls *t; false for a null address or pointer. */
bool tuner_close(tuner** t);
/* One analysis frame. For each string, in tuning order, its trigger state and
   cents; the strongest note of the range (the first of equal activations;
   255 when none sounds or no activation is finite) and its cents. interp
   covers the analysed notes from lowest_analysed_note on, phase and
   previous_phase are the bin phases of this hop and the last. Writes
   results_out (one per string), note_out and cents_out, which must be valid,
   and returns true; false, writing nothing, for a null tuner or interpolator
   or a bypassed tuner. */
bool tuner_detect(tuner* t, const interpolator* interp, int8_t lowest_analysed_note,
                  const float* phase, const float* previous_phase, string_tuning* results_out,
                  uint8_t* note_out, int32_t* cents_out);

#ifdef __cplusplus
}
#endif

#endif
