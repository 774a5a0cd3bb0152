/*
 * Converts keys, scales, notes, chords and frequencies between their numeric forms and into
 * display text, through constant tables and arithmetic modulo 12. Questions of scale membership
 * share one path: a key is turned into a mode and a chromatic tonic, interval_above reduces the
 * note to its distance from that tonic, and diatonic_set or degree_of judges the distance. The
 * tables are indexed by enum values, pitch classes or circle positions with at most a fixed shift,
 * so their order must follow the numbering in the header. The only shared data are constants, so
 * the functions can be called in any order.
 */
#include "toolkit/theory/music_theory.h"

#include "toolkit/math/conversions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace
{

// Builds one table row from a list of semitone distances. Each distance is used directly as an
// index into the 23 slots, so it must lie between 0 and 22; the largest one used below is 21.
constexpr chord_profile chord(std::initializer_list<int> intervals)
{
    // Value initialisation zeroes all the slots, so only the listed tones need to be written.
    chord_profile profile{};
    for (int interval : intervals)
        profile.intervals[interval] = 1.0f;
    // This counts list entries, not filled slots, so an interval listed twice would be counted
    // twice.
    profile.tones = static_cast<int32_t>(intervals.size());
    return profile;
}

// Indexed by pitch class. The natural notes must be spelled the same here and in sharp_names,
// because scientific_pitch_notation compares the two entries to tell whether a note has two names.
const char* const flat_names[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                    "Gb", "G",  "Ab", "A",  "Bb", "B"};
const char* const sharp_names[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                     "F#", "G",  "G#", "A",  "A#", "B"};
// Indexed by circle position, each entry a fifth above the one before. The major and minor tables
// are aligned so that one index names a relative pair: position 5 is C here and A in
// minor_tonic_names.
const char* const major_tonic_names[12] = {"Db", "Ab", "Eb", "Bb", "F", "C",
                                           "G",  "D",  "A",  "E",  "B", "F#"};
const char* const minor_tonic_names[12] = {"Bb", "F", "C",  "G",  "D",  "A",
                                           "E",  "B", "F#", "C#", "G#", "D#"};
// Starts at mode 1, so the index is the mode minus 1; MODE_NONE has no entry.
const char* const mode_names[7] = {"Ionian (major)", "Dorian",     "Phrygian",
                                   "Lydian",         "Mixolydian", "Aeolian (natural minor)",
                                   "Locrian"};
// Starts at octave -1, so the index is the octave plus 1.
const char* const octave_names[11] = {"Dbl contra", "Sub contra", "Contra", "Great",
                                      "Small",      "1 line",     "2 line", "3 line",
                                      "4 line",     "5 line",     "6 line"};
const char* const roman_numerals[7] = {"I", "II", "III", "IV", "V", "VI", "VII"};

// clang-format off
const char* const chord_texts[49] = {
    "maj",     "min",      "7",        "dim",      "dim7",     "aug",      "sus2",
    "sus4",    "maj7",     "m7",       "7sus4",    "maj9",     "maj11",    "maj13",
    "maj9#11", "maj13#11", "add9",     "6add9",    "maj7b5",   "maj7#5",   "m6",
    "m9",      "m11",      "m13",      "madd9",    "m6add9",   "mmaj7",    "mmaj9",
    "m7b5",    "m7#5",     "6",        "9",        "11",       "13",       "7b5",
    "7#5",     "7b9",      "7#9",      "7(b5,b9)", "7(b5,#9)", "7(#5,b9)", "7(#5,#9)",
    "9b5",     "9#5",      "13#11",    "13b9",     "11b9",     "sus2sus4", "-5",
};
// clang-format on

// Intervals above the root of the diatonic tones, one bit per interval 0 to 11.
constexpr uint32_t major_scale_set =
    1u << 0 | 1u << 2 | 1u << 4 | 1u << 5 | 1u << 7 | 1u << 9 | 1u << 11;
constexpr uint32_t minor_scale_set =
    1u << 0 | 1u << 2 | 1u << 3 | 1u << 5 | 1u << 7 | 1u << 8 | 1u << 10;
// The intersection of the major and minor sets: 0, 2, 5 and 7 are the intervals both scales
// contain.
constexpr uint32_t common_tone_set = 1u << 0 | 1u << 2 | 1u << 5 | 1u << 7;

// (note - tonic + 132) mod 12, remainder truncated as in C; the sum is formed
// in 64 bits so that no argument overflows it.
int32_t interval_above(int64_t note, int64_t tonic)
{
    // 132 is 11 x 12, so adding it keeps the pitch class while making differences down to -132
    // non-negative. C above a B tonic is (0 - 11 + 132) mod 12 = 1. A difference of -133 gives -1,
    // which callers must be ready for.
    return static_cast<int32_t>((note - tonic + 132) % 12);
}

bool in_set(uint32_t set, int32_t interval)
{
    // The range test has to come before the shift, since interval_above can return a negative
    // number and shifting by one is undefined.
    return interval >= 0 && interval < 12 && ((set >> interval) & 1u) != 0;
}

// Dorian, Phrygian, Lydian, Mixolydian and Locrian get the same four common tones as MODE_NONE,
// not their own seven.
uint32_t diatonic_set(musical_mode mode)
{
    if (mode == MODE_IONIAN) return major_scale_set;
    if (mode == MODE_AEOLIAN) return minor_scale_set;
    return common_tone_set;
}

// Must agree with diatonic_set: the degree is 0 exactly for the intervals missing from the set of
// that mode. Interval 4 is degree 3 in Ionian and 0 in Aeolian, while interval 3 is the reverse.
// Negative intervals fall to the default and give 0.
int32_t degree_of(musical_mode mode, pitch_class tonic, int32_t note)
{
    switch (interval_above(note, tonic))
    {
    case 0:
        return 1;
    case 2:
        return 2;
    case 5:
        return 4;
    case 7:
        return 5;
    case 4:
        return mode == MODE_IONIAN ? 3 : 0;
    case 9:
        return mode == MODE_IONIAN ? 6 : 0;
    case 11:
        return mode == MODE_IONIAN ? 7 : 0;
    case 3:
        return mode == MODE_AEOLIAN ? 3 : 0;
    case 8:
        return mode == MODE_AEOLIAN ? 6 : 0;
    case 10:
        return mode == MODE_AEOLIAN ? 7 : 0;
    default:
        return 0;
    }
}

// Substituted for null key pointers, so that functions can read the fields without a separate null
// branch.
const musical_key no_key = {KEY_MODE_NONE, -1};

} // namespace

