/*
 * Answers name lookups by number from constant tables compiled into the program. The exported
 * functions check or narrow their argument first and then index a table, except for drum kits,
 * whose sparse program numbers are searched for. The percussion names are held in three adjoining
 * runs of keys, so the Level 1 lookup reads the middle run alone while the Level 2 lookup chooses
 * among all three. The position of an entry is its meaning: inserting, dropping or reordering one
 * renames what follows it.
 */
#include "engine/writers/general_midi_names.h"

namespace
{

// The program number is the index, with eight entries for each family, so program 24 is the first
// guitar, "Acoustic Guitar (nylon)". Keep exactly 128 entries: the array would accept fewer and
// fill the rest with null pointers, and a lost comma joins two names and shifts the later ones.
const char* const instrument_names[128] = {
    // Piano
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi",
    // Chromatic Percussion
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba", "Xylophone", "Tubular Bells",
    "Dulcimer",
    // Organ
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ", "Reed Organ", "Accordion",
    "Harmonica", "Tango Accordion",
    // Guitar
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)",
    "Electric Guitar (clean)", "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar",
    "Guitar harmonics",
    // Bass
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
    "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    // Strings
    "Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings", "Pizzicato Strings",
    "Orchestral Harp", "Timpani",
    // Ensemble
    "String Ensemble 1", "String Ensemble 2", "SynthStrings 1", "SynthStrings 2", "Choir Aahs",
    "Voice Oohs", "Synth Voice", "Orchestra Hit",
    // Brass
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section", "SynthBrass 1",
    "SynthBrass 2",
    // Reed
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon",
    "Clarinet",
    // Pipe
    "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    // Synth Lead
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)",
    "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    // Synth Pad
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)", "Pad 5 (bowed)",
    "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    // Synth Effects
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)", "FX 5 (brightness)",
    "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    // Ethnic
    "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bag pipe", "Fiddle", "Shanai",
    // Percussive
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum",
    "Reverse Cymbal",
    // Sound Effects
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter",
    "Applause", "Gunshot"};

const char* const family_piano = "Piano";
// Families of programs 8 to 119, eight programs to an entry: 14 * 8 = 112. The first and last
// families stand apart because the lookup handles their ranges separately.
const char* const middle_families[14] = {"Chromatic Percussion",
                                         "Organ",
                                         "Guitar",
                                         "Bass",
                                         "Strings",
                                         "Ensemble",
                                         "Brass",
                                         "Reed",
                                         "Pipe",
                                         "Synth Lead",
                                         "Synth Pad",
                                         "Synth Effects",
                                         "Ethnic",
                                         "Percussive"};
const char* const family_sound_effects = "Sound Effects";

// Keys 35 to 81 of the Level 1 key map.
const int32_t first_gm_1_key = 35;
// Entry i names key 35 + i, so key 42 is entry 7, "Closed Hi Hat", and the 47 entries end at key
// 81. Both drum lookups read this table, so a changed name shows in both.
const char* const gm_1_drum_sounds[47] = {"Acoustic Bass Drum",
                                          "Bass Drum 1",
                                          "Side Stick",
                                          "Acoustic Snare",
                                          "Hand Clap",
                                          "Electric Snare",
                                          "Low Floor Tom",
                                          "Closed Hi Hat",
                                          "High Floor Tom",
                                          "Pedal Hi-Hat",
                                          "Low Tom",
                                          "Open Hi-Hat",
                                          "Low-Mid Tom",
                                          "Hi-Mid Tom",
                                          "Crash Cymbal 1",
                                          "High Tom",
                                          "Ride Cymbal 1",
                                          "Chinese Cymbal",
                                          "Ride Bell",
                                          "Tambourine",
                                          "Splash Cymbal",
                                          "Cowbell",
                                          "Crash Cymbal 2",
                                          "Vibraslap",
                                          "Ride Cymbal 2",
                                          "Hi Bongo",
                                          "Low Bongo",
                                          "Mute Hi Conga",
                                          "Open Hi Conga",
                                          "Low Conga",
                                          "High Timbale",
                                          "Low Timbale",
                                          "High Agogo",
                                          "Low Agogo",
                                          "Cabasa",
                                          "Maracas",
                                          "Short Whistle",
                                          "Long Whistle",
                                          "Short Guiro",
                                          "Long Guiro",
                                          "Claves",
                                          "Hi Wood Block",
                                          "Low Wood Block",
                                          "Mute Cuica",
                                          "Open Cuica",
                                          "Mute Triangle",
                                          "Open Triangle"};

