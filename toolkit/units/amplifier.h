/* The signal-conditioning units' common value type and conventions, and the
   amplifier, the simplest unit.

   Every unit is an opaque heap record made by its *_open and destroyed by its
   *_close(&unit), with the same verbs:
   - reset(unit): restores the unit's default settings and recomputes what
     derives from them; clear(unit): zeroes the signal state only;
   - set(unit, key, value) and get(unit, key, &out): one setting by numeric key;
     true on success. A key the unit does not have prints "Bad key. Ignoring."
     and gives false; a refused value gives false without a message;
   - feed(unit, in, n, out): n samples from in to out (which may be the same
     buffer); a bypassed unit, or n < 1, returns without writing out;
   - print(unit): the settings to standard output (needs a valid unit).
   A null unit (or a null out, in or address) prints "<function>: Null pointer."
   to standard output and gives a neutral result (false, 0 or nothing). A failed
   allocation in open, reset or set ends the process after perror. feed, get,
   clear and the queries never allocate, lock or do I/O beyond that message, and
   may run on the audio thread; a unit is used by one thread at a time. */
#ifndef VIMBREL_TOOLKIT_UNITS_AMPLIFIER_H
#define VIMBREL_TOOLKIT_UNITS_AMPLIFIER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The value of one unit setting. Settings are 32-bit words: a float (dB, ms,
   Hz, ratios, quality factors), a signed integer (counts, band types) or a flag
   (set takes any non-zero word as true; get writes the integer 0 or 1).
   A few get keys (response curves, per-range level arrays) write a pointer to
   the unit's own floats into `pointer` instead; the union is pointer-sized so
   that any parameter_value can receive either. set reads only the 32-bit word,
   and get of a word-valued key zeroes the whole value before writing it. */
typedef union parameter_value
{
    float real;
    int32_t integer;
    uint32_t word;
    const float* pointer;
} parameter_value;

typedef struct amplifier amplifier;

typedef enum amplifier_key
{
    AMPLIFIER_GAIN = 0,   /* float dB; stored as the factor db2mag(gain); get: mag2db of it */
    AMPLIFIER_BYPASS = 1, /* flag */
} amplifier_key;

/* A new amplifier with that bypass flag and gain in dB (no reset applied). Never null. */
amplifier* amplifier_open(bool bypass, float gain);
/* Frees the amplifier and nulls *unit. */
void amplifier_close(amplifier** unit);
/* Defaults: bypassed, gain 0 dB (factor 1). */
void amplifier_reset(amplifier* unit);
/* The amplifier has no signal state: only checks its argument. */
void amplifier_clear(amplifier* unit);
/* Any float is accepted as a gain. */
bool amplifier_set(amplifier* unit, int32_t key, parameter_value value);
bool amplifier_get(amplifier* unit, int32_t key, parameter_value* out);
/* out[i] = in[i] * factor. Audio-thread safe. */
void amplifier_feed(amplifier* unit, const float* in, int32_t n, float* out);
void amplifier_print(amplifier* unit);

#ifdef __cplusplus
}
#endif

#endif
