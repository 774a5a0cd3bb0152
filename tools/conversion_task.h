// The plug-in's file-conversion task without the plug-in: an engine instance
// opened at 16000 Hz with block 512 and given the task's settings (the live
// instance's unit, equalizer, factorisation and melody settings, beats off,
// the engine's defaults for offline mode, post-processing and the
// factorisation's limits), initialised for the human voice, MIDI 36 to 86.
// Shared by tools/convert, the conversion tests and the benchmark; the
// engine tests and benchmarks share its voice and its plug-in values.
#pragma once

#include "engine/interface/vimbrel.h"

#include <cstdint>

// The task's choices, as the plug-in's parameters hold them.
struct conversion_task_choices
{
    int32_t scale = 0;     // 0 "Chromatic", 1 "Automatic" (follow the detected key), 2 "Custom"
    int32_t tonic = 5;     // tonal_pitch_class of the custom key: 5 is C major or A minor
    int32_t mode = 0;      // key_mode of the custom key: 0 major, 1 minor
    float dynamics = 0.5f; // the note-velocity curve
    bool verbose = false;
};

// The voice the task converts: the human vocal range.
struct conversion_task_voice
{
    int8_t range[2] = {36, 86};
    instrument_descriptor descriptor{VOICE_HUMAN, range, 51, 0};
};

// The values the plug-in gives its live instance and its conversion task
// alike: no loudness meter or leveler, the voice's equalizer, harmonic decay
// 2, the factorisation's sparsity and weights, and the melody (one model)
// alone among the recognizers. Shared with the engine tests and benchmarks.
inline void set_plugin_voice_values(vimbrel_instance* engine)
{
    vimbrel_set(engine, VIMBREL_LOUDNESS_METER, engine_flag(false));
    vimbrel_set(engine, VIMBREL_LEVELER, engine_flag(false));
    vimbrel_set(engine, VIMBREL_EQ_BAND0_TYPE, engine_integer(0));
    vimbrel_set(engine, VIMBREL_EQ_BAND0_FREQUENCY, engine_real(163.52f));
    vimbrel_set(engine, VIMBREL_EQ_BAND0_GAIN, engine_real(1.96f));
    vimbrel_set(engine, VIMBREL_EQ_BAND1_GAIN, engine_real(-3.0f));
    vimbrel_set(engine, VIMBREL_EQ_BAND2_GAIN, engine_real(-6.0f));
    vimbrel_set(engine, VIMBREL_HARMONIC_DECAY, engine_real(2.0f));
    vimbrel_set(engine, VIMBREL_NNMF_SPARSITY, engine_integer(1));
    vimbrel_set(engine, VIMBREL_NNMF_SPARSITY_WEIGHT, engine_real(1.0f));
    vimbrel_set(engine, VIMBREL_NNMF_COACTIVATION_WEIGHT, engine_real(1.0f));
    vimbrel_set(engine, VIMBREL_NNMF_CONTINUITY_WEIGHT, engine_real(1.0f));
    vimbrel_set(engine, VIMBREL_METER, engine_flag(false));
    vimbrel_set(engine, VIMBREL_NOTES, engine_flag(false));
    vimbrel_set(engine, VIMBREL_CHORDS, engine_flag(false));
    vimbrel_set(engine, VIMBREL_MELODY, engine_flag(true));
    vimbrel_set(engine, VIMBREL_MELODY_MODELS, engine_integer(1));
}

// The processor's low-cut frequency for the voice: C2.
constexpr float conversion_task_low_cut = 65.406f;

// An initialised instance with the task's settings, or null (nothing left
// open) when initialisation refuses. The voice must outlive the instance.
inline vimbrel_instance* open_conversion_task_engine(const conversion_task_choices& choices,
                                                     conversion_task_voice& voice)
{
    vimbrel_instance* engine = vimbrel_open(16000, 512);
    vimbrel_set(engine, VIMBREL_VERBOSE, engine_flag(choices.verbose));
    set_plugin_voice_values(engine);
    vimbrel_set(engine, VIMBREL_LOW_CUT_FREQUENCY, engine_real(conversion_task_low_cut));
    vimbrel_set(engine, VIMBREL_BEATS, engine_flag(false));
    vimbrel_set(engine, VIMBREL_KEY_DETECTION, engine_flag(choices.scale == 1));
    musical_key key{KEY_MODE_NONE, -1};
    scale_setting scale{SCALE_KIND_CHROMATIC, MODE_NONE, -1};
    if (choices.scale == 2)
    {
        key = musical_key{choices.mode, choices.tonic};
        scale = scale_setting{SCALE_KIND_DIATONIC, key_mode_to_musical_mode(choices.mode),
                              circle_of_fifths_to_chromatic_scale(choices.mode, choices.tonic)};
    }
    else if (choices.scale == 1)
    {
        scale = scale_setting{SCALE_KIND_AUTOMATIC, MODE_NONE, -1};
    }
    vimbrel_set(engine, VIMBREL_KEY, engine_pointer(&key));
    vimbrel_set(engine, VIMBREL_SCALE, engine_pointer(&scale));
    if (!vimbrel_initialize(engine, 1, 512, 2048, 4096, INSTRUMENT_VOICE, 440.0f, &voice.descriptor,
                            nullptr))
    {
        vimbrel_close(&engine);
        return nullptr;
    }
    vimbrel_set(engine, VIMBREL_VELOCITY_CURVE, engine_real(choices.dynamics));
    return engine;
}
