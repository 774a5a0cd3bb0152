/* Initialisation of an engine instance for one instrument: the sizes of the
   analysis, its buffers, the analysis window, short-time transform and
   log-frequency interpolator, the note dictionary (synthesised, or read from
   a file) and the recognizers, opened with the settings of the moment. Not
   for the audio thread: it allocates. */
#ifndef VIMBREL_ENGINE_INTERFACE_INITIALIZE_H
#define VIMBREL_ENGINE_INTERFACE_INITIALIZE_H

#include <stdbool.h>
#include <stdint.h>

#include "engine/interface/instance.h"
#include "engine/recognizers/instrument.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes an opened instance ready to analyse audio of one instrument:
   channels (1 or 2) interleaved at the host rate, hop samples at 16000 Hz,
   a window of window_length samples, a transform of the next power of two
   at or above transform_length, instrument type 0 to 4, concert_pitch Hz
   (note 69; 400 to 450), the caller's descriptor (which set_up_instrument
   may complete with the type's defaults; the caller keeps it and its note
   table alive until vimbrel_finalize) and an optional dictionary file
   (raw little-endian 32-bit floats, one row of point-count magnitudes per
   atom: the notes of the range from low to high, then the noise atom).
   Ends with vimbrel_clear; prints the settings dump when verbose.

   Returns false, with no message and nothing allocated, for a null instance,
   an initialised one, bad sizes (window below hop, window or hop below 1,
   transform below window, buffers beyond 32-bit sizes), channels outside 1..2,
   a concert pitch outside 400..450 Hz or NaN, a type outside 0..4, a
   descriptor that set_up_instrument refuses, an instrument range that does not
   lie inside the analysed notes, a host rate the resampler cannot serve, and
   a dictionary path that cannot be opened. File values below 2^-23 (NaN too)
   are raised to 2^-23; rows missing at the end of a short file stay 0. */
bool vimbrel_initialize(vimbrel_instance* instance, int32_t channels, int32_t hop,
                        int32_t window_length, int32_t transform_length, instrument_type instrument,
                        float concert_pitch, instrument_descriptor* descriptor,
                        const char* dictionary_path);

#ifdef __cplusplus
}
#endif

#endif
