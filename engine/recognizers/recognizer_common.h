/* Helpers that the recognizers share in their sources. Internal to the
   recognizers (C++ only, not part of the umbrella header); nothing here
   allocates, locks or prints. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_RECOGNIZER_COMMON_H
#define VIMBREL_ENGINE_RECOGNIZERS_RECOGNIZER_COMMON_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* The decoders' log scores: each search for a best score starts at the log
   of the smallest normal float, and a state's score is kept from falling
   below ln 2^-23. */
const float decoder_search_start = -87.3365f;
const float decoder_score_floor = -15.9424f;

/* A time in ms as a frame index: trunc(ms / frame_ms), kept inside int32
   (NaN gives 0). The whole-file passes clamp it to the frames computed. */
inline int32_t frame_of_time(float ms, float frame_ms)
{
    const float frame = truncf(ms / frame_ms);
    if (!(frame > -2147483648.0f)) return frame != frame ? 0 : INT32_MIN;
    if (!(frame < 2147483648.0f)) return INT32_MAX;
    return (int32_t)frame;
}

/* Copies the rows of frames first to end - 1, row_bytes each, from a ring of
   from_rows rows into one of to_rows rows: frame t goes from row t mod
   from_rows to row t mod to_rows. */
inline void copy_ring_rows(void* to, size_t to_rows, const void* from, size_t from_rows,
                           int64_t first, int64_t end, size_t row_bytes)
{
    for (int64_t t = first; t < end; t++)
        memcpy(static_cast<char*>(to) + (size_t)t % to_rows * row_bytes,
               static_cast<const char*>(from) + (size_t)t % from_rows * row_bytes, row_bytes);
}

#endif
