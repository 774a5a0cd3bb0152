/* The engine instance: one transcription's settings, its nine conditioning
   units and, between vimbrel_initialize and vimbrel_finalize, its analysis
   buffers, recognizers and result lists. Callers hold an opaque pointer.

   Calling order: vimbrel_open; any number of vimbrel_set and vimbrel_get
   (settings.h); vimbrel_initialize (initialize.h); then vimbrel_process with
   vimbrel_get per block (live) or one file conversion; vimbrel_finalize;
   optionally vimbrel_initialize again; at last vimbrel_close. vimbrel_reset
   belongs before vimbrel_initialize or after vimbrel_finalize.

   An instance is used by one thread at a time; separate instances share
   nothing and may run on separate threads. None of the functions here may run
   on the audio thread (they allocate or free), except vimbrel_clear, which
   only zeroes state. A failed allocation prints the step's name with perror
   and ends the process with status 1. */
#ifndef VIMBREL_ENGINE_INTERFACE_INSTANCE_H
#define VIMBREL_ENGINE_INTERFACE_INSTANCE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vimbrel_instance vimbrel_instance;

/* The 8-byte value of one vimbrel_set call. Integers, flags and floats travel
   in the low 32 bits (`integer`, `word`, `real`; a flag is true when the word
   is not zero); records and texts travel as `pointer` in the whole value.
   Zero the value before filling a 32-bit member, or use the makers below. */
typedef union engine_value
{
    int32_t integer;
    uint32_t word;
    float real;
    const void* pointer;
    uint64_t bits;
} engine_value;

/* engine_value makers: the rest of the 8 bytes is zero. */
static inline engine_value engine_integer(int32_t integer)
{
    engine_value value;
    value.bits = 0;
    value.integer = integer;
    return value;
}
static inline engine_value engine_flag(bool flag)
{
    return engine_integer(flag ? 1 : 0);
}
static inline engine_value engine_real(float real)
{
    engine_value value;
    value.bits = 0;
    value.real = real;
    return value;
}
static inline engine_value engine_pointer(const void* pointer)
{
    engine_value value;
    value.bits = 0;
    value.pointer = pointer;
    return value;
}

/* The library's version parts: "58" and "20250721", with their sizes
   including the terminating NUL (3 and 9). */
extern const char _build_number[];
extern const size_t _build_number_len;
extern const char _build_date[];
extern const size_t _build_date_len;

/* A new instance for audio at sample_rate Hz (the host's rate) passed in
   calls of at most block_size frames, with the default settings: opened, not
   initialised. Never null. */
vimbrel_instance* vimbrel_open(int64_t sample_rate, int32_t block_size);

/* Restores the default settings (target level, highest analysed frequency,
   verbose, live estimation, tuner mode, silence threshold, harmonic decay
   exponent and regulariser kind stay) and resets the nine units. Null does
   nothing. */
void vimbrel_reset(vimbrel_instance* instance);

/* Zeroes the signal and analysis state of an initialised instance (units,
   resampler, buffers, recognizers, results) so that a new take starts;
   settings stay. Null or an instance that is not initialised: nothing.
   Allocates nothing. */
void vimbrel_clear(vimbrel_instance* instance);

/* Releases everything vimbrel_initialize made, result lists included, and
   returns the instance to opened; settings stay. Null or an instance that is
   not initialised: nothing. */
void vimbrel_finalize(vimbrel_instance* instance);

/* Closes the units, finalizes, frees the instance and nulls *instance. A null
   address or a null *instance does nothing. */
void vimbrel_close(vimbrel_instance** instance);

/* Writes "2.7.<build number> <build date>" into buffer as snprintf does (at
   most size - 1 characters and a NUL; nothing for size 0) and returns the
   length of the whole text, 15. */
int vimbrel_version(char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
