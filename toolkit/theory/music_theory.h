/* Music theory: keys, modes, pitch and note names, octaves, clefs, scale
   degrees and chord types, with every display text the system shows or writes.

   Two spellings of a tonic live side by side: a key (`musical_key`) names its
   tonic by its position on the circle of fifths (`tonal_pitch_class`), a scale
   (`diatonic_scale`) by its chromatic pitch class (`pitch_class`); the
   conversions below are the only bridge between the two.

   Every function is pure: none keeps state, allocates, prints or fails, and
   each may be called from any thread, the audio thread included. Returned
   texts are constant and owned by the library. A null record pointer counts as
   the record of "none" (no key, no scale) unless a function says otherwise. */
#ifndef VIMBREL_MUSIC_THEORY_H
#define VIMBREL_MUSIC_THEORY_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Enumerations, all 32-bit signed integers. */

typedef int32_t key_mode;
enum
{
    KEY_MODE_NONE = -1,
    KEY_MODE_MAJOR = 0,
    KEY_MODE_MINOR = 1
};

typedef int32_t musical_mode;
enum
{
    MODE_NONE = 0,
    MODE_IONIAN = 1,
    MODE_DORIAN = 2,
    MODE_PHRYGIAN = 3,
    MODE_LYDIAN = 4,
    MODE_MIXOLYDIAN = 5,
    MODE_AEOLIAN = 6,
    MODE_LOCRIAN = 7
};

/* 0 C to 11 B; -1 none. */
typedef int32_t pitch_class;

/* Position 0 to 11 on the circle of fifths; -1 none. Position 5 is C major and
   A minor; the position minus 5 is the number of sharps of the key signature
   (negative: flats). */
typedef int32_t tonal_pitch_class;

typedef int32_t clef;
enum
{
    CLEF_NONE = -1,
    CLEF_TREBLE = 0,
    CLEF_BASS = 1
};

/* Octave shift of the output notes, in semitones. */
typedef int32_t notation_shift;
enum
{
    NOTATION_AT_OCTAVE = 0,
    NOTATION_8VA = 12,
    NOTATION_8VB = -12,
    NOTATION_15MA = 24,
    NOTATION_15MB = -24
};

/* Chord types 0 to 48; types 0 to 10 are the harmony recognizer's simple
   vocabulary. A chord code is type x 12 + root; -1 is the code of no chord. */
typedef int32_t chord_type;
enum
{
    CHORD_NONE = -1,
    CHORD_MAJ = 0,
    CHORD_MIN = 1,
    CHORD_7 = 2,
    CHORD_DIM = 3,
    CHORD_DIM7 = 4,
    CHORD_AUG = 5,
    CHORD_SUS2 = 6,
    CHORD_SUS4 = 7,
    CHORD_MAJ7 = 8,
    CHORD_M7 = 9,
    CHORD_7SUS4 = 10,
    CHORD_MAJ9 = 11,
    CHORD_MAJ11 = 12,
    CHORD_MAJ13 = 13,
    CHORD_MAJ9_SHARP11 = 14,
    CHORD_MAJ13_SHARP11 = 15,
    CHORD_ADD9 = 16,
    CHORD_6ADD9 = 17,
    CHORD_MAJ7_FLAT5 = 18,
    CHORD_MAJ7_SHARP5 = 19,
    CHORD_M6 = 20,
    CHORD_M9 = 21,
    CHORD_M11 = 22,
    CHORD_M13 = 23,
    CHORD_MADD9 = 24,
    CHORD_M6ADD9 = 25,
    CHORD_MMAJ7 = 26,
    CHORD_MMAJ9 = 27,
    CHORD_M7_FLAT5 = 28,
    CHORD_M7_SHARP5 = 29,
    CHORD_6 = 30,
    CHORD_9 = 31,
    CHORD_11 = 32,
    CHORD_13 = 33,
    CHORD_7_FLAT5 = 34,
    CHORD_7_SHARP5 = 35,
    CHORD_7_FLAT9 = 36,
    CHORD_7_SHARP9 = 37,
    CHORD_7_FLAT5_FLAT9 = 38,
    CHORD_7_FLAT5_SHARP9 = 39,
    CHORD_7_SHARP5_FLAT9 = 40,
    CHORD_7_SHARP5_SHARP9 = 41,
    CHORD_9_FLAT5 = 42,
    CHORD_9_SHARP5 = 43,
    CHORD_13_SHARP11 = 44,
    CHORD_13_FLAT9 = 45,
    CHORD_11_FLAT9 = 46,
    CHORD_SUS2SUS4 = 47,
    CHORD_FLAT5 = 48
};