// Declared extern "C" in the header, which gives these definitions C linkage.

const chord_profile g_chord_profiles[49] = {
    chord({0, 4, 7}),                 // maj
    chord({0, 3, 7}),                 // min
    chord({0, 4, 7, 10}),             // 7
    chord({0, 3, 6}),                 // dim
    chord({0, 3, 6, 9}),              // dim7
    chord({0, 4, 8}),                 // aug
    chord({0, 2, 7}),                 // sus2
    chord({0, 5, 7}),                 // sus4
    chord({0, 4, 7, 11}),             // maj7
    chord({0, 3, 7, 10}),             // m7
    chord({0, 5, 7, 10}),             // 7sus4
    chord({0, 4, 7, 11, 14}),         // maj9
    chord({0, 4, 7, 11, 14, 17}),     // maj11
    chord({0, 4, 7, 11, 14, 17, 21}), // maj13
    chord({0, 4, 7, 11, 14, 18}),     // maj9#11
    chord({0, 4, 7, 11, 14, 18, 21}), // maj13#11
    chord({0, 4, 7, 14}),             // add9
    chord({0, 4, 7, 9, 14}),          // 6add9
    chord({0, 4, 6, 11}),             // maj7b5
    chord({0, 4, 8, 11}),             // maj7#5
    chord({0, 3, 7, 9}),              // m6
    chord({0, 3, 7, 10, 14}),         // m9
    chord({0, 3, 7, 10, 14, 17}),     // m11
    chord({0, 3, 7, 10, 14, 17, 21}), // m13
    chord({0, 3, 7, 14}),             // madd9
    chord({0, 3, 7, 9, 14}),          // m6add9
    chord({0, 3, 7, 11}),             // mmaj7
    chord({0, 3, 7, 11, 14}),         // mmaj9
    chord({0, 3, 6, 10}),             // m7b5
    chord({0, 3, 8, 10}),             // m7#5
    chord({0, 4, 7, 9}),              // 6
    chord({0, 4, 7, 10, 14}),         // 9
    chord({0, 4, 7, 10, 14, 17}),     // 11
    chord({0, 4, 7, 10, 14, 17, 21}), // 13
    chord({0, 4, 6, 10}),             // 7b5
    chord({0, 4, 8, 10}),             // 7#5
    chord({0, 4, 7, 10, 13}),         // 7b9
    chord({0, 4, 7, 10, 15}),         // 7#9
    chord({0, 4, 6, 10, 13}),         // 7(b5,b9)
    chord({0, 4, 6, 10, 15}),         // 7(b5,#9)
    chord({0, 4, 8, 10, 13}),         // 7(#5,b9)
    chord({0, 4, 8, 10, 15}),         // 7(#5,#9)
    chord({0, 4, 6, 10, 14}),         // 9b5
    chord({0, 4, 8, 10, 14}),         // 9#5
    chord({0, 4, 7, 10, 14, 18, 21}), // 13#11
    chord({0, 4, 7, 10, 13, 17, 21}), // 13b9
    chord({0, 4, 7, 10, 13, 17}),     // 11b9
    chord({0, 2, 5, 7}),              // sus2sus4
    chord({0, 4, 6}),                 // -5
};

