// The General MIDI name tables: the standard spellings, the family boundaries,
// and empty texts for indexes outside the tables.
#include "engine/writers/general_midi_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

TEST(general_midi_names, instrument_names_keep_the_standard_spellings)
{
    struct
    {
        int32_t program;
        const char* name;
    } const cases[] = {
        {0, "Acoustic Grand Piano"},
        {1, "Bright Acoustic Piano"},
        {3, "Honky-tonk Piano"},
        {7, "Clavi"},
        {24, "Acoustic Guitar (nylon)"},
        {25, "Acoustic Guitar (steel)"},
        {26, "Electric Guitar (jazz)"},
        {31, "Guitar harmonics"},
        {33, "Electric Bass (finger)"},
        {40, "Violin"},
        {41, "Viola"},
        {42, "Cello"},
        {43, "Contrabass"},
        {50, "SynthStrings 1"},
        {54, "Synth Voice"},
        {87, "Lead 8 (bass + lead)"},
        {103, "FX 8 (sci-fi)"},
        {109, "Bag pipe"},
        {111, "Shanai"},
        {127, "Gunshot"},
        {-1, ""},
        {128, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(gm_1_instrument_name(c.program), c.name) << c.program;
        EXPECT_STREQ(gm_1_instrument_group_name(static_cast<uint32_t>(c.program)), c.name)
            << c.program;
    }

    std::set<std::string> names;
    for (int32_t program = 0; program < 128; program++)
        names.insert(gm_1_instrument_name(program));
    EXPECT_EQ(names.size(), 128u);
    EXPECT_EQ(names.count(""), 0u);
}

TEST(general_midi_names, families_follow_the_programs_low_byte)
{
    struct
    {
        int32_t program;
        const char* family;
    } const cases[] = {
        {0, "Piano"},
        {7, "Piano"},
        {8, "Chromatic Percussion"},
        {16, "Organ"},
        {24, "Guitar"},
        {39, "Bass"},
        {40, "Strings"},
        {48, "Ensemble"},
        {56, "Brass"},
        {64, "Reed"},
        {72, "Pipe"},
        {80, "Synth Lead"},
        {88, "Synth Pad"},
        {96, "Synth Effects"},
        {104, "Ethnic"},
        {119, "Percussive"},
        {120, "Sound Effects"},
        {127, "Sound Effects"},
        {128, ""},
        {200, ""},
        {255, ""},
        {256 + 8, "Chromatic Percussion"},
        {-256, "Piano"},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(gm_1_instrument_group_name_by_instrument(c.program), c.family) << c.program;
}

TEST(general_midi_names, drum_sounds_and_kits)
{
    struct
    {
        int32_t key;
        const char* name;
    } const gm_1[] = {
        {35, "Acoustic Bass Drum"},
        {42, "Closed Hi Hat"},
        {44, "Pedal Hi-Hat"},
        {46, "Open Hi-Hat"},
        {81, "Open Triangle"},
        {34, ""},
        {82, ""},
        {-100, ""},
    };
    for (const auto& c : gm_1)
        EXPECT_STREQ(gm_1_drum_sound_name(c.key), c.name) << c.key;

    struct
    {
        int32_t kit;
        int32_t key;
        const char* name;
    } const gm_2[] = {
        {0, 27, "High Q"},
        {0, 34, "Metronome Bell"},
        {0, 35, "Acoustic Bass Drum"},
        {0, 42, "Closed Hi Hat"},
        {0, 81, "Open Triangle"},
        {0, 82, "Shaker"},
        {0, 87, "Open Surdo"},
        {0, 256 + 42, "Closed Hi Hat"},
        {0, 26, ""},
        {0, 88, ""},
        {0, 200, ""},
        {8, 42, "Not Implemented"},
        {-1, 0, "Not Implemented"},
    };
    for (const auto& c : gm_2)
        EXPECT_STREQ(gm_2_drum_sound_name(c.kit, c.key), c.name) << c.kit << " " << c.key;
    // The standard set holds the Level 1 key map unchanged.
    for (int32_t key = 35; key <= 81; key++)
        EXPECT_STREQ(gm_2_drum_sound_name(0, key), gm_1_drum_sound_name(key)) << key;

    struct
    {
        uint32_t program;
        const char* name;
    } const kits[] = {
        {0, "Standard Kit"},
        {1, ""},
        {8, "Room Kit"},
        {16, "Power Kit"},
        {24, "Electronic Kit"},
        {25, "Analog Kit"},
        {32, "Jazz Kit"},
        {40, "Brush Kit"},
        {48, "Orchestra Kit"},
        {56, "SFX Kit"},
        {127, ""},
        {0xFFFFFFFFu, ""},
    };
    for (const auto& c : kits)
        EXPECT_STREQ(gm_2_drum_kit_name(c.program), c.name) << c.program;
}

} // namespace
