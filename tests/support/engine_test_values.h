// Reading and writing an engine instance's settings in the engine tests:
// typed wrappers over vimbrel_get that fail the test when the engine refuses,
// the plug-in's voice descriptor, and an instance opened and initialised the
// way the plug-in's live road does it.
#ifndef SANGVIK_TESTS_SUPPORT_ENGINE_TEST_VALUES_H
#define SANGVIK_TESTS_SUPPORT_ENGINE_TEST_VALUES_H

#include "engine/interface/vimbrel.h"

#include <gtest/gtest.h>

#include <cstdint>

inline int32_t get_integer(vimbrel_instance* instance, vimbrel_param identifier)
{
    int32_t value = -12345;
    EXPECT_TRUE(vimbrel_get(instance, identifier, &value)) << "identifier " << identifier;
    return value;
}

inline float get_real(vimbrel_instance* instance, vimbrel_param identifier)
{
    float value = -12345.0f;
    EXPECT_TRUE(vimbrel_get(instance, identifier, &value)) << "identifier " << identifier;
    return value;
}

template <typename T> const T* get_pointer(vimbrel_instance* instance, vimbrel_param identifier)
{
    const void* value = nullptr;
    EXPECT_TRUE(vimbrel_get(instance, identifier, &value)) << "identifier " << identifier;
    return static_cast<const T*>(value);
}

// A pointer result that takes an index (116, 120): the index in the first 4
// bytes of a pointer-sized location.
inline const float* get_indexed_curve(vimbrel_instance* instance, vimbrel_param identifier,
                                      int32_t index)
{
    union
    {
        int32_t index;
        const void* pointer;
    } location{};
    location.index = index;
    EXPECT_TRUE(vimbrel_get(instance, identifier, &location)) << "identifier " << identifier;
    return static_cast<const float*>(location.pointer);
}

// The plug-in's voice: the human vocal range, MIDI 36 to 86.
struct voice_descriptor
{
    int8_t range[2] = {36, 86};
    instrument_descriptor descriptor{VOICE_HUMAN, range, 51, 0};
};

// The settings the plug-in gives its live instance before listening, with a
// chromatic scale and key detection off (its "Chromatic" choice).
inline void apply_plugin_settings(vimbrel_instance* instance)
{
    vimbrel_set(instance, VIMBREL_LIVE_ESTIMATION, engine_integer(1));
    vimbrel_set(instance, VIMBREL_OFFLINE, engine_integer(0));
    vimbrel_set(instance, VIMBREL_POSTPROCESSING, engine_integer(0));
    vimbrel_set(instance, VIMBREL_LOUDNESS_METER, engine_integer(0));
    vimbrel_set(instance, VIMBREL_LEVELER, engine_integer(0));
    vimbrel_set(instance, VIMBREL_LOW_CUT_FREQUENCY, engine_real(65.40639f));
    vimbrel_set(instance, VIMBREL_EQ_BAND0_TYPE, engine_integer(0));
    vimbrel_set(instance, VIMBREL_EQ_BAND0_FREQUENCY, engine_real(163.52f));
    vimbrel_set(instance, VIMBREL_EQ_BAND0_GAIN, engine_real(1.96f));
    vimbrel_set(instance, VIMBREL_EQ_BAND1_GAIN, engine_real(-3.0f));
    vimbrel_set(instance, VIMBREL_EQ_BAND2_GAIN, engine_real(-6.0f));
    vimbrel_set(instance, VIMBREL_HARMONIC_DECAY, engine_real(2.0f));
    vimbrel_set(instance, VIMBREL_NNMF_SPARSITY, engine_integer(1));
    vimbrel_set(instance, VIMBREL_NNMF_SPARSITY_WEIGHT, engine_real(1.0f));
    vimbrel_set(instance, VIMBREL_NNMF_COACTIVATION_WEIGHT, engine_real(1.0f));
    vimbrel_set(instance, VIMBREL_NNMF_CONTINUITY_WEIGHT, engine_real(1.0f));
    vimbrel_set(instance, VIMBREL_NNMF_ITERATIONS, engine_integer(100));
    vimbrel_set(instance, VIMBREL_NNMF_TOLERANCE, engine_real(0.001f));
    vimbrel_set(instance, VIMBREL_METER, engine_integer(0));
    vimbrel_set(instance, VIMBREL_NOTES, engine_integer(0));
    vimbrel_set(instance, VIMBREL_CHORDS, engine_integer(0));
    vimbrel_set(instance, VIMBREL_MELODY, engine_integer(1));
    vimbrel_set(instance, VIMBREL_MELODY_MODELS, engine_integer(1));
    const musical_key no_key{-1, -1};
    const scale_setting chromatic{SCALE_KIND_CHROMATIC, MODE_NONE, -1};
    vimbrel_set(instance, VIMBREL_KEY_DETECTION, engine_integer(0));
    vimbrel_set(instance, VIMBREL_KEY, engine_pointer(&no_key));
    vimbrel_set(instance, VIMBREL_SCALE, engine_pointer(&chromatic));
}

// vimbrel_initialize as the plug-in calls it: one channel, hop 512, window
// 2048, transform 4096, voice, 440 Hz, no dictionary file.
inline bool initialize_for_voice(vimbrel_instance* instance, voice_descriptor* voice,
                                 float concert_pitch = 440.0f)
{
    return vimbrel_initialize(instance, 1, 512, 2048, 4096, INSTRUMENT_VOICE, concert_pitch,
                              &voice->descriptor, nullptr);
}

#endif
