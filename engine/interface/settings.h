/* Settings and results of an engine instance by identifier: vimbrel_set
   writes a setting, vimbrel_get reads a setting or a result, and one
   vimbrel_param number names the same field for both.

   Settings that belong to a conditioning unit go to that unit's own set and
   get and pass its answer through (a unit that refuses a value gives false;
   one that does not know a key prints its own message). Enable flags of units
   are passed inverted to the unit's bypass and read back inverted. Settings
   that shape the analysis are read by vimbrel_initialize: they take effect at
   the next initialisation.

   Both functions allocate nothing and may run on the audio thread, except
   vimbrel_set of VIMBREL_LOW_CUT_STAGES (the filter reallocates its stages). */
#ifndef VIMBREL_ENGINE_INTERFACE_SETTINGS_H
#define VIMBREL_ENGINE_INTERFACE_SETTINGS_H

#include <stdbool.h>
#include <stdint.h>

#include "engine/interface/instance.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a file conversion writes (VIMBREL_OUTPUT_FORMAT). */
typedef int32_t vimbrel_output_format;
enum
{
    VIMBREL_FORMAT_TEXT = 1, /* note list, ".txt" */
    VIMBREL_FORMAT_CSV = 2,  /* CSV-MIDI text, ".csv" */
    VIMBREL_FORMAT_MIDI = 3  /* Standard MIDI File, any other extension */
};

/* Identifiers, with the value each takes and gives. set: the engine_value
   member; get: what the location receives: a 32-bit integer (int32_t) for
   integers and flags (0 or 1), a 32-bit float for floats, a pointer (const
   void*, pointer-sized) for pointer results. Read-only results: vimbrel_set
   answers true and changes nothing. "Fixed once initialised": vimbrel_set
   answers true and changes nothing while the instance is initialised.
   Defaults are the values after vimbrel_open. */