// In the layout of chord_texts.
// clang-format off
const chord_quality g_chord_qualities[49] = {
    QUALITY_MAJOR, QUALITY_MINOR, QUALITY_DOMINANT, QUALITY_DIMINISHED,
        QUALITY_DIMINISHED, QUALITY_AUGMENTED, QUALITY_NONE,
    QUALITY_NONE, QUALITY_MAJOR, QUALITY_MINOR, QUALITY_DOMINANT,
        QUALITY_MAJOR, QUALITY_MAJOR, QUALITY_MAJOR,
    QUALITY_MAJOR, QUALITY_MAJOR, QUALITY_MAJOR, QUALITY_MAJOR,
        QUALITY_MAJOR, QUALITY_MAJOR, QUALITY_MINOR,
    QUALITY_MINOR, QUALITY_MINOR, QUALITY_MINOR, QUALITY_MINOR,
        QUALITY_MINOR, QUALITY_MINOR, QUALITY_MINOR,
    QUALITY_HALF_DIMINISHED, QUALITY_MINOR, QUALITY_MAJOR, QUALITY_DOMINANT,
        QUALITY_DOMINANT, QUALITY_DOMINANT, QUALITY_DOMINANT,
    QUALITY_DOMINANT, QUALITY_DOMINANT, QUALITY_DOMINANT, QUALITY_DOMINANT,
        QUALITY_DOMINANT, QUALITY_DOMINANT, QUALITY_DOMINANT,
    QUALITY_DOMINANT, QUALITY_DOMINANT, QUALITY_DOMINANT, QUALITY_DOMINANT,
        QUALITY_DOMINANT, QUALITY_NONE, QUALITY_MAJOR,
};
// clang-format on

key_mode musical_mode_to_key_mode(musical_mode mode)
{
    if (mode == MODE_IONIAN) return KEY_MODE_MAJOR;
    if (mode == MODE_AEOLIAN) return KEY_MODE_MINOR;
    return KEY_MODE_NONE;
}

