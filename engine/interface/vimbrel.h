/* The engine library: the analysis toolkit and the transcription engine.
   Including this header gives the library's whole interface, declared
   extern "C" so that it links by plain names. Headers follow in dependency
   order, one area to a group. */
#ifndef VIMBREL_H
#define VIMBREL_H

/* math */
#include "toolkit/math/conversions.h"
#include "toolkit/math/statistics.h"

/* lists */
#include "toolkit/lists/list.h"
#include "toolkit/lists/records.h"

/* theory */
#include "toolkit/theory/music_theory.h"

/* records that the recognizers exchange */
#include "toolkit/lists/analysis_records.h"

/* scale masks */
#include "toolkit/theory/scale_mask.h"

/* spectral */
#include "toolkit/spectral/window.h"
#include "toolkit/spectral/fft.h"
#include "toolkit/spectral/stft.h"
#include "toolkit/spectral/interpolator.h"
#include "toolkit/spectral/features.h"
#include "toolkit/spectral/psychoacoustics.h"

/* units */
#include "toolkit/units/amplifier.h"
#include "toolkit/units/biquad.h"
#include "toolkit/units/low_cut_filter.h"
#include "toolkit/units/noise_gate.h"
#include "toolkit/units/compressor.h"
#include "toolkit/units/limiter.h"
#include "toolkit/units/leveler.h"
#include "toolkit/units/crossover.h"
#include "toolkit/units/equalizer.h"
#include "toolkit/units/loudness_meter.h"
#include "toolkit/units/level_measurement.h"
#include "toolkit/units/resampler.h"
#include "toolkit/units/tuner.h"

/* engine: instruments */
#include "engine/recognizers/instrument.h"

/* engine: recognizers */
#include "engine/recognizers/beat_list.h"
#include "engine/recognizers/meter_recognizer.h"
#include "engine/recognizers/key_recognizer.h"
#include "engine/recognizers/key_sections.h"
#include "engine/recognizers/nnmf.h"
#include "engine/recognizers/melody_notes.h"
#include "engine/recognizers/melody_recognizer.h"
#include "engine/recognizers/chord_list.h"
#include "engine/recognizers/harmony_recognizer.h"
#include "engine/recognizers/multi_pitch_recognizer.h"
#include "engine/recognizers/guitar_fingering.h"

/* engine: the instance, its settings, initialisation and the live road */
#include "engine/interface/instance.h"
#include "engine/interface/settings.h"
#include "engine/interface/initialize.h"
#include "engine/interface/analysis.h"

/* writers */
#include "engine/writers/csvmidi.h"
#include "engine/writers/general_midi_names.h"

#endif
