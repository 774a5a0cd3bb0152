/* The engine library: the analysis toolkit and the transcription engine.
   Including this header gives the library's whole interface, declared
   extern "C" so that it links by plain names. */
#ifndef VIMBREL_H
#define VIMBREL_H

#include "toolkit/math/conversions.h"
#include "toolkit/units/amplifier.h"
#include "toolkit/units/biquad.h"
#include "toolkit/units/low_cut_filter.h"
#include "toolkit/units/noise_gate.h"
#include "toolkit/units/resampler.h"

#endif