// The two enumerations mark "none" differently, -1 for a key mode and 0 for a musical mode, so a
// value must pass through this function and not a cast. Going from a scale to a key and back turns
// Dorian into MODE_NONE.
musical_mode key_mode_to_musical_mode(key_mode mode)
{
    if (mode == KEY_MODE_MAJOR) return MODE_IONIAN;
    if (mode == KEY_MODE_MINOR) return MODE_AEOLIAN;
    return MODE_NONE;
}

// A fifth is 7 semitones, and 7 x 7 = 49 leaves 1 modulo 12, so multiplying by 7 converts in both
// directions. C major gives (3 + 0 + 2) mod 12 = 5, and A minor gives (0 + 63 + 2) mod 12 = 5, the
// same position for the relative pair.
tonal_pitch_class chromatic_scale_to_circle_of_fifths(key_mode mode, pitch_class tonic)
{
    if (mode == -1 || tonic == -1) return -1;
    int64_t offset = mode != KEY_MODE_MINOR ? 3 : 0;
    return static_cast<tonal_pitch_class>((offset + 7 * int64_t{tonic} + 2) % 12);
}

// Undoes chromatic_scale_to_circle_of_fifths for tonics 0 to 11. D major sits at position 7, and
// (49 + 49) mod 12 = 2 is D again. If an offset changes in one function, the matching one here
// must change too.
pitch_class circle_of_fifths_to_chromatic_scale(key_mode mode, tonal_pitch_class position)
{
    if (mode == -1 || position == -1) return -1;
    int64_t offset = mode == KEY_MODE_MINOR ? 70 : 49;
    return static_cast<pitch_class>((7 * int64_t{position} + offset) % 12);
}

musical_key diatonic_scale_to_key(const diatonic_scale* scale)
{
    if (scale == nullptr) return no_key;
    musical_key key = {musical_mode_to_key_mode(scale->mode), -1};
    // The mode is kept even when the tonic is -1, so an Ionian scale without a tonic gives
    // {KEY_MODE_MAJOR, -1}, which is_no_key still reports as no key.
    if (key.mode == -1 || scale->tonic == -1) return key;
    key.tonic = chromatic_scale_to_circle_of_fifths(key.mode, scale->tonic);
    return key;
}

diatonic_scale key_to_diatonic_scale(const musical_key* key)
{
    if (key == nullptr) key = &no_key;
    // The mode converts on its own, but the tonic needs both fields: {0, -1} becomes {MODE_IONIAN,
    // -1}, while {-1, 5} becomes {MODE_NONE, -1}.
    return {key_mode_to_musical_mode(key->mode),
            circle_of_fifths_to_chromatic_scale(key->mode, key->tonic)};
}

// Only the mode flips, because relative keys share a circle position: {0, 5}, C major, becomes {1,
// 5}, A minor. A tonic of -1 is carried over unchanged.
musical_key relative_key(const musical_key* key)
{
    if (key == nullptr) return no_key;
    if (key->mode == KEY_MODE_MAJOR) return {KEY_MODE_MINOR, key->tonic};
    if (key->mode == KEY_MODE_MINOR) return {KEY_MODE_MAJOR, key->tonic};
    return no_key;
}

bool is_no_key(const musical_key* key)
{
    return key == nullptr || key->mode == -1 || key->tonic == -1;
}

// Compares the raw fields, so {-1, 5} and {-1, -1} are different here although is_no_key is true
// for both.
bool is_different_key(const musical_key* a, const musical_key* b)
{
    if (a == nullptr) a = &no_key;
    if (b == nullptr) b = &no_key;
    return a->mode != b->mode || a->tonic != b->tonic;
}

const char* key_mode_to_string(key_mode mode)
{
    return mode == KEY_MODE_MINOR ? "m" : "";
}

const char* musical_mode_to_string(musical_mode mode)
{
    // Out-of-range modes, MODE_NONE among them, give a null pointer where the other text functions
    // give "", so callers have to test the result before using it as a string.
    if (mode < MODE_IONIAN || mode > MODE_LOCRIAN) return nullptr;
    return mode_names[mode - 1];
}

