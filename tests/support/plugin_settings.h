// The plug-in's live instance for the engine tests and benchmarks, without
// GoogleTest: the voice it analyses and the settings it gives the instance
// before listening.
#ifndef SANGVIK_TESTS_SUPPORT_PLUGIN_SETTINGS_H
#define SANGVIK_TESTS_SUPPORT_PLUGIN_SETTINGS_H

#include "engine/interface/vimbrel.h"
#include "tools/conversion_task.h"

#include <cstdint>

// The plug-in's voice: the human vocal range, MIDI 36 to 86.
using voice_descriptor = conversion_task_voice;

// The settings the plug-in gives its live instance before listening: live
// estimation, no post-processing, the voice's low cut (C2), 100
// factorisation iterations to 0.001, and its shared voice values. The scale
// is the "Chromatic" choice (key detection off) unless SCALE_KIND_AUTOMATIC
// is asked for (the "Automatic" choice: key detection on, the scale
// following the key).
inline void apply_plugin_settings(vimbrel_instance* instance,
                                  scale_kind kind = SCALE_KIND_CHROMATIC)
{
    vimbrel_set(instance, VIMBREL_LIVE_ESTIMATION, engine_integer(1));
    vimbrel_set(instance, VIMBREL_OFFLINE, engine_integer(0));
    vimbrel_set(instance, VIMBREL_POSTPROCESSING, engine_integer(0));
    set_plugin_voice_values(instance);
    vimbrel_set(instance, VIMBREL_LOW_CUT_FREQUENCY, engine_real(65.40639f));
    vimbrel_set(instance, VIMBREL_NNMF_ITERATIONS, engine_integer(100));
    vimbrel_set(instance, VIMBREL_NNMF_TOLERANCE, engine_real(0.001f));
    const bool automatic = kind == SCALE_KIND_AUTOMATIC;
    const musical_key no_key{-1, -1};
    const scale_setting scale{automatic ? SCALE_KIND_AUTOMATIC : SCALE_KIND_CHROMATIC, MODE_NONE,
                              -1};
    vimbrel_set(instance, VIMBREL_KEY_DETECTION, engine_flag(automatic));
    vimbrel_set(instance, VIMBREL_KEY, engine_pointer(&no_key));
    vimbrel_set(instance, VIMBREL_SCALE, engine_pointer(&scale));
}

// vimbrel_initialize as the plug-in calls it: one channel, hop 512, window
// 2048, transform 4096, voice, 440 Hz by default, no dictionary file.
inline bool initialize_for_voice(vimbrel_instance* instance, voice_descriptor* voice,
                                 float concert_pitch = 440.0f)
{
    return vimbrel_initialize(instance, 1, 512, 2048, 4096, INSTRUMENT_VOICE, concert_pitch,
                              &voice->descriptor, nullptr);
}

#endif