typedef int32_t chord_quality;
enum
{
    QUALITY_NONE = -1,
    QUALITY_MAJOR = 0,
    QUALITY_MINOR = 1,
    QUALITY_AUGMENTED = 2,
    QUALITY_DIMINISHED = 3,
    QUALITY_HALF_DIMINISHED = 4,
    QUALITY_DOMINANT = 5
};

/* Records. */

/* A key; "none" when either field is -1. */
typedef struct musical_key
{
    key_mode mode;
    tonal_pitch_class tonic;
} musical_key;

typedef struct diatonic_scale
{
    musical_mode mode;
    pitch_class tonic;
} diatonic_scale;

/* Twelve values from C (0) to B (11) and a count (12 when made by
   compute_pitch_class_profile; the number of chord notes when made by
   scale_chord_to_pitch_class_profile). */
typedef struct pitch_class_profile
{
    float values[12];
    int32_t count;
} pitch_class_profile;

/* One row of g_chord_profiles: intervals[i] is 1.0 when the chord has a tone i
   semitones above its root (i = 0 to 22), else 0.0; tones is their number. */
typedef struct chord_profile
{
    float intervals[23];
    int32_t tones;
} chord_profile;

/* The interval sets of the 49 chord types, in type order. */
extern const chord_profile g_chord_profiles[49];

/* The chord_quality of each of the 49 chord types, in type order. */
extern const chord_quality g_chord_qualities[49];

/* Keys, scales and modes. */

/* MODE_IONIAN -> KEY_MODE_MAJOR, MODE_AEOLIAN -> KEY_MODE_MINOR, any other -> -1. */
key_mode musical_mode_to_key_mode(musical_mode mode);

/* KEY_MODE_MAJOR -> MODE_IONIAN, KEY_MODE_MINOR -> MODE_AEOLIAN, any other -> MODE_NONE. */
musical_mode key_mode_to_musical_mode(key_mode mode);

/* Circle-of-fifths position of a tonic pitch class: -1 when either argument is
   -1, else (3 x [mode is not minor] + 7 x tonic + 2) mod 12. */
tonal_pitch_class chromatic_scale_to_circle_of_fifths(key_mode mode, pitch_class tonic);

/* Pitch class of a circle-of-fifths position: -1 when either argument is -1,
   else (7 x position + 70) mod 12 for minor, (7 x position + 49) mod 12 otherwise. */
pitch_class circle_of_fifths_to_chromatic_scale(key_mode mode, tonal_pitch_class position);

/* The key of a scale: only Ionian and Aeolian have one; {mode, -1} when the
   key mode or the scale's tonic is -1. A null scale gives {-1, -1}. */
musical_key diatonic_scale_to_key(const diatonic_scale* scale);

/* The scale of a key: Ionian or Aeolian on the key's tonic; {MODE_NONE, -1}
   for no key or a null key. */
diatonic_scale key_to_diatonic_scale(const musical_key* key);

/* Major {0, p} <-> minor {1, p} on the same position; a null key or any other
   mode gives {-1, -1}. */
musical_key relative_key(const musical_key* key);

/* True when the key's mode or tonic is -1, or the key is null. */
bool is_no_key(const musical_key* key);

/* True when the modes or the tonics of the two keys differ (a null key reads
   as {-1, -1}). */
bool is_different_key(const musical_key* a, const musical_key* b);

/* Names and texts; "" is the empty text. */

/* "m" for KEY_MODE_MINOR, else "". */
const char* key_mode_to_string(key_mode mode);

/* "Ionian (major)" ... "Locrian" for modes 1 to 7, else a null pointer. */
const char* musical_mode_to_string(musical_mode mode);

/* Tonic name of the key at a circle-of-fifths position: the minor spelling for
   KEY_MODE_MINOR, the major one otherwise; "" when either argument is -1 or the
   position is outside 0 to 11. */
const char* tonal_pitch_class_to_string(key_mode mode, tonal_pitch_class position);

/* "C" ... "B" with sharps when the flag is set, flats otherwise; "" outside 0 to 11. */
const char* pitch_class_to_string(pitch_class pitch, bool sharps);

/* A pitch class spelled for a key: flats for positions below 5, sharps from 5
   up (C major and A minor spell with sharps); "" when the key is null or none
   or the pitch class is outside 0 to 11. */
const char* root_to_string(const musical_key* key, pitch_class pitch);

/* Writes a note in scientific pitch notation, with its terminating zero, into
   text of size bytes: spelled for the key ("C#4" in C major, "Db4" in F major),
   or both spellings without a key ("C#4/Db4", "C4"). Returns the length written;
   0, leaving text untouched, when the text does not fit, text is null, or the
   note is 255 (none) or 128 to 254 (not a MIDI note). */
int32_t scientific_pitch_notation(char* text, int32_t size, uint8_t note, const musical_key* key);

/* "Dbl contra", "Sub contra", "Contra", "Great", "Small", "1 line" ... "6 line"
   for octaves -1 to 9, else "". */