const char* tonal_pitch_class_to_string(key_mode mode, tonal_pitch_class position)
{
    if (mode == -1 || position < 0 || position > 11) return "";
    return mode == KEY_MODE_MINOR ? minor_tonic_names[position] : major_tonic_names[position];
}

const char* pitch_class_to_string(pitch_class pitch, bool sharps)
{
    if (pitch < 0 || pitch > 11) return "";
    return sharps ? sharp_names[pitch] : flat_names[pitch];
}

const char* root_to_string(const musical_key* key, pitch_class pitch)
{
    if (is_no_key(key) || pitch < 0 || pitch > 11) return "";
    // The limit of 5 follows the tonic tables: the major keys at positions 0 to 4 are Db, Ab, Eb,
    // Bb and F. The position has no upper check here, and anything above 11 spells with sharps.
    return key->tonic < 5 ? flat_names[pitch] : sharp_names[pitch];
}

// The name is formatted in a local buffer first, so that text stays untouched when it turns out
// not to fit. The longest result, "C#-1/Db-1", takes 9 characters plus the terminator and fits the
// 12 bytes.
int32_t scientific_pitch_notation(char* text, int32_t size, uint8_t note, const musical_key* key)
{
    // Only MIDI notes 0 to 127 have a name; 255 is none.
    if (text == nullptr || note > 127) return 0;
    // Notes 0 to 127 give octaves -1 to 9; note 127 is 127 / 12 - 1 = 9 with pitch 7, so G9.
    int octave = note / 12 - 1;
    int pitch = note % 12;
    char work[12];
    int length;
    if (!is_no_key(key))
        length = std::snprintf(work, sizeof work, "%s%d", root_to_string(key, pitch), octave);
    else if (std::strcmp(sharp_names[pitch], flat_names[pitch]) != 0)
        length = std::snprintf(work, sizeof work, "%s%d/%s%d", sharp_names[pitch], octave,
                               flat_names[pitch], octave);
    else
        length = std::snprintf(work, sizeof work, "%s%d", sharp_names[pitch], octave);
    // Equality is refused as well, because the terminating zero needs a byte: "C4" requires a size
    // of at least 3. Zero and negative sizes also end here.
    if (length < 0 || length >= size) return 0;
    std::memcpy(text, work, static_cast<size_t>(length) + 1);
    return length;
}

const char* octave_to_string(int32_t octave)
{
    if (octave < -1 || octave > 9) return "";
    return octave_names[octave + 1];
}

const char* notation_to_string(notation_shift shift)
{
    switch (shift)
    {
    case NOTATION_8VA:
        return "8va";
    case NOTATION_8VB:
        return "8vb";
    case NOTATION_15MA:
        return "15ma";
    case NOTATION_15MB:
        return "15mb";
    default:
        return "";
    }
}

const char* roman_numeral(int32_t degree)
{
    if (degree < 1 || degree > 7) return "";
    return roman_numerals[degree - 1];
}

const char* chord_type_to_string(chord_type type)
{
    if (type < 0 || type > 48) return "";
    return chord_texts[type];
}

char clef_to_char(clef value)
{
    if (value == CLEF_TREBLE) return 'G';
    if (value == CLEF_BASS) return 'F';
    return '\0';
}

int8_t octave_to_pitch(int32_t octave)
{
    // Octaves -1 to 9 give 0 to 120. Octave 10 would give 132, beyond what a signed 8-bit value
    // can hold. The product is formed in 64 bits so that no argument overflows it.
    return static_cast<int8_t>(12 * int64_t{octave} + 12);
}

int32_t pitch_to_octave(int8_t note)
{
    // Truncation puts notes -11 to -1 in octave -1, together with notes 0 to 11; octave -2 starts
    // at note -12 and goes down.
    return note / 12 - 1;
}

clef clef_from_note_number(uint8_t note)
{
    // Tested before the cast, since 255 would read as -1 and come out as bass.
    if (note == 255) return CLEF_NONE;
    return static_cast<int8_t>(note) < 60 ? CLEF_BASS : CLEF_TREBLE;
}

