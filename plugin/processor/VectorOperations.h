#pragma once

// The few vector operations of the audio block: clear, scaled copy and scaled
// add over float arrays. Plain loops the compiler vectorises; each element is one
// single-precision operation in the order written, so the results do not depend
// on the platform. Output and input may be the same array. A count below 1 does
// nothing. No allocation; audio thread.

// out[i] = 0.
void vectorClear(float* out, int count) noexcept;

// out[i] = in[i] x scalar.
void vectorScale(const float* in, float scalar, float* out, int count) noexcept;

// out[i] = in[i] x scalar + addend[i].
void vectorScaledAdd(const float* in, float scalar, const float* addend, float* out,
                     int count) noexcept;