// Keys 27 to 34 and 82 to 87: the standard set's additions around the Level 1 map.
const int32_t first_gm_2_key = 27;
// Follows from the last table below: its six entries start at key 82 and end at 87. Raise this
// bound only together with that table, or the lookup reads past its end.
const int32_t last_gm_2_key = 87;
// Entry i names key 27 + i; the eight entries end at key 34, just below the Level 1 run.
const char* const gm_2_low_drum_sounds[8] = {"High Q",          "Slap",          "Scratch Push",
                                             "Scratch Pull",    "Sticks",        "Square Click",
                                             "Metronome Click", "Metronome Bell"};
// Entry i names key 82 + i, directly above the Level 1 run.
const char* const gm_2_high_drum_sounds[6] = {"Shaker",    "Jingle Bell", "Belltree",
                                              "Castanets", "Mute Surdo",  "Open Surdo"};

// Pairs a program with its name, because the kit programs have gaps and cannot serve as an index.
struct drum_kit
{
    uint32_t program;
    const char* name;
};
// Programs must be unique here, since the search returns the first match. The order has no other
// effect.
const drum_kit gm_2_drum_kits[] = {{0, "Standard Kit"},    {8, "Room Kit"},       {16, "Power Kit"},
                                   {24, "Electronic Kit"}, {25, "Analog Kit"},    {32, "Jazz Kit"},
                                   {40, "Brush Kit"},      {48, "Orchestra Kit"}, {56, "SFX Kit"}};

// Returned for values out of range, so callers get a valid, zero-terminated text instead of a null
// pointer.
const char* const empty_text = "";

} // namespace

extern "C" {

const char* gm_1_instrument_name(int32_t program)
{
    // The parameter is signed, so both ends need a check before it is used as an index.
    if (program < 0 || program > 127) return empty_text;
    return instrument_names[program];
}

const char* gm_1_instrument_group_name(uint32_t index)
{
    // One comparison is enough for an unsigned index: a negative number passed by a caller
    // converts to a very large one and is turned away here.
    if (index > 127) return empty_text;
    return instrument_names[index];
}

const char* gm_1_instrument_group_name_by_instrument(int32_t program)
{
    // Masking makes program 256 count as 0, "Piano", while -1 becomes 255 and gives the empty
    // text.
    const uint32_t byte = static_cast<uint32_t>(program) & 0xFFu;
    if (byte < 8) return family_piano;
    // Subtracting the eight piano programs and dividing by the family size gives the entry: 24
    // becomes (24 - 8) / 8 = 2, "Guitar", and 119 becomes 13, "Percussive".
    if (byte < 120) return middle_families[(byte - 8) / 8];
    if (byte < 128) return family_sound_effects;
    return empty_text;
}

const char* gm_1_drum_sound_name(int32_t key)
{
    // The range is tested before the subtraction, which would otherwise give a negative index for
    // keys under 35.
    if (key < first_gm_1_key || key > 81) return empty_text;
    return gm_1_drum_sounds[key - first_gm_1_key];
}

const char* gm_2_drum_kit_name(uint32_t program)
{
    // A linear search over nine entries; a program between two kits, such as 9, matches none and
    // falls through to the empty text.
    for (const drum_kit& kit : gm_2_drum_kits)
        if (kit.program == program) return kit.name;
    return empty_text;
}

const char* gm_2_drum_sound_name(int32_t kit, int32_t key)
{
    // The kit is tested before the key, so another kit gives this text even for a key outside the
    // range.
    if (kit != 0) return "Not Implemented";
    // The key wraps to a signed byte before the range check: 291 becomes 35 and names a sound,
    // while 200 becomes -56 and gives the empty text.
    const int32_t byte_key = static_cast<int8_t>(static_cast<uint8_t>(key & 0xFF));
    if (byte_key < first_gm_2_key || byte_key > last_gm_2_key) return empty_text;
    // The tests run upwards through the three runs, each relying on the one before it. Key 34
    // reads low entry 7, key 60 reads Level 1 entry 25, "Hi Bongo", and key 85 reads high entry 3,
    // "Castanets".
    if (byte_key < first_gm_1_key) return gm_2_low_drum_sounds[byte_key - first_gm_2_key];
    if (byte_key <= 81) return gm_1_drum_sounds[byte_key - first_gm_1_key];
    return gm_2_high_drum_sounds[byte_key - 82];
}

} // extern "C"