pitch_class interval_to_pitch_class(int32_t interval)
{
    // An interval of -1 gives 131 mod 12 = 11, the pitch class just below the octave.
    return static_cast<pitch_class>((int64_t{interval} + 132) % 12);
}

int32_t interval_in_cents(float reference, float frequency)
{
    float ratio = frequency / reference;
    // A zero, negative or non-finite ratio has no interval, and its logarithm
    // must never reach the conversion to int.
    if (!(ratio > 0.0f) || !std::isfinite(ratio)) return 0;
    // Doubling the frequency, as from 440 to 880, gives a ratio of 2 and so 1200 cents. The
    // logarithm of a positive finite float stays within about -149 to 128, so the rounded result
    // always fits the integer.
    return static_cast<int32_t>(std::round(1200.0f * std::log2(ratio)));
}

float frequency_by_cents(int32_t cents, float frequency)
{
    // Reverses interval_in_cents apart from rounding: 1200 cents doubles the frequency and -1200
    // halves it.
    return frequency * std::exp2(static_cast<float>(cents) / 1200.0f);
}

int32_t scale_degree(const diatonic_scale* scale, int32_t note)
{
    // The tonic -1 enters the arithmetic as an ordinary number and acts like 11, so a null scale
    // does not give 0 for every note: note 59 yields (59 + 1 + 132) mod 12 = 0, degree 1.
    if (scale == nullptr) return degree_of(MODE_NONE, -1, note);
    return degree_of(scale->mode, scale->tonic, note);
}

int32_t harmonic_function(const musical_key* key, pitch_class root)
{
    // The key's tonic is a circle position and must become a pitch class before it can be
    // subtracted from the root. In C major, {0, 5}, the tonic becomes 0 and root 7 is degree 5.
    diatonic_scale scale = key_to_diatonic_scale(key);
    return degree_of(scale.mode, scale.tonic, root);
}

chord_type scale_degree_to_chord(musical_mode mode, int32_t degree, bool seventh)
{
    if (degree < 1 || degree > 7) return CHORD_NONE;
    if (mode == MODE_IONIAN)
    {
        // Triads stacked from the major scale itself; the flag affects the fifth degree alone.
        const chord_type chords[7] = {
            CHORD_MAJ, CHORD_MIN, CHORD_MIN, CHORD_MAJ, seventh ? CHORD_7 : CHORD_MAJ,
            CHORD_MIN, CHORD_DIM};
        return chords[degree - 1];
    }
    if (mode == MODE_AEOLIAN)
    {
        // Built from the natural minor scale, so the fifth degree is a minor triad, and the
        // seventh flag has no effect in this mode.
        const chord_type chords[7] = {CHORD_MIN, CHORD_DIM, CHORD_MAJ, CHORD_MIN,
                                      CHORD_MIN, CHORD_MAJ, CHORD_MAJ};
        return chords[degree - 1];
    }
    return CHORD_NONE;
}

bool is_chromatic_note(const diatonic_scale* scale, int32_t note)
{
    musical_mode mode = scale != nullptr ? scale->mode : MODE_NONE;
    pitch_class tonic = scale != nullptr ? scale->tonic : -1;
    return !in_set(diatonic_set(mode), interval_above(note, tonic));
}

// Stops at the first tone outside the scale. In C major with root 2, mask 145 (bits 0, 4 and 7)
// gives tones 2, 6 and 9, and 6 is not in the major set, so the result is true; with bits 0, 3 and
// 7 the tones 2, 5 and 9 all belong. Mask bits above 22 are ignored.
bool is_chromatic_chord(const musical_key* key, pitch_class root, uint32_t mask)
{
    if (key == nullptr) key = &no_key;
    pitch_class tonic = circle_of_fifths_to_chromatic_scale(key->mode, key->tonic);
    uint32_t set = diatonic_set(key_mode_to_musical_mode(key->mode));
    for (int i = 0; i <= 22; ++i)
    {
        if (((mask >> i) & 1u) == 0) continue;
        auto tone = static_cast<int8_t>(int64_t{root} + i);
        if (!in_set(set, interval_above(tone, tonic))) return true;
    }
    return false;
}

