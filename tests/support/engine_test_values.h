// Reading and writing an engine instance's settings in the engine tests:
// typed wrappers over vimbrel_get that fail the test when the engine refuses,
// an instance fixture, and (from plugin_settings.h) the plug-in's voice
// descriptor and an instance set up and initialised the way the plug-in's
// live road does it.
#ifndef SANGVIK_TESTS_SUPPORT_ENGINE_TEST_VALUES_H
#define SANGVIK_TESTS_SUPPORT_ENGINE_TEST_VALUES_H

#include "engine/interface/vimbrel.h"
#include "support/plugin_settings.h"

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

// A fixture holding an instance opened at 44100 Hz with block 512, and the
// plug-in's voice for initialising it; the instance is closed at the end.
struct engine_instance_fixture : ::testing::Test
{
    vimbrel_instance* instance = vimbrel_open(44100, 512);
    voice_descriptor voice;
    void TearDown() override { vimbrel_close(&instance); }
};

#endif