typedef int32_t vimbrel_param;
enum
{
    VIMBREL_VERBOSE = 1,        /* flag, false: settings dump and progress lines on stdout */
    VIMBREL_OUTPUT_FORMAT = 2,  /* int vimbrel_output_format, 3; other values than 1, 2 store 3 */
    VIMBREL_MAX_DURATION = 3,   /* float s, 0 (whole file); negative and NaN store 0 */
    VIMBREL_TRIM_SILENCE = 4,   /* flag, true */
    VIMBREL_START_OFFSET = 5,   /* float s, 0; negative and NaN store 0 */
    VIMBREL_NORMALIZE = 6,      /* flag, true */
    VIMBREL_AMPLIFIER = 7,      /* flag, false: enables the amplifier */
    VIMBREL_AMPLIFIER_GAIN = 8, /* float dB, 0; not finite: refused */
    VIMBREL_LEVELER = 9,        /* flag, false: enables the leveler (not in the analysis chain) */
    /* 10: no setting (set: true, get: false) */
    VIMBREL_LOW_CUT = 11,           /* flag, true */
    VIMBREL_LOW_CUT_FREQUENCY = 12, /* float Hz, 20; vimbrel_initialize overwrites it */
    VIMBREL_LOW_CUT_STAGES = 13,    /* int 1 or 2, 2 */
    VIMBREL_NOISE_GATE = 14,        /* flag, true */
    VIMBREL_COMPRESSOR = 15,        /* flag, true */
    VIMBREL_LIMITER = 16,           /* flag, true */
    /* 17: no setting (set: false, get: true with nothing written) */
    VIMBREL_NNMF_SPARSITY = 18,            /* int regulariser kind: 2 entropy, 3 L1 - L2, other L1;
                                              vimbrel_initialize stores 3 */
    VIMBREL_NNMF_SPARSITY_WEIGHT = 19,     /* float, 0; clamped to 0..1, NaN stores 0 */
    VIMBREL_NNMF_COACTIVATION_WEIGHT = 20, /* float, 0; clamped to 0..1, NaN stores 0 */
    VIMBREL_NNMF_CONTINUITY_WEIGHT = 21,   /* float, 0; clamped to 0..1, NaN stores 0 */
    VIMBREL_SMOOTHING_HALF_LIFE = 22,      /* float ms, 500; negative and NaN store 0 */
    VIMBREL_RESERVED_23 = 23,              /* int, 4; clamped to 2..12 */
    VIMBREL_TEMPO = 24,                    /* int BPM, 120; below 4: refused */
    VIMBREL_MIDI_DIVISION = 25,            /* int ticks per quarter note, 960; clamped 24..960 */
    VIMBREL_KEY = 26,                /* set: pointer to a musical_key, copied (null, a mode outside
                                        -1..1 or a tonic outside -1..11: refused); get: pointer to
                                        the instance's musical_key; C major {0, 5} */
    VIMBREL_HARMONIC_DECAY = 27,     /* float, 2.0; not finite: refused */
    VIMBREL_RESERVED_28 = 28,        /* float, 100 */
    VIMBREL_NNMF_ITERATIONS = 29,    /* int, 1000; below 2 stores 1 */
    VIMBREL_NNMF_TOLERANCE = 30,     /* float, 0.0001; negative and NaN store 0 */
    VIMBREL_GUITAR_FINGERING = 31,   /* flag, false */
    VIMBREL_SCALE = 32,              /* set: pointer to a scale_setting, copied (null, a kind other
                                        than -1, 2, 12 or a tonic outside -1..11: refused); get:
                                        pointer to the instance's scale_setting; {12, 0, -1} */
    VIMBREL_TARGET_LEVEL = 33,       /* float dBFS, -20; not finite: refused */
    VIMBREL_MAX_FREQUENCY = 34,      /* float Hz, 8000; not finite or 0 and below: refused */
    VIMBREL_RESERVED_35 = 35,        /* flag, false */
    VIMBREL_BEATS = 36,              /* flag, true; fixed once initialised */
    VIMBREL_METER = 37,              /* flag, true; fixed once initialised */
    VIMBREL_NOTES = 38,              /* flag, true; fixed once initialised */
    VIMBREL_CHORDS = 39,             /* flag, false; fixed once initialised */
    VIMBREL_MELODY = 40,             /* flag, false; fixed once initialised */
    VIMBREL_KEY_DETECTION = 41,      /* flag, true; fixed once initialised */
    VIMBREL_POSTPROCESSING = 42,     /* flag, true */
    VIMBREL_RESERVED_43 = 43,        /* int, 0; other values than 1, 2 store 0 */
    VIMBREL_CHORD_VOCABULARY = 44,   /* set: pointer to a text, its first 255 characters copied
                                        (null: refused); get: pointer to the stored text; "" */
    VIMBREL_FOLD_CHORD_NOTES = 45,   /* flag, false */
    VIMBREL_SIMPLIFY_CHORDS = 46,    /* flag, false */
    VIMBREL_EQUALIZER = 47,          /* flag, true */
    VIMBREL_EQ_BAND0_TYPE = 48,      /* int equalizer_band_type, 1 */
    VIMBREL_EQ_BAND1_TYPE = 49,      /* 0 */
    VIMBREL_EQ_BAND2_TYPE = 50,      /* 2 */
    VIMBREL_EQ_BAND0_FREQUENCY = 51, /* float Hz, 261.63; the equalizer's range */
    VIMBREL_EQ_BAND1_FREQUENCY = 52, /* 698.46 */
    VIMBREL_EQ_BAND2_FREQUENCY = 53, /* 2093 */
    VIMBREL_EQ_BAND0_Q = 54,         /* float, 0.5 */
    VIMBREL_EQ_BAND1_Q = 55,
    VIMBREL_EQ_BAND2_Q = 56,
    VIMBREL_EQ_BAND0_GAIN = 57, /* float dB, 0; within +-18 */
    VIMBREL_EQ_BAND1_GAIN = 58,
    VIMBREL_EQ_BAND2_GAIN = 59,
    VIMBREL_LIVE_ESTIMATION = 60,  /* flag, false: live note events, tempo, chord, melody note */
    VIMBREL_VELOCITY_CURVE = 61,   /* float, 0.5; negative or NaN: refused */
    VIMBREL_LOUDNESS_METER = 62,   /* flag, true (not in the analysis chain) */
    VIMBREL_TUNER = 63,            /* flag, false: tuner mode; stored, then set returns the
                                      tuner's answer (false without a tuner) */
    VIMBREL_HARMONIC_PROFILE = 64, /* set only: pointer to 31 floats, copied (null, negative
                                      or not finite: refused); all 1.0 */
    VIMBREL_CROSSOVER = 65,        /* flag, true */
    VIMBREL_CROSSOVER_CUTOFF = 66, /* float Hz, 698.46; the crossover's range */
    VIMBREL_CROSSOVER_Q = 67,      /* float, 0.35355339 */
    VIMBREL_RANGE0_LIMITER = 68,   /* flag, true: enables the range limiter */
    VIMBREL_RANGE1_LIMITER = 69,
    VIMBREL_RANGE2_LIMITER = 70,
    VIMBREL_RANGE0_THRESHOLD = 71, /* float dBFS, -40 */
    VIMBREL_RANGE1_THRESHOLD = 72,
    VIMBREL_RANGE2_THRESHOLD = 73,
    VIMBREL_RANGE0_RATIO = 74, /* float, 20 */
    VIMBREL_RANGE1_RATIO = 75,
    VIMBREL_RANGE2_RATIO = 76,
    VIMBREL_RANGE0_ATTACK = 77, /* float ms, 200, 20, 10 */
    VIMBREL_RANGE1_ATTACK = 78,
    VIMBREL_RANGE2_ATTACK = 79,
    VIMBREL_RANGE0_RELEASE = 80, /* float ms, 1000, 500, 200 */
    VIMBREL_RANGE1_RELEASE = 81,
    VIMBREL_RANGE2_RELEASE = 82,
    VIMBREL_RANGE0_MAKEUP = 83, /* float dB, 12; get only (set: false) */
    VIMBREL_RANGE1_MAKEUP = 84,
    VIMBREL_RANGE2_MAKEUP = 85,
    VIMBREL_TRANSPOSE = 86,          /* int semitones, 0 */
    VIMBREL_CHORD_OCTAVE = 87,       /* int, 4 */
    VIMBREL_FASTEST_BEAT_LEVEL = 88, /* int, 4 */
    VIMBREL_SLOWEST_BEAT_LEVEL = 89, /* int, 0 */
    VIMBREL_OFFLINE = 90,            /* flag, true: recognizers keep every frame */
    VIMBREL_ELAPSED_TIME = 91,       /* get: float ms, hops analysed x hop period */
    VIMBREL_LEVEL = 92,              /* get: float dB, the compressor's detector level */
    VIMBREL_SILENCE_THRESHOLD = 93,  /* get: float dB, -60 */
    VIMBREL_DELAY = 94,   /* get: float samples at 16000 Hz (the crossover's range limiters are
                             not counted); 0 before initialising */
    VIMBREL_LATENCY = 95, /* get: float ms; 0 before initialising */
    VIMBREL_ASYMMETRIC_WINDOW = 96,    /* flag, true */
    VIMBREL_LOUDNESS = 97,             /* get: float LKFS, the loudness meter's reading */
    VIMBREL_POLYPHONY = 98,            /* get: int, notes sounding at the last hop */
    VIMBREL_MELODY_NOTE = 99,          /* get: int MIDI note, -1 none */
    VIMBREL_CENTS = 100,               /* get: int cents from the melody note, 0 without one */
    VIMBREL_CHORD = 101,               /* get: int chord code type x 12 + root, -1 none */
    VIMBREL_FINGER_PLACEMENT = 102,    /* get: pointer, null without a fingering chooser */
    VIMBREL_FRET_POSITION = 103,       /* get: int, -1 without a chooser */
    VIMBREL_FINGERING_ERROR = 104,     /* get: int, 0 without a chooser */
    VIMBREL_MELODY_MODELS = 105,       /* int, 2: a second melody model below MIDI 60 */
    VIMBREL_SPECTRUM = 106,            /* get: pointer to the power spectrum of the last hop
                                          (FFT size / 2 + 1 floats); null before initialising */
    VIMBREL_SPECTRUM_SIZE = 107,       /* get: int, FFT size / 2 */
    VIMBREL_LOG_SPECTRUM = 108,        /* get: pointer to the magnitudes on the log-frequency
                                          points; null before initialising */
    VIMBREL_LOG_SPECTRUM_SIZE = 109,   /* get: int, point count */
    VIMBREL_TUNER_RESULT = 110,        /* get: pointer to the 6 string_tuning of the last hop */
    VIMBREL_ACTIVATIONS = 111,         /* get: pointer to one float per atom; null before
                                          initialising */
    VIMBREL_ATOMS = 112,               /* get: int, notes plus the noise atom */
    VIMBREL_NOTE_COUNT = 113,          /* get: int */
    VIMBREL_PITCH_CLASS_PROFILE = 114, /* get: pointer to the pitch_class_profile of the last hop */
    VIMBREL_EQ_RESPONSE_SIZE = 115,    /* get: int, 200 */
    VIMBREL_EQ_RESPONSE = 116,         /* get: in: int band 0..2 or -1 (the total); out: pointer */
    VIMBREL_CROSSOVER_SPLIT_RMS = 117, /* get: pointer to 3 floats */
    VIMBREL_CROSSOVER_EFFECTS_RMS = 118,   /* get: pointer to 3 floats */
    VIMBREL_CROSSOVER_RESPONSE_SIZE = 119, /* get: int, 200 */
    VIMBREL_CROSSOVER_RESPONSE = 120       /* get: in: int range 0..2; out: pointer */
};

/* Writes one setting; true when it was stored (or the identifier stores
   nothing), false when it was refused and nothing changed. Null instance:
   false. Identifier 17: false. Identifiers 0, 10, 91 to 95, 97 to 104 and
   any outside 1..105: true, nothing changes. */
bool vimbrel_set(vimbrel_instance* instance, vimbrel_param identifier, engine_value value);

/* Reads one setting or result into *result, as the identifier says. Pointer
   results (26, 32, 44, 102, 106, 108, 110, 111, 114, 116 to 118, 120) need a
   pointer-sized location; 116 and 120 first read their index from the first
   4 bytes of it (an int32_t), so pass a zeroed pointer-sized variable with
   the index written into its first 4 bytes, or a union of the two. Null
   instance or result, identifiers 0, 10, 64 and any outside 1..120: false,
   nothing written. Identifier 17: true, nothing written. For unit results the
   unit's answer; nothing is written when the unit refuses. The pointers of
   102, 106, 108 and 111 are valid while the instance is initialised; those of
   26, 32, 44, 110 and 114 until vimbrel_close; the units' until vimbrel_close. */
bool vimbrel_get(vimbrel_instance* instance, vimbrel_param identifier, void* result);

#ifdef __cplusplus
}
#endif

#endif
