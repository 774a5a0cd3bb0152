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

/* writers */
#include "engine/writers/csvmidi.h"
#include "engine/writers/general_midi_names.h"

#endif
