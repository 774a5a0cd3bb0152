/*
 * Implements the array loops of the audio block; each element depends on its own index alone,
 * which is what lets input and output share an array.
 */
#include "processor/VectorOperations.h"

void vectorClear(float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = 0.0f;
}

void vectorScale(const float* in, float scalar, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = in[i] * scalar;
}

void vectorScaledAdd(const float* in, float scalar, const float* addend, float* out,
                     int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = in[i] * scalar + addend[i];
}
