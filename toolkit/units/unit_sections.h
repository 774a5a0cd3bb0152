/* Helpers for the biquad sections that the crossover, the equalizer and the
   loudness meter embed: a blank section, clearing a section's signal state,
   checks of a design's coefficients, the accepted filter frequencies and the
   display grid of the response curves. Internal to the units (C++ only, not
   part of the umbrella header); only fill_response_grid is not for the audio
   thread (it runs in open). */
#ifndef VIMBREL_TOOLKIT_UNITS_UNIT_SECTIONS_H
#define VIMBREL_TOOLKIT_UNITS_UNIT_SECTIONS_H

#include "toolkit/math/conversions.h"
#include "toolkit/units/biquad.h"

#include <cmath>

/* Zero coefficients and state but a0 = 1, processed in direct form I with that
   design (null for fixed coefficients). */
inline void blank_section(biquad_section* section, biquad_design_function design)
{
    *section = biquad_section{};
    section->a0 = 1.0f;
    section->design = design;
    section->process = direct_form_1;
}

/* Zeroes the previous inputs and outputs; the coefficients stay. */
inline void clear_section(biquad_section* section)
{
    section->x1 = 0.0f;
    section->x2 = 0.0f;
    section->y1 = 0.0f;
    section->y2 = 0.0f;
}

/* All six coefficients of the section are finite numbers. */
inline bool has_finite_coefficients(const biquad_section* section)
{
    return std::isfinite(section->b0) && std::isfinite(section->b1) && std::isfinite(section->b2) &&
           std::isfinite(section->a0) && std::isfinite(section->a1) && std::isfinite(section->a2);
}

/* A normalised section with finite coefficients whose poles lie strictly
   inside the unit circle (|a2| < 1 and |a1| < 1 + a2), so that its response
   decays; NaN fails. */
inline bool has_poles_inside_unit_circle(const biquad_section* section)
{
    return has_finite_coefficients(section) && std::fabs(section->a2) < 1.0f &&
           std::fabs(section->a1) < 1.0f + section->a2;
}

/* A cutoff or centre frequency (Hz) from 20 to 8000 Hz and below 0.49 times
   the sample rate (Hz). */
inline bool is_accepted_filter_frequency(int64_t sample_rate, float hz)
{
    return hz >= 20.0f && hz <= 8000.0f &&
           static_cast<double>(hz) < 0.49 * static_cast<double>(sample_rate);
}

/* The display grid: points uniform on the hz2dec axis from 10 Hz up to one
   step below the Nyquist frequency, in radians per sample. */
inline void fill_response_grid(int64_t sample_rate, float* grid, int32_t points)
{
    const float rate = static_cast<float>(sample_rate);
    const float step = hz2dec(rate / 2.0f) / static_cast<float>(points);
    for (int32_t i = 0; i < points; ++i)
        grid[i] = dec2hz(static_cast<float>(i) * step) * (6.2831855f / rate);
}

#endif
