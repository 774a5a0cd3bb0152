/*
 * Converts hop-sized blocks of samples into spectra, and spectra back into overlapped output. Each
 * analysis call slides the frame, appends the new samples and hands it to polar_fft; each
 * synthesis call inverts into the FFT work buffer, windows the result and accumulates it. The two
 * directions keep separate histories but share that work buffer, so calls on one record must not
 * overlap in time.
 */
#include "toolkit/spectral/stft.h"

#include "toolkit/spectral/fft.h"

#include <gsl/gsl_errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct stft
{
    const window_descriptor* window;
    int32_t hop;
    // Samples shared by successive frames: 768 for a length of 1024 and a hop of 256. Negative
    // when the hop exceeds the length, which stft_analyze uses as an offset into the block.
    int32_t overlap;
    int32_t fft_size;
    float* frame;
    float* fft_work;
    float* synthesis;
    bool initialized;
    int32_t length;   /* window length L at open */
    int32_t capacity; /* floats in frame and synthesis: max(N, L) */
};

stft* stft_open(const window_descriptor* window, int32_t hop, float* fft_work, int32_t N)
{
    stft* transform = static_cast<stft*>(calloc(1, sizeof(stft)));
    if (!transform)
    {
        perror("stft_open");
        exit(1);
    }
    const int32_t length = static_cast<int32_t>(window->length);
    transform->window = window;
    // The length is copied so that it keeps matching the buffers sized from it here, whereas the
    // coefficients and gains are read through the descriptor at each frame.
    transform->length = length;
    transform->hop = hop > 0 ? hop : 0;
    transform->overlap = length - transform->hop;
    transform->fft_size = N;
    transform->fft_work = fft_work;
    /* A window longer than the transform still needs its whole frame. */
    int32_t capacity = N > length ? N : length;
    // Avoids a zero-sized calloc, whose result may be null and would then be taken for a failed
    // allocation.
    if (capacity < 1) capacity = 1;
    transform->capacity = capacity;
    transform->frame = static_cast<float*>(calloc(static_cast<size_t>(capacity), sizeof(float)));
    transform->synthesis =
        static_cast<float*>(calloc(static_cast<size_t>(capacity), sizeof(float)));
    if (!transform->frame || !transform->synthesis)
    {
        perror("stft_initialize");
        exit(1);
    }
    transform->initialized = true;
    return transform;
}

void stft_clear(stft* transform)
{
    if (!transform || !transform->initialized) return;
    memset(transform->frame, 0, static_cast<size_t>(transform->capacity) * sizeof(float));
    memset(transform->synthesis, 0, static_cast<size_t>(transform->capacity) * sizeof(float));
}

void stft_close(stft** transform)
{
    if (!transform || !*transform) return;
    free((*transform)->frame);
    free((*transform)->synthesis);
    free(*transform);
    *transform = nullptr;
}

void stft_analyze(stft* transform, const float* samples, int32_t n, float* magnitude,
                  float* phase)
{
    if (!transform || !transform->initialized) return;
    const int32_t length = transform->length;
    const int32_t hop = transform->hop;
    const int32_t overlap = transform->overlap;
    float* frame = transform->frame;
    if (n > hop) n = hop;
    if (n < 0) n = 0;

    /* With a hop longer than the window (overlap below 0) the frame is the end
       of the zero-padded block, and nothing of the previous frame stays. */
    const int32_t kept = overlap > 0 ? overlap : 0;
    // Source and destination overlap when the hop is shorter than the kept part, hence memmove.
    if (kept > 0) memmove(frame, frame + hop, static_cast<size_t>(kept) * sizeof(float));
    for (int32_t j = kept; j < length; j++)
    {
        // Position in the new block. With length 4 and hop 6, overlap is -2, so frame elements 0
        // to 3 take samples 2 to 5. The largest t is hop - 1.
        const int32_t t = j - overlap;
        frame[j] = t < n ? samples[t] : 0.0f;
    }
    // A refused size leaves the outputs alone, but the frame has already advanced by then.
    polar_fft(frame, transform->window->coefficients, length, transform->fft_work,
              transform->fft_size, magnitude, phase);
}

void stft_synthesize(stft* transform, const float* magnitude, const float* phase, float* out,
                     int32_t out_count)
{
    if (!transform || !transform->initialized) return;
    const int32_t length = transform->length;
    const int32_t N = transform->fft_size;
    // The weighting loop below writes length values into a work buffer of N floats, so a longer
    // window must be turned away first.
    if (length > N) return;
    float* work = transform->fft_work;
    if (polar_ifft(magnitude, phase, work, N) != GSL_SUCCESS) return;

    const window_descriptor* window = transform->window;
    const float f = window->normalization_factor;
    // The stored coefficients carry the factor f, and they are applied once in analysis and once
    // here. Dividing by f squared cancels both: with f = 0.004, a raw value of 0.5 is stored as
    // 0.002, and 0.002 x 0.002 / 0.000016 gives back 0.25, the raw value squared.
    const float divisor = window->synthesis_gain * (f * f);
    for (int32_t i = 0; i < length; i++) work[i] *= window->coefficients[i] / divisor;

    float* synthesis = transform->synthesis;
    const int32_t kept = transform->overlap > 0 ? transform->overlap : 0;
    if (kept > 0)
        memmove(synthesis, synthesis + transform->hop, static_cast<size_t>(kept) * sizeof(float));
    // The part uncovered by the slide must start from zero, or the new frame would be added to
    // stale values.
    for (int32_t i = kept; i < length; i++) synthesis[i] = 0.0f;
    for (int32_t i = 0; i < length; i++) synthesis[i] += work[i];

    if (out_count > transform->capacity) out_count = transform->capacity;
    // After this call the first hop values receive no further frames, as the next call shifts them
    // out. Values beyond them are still partial sums, and those from length up to capacity stay
    // zero.
    for (int32_t i = 0; i < out_count; i++) out[i] = synthesis[i];
}
