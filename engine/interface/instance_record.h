/* The engine instance's record, for the engine's own sources (the life
   cycle, the settings, initialisation, the analysis step and the file
   conversion): not part of the public interface. Fields follow the order in
   which the engine describes an instance. */
#ifndef VIMBREL_ENGINE_INTERFACE_INSTANCE_RECORD_H
#define VIMBREL_ENGINE_INTERFACE_INSTANCE_RECORD_H

#include <stdint.h>
#include <stdio.h>

#include "engine/interface/instance.h"
#include "engine/interface/settings.h"
#include "engine/recognizers/instrument.h"
#include "engine/recognizers/guitar_fingering.h"
#include "engine/recognizers/harmony_recognizer.h"
#include "engine/recognizers/key_recognizer.h"
#include "engine/recognizers/melody_recognizer.h"
#include "engine/recognizers/meter_recognizer.h"
#include "engine/recognizers/multi_pitch_recognizer.h"
#include "engine/recognizers/nnmf.h"
#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/list.h"
#include "toolkit/spectral/interpolator.h"
#include "toolkit/spectral/stft.h"
#include "toolkit/spectral/window.h"
#include "toolkit/theory/music_theory.h"
#include "toolkit/theory/scale_mask.h"
#include "toolkit/units/amplifier.h"
#include "toolkit/units/compressor.h"
#include "toolkit/units/crossover.h"
#include "toolkit/units/equalizer.h"
#include "toolkit/units/leveler.h"
#include "toolkit/units/limiter.h"
#include "toolkit/units/loudness_meter.h"
#include "toolkit/units/low_cut_filter.h"
#include "toolkit/units/noise_gate.h"
#include "toolkit/units/resampler.h"
#include "toolkit/units/tuner.h"

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    engine_internal_rate = 16000,
    engine_harmonics = 31,
    engine_chord_vocabulary_size = 256,
    engine_tuner_strings = 6
};

struct vimbrel_instance
{
    uint8_t verbose;
    float silence_threshold;
    int64_t sample_rate;
    int64_t internal_rate;
    float max_frequency;
    int32_t block_size;
    int32_t channels;
    instrument_type instrument;
    instrument_descriptor* descriptor;
    int8_t lowest_note, highest_note;
    int8_t lowest_analysed_note, highest_analysed_note;
    int32_t points_per_semitone;
    int32_t string_count;
    int32_t frets;
    float harmonic_decay;
    float harmonic_profile[engine_harmonics];
    float concert_pitch;
    int32_t dictionary_from_file;
    int32_t harmonics;
    float inharmonicity;
    int32_t hop;
    window_descriptor window;
    int32_t window_length;
    uint8_t asymmetric_window;
    float window_latency;
    float* synthesis_frame;
    int32_t overlap;
    int32_t fft_size;
    float* fft_work;
    float* spectrum;
    float* phase;
    int8_t top_note;
    int32_t point_count;
    float* point_frequencies;
    float* log_spectrum;
    interpolator* interpolator;
    stft* transform;
    uint8_t initialised;
    uint8_t trim_silence;
    float start_offset;
    float max_duration;
    uint8_t normalize;
    float target_level;
    int32_t reserved_43;

    amplifier* amplifier;
    loudness_meter* loudness_meter;
    leveler* leveler;
    low_cut_filter* low_cut_filter;
    equalizer* equalizer;
    noise_gate* noise_gate;
    crossover* crossover;
    compressor* compressor;
    limiter* limiter;

    uint8_t beats, meter;
    int32_t fastest_beat_level, slowest_beat_level;
    int32_t reserved_23;
    int32_t midi_division;
    int32_t time_signature_denominator_exponent;
    int32_t time_signature_numerator;
    float reserved_28;
    meter_recognizer* meter_recognizer;
    uint8_t key_detection;
    key_recognizer* key_recognizer;
    musical_key key;
    uint8_t notes;
    int32_t transposition;
    multi_pitch_recognizer* multi_pitch_recognizer;
    live_note_event* hop_note_events; /* 2 x note count records */
    int32_t hop_note_event_count;
    uint8_t chords;
    int32_t chord_octave;
    char chord_vocabulary[engine_chord_vocabulary_size];
    uint8_t fold_chord_notes, simplify_chords;
    harmony_recognizer* harmony_recognizer;
    int32_t chord_code;
    uint8_t melody;
    int32_t melody_models;
    melody_recognizer* melody_recognizer;
    uint8_t offline;
    uint8_t align_with_beats;
    uint8_t postprocessing;
    int32_t tempo;
    uint8_t reserved_35;
    float* onset_work; /* max(point count, atom count) floats */
    uint8_t guitar_fingering_enabled;
    guitar_fingering* fingering;
    resampler* resampler;
    int32_t mono_input_size;
    float* mono_input;
    int32_t hop_size_out;
    float* hop_buffer;
    float* ranges[3];
    int32_t input_capacity;
    float* input;
    int32_t input_fill;
    int32_t note_count, atom_count;
    float* dictionary;
    float* transposed_dictionary;
    float* activations;
    pitch_class_profile profile;
    smoother activation_smoother;
    nnmf_parameters factorisation;
    float velocity_curve;
    scale_setting scale;
    uint8_t* scale_mask;
    live_note_event* event_output; /* 2 x note count */
    int32_t frames_per_minute;
    float onset_value;
    float hop_period;
    int32_t hop_counter;
    vimbrel_output_format output_format;
    list* beat_list;
    list* note_list;
    list* melody_list;
    list* chord_list;
    list* key_section_list;
    uint8_t live_estimation;
    int32_t polyphony;
    float* previous_phase; /* FFT size / 2 + 1 floats, as many as the phase of a hop */
    uint8_t tuner_mode;
    tuner* tuner;
    string_tuning tuner_result[engine_tuner_strings];
    uint8_t melody_note;
    int32_t cents;
    uint8_t onset_flag;
    int32_t maximum_polyphony;
    FILE* log;

    /* Room of the arrays above that are sized at initialisation (counts of records). */
    int32_t hop_note_event_capacity;
    int32_t event_output_capacity;
};

/* The input size of one hop for the resampler (fixed for an instance). */
int32_t vimbrel_hop_input_size(const vimbrel_instance* instance);

/* Delay of the analysis in samples at 16000 Hz: the analysis window's delay
   plus the resampler's, low-cut filter's, equalizer's, crossover's (its
   filters only, not its range limiters' 44-sample look-ahead) and limiter's;
   0 for null or an instance that is not initialised. */
float vimbrel_delay(const vimbrel_instance* instance);
/* vimbrel_delay in ms; 0 when not initialised. */
float vimbrel_latency(const vimbrel_instance* instance);

/* One analysis step over count interleaved frames (at most one hop's input
   size; non-finite samples count as 0, others are limited to +-1000). Returns the hop note events
   or null; with event_count not null it receives the number of events of this hop, 0 when none were
   estimated, -1 when the estimate failed. Audio-thread safe with the offline setting off. */
const live_note_event* vimbrel_analyze(vimbrel_instance* instance, const float* frames,
                                       int32_t count, int32_t* event_count);

#ifdef __cplusplus
}
#endif

#endif