pitch_class_profile* scale_chord_to_pitch_class_profile(pitch_class_profile* profile, int32_t code)
{
    if (profile == nullptr) return profile;
    // The cases below only set tones, so values left from an earlier use have to be cleared first.
    for (float& value : profile->values)
        value = 0.0f;
    profile->values[0] = 1.0f;
    profile->count = 3;
    // The code is compared with the chord types themselves, not split into type and root. A
    // transposed code from chord_to_int would be misread: type 0 on root 1 is code 1, which
    // matches CHORD_MIN.
    switch (code)
    {
    case CHORD_MAJ:
        profile->values[4] = profile->values[7] = 1.0f;
        break;
    case CHORD_MIN:
        profile->values[3] = profile->values[7] = 1.0f;
        break;
    case CHORD_7:
        profile->values[4] = profile->values[7] = profile->values[10] = 1.0f;
        break;
    case CHORD_DIM:
        profile->values[3] = profile->values[6] = 1.0f;
        break;
    default:
        profile->count = 1;
        break;
    }
    return profile;
}

int32_t chord_to_int(chord_type type, pitch_class root)
{
    if (type == -1 || root == -1) return -1;
    // Reversible by int_to_chord for roots 0 to 11: type 9 on root 2 gives 110, and 110 / 12 = 9
    // with remainder 2.
    return static_cast<int32_t>(int64_t{type} * 12 + root);
}

chord_type int_to_chord(int32_t code, chord_type* type, pitch_class* root)
{
    // The test for -1 is needed because -1 / 12 truncates to 0, which would turn "no chord" into
    // CHORD_MAJ.
    chord_type t = code == -1 ? CHORD_NONE : code / 12;
    pitch_class r = code == -1 ? -1 : code % 12;
    if (type != nullptr) *type = t;
    if (root != nullptr) *root = r;
    return t;
}

bool is_rest_chord(chord_type type, pitch_class root)
{
    return type == -1 || root == -1;
}

bool is_different_chord(chord_type type_1, pitch_class root_1, chord_type type_2,
                        pitch_class root_2)
{
    // Raw comparison: two rests stored as (-1, 0) and (-1, -1) count as different, though
    // is_rest_chord holds for both.
    return type_1 != type_2 || root_1 != root_2;
}

// Sums the activations per pitch class, then divides by how many notes fell into each class. For
// notes 60 to 72, class 0 gets the mean of entries 0 and 12 and the other classes hold one note
// each. When highest is below lowest the loop never runs, and the result is an all-zero profile
// with a return of true.
bool compute_pitch_class_profile(const float* activations, int32_t lowest, int32_t highest,
                                 bool normalise, pitch_class_profile* profile)
{
    if (activations == nullptr || profile == nullptr) return false;
    int32_t counters[12] = {};
    profile->count = 12;
    for (float& value : profile->values)
        value = 0.0f;
    // The note runs in 64 bits so that a range ending at the largest int ends;
    // a note below 0 belongs to the pitch class of its non-negative remainder.
    for (int64_t n = lowest; n <= highest; ++n)
    {
        auto pitch = static_cast<int>(((n % 12) + 12) % 12);
        // The array starts at the lowest note, so it must hold highest - lowest + 1 values.
        profile->values[pitch] += activations[n - lowest];
        ++counters[pitch];
    }
    // A range shorter than an octave leaves some classes without notes; skipping them keeps their
    // zero and avoids dividing 0 by 0.
    for (int pitch = 0; pitch < 12; ++pitch)
        if (counters[pitch] != 0) profile->values[pitch] /= static_cast<float>(counters[pitch]);
    if (normalise)
    {
        float sum = taxicab_norm(profile->values, 12);
        // An all-zero profile has no shape to normalise: it stays zero.
        if (sum != 0.0f)
            for (float& value : profile->values)
                value /= sum;
    }
    return true;
}
