// The General MIDI name tables: the standard spellings, the family boundaries,
// and empty texts for indexes outside the tables.
#include "engine/writers/general_midi_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

// The published tables, as the standards spell them.

// General MIDI Level 1 Sound Set, programs 0 to 127.
const char* const level_1_instruments[] = {
    "Acoustic Grand Piano",    // 0
    "Bright Acoustic Piano",   // 1
    "Electric Grand Piano",    // 2
    "Honky-tonk Piano",        // 3
    "Electric Piano 1",        // 4
    "Electric Piano 2",        // 5
    "Harpsichord",             // 6
    "Clavi",                   // 7
    "Celesta",                 // 8
    "Glockenspiel",            // 9
    "Music Box",               // 10
    "Vibraphone",              // 11
    "Marimba",                 // 12
    "Xylophone",               // 13
    "Tubular Bells",           // 14
    "Dulcimer",                // 15
    "Drawbar Organ",           // 16
    "Percussive Organ",        // 17
    "Rock Organ",              // 18
    "Church Organ",            // 19
    "Reed Organ",              // 20
    "Accordion",               // 21
    "Harmonica",               // 22
    "Tango Accordion",         // 23
    "Acoustic Guitar (nylon)", // 24
    "Acoustic Guitar (steel)", // 25
    "Electric Guitar (jazz)",  // 26
    "Electric Guitar (clean)", // 27
    "Electric Guitar (muted)", // 28
    "Overdriven Guitar",       // 29
    "Distortion Guitar",       // 30
    "Guitar harmonics",        // 31
    "Acoustic Bass",           // 32
    "Electric Bass (finger)",  // 33
    "Electric Bass (pick)",    // 34
    "Fretless Bass",           // 35
    "Slap Bass 1",             // 36
    "Slap Bass 2",             // 37
    "Synth Bass 1",            // 38
    "Synth Bass 2",            // 39
    "Violin",                  // 40
    "Viola",                   // 41
    "Cello",                   // 42
    "Contrabass",              // 43
    "Tremolo Strings",         // 44
    "Pizzicato Strings",       // 45
    "Orchestral Harp",         // 46
    "Timpani",                 // 47
    "String Ensemble 1",       // 48
    "String Ensemble 2",       // 49
    "SynthStrings 1",          // 50
    "SynthStrings 2",          // 51
    "Choir Aahs",              // 52
    "Voice Oohs",              // 53
    "Synth Voice",             // 54
    "Orchestra Hit",           // 55
    "Trumpet",                 // 56
    "Trombone",                // 57
    "Tuba",                    // 58
    "Muted Trumpet",           // 59
    "French Horn",             // 60
    "Brass Section",           // 61
    "SynthBrass 1",            // 62
    "SynthBrass 2",            // 63
    "Soprano Sax",             // 64
    "Alto Sax",                // 65
    "Tenor Sax",               // 66
    "Baritone Sax",            // 67
    "Oboe",                    // 68
    "English Horn",            // 69
    "Bassoon",                 // 70
    "Clarinet",                // 71
    "Piccolo",                 // 72
    "Flute",                   // 73
    "Recorder",                // 74
    "Pan Flute",               // 75
    "Blown Bottle",            // 76
    "Shakuhachi",              // 77
    "Whistle",                 // 78
    "Ocarina",                 // 79
    "Lead 1 (square)",         // 80
    "Lead 2 (sawtooth)",       // 81
    "Lead 3 (calliope)",       // 82
    "Lead 4 (chiff)",          // 83
    "Lead 5 (charang)",        // 84
    "Lead 6 (voice)",          // 85
    "Lead 7 (fifths)",         // 86
    "Lead 8 (bass + lead)",    // 87
    "Pad 1 (new age)",         // 88
    "Pad 2 (warm)",            // 89
    "Pad 3 (polysynth)",       // 90
    "Pad 4 (choir)",           // 91
    "Pad 5 (bowed)",           // 92
    "Pad 6 (metallic)",        // 93
    "Pad 7 (halo)",            // 94
    "Pad 8 (sweep)",           // 95
    "FX 1 (rain)",             // 96
    "FX 2 (soundtrack)",       // 97
    "FX 3 (crystal)",          // 98
    "FX 4 (atmosphere)",       // 99
    "FX 5 (brightness)",       // 100
    "FX 6 (goblins)",          // 101
    "FX 7 (echoes)",           // 102
    "FX 8 (sci-fi)",           // 103
    "Sitar",                   // 104
    "Banjo",                   // 105
    "Shamisen",                // 106
    "Koto",                    // 107
    "Kalimba",                 // 108
    "Bag pipe",                // 109
    "Fiddle",                  // 110
    "Shanai",                  // 111
    "Tinkle Bell",             // 112
    "Agogo",                   // 113
    "Steel Drums",             // 114
    "Woodblock",               // 115
    "Taiko Drum",              // 116
    "Melodic Tom",             // 117
    "Synth Drum",              // 118
    "Reverse Cymbal",          // 119
    "Guitar Fret Noise",       // 120
    "Breath Noise",            // 121
    "Seashore",                // 122
    "Bird Tweet",              // 123
    "Telephone Ring",          // 124
    "Helicopter",              // 125
    "Applause",                // 126
    "Gunshot",                 // 127
};

