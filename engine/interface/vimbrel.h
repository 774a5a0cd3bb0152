/* The engine library: the analysis toolkit and the transcription engine.
   Including this header gives the library's whole interface, declared
   extern "C" so that it links by plain names. */
#ifndef VIMBREL_H
#define VIMBREL_H

#include "toolkit/math/conversions.h"
#include "toolkit/math/statistics.h"
#include "toolkit/lists/list.h"
#include "toolkit/lists/records.h"
#include "toolkit/theory/music_theory.h"
#include "toolkit/spectral/window.h"
#include "toolkit/spectral/fft.h"
#include "toolkit/spectral/stft.h"
#include "toolkit/spectral/interpolator.h"
#include "toolkit/spectral/features.h"
#include "toolkit/spectral/psychoacoustics.h"
#include "toolkit/units/amplifier.h"
#include "toolkit/units/biquad.h"
#include "toolkit/units/low_cut_filter.h"
#include "toolkit/units/noise_gate.h"
#include "toolkit/units/resampler.h"
#include "toolkit/units/tuner.h"
#include "engine/recognizers/analysis_records.h"
#include "engine/recognizers/instrument.h"

#endif
