// The settings of the plug-in's file-conversion task, in plain C++ (no JUCE),
// so that the editor's task and the command-line converter, the conversion
// tests and the benchmark give their instance one and the same table: the live
// instance's unit, equalizer, factorisation and melody values, beats off, the
// key and scale chosen by the "scale" parameter as the live instance chooses
// them, and the engine's defaults for offline mode, post-processing and the
// factorisation's limits. The instance is opened at 16000 Hz with block 512,
// initialised with one channel, hop 512, window 2048, transform 4096 and
// concert pitch 440 Hz, then given the velocity curve of "dynamics".
#pragma once

#include "engine/interface/vimbrel.h"
#include "plugin/processor/ScaleChoice.h"

#include <cstdint>

// The task's choices, as the plug-in's parameters hold them (checked values).
struct conversion_task_choices
{
    int32_t scale = 0;     // 0 "Chromatic", 1 "Automatic" (follow the detected key), 2 "Custom"
    int32_t tonic = 5;     // tonal_pitch_class of the custom key: 5 is C major or A minor
    int32_t mode = 0;      // key_mode of the custom key: 0 major, 1 minor
    float dynamics = 0.5f; // the note-velocity curve
    bool verbose = false;
};

// The voice the task converts: the human vocal range, MIDI 36 to 86.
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

// The processor's low-cut frequency for the voice: C2, 440 x 2^((36 - 69)/12)
// computed in double precision and stored as float.
constexpr float conversion_task_low_cut = 65.40639f;

// Gives a freshly opened instance the task's settings table, in order, with
// the processor's low-cut frequency. The engine copies the key and the scale.
// vimbrel_initialize then sets the low cut five semitones below the lowest
// analysed note (49 Hz for the voice) in its own step, replacing the
// frequency set here.
inline void set_conversion_task_values(vimbrel_instance* engine,
                                       const conversion_task_choices& choices, float low_cut)
{
    vimbrel_set(engine, VIMBREL_VERBOSE, engine_flag(choices.verbose));
    set_plugin_voice_values(engine);
    vimbrel_set(engine, VIMBREL_LOW_CUT_FREQUENCY, engine_real(low_cut));
    vimbrel_set(engine, VIMBREL_BEATS, engine_flag(false));
    const ScaleChoice chosen = scaleChoiceFor(choices.scale, choices.mode, choices.tonic);
    vimbrel_set(engine, VIMBREL_KEY_DETECTION, engine_flag(chosen.keyDetection));
    vimbrel_set(engine, VIMBREL_KEY, engine_pointer(&chosen.key));
    vimbrel_set(engine, VIMBREL_SCALE, engine_pointer(&chosen.scale));
}

// An initialised instance with the task's settings for the given instrument,
// or null (nothing left open) when initialisation refuses. The descriptor
// must outlive the instance.
inline vimbrel_instance* open_conversion_task_engine(const conversion_task_choices& choices,
                                                     float low_cut, instrument_type type,
                                                     instrument_descriptor* descriptor)
{
    vimbrel_instance* engine = vimbrel_open(16000, 512);
    set_conversion_task_values(engine, choices, low_cut);
    if (!vimbrel_initialize(engine, 1, 512, 2048, 4096, type, 440.0f, descriptor, nullptr))
    {
        vimbrel_close(&engine);
        return nullptr;
    }
    vimbrel_set(engine, VIMBREL_VELOCITY_CURVE, engine_real(choices.dynamics));
    return engine;
}

// The same for the human voice at the processor's low cut (the command-line
// converter, the conversion tests and the benchmark).
inline vimbrel_instance* open_conversion_task_engine(const conversion_task_choices& choices,
                                                     conversion_task_voice& voice)
{
    return open_conversion_task_engine(choices, conversion_task_low_cut, INSTRUMENT_VOICE,
                                       &voice.descriptor);
}

// The task's status text for a conversion stage.
inline const char* conversion_task_stage_text(int stage)
{
    switch (stage)
    {
    case VIMBREL_STAGE_WRITING:
        return "Writing MIDI file...";
    case VIMBREL_STAGE_POSTPROCESSING:
        return "Post-processing... Please wait";
    case VIMBREL_STAGE_PROCESSING:
        return "Processing audio data...";
    default:
        return "Reading audio file...";
    }
}