// General MIDI Level 1 Percussion Key Map, keys 35 to 81.
const char* const level_1_percussion[] = {
    "Acoustic Bass Drum", // 35
    "Bass Drum 1",        // 36
    "Side Stick",         // 37
    "Acoustic Snare",     // 38
    "Hand Clap",          // 39
    "Electric Snare",     // 40
    "Low Floor Tom",      // 41
    "Closed Hi Hat",      // 42
    "High Floor Tom",     // 43
    "Pedal Hi-Hat",       // 44
    "Low Tom",            // 45
    "Open Hi-Hat",        // 46
    "Low-Mid Tom",        // 47
    "Hi-Mid Tom",         // 48
    "Crash Cymbal 1",     // 49
    "High Tom",           // 50
    "Ride Cymbal 1",      // 51
    "Chinese Cymbal",     // 52
    "Ride Bell",          // 53
    "Tambourine",         // 54
    "Splash Cymbal",      // 55
    "Cowbell",            // 56
    "Crash Cymbal 2",     // 57
    "Vibraslap",          // 58
    "Ride Cymbal 2",      // 59
    "Hi Bongo",           // 60
    "Low Bongo",          // 61
    "Mute Hi Conga",      // 62
    "Open Hi Conga",      // 63
    "Low Conga",          // 64
    "High Timbale",       // 65
    "Low Timbale",        // 66
    "High Agogo",         // 67
    "Low Agogo",          // 68
    "Cabasa",             // 69
    "Maracas",            // 70
    "Short Whistle",      // 71
    "Long Whistle",       // 72
    "Short Guiro",        // 73
    "Long Guiro",         // 74
    "Claves",             // 75
    "Hi Wood Block",      // 76
    "Low Wood Block",     // 77
    "Mute Cuica",         // 78
    "Open Cuica",         // 79
    "Mute Triangle",      // 80
    "Open Triangle",      // 81
};

// General MIDI Level 2 standard set: the additions below the Level 1 map, keys 27 to 34.
const char* const level_2_additions_below[] = {
    "High Q",          // 27
    "Slap",            // 28
    "Scratch Push",    // 29
    "Scratch Pull",    // 30
    "Sticks",          // 31
    "Square Click",    // 32
    "Metronome Click", // 33
    "Metronome Bell",  // 34
};

// General MIDI Level 2 standard set: the additions above it, keys 82 to 87.
const char* const level_2_additions_above[] = {
    "Shaker",      // 82
    "Jingle Bell", // 83
    "Belltree",    // 84
    "Castanets",   // 85
    "Mute Surdo",  // 86
    "Open Surdo",  // 87
};

// Both lookups are held against the same table row for each program from 0 to 127, so they have to
// agree with each other as well as with the table. The comparison is by text, not by pointer, and
// the streamed program number tells which row failed.
TEST(general_midi_names, instrument_names_are_the_published_table)
{
    // The bound is a literal that has to match the number of rows in level_1_instruments. A larger
    // bound would read past the end of the array, and a smaller one would leave the last rows
    // unchecked.
    for (int32_t program = 0; program < 128; program++)
    {
        EXPECT_STREQ(gm_1_instrument_name(program), level_1_instruments[program]) << program;
        // This lookup takes an unsigned program, hence the cast. It changes nothing here because
        // the loop value is never negative; the case table further down covers the negative one.
        EXPECT_STREQ(gm_1_instrument_group_name(static_cast<uint32_t>(program)),
                     level_1_instruments[program])
            << program;
    }
}