const char* octave_to_string(int32_t octave);

/* "8va", "8vb", "15ma", "15mb" for shifts of 12, -12, 24, -24 semitones, else "". */
const char* notation_to_string(notation_shift shift);

/* "I" to "VII" for scale degrees 1 to 7, else "". */
const char* roman_numeral(int32_t degree);

/* The chord text ("maj", "m7", "7(b5,#9)", ...) for types 0 to 48, else "". */
const char* chord_type_to_string(chord_type type);

/* 'G' for CLEF_TREBLE, 'F' for CLEF_BASS, the character 0 for any other value. */
char clef_to_char(clef value);

/* Octaves, clefs and intervals. An octave is the scientific octave number,
   MIDI note / 12 - 1: MIDI 60 lies in octave 4. */

/* MIDI note of C in the octave, 12 x octave + 12, as a signed 8-bit value. */
int8_t octave_to_pitch(int32_t octave);

/* Octave of a MIDI note: note / 12 - 1, the division truncated towards zero. */
int32_t pitch_to_octave(int8_t note);

/* CLEF_NONE for 255; CLEF_BASS when the note, read as signed 8-bit, is below
   60; else CLEF_TREBLE. */
clef clef_from_note_number(uint8_t note);

/* (interval + 132) mod 12; a pitch class for intervals from -132 up (below
   that the remainder is negative). */
pitch_class interval_to_pitch_class(int32_t interval);

/* 1200 x log2(frequency / reference) in cents (frequencies in Hz), rounded
   half away from zero; 0 when the ratio is not finite or not positive (a zero
   reference included). */
int32_t interval_in_cents(float reference, float frequency);

/* frequency x 2^(cents / 1200), in the unit of frequency. */
float frequency_by_cents(int32_t cents, float frequency);

/* Scale degrees and harmonic function. Only Ionian and Aeolian are complete
   seven-tone scales here; every other mode (MODE_NONE included) knows just the
   tones 0, 2, 5 and 7 semitones above its tonic, as degrees 1, 2, 4 and 5. */

/* Degree 1 to 7 of a MIDI note in the scale, 0 when the note is chromatic. */
int32_t scale_degree(const diatonic_scale* scale, int32_t note);

/* Degree 1 to 7 of a chord root in the key (its scale, key_to_diatonic_scale),
   0 when chromatic. */
int32_t harmonic_function(const musical_key* key, pitch_class root);

/* The triad on a degree (1 to 7) of MODE_IONIAN or MODE_AEOLIAN, with the
   dominant seventh on the Ionian fifth degree when seventh is set; -1 for any
   other mode or degree. */
chord_type scale_degree_to_chord(musical_mode mode, int32_t degree, bool seventh);

/* True when the MIDI note lies outside the scale. */
bool is_chromatic_note(const diatonic_scale* scale, int32_t note);

/* True when any tone root + i (bit i of mask set, i = 0 to 22, the sum read as
   signed 8-bit) lies outside the key's scale; false for an empty mask. */
bool is_chromatic_chord(const musical_key* key, pitch_class root, uint32_t mask);

/* Fills profile with the tones of a scale chord code (CHORD_MAJ, CHORD_MIN,
   CHORD_7, CHORD_DIM), indexed by the interval above the root: 1.0 for a chord
   tone, 0.0 otherwise; count is 3 for these four (also for CHORD_7, which
   fills four tones); any other code gives only the root and count 1.
   Returns profile; a null profile is returned untouched. */
pitch_class_profile* scale_chord_to_pitch_class_profile(pitch_class_profile* profile, int32_t code);

/* Chord codes. */

/* -1 when the type or the root is -1, else type x 12 + root. */
int32_t chord_to_int(chord_type type, pitch_class root);

/* Splits a code: -1 gives type -1 and root -1, else type = code / 12 and root =
   code mod 12. Returns the type; a null out pointer is skipped. */
chord_type int_to_chord(int32_t code, chord_type* type, pitch_class* root);

/* True when the type or the root is -1. */
bool is_rest_chord(chord_type type, pitch_class root);

/* True when the types differ or the roots differ. */
bool is_different_chord(chord_type type_1, pitch_class root_1, chord_type type_2,
                        pitch_class root_2);

/* Pitch-class profile of note activations (indexed from the lowest note) over
   the MIDI notes lowest to highest inclusive: each class gets the mean of its
   notes; with normalise, the values are then divided by the sum of their
   absolute values (an all-zero profile stays zero). Returns false, writing
   nothing, when activations or profile is null. Audio-thread safe. */
bool compute_pitch_class_profile(const float* activations, int32_t lowest, int32_t highest,
                                 bool normalise, pitch_class_profile* profile);

#ifdef __cplusplus
}
#endif

#endif
