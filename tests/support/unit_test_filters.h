// A double-precision reference for the units' biquad sections: normalised
// coefficients (a0 = 1) and the magnitude response they give.
#ifndef SANGVIK_TESTS_SUPPORT_UNIT_TEST_FILTERS_H
#define SANGVIK_TESTS_SUPPORT_UNIT_TEST_FILTERS_H

#include "toolkit/units/biquad.h"

#include <cmath>
#include <complex>

struct reference_coefficients
{
    double b0, b1, b2, a1, a2;
};

// A normalised section's own single-precision coefficients, in double.
inline reference_coefficients coefficients_of(const biquad_section& s)
{
    return {s.b0, s.b1, s.b2, s.a1, s.a2};
}

// 20 log10 |H(e^jw)| at w radians per sample.
inline double response_db(const reference_coefficients& c, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    const std::complex<double> h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

#endif