// The arrays start at index 0 while the keys do not, so each loop subtracts the first key of its
// own table. Together the three loops cover keys 27 to 87 of the Level 2 lookup without a gap.
TEST(general_midi_names, drum_sounds_are_the_published_tables)
{
    // Key 35 reads row 0 and key 81 reads row 46, the last of the 47 rows. The offset 35 and both
    // loop bounds belong together and have to change together.
    for (int32_t key = 35; key <= 81; key++)
    {
        EXPECT_STREQ(gm_1_drum_sound_name(key), level_1_percussion[key - 35]) << key;
        // Kit 0 is the standard set, which has to give the Level 1 texts for these keys. A
        // different spelling in either lookup fails here.
        EXPECT_STREQ(gm_2_drum_sound_name(0, key), level_1_percussion[key - 35]) << key;
    }
    // Key 27 reads row 0 and key 34 reads row 7. Only the Level 2 lookup is asked, since the Level
    // 1 lookup has no name for these keys.
    for (int32_t key = 27; key <= 34; key++)
        EXPECT_STREQ(gm_2_drum_sound_name(0, key), level_2_additions_below[key - 27]) << key;
    // Key 82 reads row 0 and key 87 reads row 5, which ends the range of named keys.
    for (int32_t key = 82; key <= 87; key++)
        EXPECT_STREQ(gm_2_drum_sound_name(0, key), level_2_additions_above[key - 82]) << key;
}

// The expected texts are written out again instead of being read from level_1_instruments. A wrong
// spelling put into both that table and the tested lookup would still fail here for the listed
// programs.
TEST(general_midi_names, instrument_names_keep_the_standard_spellings)
{
    // The last two rows stand one step outside the table on either side, -1 and 128, and expect an
    // empty text. That text is a real empty string, as EXPECT_STREQ does not treat a null pointer
    // as equal to "".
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
        // For the row with -1 the cast gives 4294967295, so the unsigned lookup has to reject a
        // very large index rather than a negative one. Both lookups share the expected text.
        EXPECT_STREQ(gm_1_instrument_group_name(static_cast<uint32_t>(c.program)), c.name)
            << c.program;
    }

    // A set drops duplicates, so two programs with the same name would leave fewer than 128
    // entries. This catches a row copied twice even among the programs that the cases above do not
    // list.
    std::set<std::string> names;
    for (int32_t program = 0; program < 128; program++)
        names.insert(gm_1_instrument_name(program));
    EXPECT_EQ(names.size(), 128u);
    // The size check alone would accept one program with an empty name, because the empty text
    // counts as a distinct entry too.
    EXPECT_EQ(names.count(""), 0u);
}

// The family depends on the low eight bits of the program alone. 256 + 8 = 264 has the low byte 8
// and gives the second family, -256 has the low byte 0 and gives Piano, and -1 has the low byte
// 255 and gives an empty text.
TEST(general_midi_names, families_follow_the_programs_low_byte)
{
    // Each family spans eight programs, so the family index is the program divided by 8: 39 / 8 =
    // 4 is Bass and 40 / 8 = 5 is Strings. Pairs such as 7 and 8 or 119 and 120 sit on both sides
    // of a boundary. Low bytes from 128 to 255 belong to no family.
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

// Three lookups are checked in turn: the Level 1 drum sounds, the Level 2 drum sounds by kit and
// key, and the Level 2 kit names. Each table mixes known entries with values just outside the
// valid ones.
TEST(general_midi_names, drum_sounds_and_kits)
{
    // Keys 34 and 82 are the nearest neighbours of the range 35 to 81. They are named in Level 2,
    // so an empty text here shows that the Level 1 lookup does not pick up the additions.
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

    // The kit is judged before the key. Kit -1 with key 0 gives "Not Implemented" although key 0
    // has no name in the standard set either, and kit 8 gives it even for the known key 42. Within
    // kit 0 the key is reduced to its low byte: 256 + 42 = 298 reads as 42, while 26, 88 and 200
    // stay unnamed.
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
    // Kit and key are both printed on a failure, since key 42 occurs with more than one kit.
    for (const auto& c : gm_2)
        EXPECT_STREQ(gm_2_drum_sound_name(c.kit, c.key), c.name) << c.kit << " " << c.key;
    // The standard set holds the Level 1 key map unchanged.
    for (int32_t key = 35; key <= 81; key++)
        EXPECT_STREQ(gm_2_drum_sound_name(0, key), gm_1_drum_sound_name(key)) << key;

    // Kit programs are sparse, so most numbers between them have no name: 1 is empty although 0
    // and 8 are kits, while 24 and 25 are neighbours with a name each. The largest unsigned value
    // has to give an empty text as well.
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
