// Music theory against textbook tables: key signatures and the scales they
// spell, relative keys, chord formulas and spellings, scale chords built by
// stacking thirds, note names and Helmholtz octave names; conversions against
// double-precision references.
#include "toolkit/theory/music_theory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Textbook pitch classes of the natural notes, and the order in which a key
// signature adds its sharps or flats.
int natural_pitch_class(char letter)
{
    switch (letter)
    {
    case 'C':
        return 0;
    case 'D':
        return 2;
    case 'E':
        return 4;
    case 'F':
        return 5;
    case 'G':
        return 7;
    case 'A':
        return 9;
    case 'B':
        return 11;
    default:
        // The value is far enough below zero to stay negative after the folding in pitch_class_of:
        // (-100 + 12) % 12 is -4, which equals no pitch class. An accidental does not change that.
        return -100;
    }
}
// The letters stand in scale order from C, so that scale_names can step through them from a tonic
// and wrap around after B.
const std::string letters = "CDEFGAB";
const std::string order_of_sharps = "FCGDAEB";
const std::string order_of_flats = "BEADGCF";

// A note name such as "F#" or "Bb" to its pitch class.
int pitch_class_of(const std::string& name)
{
    int pitch = natural_pitch_class(name[0]);
    for (size_t i = 1; i < name.size(); ++i)
        pitch += name[i] == '#' ? 1 : -1;
    // Adding 12 before the remainder keeps a flat below C positive: "Cb" gives (0 - 1 + 12) % 12 =
    // 11. "B#" gives 24 % 12 = 0.
    return (pitch + 12) % 12;
}

// One row ties together the ways a key is identified: its printed name, its signature and its
// tonic. The tests get the key's position on the circle of fifths as signature + 5, so Db major is
// 0, C major 5 and F# major 11; a minor key shares the position of the major key with the same
// signature.
struct key_signature
{
    key_mode mode;
    const char* name;  // the key as the system writes it
    int signature;     // sharps, negative for flats
    const char* tonic; // tonic note name
};

// The twelve major and twelve minor keys of the circle of fifths.
const key_signature key_signatures[] = {
    {KEY_MODE_MAJOR, "Db", -5, "Db"},  {KEY_MODE_MAJOR, "Ab", -4, "Ab"},
    {KEY_MODE_MAJOR, "Eb", -3, "Eb"},  {KEY_MODE_MAJOR, "Bb", -2, "Bb"},
    {KEY_MODE_MAJOR, "F", -1, "F"},    {KEY_MODE_MAJOR, "C", 0, "C"},
    {KEY_MODE_MAJOR, "G", 1, "G"},     {KEY_MODE_MAJOR, "D", 2, "D"},
    {KEY_MODE_MAJOR, "A", 3, "A"},     {KEY_MODE_MAJOR, "E", 4, "E"},
    {KEY_MODE_MAJOR, "B", 5, "B"},     {KEY_MODE_MAJOR, "F#", 6, "F#"},
    {KEY_MODE_MINOR, "Bbm", -5, "Bb"}, {KEY_MODE_MINOR, "Fm", -4, "F"},
    {KEY_MODE_MINOR, "Cm", -3, "C"},   {KEY_MODE_MINOR, "Gm", -2, "G"},
    {KEY_MODE_MINOR, "Dm", -1, "D"},   {KEY_MODE_MINOR, "Am", 0, "A"},
    {KEY_MODE_MINOR, "Em", 1, "E"},    {KEY_MODE_MINOR, "Bm", 2, "B"},
    {KEY_MODE_MINOR, "F#m", 3, "F#"},  {KEY_MODE_MINOR, "C#m", 4, "C#"},
    {KEY_MODE_MINOR, "G#m", 5, "G#"},  {KEY_MODE_MINOR, "D#m", 6, "D#"},
};

// The seven note names of a key, from its tonic, as the signature spells them.
std::vector<std::string> scale_names(const key_signature& key)
{
    // A key takes seven successive letters from its tonic, each used once, and alters those that
    // its signature covers. Bb major has two flats, which are B and E, and so reads Bb C D Eb F G
    // A.
    std::vector<std::string> names;
    size_t start = letters.find(key.tonic[0]);
    for (size_t i = 0; i < 7; ++i)
    {
        char letter = letters[(start + i) % 7];
        std::string name(1, letter);
        // The place of a letter in the order of sharps is the number of sharps that come before
        // it, so it is altered when that place is below the count. The sign is tested first
        // because a negative signature cast to size_t would become a huge count and sharpen each
        // letter.
        if (key.signature > 0 && order_of_sharps.find(letter) < size_t(key.signature)) name += '#';
        if (key.signature < 0 && order_of_flats.find(letter) < size_t(-key.signature)) name += 'b';
        names.push_back(name);
    }
    return names;
}

std::string key_text(const musical_key& key)
{
    // The suffix is "m" for minor and empty for major, so F# minor gives "F#m" and F# major just
    // "F#".
    return std::string(tonal_pitch_class_to_string(key.mode, key.tonic)) +
           key_mode_to_string(key.mode);
}

// Turns a profile into the set of semitones above the root. The 23 slots reach from 0 to 22, so
// that the ninth, eleventh and thirteenth (14, 17 and 21) keep their own places instead of folding
// into the first octave.
std::set<int> intervals_of(const chord_profile& profile)
{
    std::set<int> intervals;
    for (int i = 0; i < 23; ++i)
    {
        // The profile must hold exact zeros and ones. A different value is reported here and then
        // left out of the set, so the comparison made by the caller fails as well.
        EXPECT_TRUE(profile.intervals[i] == 0.0f || profile.intervals[i] == 1.0f);
        if (profile.intervals[i] == 1.0f) intervals.insert(i);
    }
    return intervals;
}

// A chord formula in scale degrees ("1 b3 5 b7 9") to semitones above the root.
std::set<int> formula_intervals(const std::string& formula)
{
    // The table is indexed by scale degree, so entry 0 is only a filler. Degrees from 8 up are one
    // octave above degrees 1 to 6: the ninth is 2 + 12 = 14 and the thirteenth 9 + 12 = 21.
    const int degree_semitones[14] = {0, 0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21};
    std::set<int> intervals;
    std::istringstream words(formula);
    std::string word;
    while (words >> word)
    {
        int alteration = 0;
        size_t i = 0;
        // Accidentals come before the number and add up, and the rest of the word is read as the
        // degree. "bb7" is 11 - 2 = 9 and "#11" is 17 + 1 = 18.
        for (; word[i] == 'b' || word[i] == '#'; ++i)
            alteration += word[i] == '#' ? 1 : -1;
        intervals.insert(degree_semitones[std::stoi(word.substr(i))] + alteration);
    }
    return intervals;
}

// Compares field by field, so two keys that are both {-1, -1} count as equal. The tests rely on
// this when they check for the answer that means no key.
bool operator==(const musical_key& a, const musical_key& b)
{
    return a.mode == b.mode && a.tonic == b.tonic;
}

bool operator==(const diatonic_scale& a, const diatonic_scale& b)
{
    return a.mode == b.mode && a.tonic == b.tonic;
}

} // namespace

TEST(MusicTheoryKeys, KeySignaturesMatchCircleOfFifths)
{
    for (const key_signature& row : key_signatures)
    {
        SCOPED_TRACE(row.name);
        // Signatures run from -5 to 6, so adding 5 gives the positions 0 to 11.
        tonal_pitch_class position = row.signature + 5;
        pitch_class tonic = pitch_class_of(row.tonic);
        // The tonic field of a key holds its position on the circle of fifths, while the tonic of
        // a diatonic_scale, set below, holds a pitch class. D major has position 7 but pitch class
        // 2; mixing the two up compiles without complaint.
        musical_key key = {row.mode, position};
        EXPECT_EQ(key_text(key), row.name);
        EXPECT_EQ(chromatic_scale_to_circle_of_fifths(row.mode, tonic), position);
        EXPECT_EQ(circle_of_fifths_to_chromatic_scale(row.mode, position), tonic);

        musical_mode mode = row.mode == KEY_MODE_MAJOR ? MODE_IONIAN : MODE_AEOLIAN;
        diatonic_scale scale = {mode, tonic};
        EXPECT_TRUE(diatonic_scale_to_key(&scale) == key);
        EXPECT_TRUE(key_to_diatonic_scale(&key) == scale);
        EXPECT_FALSE(is_no_key(&key));
    }
}

TEST(MusicTheoryKeys, ConversionsAreInverseForEveryPosition)
{
    for (key_mode mode : {KEY_MODE_MAJOR, KEY_MODE_MINOR})
        for (int position = 0; position < 12; ++position)
        {
            // Going from position to tonic and back to the same position for all twelve positions
            // means that no two positions share a tonic. With the range check below, each pitch
            // class is therefore used exactly once in either mode.
            pitch_class tonic = circle_of_fifths_to_chromatic_scale(mode, position);
            ASSERT_GE(tonic, 0);
            ASSERT_LT(tonic, 12);
            EXPECT_EQ(chromatic_scale_to_circle_of_fifths(mode, tonic), position);
        }
    // A missing mode or a missing tonic gives -1 in both directions, so that no key survives a
    // conversion as no key.
    EXPECT_EQ(chromatic_scale_to_circle_of_fifths(KEY_MODE_NONE, 0), -1);
    EXPECT_EQ(chromatic_scale_to_circle_of_fifths(KEY_MODE_MAJOR, -1), -1);
    EXPECT_EQ(circle_of_fifths_to_chromatic_scale(KEY_MODE_NONE, 5), -1);
    EXPECT_EQ(circle_of_fifths_to_chromatic_scale(KEY_MODE_MINOR, -1), -1);
}

// Each key's scale is the naturals altered by its signature: every note of
// every octave is diatonic exactly when its pitch class is one of them, and the
// notes of the scale take the degrees 1 to 7 from the tonic.
TEST(MusicTheoryKeys, ScalesFollowTheirKeySignatures)
{
    for (const key_signature& row : key_signatures)
    {
        SCOPED_TRACE(row.name);
        musical_key key = {row.mode, row.signature + 5};
        diatonic_scale scale = key_to_diatonic_scale(&key);
        std::vector<std::string> names = scale_names(row);
        // The array starts as zeros, and 0 is also the degree of a note outside the scale. Only
        // the seven classes of the scale are filled in: for D major, class 2 gets degree 1 and
        // class 1, the C#, gets degree 7.
        int degree_of_class[12] = {};
        for (int degree = 1; degree <= 7; ++degree)
            degree_of_class[pitch_class_of(names[degree - 1])] = degree;

        for (int note = 0; note < 128; ++note)
        {
            int degree = degree_of_class[note % 12];
            EXPECT_EQ(scale_degree(&scale, note), degree) << "note " << note;
            EXPECT_EQ(is_chromatic_note(&scale, note), degree == 0) << "note " << note;
        }
        for (int root = 0; root < 12; ++root)
        {
            EXPECT_EQ(harmonic_function(&key, root), degree_of_class[root]) << "root " << root;
            // The mask 1u has only bit 0 set, the interval 0, so the chord is just its root and is
            // chromatic exactly when that root is outside the scale.
            EXPECT_EQ(is_chromatic_chord(&key, root, 1u), degree_of_class[root] == 0);
        }
        // The key spells its accidentals as its signature does (E# and the like
        // are not in the name tables).
        for (const std::string& name : names)
        {
            // Only names with an accidental are checked. In this table the sixth sharp, E#, occurs
            // in F# major and D# minor alone, and their root name for pitch class 5 would be F.
            if (name.size() == 2 && name != "E#" && name != "B#")
            {
                EXPECT_STREQ(root_to_string(&key, pitch_class_of(name)), name.c_str());
            }
        }
    }
}

TEST(MusicTheoryKeys, RelativeKeys)
{
    // The row number is the position on the circle of fifths. Relative keys share their signature
    // and therefore their position, so relative_key changes the mode and leaves the tonic field
    // alone.
    const char* const pairs[12][2] = {
        {"Db", "Bbm"}, {"Ab", "Fm"}, {"Eb", "Cm"}, {"Bb", "Gm"}, {"F", "Dm"},  {"C", "Am"},
        {"G", "Em"},   {"D", "Bm"},  {"A", "F#m"}, {"E", "C#m"}, {"B", "G#m"}, {"F#", "D#m"},
    };
    for (int position = 0; position < 12; ++position)
    {
        musical_key major = {KEY_MODE_MAJOR, position};
        musical_key minor = relative_key(&major);
        EXPECT_TRUE(minor == (musical_key{KEY_MODE_MINOR, position}));
        EXPECT_TRUE(relative_key(&minor) == major);
        EXPECT_EQ(key_text(major), pairs[position][0]);
        EXPECT_EQ(key_text(minor), pairs[position][1]);
        // The relative minor lies a minor third below.
        EXPECT_EQ((circle_of_fifths_to_chromatic_scale(KEY_MODE_MAJOR, position) + 9) % 12,
                  circle_of_fifths_to_chromatic_scale(KEY_MODE_MINOR, position));
    }
    const musical_key no_key = {-1, -1};
    // The position 5 is valid here, so the mode 2, neither major nor minor, is what makes the
    // answer no key.
    const musical_key odd_mode = {2, 5};
    EXPECT_TRUE(relative_key(nullptr) == no_key);
    EXPECT_TRUE(relative_key(&no_key) == no_key);
    EXPECT_TRUE(relative_key(&odd_mode) == no_key);
}

TEST(MusicTheoryKeys, ScalesWithoutKeysAndKeysWithoutScales)
{
    const musical_key no_key = {-1, -1};
    const diatonic_scale dorian_d = {MODE_DORIAN, 2};
    const diatonic_scale ionian_none = {MODE_IONIAN, -1};
    EXPECT_TRUE(diatonic_scale_to_key(&dorian_d) == no_key);
    // Mode and tonic are converted separately. Ionian still becomes major when the tonic is
    // missing, and the result is a key with a mode but without a position. Dorian has no key mode,
    // so its valid tonic D is dropped too.
    EXPECT_TRUE(diatonic_scale_to_key(&ionian_none) == (musical_key{KEY_MODE_MAJOR, -1}));
    EXPECT_TRUE(diatonic_scale_to_key(nullptr) == no_key);
    EXPECT_TRUE(key_to_diatonic_scale(&no_key) == (diatonic_scale{MODE_NONE, -1}));
    EXPECT_TRUE(key_to_diatonic_scale(nullptr) == (diatonic_scale{MODE_NONE, -1}));

    // Of the modes only Ionian and Aeolian stand for a key. The last row, 8, lies past Locrian and
    // must give no key mode like the others.
    struct
    {
        musical_mode mode;
        key_mode key;
    } modes[] = {{MODE_NONE, -1},     {MODE_IONIAN, 0},   {MODE_DORIAN, -1},
                 {MODE_PHRYGIAN, -1}, {MODE_LYDIAN, -1},  {MODE_MIXOLYDIAN, -1},
                 {MODE_AEOLIAN, 1},   {MODE_LOCRIAN, -1}, {8, -1}};
    for (const auto& row : modes)
        EXPECT_EQ(musical_mode_to_key_mode(row.mode), row.key) << row.mode;
    EXPECT_EQ(key_mode_to_musical_mode(KEY_MODE_MAJOR), MODE_IONIAN);
    EXPECT_EQ(key_mode_to_musical_mode(KEY_MODE_MINOR), MODE_AEOLIAN);
    EXPECT_EQ(key_mode_to_musical_mode(KEY_MODE_NONE), MODE_NONE);
    EXPECT_EQ(key_mode_to_musical_mode(2), MODE_NONE);
}

TEST(MusicTheoryKeys, NoKeyAndDifferentKey)
{
    const musical_key c_major = {0, 5}, a_minor = {1, 5}, g_major = {0, 6};
    // Either field being -1 is enough to make a key no key.
    const musical_key no_mode = {-1, 5}, no_tonic = {0, -1};
    EXPECT_FALSE(is_no_key(&c_major));
    EXPECT_TRUE(is_no_key(&no_mode));
    EXPECT_TRUE(is_no_key(&no_tonic));
    EXPECT_TRUE(is_no_key(nullptr));
    EXPECT_FALSE(is_different_key(&c_major, &c_major));
    EXPECT_TRUE(is_different_key(&c_major, &a_minor));
    EXPECT_TRUE(is_different_key(&c_major, &g_major));
    EXPECT_TRUE(is_different_key(&c_major, nullptr));
    const musical_key none = {-1, -1};
    // A null pointer is compared as if it were the key {-1, -1}: it differs from C major above but
    // not from an explicit no key.
    EXPECT_FALSE(is_different_key(&none, nullptr));
}

// Outside the four common tones only Ionian and Aeolian name degrees.
TEST(MusicTheoryKeys, DegreesOfTheOtherModes)
{
    for (musical_mode mode = MODE_NONE; mode <= MODE_LOCRIAN; ++mode)
    {
        if (mode == MODE_IONIAN || mode == MODE_AEOLIAN) continue;
        diatonic_scale scale = {mode, 2};
        // Indexed by the distance from the tonic in semitones. The entries 0, 2, 5 and 7 are the
        // tonic, second, fourth and fifth, which get the degrees 1, 2, 4 and 5.
        const int degrees[12] = {1, 0, 2, 0, 0, 4, 0, 5, 0, 0, 0, 0};
        for (int interval = 0; interval < 12; ++interval)
        {
            // The tonic is D, so note 62 is D4 and interval 0. The next check starts an octave
            // lower at 50, D3, and must give the same pattern, since only the distance within the
            // octave counts.
            EXPECT_EQ(scale_degree(&scale, 62 + interval), degrees[interval]);
            EXPECT_EQ(is_chromatic_note(&scale, 50 + interval), degrees[interval] == 0);
        }
    }
    // A major third above the tonic.
    const diatonic_scale ionian = {MODE_IONIAN, 2}, dorian = {MODE_DORIAN, 2};
    // Note 66 is F#, and (66 - 2) % 12 = 4 semitones above D. Ionian calls that its third degree;
    // Dorian, outside the four common tones, gives 0.
    EXPECT_EQ(scale_degree(&ionian, 66), 3);
    EXPECT_EQ(scale_degree(&dorian, 66), 0);

    // Without a key the tonic counts as pitch class -1 (B): roots B, C#, E and
    // F# are the four common tones.
    const musical_key no_key = {-1, -1};
    // Indexed by the root. Entry 1 is C#, two semitones above a tonic of -1, and so has degree 2;
    // entry 11 is B, a whole octave above it, and has degree 1.
    const int functions[12] = {0, 2, 0, 0, 4, 0, 5, 0, 0, 0, 0, 1};
    for (int root = 0; root < 12; ++root)
        EXPECT_EQ(harmonic_function(&no_key, root), functions[root]) << "root " << root;
}

// A row holds what the library should say about one chord type: its text, the tones it should
// contain written as a formula, and its quality. The formula is turned into semitones by
// formula_intervals, so the expected tones do not come from the library's own profiles.
struct chord_formula
{
    chord_type type;
    const char* text;
    const char* formula;
    chord_quality quality;
};

// The order of the rows matters: the test below uses the chord type as the row index, so a new
// type needs its row at the place of its value, and the count of 49 must be raised with it.
const chord_formula chord_formulas[] = {
    {CHORD_MAJ, "maj", "1 3 5", QUALITY_MAJOR},
    {CHORD_MIN, "min", "1 b3 5", QUALITY_MINOR},
    {CHORD_7, "7", "1 3 5 b7", QUALITY_DOMINANT},
    {CHORD_DIM, "dim", "1 b3 b5", QUALITY_DIMINISHED},
    {CHORD_DIM7, "dim7", "1 b3 b5 bb7", QUALITY_DIMINISHED},
    {CHORD_AUG, "aug", "1 3 #5", QUALITY_AUGMENTED},
    {CHORD_SUS2, "sus2", "1 2 5", QUALITY_NONE},
    {CHORD_SUS4, "sus4", "1 4 5", QUALITY_NONE},
    {CHORD_MAJ7, "maj7", "1 3 5 7", QUALITY_MAJOR},
    {CHORD_M7, "m7", "1 b3 5 b7", QUALITY_MINOR},
    {CHORD_7SUS4, "7sus4", "1 4 5 b7", QUALITY_DOMINANT},
    {CHORD_MAJ9, "maj9", "1 3 5 7 9", QUALITY_MAJOR},
    {CHORD_MAJ11, "maj11", "1 3 5 7 9 11", QUALITY_MAJOR},
    {CHORD_MAJ13, "maj13", "1 3 5 7 9 11 13", QUALITY_MAJOR},
    {CHORD_MAJ9_SHARP11, "maj9#11", "1 3 5 7 9 #11", QUALITY_MAJOR},
    {CHORD_MAJ13_SHARP11, "maj13#11", "1 3 5 7 9 #11 13", QUALITY_MAJOR},
    {CHORD_ADD9, "add9", "1 3 5 9", QUALITY_MAJOR},
    {CHORD_6ADD9, "6add9", "1 3 5 6 9", QUALITY_MAJOR},
    {CHORD_MAJ7_FLAT5, "maj7b5", "1 3 b5 7", QUALITY_MAJOR},
    {CHORD_MAJ7_SHARP5, "maj7#5", "1 3 #5 7", QUALITY_MAJOR},
    {CHORD_M6, "m6", "1 b3 5 6", QUALITY_MINOR},
    {CHORD_M9, "m9", "1 b3 5 b7 9", QUALITY_MINOR},
    {CHORD_M11, "m11", "1 b3 5 b7 9 11", QUALITY_MINOR},
    {CHORD_M13, "m13", "1 b3 5 b7 9 11 13", QUALITY_MINOR},
    {CHORD_MADD9, "madd9", "1 b3 5 9", QUALITY_MINOR},
    {CHORD_M6ADD9, "m6add9", "1 b3 5 6 9", QUALITY_MINOR},
    {CHORD_MMAJ7, "mmaj7", "1 b3 5 7", QUALITY_MINOR},
    {CHORD_MMAJ9, "mmaj9", "1 b3 5 7 9", QUALITY_MINOR},
    {CHORD_M7_FLAT5, "m7b5", "1 b3 b5 b7", QUALITY_HALF_DIMINISHED},
    {CHORD_M7_SHARP5, "m7#5", "1 b3 #5 b7", QUALITY_MINOR},
    {CHORD_6, "6", "1 3 5 6", QUALITY_MAJOR},
    {CHORD_9, "9", "1 3 5 b7 9", QUALITY_DOMINANT},
    {CHORD_11, "11", "1 3 5 b7 9 11", QUALITY_DOMINANT},
    {CHORD_13, "13", "1 3 5 b7 9 11 13", QUALITY_DOMINANT},
    {CHORD_7_FLAT5, "7b5", "1 3 b5 b7", QUALITY_DOMINANT},
    {CHORD_7_SHARP5, "7#5", "1 3 #5 b7", QUALITY_DOMINANT},
    {CHORD_7_FLAT9, "7b9", "1 3 5 b7 b9", QUALITY_DOMINANT},
    {CHORD_7_SHARP9, "7#9", "1 3 5 b7 #9", QUALITY_DOMINANT},
    {CHORD_7_FLAT5_FLAT9, "7(b5,b9)", "1 3 b5 b7 b9", QUALITY_DOMINANT},
    {CHORD_7_FLAT5_SHARP9, "7(b5,#9)", "1 3 b5 b7 #9", QUALITY_DOMINANT},
    {CHORD_7_SHARP5_FLAT9, "7(#5,b9)", "1 3 #5 b7 b9", QUALITY_DOMINANT},
    {CHORD_7_SHARP5_SHARP9, "7(#5,#9)", "1 3 #5 b7 #9", QUALITY_DOMINANT},
    {CHORD_9_FLAT5, "9b5", "1 3 b5 b7 9", QUALITY_DOMINANT},
    {CHORD_9_SHARP5, "9#5", "1 3 #5 b7 9", QUALITY_DOMINANT},
    {CHORD_13_SHARP11, "13#11", "1 3 5 b7 9 #11 13", QUALITY_DOMINANT},
    {CHORD_13_FLAT9, "13b9", "1 3 5 b7 b9 11 13", QUALITY_DOMINANT},
    {CHORD_11_FLAT9, "11b9", "1 3 5 b7 b9 11", QUALITY_DOMINANT},
    {CHORD_SUS2SUS4, "sus2sus4", "1 2 4 5", QUALITY_NONE},
    {CHORD_FLAT5, "-5", "1 3 b5", QUALITY_MAJOR},
};

TEST(MusicTheoryChords, ChordTypesFollowTheirFormulas)
{
    // This has to stop the test when it fails, because the loop reads 49 rows and would run past a
    // shorter table.
    ASSERT_EQ(std::size(chord_formulas), 49u);
    std::set<std::string> texts;
    for (int type = 0; type < 49; ++type)
    {
        const chord_formula& row = chord_formulas[type];
        SCOPED_TRACE(row.text);
        // A row out of place would make each later check compare two different chords, so the test
        // ends here instead of reporting them all.
        ASSERT_EQ(row.type, type);
        std::set<int> intervals = formula_intervals(row.formula);
        EXPECT_EQ(intervals_of(g_chord_profiles[type]), intervals);
        // The tone count stored with the profile must equal the number of distinct intervals in
        // the formula, root included: 3 for "1 3 5" and 7 for "1 3 5 7 9 11 13".
        EXPECT_EQ(g_chord_profiles[type].tones, int32_t(intervals.size()));
        EXPECT_STREQ(chord_type_to_string(type), row.text);
        EXPECT_EQ(g_chord_qualities[type], row.quality);
        texts.insert(row.text);
    }
    // The harmony vocabulary names chords by these texts: each names one type.
    EXPECT_EQ(texts.size(), 49u);
    // Types just below, just above and far outside the table give the empty text and not a null
    // pointer, so the result can be printed without a check.
    EXPECT_STREQ(chord_type_to_string(-1), "");
    EXPECT_STREQ(chord_type_to_string(49), "");
    EXPECT_STREQ(chord_type_to_string(INT_MIN), "");
}

TEST(MusicTheoryChords, ChordSpellings)
{
    // Each row chooses sharps or flats for itself, because pitch_class_to_string knows no key. The
    // names come from twelve pitch classes only, so the doubly flattened seventh of C dim7 is
    // written A.
    struct
    {
        const char* root;
        chord_type type;
        bool sharps;
        const char* notes;
    } spellings[] = {
        {"C", CHORD_MAJ, true, "C E G"},           {"D", CHORD_M7, true, "D F A C"},
        {"G", CHORD_7, true, "G B D F"},           {"B", CHORD_DIM, true, "B D F"},
        {"C", CHORD_DIM7, false, "C Eb Gb A"},     {"C", CHORD_AUG, true, "C E G#"},
        {"Bb", CHORD_MAJ7, false, "Bb D F A"},     {"F#", CHORD_MIN, true, "F# A C#"},
        {"Eb", CHORD_SUS4, false, "Eb Ab Bb"},     {"A", CHORD_M7_FLAT5, false, "A C Eb G"},
        {"E", CHORD_7_SHARP9, true, "E G# B D G"}, {"C", CHORD_13, false, "C E G Bb D F A"},
    };
    for (const auto& row : spellings)
    {
        SCOPED_TRACE(std::string(row.root) + chord_type_to_string(row.type));
        int root = pitch_class_of(row.root);
        std::string notes;
        // The set hands out the intervals in rising order, which keeps the upper tones after the
        // seventh. For C 13 the intervals 0 4 7 10 14 17 21 read C E G Bb D F A, though D lies
        // below E within one octave.
        for (int interval : intervals_of(g_chord_profiles[row.type]))
        {
            if (!notes.empty()) notes += ' ';
            notes += pitch_class_to_string((root + interval) % 12, row.sharps);
        }
        EXPECT_EQ(notes, row.notes);
    }
}

// The scale chords are the triads stacked in thirds from each degree of the
// scale; the seventh flag adds the seventh on the major fifth degree only.
TEST(MusicTheoryChords, ScaleChordsAreStackedThirds)
{
    // Semitones of the seven degrees above the tonic. The minor row is the natural minor scale,
    // with 10 and not 11 as its seventh step, so the chord on its fifth degree is minor.
    const int major_steps[7] = {0, 2, 4, 5, 7, 9, 11};
    const int minor_steps[7] = {0, 2, 3, 5, 7, 8, 10};
    for (musical_mode mode : {MODE_IONIAN, MODE_AEOLIAN})
    {
        const int* steps = mode == MODE_IONIAN ? major_steps : minor_steps;
        for (int degree = 1; degree <= 7; ++degree)
        {
            SCOPED_TRACE(std::string(musical_mode_to_string(mode)) + " " + roman_numeral(degree));
            std::set<int> triad, tetrad;
            for (int third = 0; third < 4; ++third)
            {
                // Every second scale note from the starting degree is taken. On degree 5 of major
                // the fourth note has index 4 + 6 = 10, which is step 3 one octave up: 5 + 12 - 7
                // = 10 semitones above the root, the minor seventh.
                int index = degree - 1 + 2 * third;
                int interval = (steps[index % 7] + 12 * (index / 7) - steps[degree - 1] + 12) % 12;
                if (third < 3) triad.insert(interval);
                tetrad.insert(interval);
            }
            chord_type plain = scale_degree_to_chord(mode, degree, false);
            // The chord type is the index into the profile table on the next line, so a missing
            // chord must end the test here.
            ASSERT_GE(plain, 0);
            EXPECT_EQ(intervals_of(g_chord_profiles[plain]), triad);

            chord_type with_seventh = scale_degree_to_chord(mode, degree, true);
            // Only the dominant chord of major gains a fourth tone. Elsewhere the flag must change
            // nothing, not even on the fifth degree of minor, where the result stays the minor
            // triad.
            if (mode == MODE_IONIAN && degree == 5)
                EXPECT_EQ(intervals_of(g_chord_profiles[with_seventh]), tetrad);
            else
                EXPECT_EQ(with_seventh, plain);
        }
    }
    EXPECT_EQ(scale_degree_to_chord(MODE_IONIAN, 5, true), CHORD_7);
    EXPECT_EQ(scale_degree_to_chord(MODE_AEOLIAN, 5, true), CHORD_MIN);
    for (musical_mode mode :
         std::initializer_list<musical_mode>{MODE_NONE, MODE_DORIAN, MODE_LOCRIAN, 8})
        EXPECT_EQ(scale_degree_to_chord(mode, 1, false), CHORD_NONE);
    // Degrees count from 1 to 7, so 0 is as invalid as 8.
    for (int degree : {0, 8, -1})
        EXPECT_EQ(scale_degree_to_chord(MODE_IONIAN, degree, false), CHORD_NONE);
}

TEST(MusicTheoryChords, ScaleChordProfiles)
{
    // The expected count is a column of its own and cannot be derived from the tones: CHORD_7 sets
    // four values and has a count of 3. Chord types other than the four used in scales, and
    // unknown codes, leave the root alone with a count of 1.
    struct
    {
        int32_t code;
        std::set<int> tones;
        int32_t count;
    } rows[] = {
        {CHORD_MAJ, {0, 4, 7}, 3},   {CHORD_MIN, {0, 3, 7}, 3},
        {CHORD_7, {0, 4, 7, 10}, 3}, {CHORD_DIM, {0, 3, 6}, 3},
        {CHORD_NONE, {0}, 1},        {CHORD_DIM7, {0}, 1},
        {CHORD_MAJ7, {0}, 1},        {1000, {0}, 1},
    };
    for (const auto& row : rows)
    {
        pitch_class_profile profile;
        // The byte pattern makes each float a huge number, so a value that the function does not
        // write cannot pass for 0 or 1.
        std::memset(&profile, 0x7f, sizeof profile);
        // The function returns the pointer it was given, which is null for a null profile as the
        // last check shows.
        EXPECT_EQ(scale_chord_to_pitch_class_profile(&profile, row.code), &profile);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(profile.values[i], row.tones.count(i) ? 1.0f : 0.0f)
                << "code " << row.code << " interval " << i;
        EXPECT_EQ(profile.count, row.count) << "code " << row.code;
    }
    EXPECT_EQ(scale_chord_to_pitch_class_profile(nullptr, CHORD_MAJ), nullptr);
}

TEST(MusicTheoryChords, ChromaticChords)
{
    const musical_key c_major = {0, 5}, a_minor = {1, 5}, no_key = {-1, -1};
    // Bit i of the mask stands for the tone i semitones above the root, so a major triad is 1 + 16
    // + 128 = 145.
    auto mask_of = [](chord_type type) {
        uint32_t mask = 0;
        for (int i : intervals_of(g_chord_profiles[type]))
            mask |= 1u << i;
        return mask;
    };
    // One tone outside the scale makes the whole chord chromatic. C7 in C major fails through its
    // Bb and E7 in A minor through its G#, while Dm9 with D F A C E stays inside. With no key or a
    // null key the tonic counts as B, so B sus4 and B sus2 fit but B major, which has D#, does
    // not.
    struct
    {
        const musical_key* key;
        pitch_class root;
        chord_type type;
        bool chromatic;
    } rows[] = {
        {&c_major, 0, CHORD_MAJ7, false}, {&c_major, 7, CHORD_7, false},
        {&c_major, 2, CHORD_M9, false},   {&c_major, 11, CHORD_M7_FLAT5, false},
        {&c_major, 0, CHORD_7, true},     {&c_major, 2, CHORD_MAJ, true},
        {&a_minor, 9, CHORD_M7, false},   {&a_minor, 4, CHORD_7, true},
        {&a_minor, 5, CHORD_MAJ7, false}, {&no_key, 11, CHORD_SUS4, false},
        {&no_key, 11, CHORD_MAJ, true},   {nullptr, 11, CHORD_SUS2, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(is_chromatic_chord(row.key, row.root, mask_of(row.type)), row.chromatic)
            << "root " << row.root << " " << chord_type_to_string(row.type);
    // The root C# is outside C major, yet the empty mask contains no tone to test, not even the
    // root, so the chord is not chromatic.
    EXPECT_FALSE(is_chromatic_chord(&c_major, 1, 0u));
    // Only bits 0 to 22 are intervals.
    EXPECT_FALSE(is_chromatic_chord(&c_major, 0, 1u << 1 << 22));
}

TEST(MusicTheoryChords, ChordCodes)
{
    for (chord_type type = 0; type < 49; ++type)
        for (pitch_class root = 0; root < 12; ++root)
        {
            int32_t code = chord_to_int(type, root);
            EXPECT_EQ(code, type * 12 + root);
            // The start value -2 is neither a valid type or root nor the -1 that means none, so it
            // shows whether the function wrote to its output.
            chord_type t = -2;
            pitch_class r = -2;
            EXPECT_EQ(int_to_chord(code, &t, &r), type);
            EXPECT_EQ(t, type);
            EXPECT_EQ(r, root);
        }
    // The code is 12 * type + root, here 24 + 11. The root must stay below 12, or the code would
    // read back as the next type.
    EXPECT_EQ(chord_to_int(2, 11), 35);
    // A chord that lacks its type or its root has no code; both cases give -1, and reading -1 back
    // sets both parts to -1.
    EXPECT_EQ(chord_to_int(-1, 4), -1);
    EXPECT_EQ(chord_to_int(4, -1), -1);
    chord_type t = 0;
    pitch_class r = 0;
    EXPECT_EQ(int_to_chord(-1, &t, &r), -1);
    EXPECT_EQ(t, -1);
    EXPECT_EQ(r, -1);
    // The two outputs are optional: with null pointers the type still comes back as the return
    // value, 35 / 12 = 2.
    EXPECT_EQ(int_to_chord(35, nullptr, nullptr), 2);

    EXPECT_TRUE(is_rest_chord(-1, 0));
    EXPECT_TRUE(is_rest_chord(0, -1));
    // Type 0 with root 0 is a real chord, C major, so a rest can be recognised only by -1 and not
    // by zero.
    EXPECT_FALSE(is_rest_chord(0, 0));
    EXPECT_FALSE(is_different_chord(3, 4, 3, 4));
    EXPECT_TRUE(is_different_chord(3, 4, 3, 5));
    EXPECT_TRUE(is_different_chord(3, 4, 2, 4));
    // Two rests are the same chord.
    EXPECT_FALSE(is_different_chord(-1, -1, -1, -1));
}

TEST(MusicTheoryNames, NoteNamesOfTextbookAnchors)
{
    const musical_key c_major = {0, 5}, f_major = {0, 4}, g_major = {0, 6}, b_flat = {0, 3};
    const musical_key a_minor = {1, 5}, d_minor = {1, 4}, no_key = {-1, -1};
    // Without a key, or with no key, a black note is written with both names. A key picks one of
    // them: positions below 5 on the circle of fifths use flats and the others sharps, so 61 is
    // Db4 in F major and C#4 in C major. White notes read the same in either case.
    struct
    {
        int note;
        const musical_key* key;
        const char* text;
    } rows[] = {
        {0, nullptr, "C-1"},      {1, nullptr, "C#-1/Db-1"}, {21, nullptr, "A0"},
        {40, nullptr, "E2"},      {59, nullptr, "B3"},       {60, nullptr, "C4"},
        {61, nullptr, "C#4/Db4"}, {69, nullptr, "A4"},       {108, nullptr, "C8"},
        {127, nullptr, "G9"},     {61, &no_key, "C#4/Db4"},  {61, &c_major, "C#4"},
        {61, &f_major, "Db4"},    {70, &g_major, "A#4"},     {70, &b_flat, "Bb4"},
        {66, &a_minor, "F#4"},    {63, &d_minor, "Eb4"},     {60, &f_major, "C4"},
    };
    for (const auto& row : rows)
    {
        char text[16];
        // Filling the buffer with a printable character means that the text compares equal only if
        // the function also wrote the closing zero.
        std::memset(text, '*', sizeof text);
        int32_t length = scientific_pitch_notation(text, sizeof text, uint8_t(row.note), row.key);
        EXPECT_STREQ(text, row.text) << "note " << row.note;
        EXPECT_EQ(length, int32_t(std::strlen(row.text)));
    }
}

// Every MIDI note reads as its letter name and octave number from C-1, and
// fits the 10-byte buffers of the engine's print-out and the editor.
TEST(MusicTheoryNames, EveryMidiNoteHasItsName)
{
    const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Position 7 is D major, a key on the sharp side, so each black note has the single sharp name
    // listed above.
    const musical_key sharp_key = {0, 7};
    for (int note = 0; note < 128; ++note)
    {
        char text[10];
        int32_t length = scientific_pitch_notation(text, sizeof text, uint8_t(note), &sharp_key);
        // The octave number changes at C and starts at -1: note 0 gives 0 / 12 - 1 = -1, note 60
        // gives 4 and note 127 gives 9.
        std::string expected = names[note % 12] + std::to_string(note / 12 - 1);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(length, int32_t(expected.size()));
        // Without a key the longest name is "C#-1/Db-1" with 9 characters, which together with the
        // closing zero just fills the 10 bytes. A return of 0 would mean that the name did not
        // fit.
        EXPECT_GT(scientific_pitch_notation(text, sizeof text, uint8_t(note), nullptr), 0);
    }
}

TEST(MusicTheoryNames, NoteNameBufferSizes)
{
    // The size must cover the closing zero. "C#4/Db4" has 7 characters and needs 8 bytes, so with
    // 7 bytes the result is 0 and nothing is written, rather than a name cut short. Zero and
    // negative sizes are treated in the same way.
    struct
    {
        int note;
        int32_t size;
        int32_t length;
    } rows[] = {
        {61, 8, 7}, {61, 7, 0}, {60, 3, 2}, {60, 2, 0}, {60, 0, 0}, {60, -5, 0}, {1, 10, 9},
    };
    for (const auto& row : rows)
    {
        char text[16];
        std::memset(text, '*', sizeof text);
        EXPECT_EQ(scientific_pitch_notation(text, row.size, uint8_t(row.note), nullptr), row.length)
            << "note " << row.note << " size " << row.size;
        if (row.length == 0)
        {
            EXPECT_EQ(text[0], '*') << "destination was touched";
        }
    }
    EXPECT_EQ(scientific_pitch_notation(nullptr, 10, 60, nullptr), 0);
}

// Bytes 128 to 254 are no MIDI notes: read as signed they would index the name
// tables below zero. Like 255, they write nothing.
TEST(MusicTheoryNames, BytesAboveMidiRangeWriteNothing)
{
    const musical_key c_major = {0, 5};
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int note = 128; note <= 255; ++note)
        for (const musical_key* key : {static_cast<const musical_key*>(nullptr), &c_major})
        {
            char text[16];
            std::memset(text, '*', sizeof text);
            EXPECT_EQ(scientific_pitch_notation(text, sizeof text, uint8_t(note), key), 0)
                << "note " << note;
            EXPECT_EQ(text[0], '*');
        }
}

TEST(MusicTheoryNames, PitchAndRootNames)
{
    const char* const flats[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    const char* const sharps[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};
    for (int pitch = 0; pitch < 12; ++pitch)
    {
        EXPECT_STREQ(pitch_class_to_string(pitch, false), flats[pitch]);
        EXPECT_STREQ(pitch_class_to_string(pitch, true), sharps[pitch]);
        // The spelling depends on the position alone and not on the mode, since relative keys
        // share a signature. Positions 0 to 4 have flats; C major and A minor at position 5 have
        // no accidentals and go with the sharps.
        for (int position = 0; position < 12; ++position)
            for (key_mode mode : {KEY_MODE_MAJOR, KEY_MODE_MINOR})
            {
                musical_key key = {mode, position};
                EXPECT_STREQ(root_to_string(&key, pitch),
                             position < 5 ? flats[pitch] : sharps[pitch]);
            }
    }
    for (int pitch : {-1, 12, INT_MIN, INT_MAX})
    {
        EXPECT_STREQ(pitch_class_to_string(pitch, true), "");
        const musical_key c_major = {0, 5};
        EXPECT_STREQ(root_to_string(&c_major, pitch), "");
    }
    // A key that lacks one of its two parts cannot choose a spelling, so even the valid pitch
    // class 1 gives an empty name.
    const musical_key no_mode = {-1, 5}, no_tonic = {0, -1};
    EXPECT_STREQ(root_to_string(nullptr, 1), "");
    EXPECT_STREQ(root_to_string(&no_mode, 1), "");
    EXPECT_STREQ(root_to_string(&no_tonic, 1), "");
}

// Positions outside the circle of fifths name no key: the empty text, not a
// read past the tonic tables.
TEST(MusicTheoryNames, TonicNamesOutsideTheCircleAreEmpty)
{
    for (key_mode mode : std::initializer_list<key_mode>{KEY_MODE_MAJOR, KEY_MODE_MINOR, 2})
        for (tonal_pitch_class position : {-1, -2, 12, 13, 100, INT_MIN, INT_MAX})
            EXPECT_STREQ(tonal_pitch_class_to_string(mode, position), "")
                << "mode " << mode << " position " << position;
    // Position 5 is valid, so here it is the missing mode that empties the name. An unknown mode
    // such as 2, by contrast, still gives a name.
    EXPECT_STREQ(tonal_pitch_class_to_string(KEY_MODE_NONE, 5), "");
    // A mode other than minor spells as major.
    EXPECT_STREQ(tonal_pitch_class_to_string(2, 0), "Db");
}

TEST(MusicTheoryNames, DisplayTexts)
{
    const char* const mode_names[7] = {"Ionian (major)", "Dorian",     "Phrygian",
                                       "Lydian",         "Mixolydian", "Aeolian (natural minor)",
                                       "Locrian"};
    for (int mode = 1; mode <= 7; ++mode)
        EXPECT_STREQ(musical_mode_to_string(mode), mode_names[mode - 1]);
    // An unknown mode gives a null pointer, unlike the other names in this test, which fall back
    // to an empty text. A caller has to check it before printing.
    for (int mode : {0, 8, -1, INT_MAX})
        EXPECT_EQ(musical_mode_to_string(mode), nullptr);

    EXPECT_STREQ(key_mode_to_string(KEY_MODE_MINOR), "m");
    EXPECT_STREQ(key_mode_to_string(KEY_MODE_MAJOR), "");
    EXPECT_STREQ(key_mode_to_string(KEY_MODE_NONE), "");

    // Helmholtz names: middle C is the one-line C, an octave below the small C.
    const char* const octaves[11] = {"Dbl contra", "Sub contra", "Contra", "Great",
                                     "Small",      "1 line",     "2 line", "3 line",
                                     "4 line",     "5 line",     "6 line"};
    // Octaves start at -1, so the table index is octave + 1. Note 60 lies in octave 4 and thus
    // takes entry 5, "1 line".
    for (int octave = -1; octave <= 9; ++octave)
        EXPECT_STREQ(octave_to_string(octave), octaves[octave + 1]);
    EXPECT_STREQ(octave_to_string(pitch_to_octave(60)), "1 line");
    for (int octave : {-2, 10, INT_MIN})
        EXPECT_STREQ(octave_to_string(octave), "");

    // Only the four named shifts have a text. The shift that stays at the octave and values that
    // match no shift both give the empty text.
    struct
    {
        notation_shift shift;
        const char* text;
    } notations[] = {{NOTATION_8VA, "8va"},
                     {NOTATION_8VB, "8vb"},
                     {NOTATION_15MA, "15ma"},
                     {NOTATION_15MB, "15mb"},
                     {NOTATION_AT_OCTAVE, ""},
                     {36, ""},
                     {1, ""}};
    for (const auto& row : notations)
        EXPECT_STREQ(notation_to_string(row.shift), row.text);

    const char* const numerals[7] = {"I", "II", "III", "IV", "V", "VI", "VII"};
    for (int degree = 1; degree <= 7; ++degree)
        EXPECT_STREQ(roman_numeral(degree), numerals[degree - 1]);
    for (int degree : {0, 8, -1})
        EXPECT_STREQ(roman_numeral(degree), "");

    EXPECT_EQ(clef_to_char(CLEF_TREBLE), 'G');
    EXPECT_EQ(clef_to_char(CLEF_BASS), 'F');
    // No clef and an unknown clef value both give the zero character, which ends a string if it is
    // put into one.
    EXPECT_EQ(clef_to_char(CLEF_NONE), '\0');
    EXPECT_EQ(clef_to_char(2), '\0');
}

TEST(MusicTheoryPitch, OctavesAndClefs)
{
    // The octave is note / 12 - 1 with the division cut towards zero, so the notes just below 0
    // still belong to octave -1: -1 / 12 is 0. Only from -12 down does the number fall, as -13 /
    // 12 - 1 = -2 shows.
    struct
    {
        int8_t note;
        int32_t octave;
    } octaves[] = {{60, 4}, {11, -1}, {0, -1}, {12, 0}, {59, 3}, {127, 9}, {-1, -1}, {-13, -2}};
    for (const auto& row : octaves)
        EXPECT_EQ(pitch_to_octave(row.note), row.octave) << int(row.note);
    for (int octave = -1; octave <= 9; ++octave)
    {
        EXPECT_EQ(octave_to_pitch(octave), 12 * octave + 12);
        EXPECT_EQ(pitch_to_octave(octave_to_pitch(octave)), octave);
    }
    // The result is an int8_t. Octave 10 would start at note 132, which does not fit and wraps to
    // 132 - 256 = -124.
    EXPECT_EQ(octave_to_pitch(10), int8_t(-124));

    // The staves divide at middle C, with 60 itself in the treble. The byte 255 means no note and
    // has no clef, while the other bytes tested above 127, 128 and 254, go to the bass.
    struct
    {
        int note;
        clef value;
    } clefs[] = {{59, CLEF_BASS},    {60, CLEF_TREBLE}, {255, CLEF_NONE}, {0, CLEF_BASS},
                 {127, CLEF_TREBLE}, {128, CLEF_BASS},  {254, CLEF_BASS}};
    for (const auto& row : clefs)
        EXPECT_EQ(clef_from_note_number(uint8_t(row.note)), row.value) << row.note;

    // The result is the non-negative remainder, so -1 gives 11 and not -1. INT_MAX is 12 *
    // 178956970 + 7 and gives 7, which also shows that nothing is added to the interval before the
    // division in a way that overflows.
    struct
    {
        int32_t interval;
        pitch_class pitch;
    } intervals[] = {{0, 0}, {13, 1}, {-1, 11}, {-12, 0}, {-132, 0}, {127, 7}, {INT_MAX, 7}};
    for (const auto& row : intervals)
        EXPECT_EQ(interval_to_pitch_class(row.interval), row.pitch) << row.interval;
}

TEST(MusicTheoryPitch, CentsAgainstDoublePrecision)
{
    EXPECT_EQ(interval_in_cents(440.0f, 880.0f), 1200);
    EXPECT_EQ(interval_in_cents(440.0f, 220.0f), -1200);
    EXPECT_EQ(interval_in_cents(440.0f, 466.16376f), 100);
    EXPECT_EQ(interval_in_cents(440.0f, 440.0f), 0);
    for (float reference : {27.5f, 261.62558f, 440.0f, 4186.009f})
        for (double cents = -4800.0; cents <= 4800.0; cents += 7.3)
        {
            float frequency = float(reference * std::pow(2.0, cents / 1200.0));
            // The expected value is taken from the frequency after it was rounded to float, not
            // from the loop's cents, so the rounding of the input does not count as an error of
            // the function.
            double exact = 1200.0 * std::log2(double(frequency) / reference);
            // Near a half cent the single-precision result may fall on either side of the rounding
            // point, so inputs within 0.01 of it are skipped. Exact halves have a test of their
            // own below.
            if (std::fabs(exact - std::floor(exact) - 0.5) < 0.01) continue;
            EXPECT_EQ(interval_in_cents(reference, frequency), int32_t(std::lround(exact)))
                << reference << " " << frequency;
        }
}

// Inputs whose single-precision interval is exactly halfway between two whole
// cents round away from zero, both ways.
TEST(MusicTheoryPitch, CentsRoundHalvesAwayFromZero)
{
    int found = 0;
    // nextafter visits each float above 2 in turn until five of them give a half exactly. Just
    // above 1200 a float has steps of 1/8192, so such halves can be represented.
    for (float ratio = 2.0f; ratio < 4.0f && found < 5; ratio = std::nextafter(ratio, 8.0f))
    {
        float cents = 1200.0f * std::log2(ratio);
        if (cents - std::floor(cents) != 0.5f) continue;
        ++found;
        // For a positive value the whole number away from zero is the one above: 1200.5 becomes
        // 1201.
        EXPECT_EQ(interval_in_cents(1.0f, ratio), int32_t(std::floor(cents)) + 1) << ratio;
    }
    // Without this count the test would pass even if the search had found no halfway case and so
    // checked nothing.
    EXPECT_EQ(found, 5);
    found = 0;
    for (float ratio = 0.5f; ratio > 0.25f && found < 5; ratio = std::nextafter(ratio, 0.0f))
    {
        float cents = 1200.0f * std::log2(ratio);
        if (std::ceil(cents) - cents != 0.5f) continue;
        ++found;
        // Below zero the direction turns round: -1200.5 has the ceiling -1200, and one less is
        // -1201, again away from zero.
        EXPECT_EQ(interval_in_cents(1.0f, ratio), int32_t(std::ceil(cents)) - 1) << ratio;
    }
    EXPECT_EQ(found, 5);
}

// A ratio that is zero, negative, infinite or NaN has no interval in cents:
// the answer is 0, never a converted infinity or NaN.
TEST(MusicTheoryPitch, CentsOfBadRatiosAreZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The ratio is frequency over reference. Some rows have two ordinary numbers and still fail:
    // 1e38 / 1e-38 overflows a float to infinity, and 440 / -0 is minus infinity. Two infinities
    // divide to NaN.
    struct
    {
        float reference, frequency;
    } rows[] = {{0.0f, 440.0f},  {440.0f, 0.0f},  {0.0f, 0.0f},    {-440.0f, 440.0f},
                {440.0f, -1.0f}, {inf, 440.0f},   {440.0f, inf},   {nan, 440.0f},
                {440.0f, nan},   {1e-38f, 1e38f}, {-0.0f, 440.0f}, {inf, inf}};
    for (const auto& row : rows)
        EXPECT_EQ(interval_in_cents(row.reference, row.frequency), 0)
            << row.reference << " " << row.frequency;
}

TEST(MusicTheoryPitch, FrequencyByCents)
{
    // The cents come first here and the reference second, whereas interval_in_cents takes the
    // reference first.
    EXPECT_FLOAT_EQ(frequency_by_cents(1200, 440.0f), 880.0f);
    EXPECT_FLOAT_EQ(frequency_by_cents(-1200, 440.0f), 220.0f);
    EXPECT_FLOAT_EQ(frequency_by_cents(0, 123.0f), 123.0f);
    for (int cents = -2400; cents <= 2400; cents += 37)
    {
        double exact = 440.0 * std::pow(2.0, cents / 1200.0);
        float frequency = frequency_by_cents(cents, 440.0f);
        EXPECT_NEAR(frequency, exact, exact * 1e-6) << cents;
        // The round trip gives back the same whole cent because a relative error of 1e-6 in the
        // frequency is only about 0.002 cents, far from the half cent that would change the
        // rounding.
        EXPECT_EQ(interval_in_cents(440.0f, frequency), cents);
    }
}

namespace
{

// The profile in double precision: the mean activation of each pitch class's
// notes, then divided by the sum of absolute values.
std::vector<double> reference_profile(const std::vector<float>& activations, int lowest,
                                      int highest, bool normalise)
{
    // Sums and note counts are kept per pitch class because a range seldom holds each class
    // equally often. From 36 to 86 there are 51 notes: C, C# and D occur five times, the other
    // classes four times, and plain sums would favour those three.
    std::vector<double> sum(12, 0.0), count(12, 0.0);
    for (int note = lowest; note <= highest; ++note)
    {
        // The activations start at the lowest note, so they are indexed by note - lowest. The
        // plain remainder is enough here because the ranges passed in start at 0 or above; a
        // negative note would index below the vectors.
        sum[note % 12] += activations[note - lowest];
        count[note % 12] += 1.0;
    }
    double total = 0.0;
    for (int pitch = 0; pitch < 12; ++pitch)
    {
        // A class without notes in the range keeps its 0, as dividing by its count would give NaN.
        // The total is built from the means and not from the raw sums.
        if (count[pitch] > 0.0) sum[pitch] /= count[pitch];
        total += std::fabs(sum[pitch]);
    }
    // An all-zero profile has no total to divide by and stays as it is.
    if (normalise && total > 0.0)
        for (double& value : sum)
            value /= total;
    return sum;
}

} // namespace

TEST(MusicTheoryProfile, MatchesDoublePrecisionReference)
{
    // The fixed seed makes the generator produce the same sequence in each run, so a failure can
    // be repeated.
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    // Both ends of a range are included. The ranges 60 to 60 and 45 to 50 cover fewer than twelve
    // notes, which leaves some classes without any, and 60 to 71 holds each class exactly once.
    struct
    {
        int lowest, highest;
    } ranges[] = {{36, 86}, {21, 108}, {0, 127}, {60, 60}, {60, 71}, {45, 50}};
    for (const auto& range : ranges)
        for (bool normalise : {false, true})
        {
            SCOPED_TRACE(std::to_string(range.lowest) + ".." + std::to_string(range.highest) +
                         (normalise ? " normalised" : ""));
            std::vector<float> activations(size_t(range.highest - range.lowest + 1));
            for (float& a : activations)
                a = uniform(generator);
            pitch_class_profile profile;
            // A failed call must end the test, since the profile was not initialised and its
            // values could not be compared.
            ASSERT_TRUE(compute_pitch_class_profile(activations.data(), range.lowest, range.highest,
                                                    normalise, &profile));
            std::vector<double> expected =
                reference_profile(activations, range.lowest, range.highest, normalise);
            EXPECT_EQ(profile.count, 12);
            for (int pitch = 0; pitch < 12; ++pitch)
                EXPECT_NEAR(profile.values[pitch], expected[pitch], 1e-6) << "class " << pitch;
        }
}

TEST(MusicTheoryProfile, EdgesOfTheRange)
{
    pitch_class_profile profile;
    const float single = 0.25f;
    ASSERT_TRUE(compute_pitch_class_profile(&single, 60, 60, true, &profile));
    // The mean of the single C is 0.25, and normalising divides it by the total of 0.25, which
    // gives exactly 1.
    for (int pitch = 0; pitch < 12; ++pitch)
        EXPECT_EQ(profile.values[pitch], pitch == 0 ? 1.0f : 0.0f);

    // Equal activations: every class that has notes gets the same value.
    std::vector<float> equal(10, 0.5f);
    ASSERT_TRUE(compute_pitch_class_profile(equal.data(), 60, 69, true, &profile));
    // The ten notes from C to A fall into ten classes with a mean of 0.5 each, so each share is
    // 0.5 / 5 = 0.1. A# and B have no notes and stay 0.
    for (int pitch = 0; pitch < 12; ++pitch)
        EXPECT_FLOAT_EQ(profile.values[pitch], pitch < 10 ? 0.1f : 0.0f);

    // A range up to note 127 ends there and reads no activation past it.
    std::vector<float> top(8, 1.0f);
    ASSERT_TRUE(compute_pitch_class_profile(top.data(), 120, 127, false, &profile));
    // 120 is a C, so the eight notes up to 127, a G, fill the classes 0 to 7 with one note each.
    for (int pitch = 0; pitch < 12; ++pitch)
        EXPECT_EQ(profile.values[pitch], pitch < 8 ? 1.0f : 0.0f);

    // An empty range leaves a zero profile of count 12.
    std::memset(&profile, 0x7f, sizeof profile);
    // A highest note below the lowest is a valid call that returns true. The fill just before it
    // makes sure that the zeros and the count of 12 are written and not left over.
    ASSERT_TRUE(compute_pitch_class_profile(top.data(), 61, 60, false, &profile));
    for (float value : profile.values)
        EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(profile.count, 12);
}

TEST(MusicTheoryProfile, NullArgumentsWriteNothing)
{
    const float activations[3] = {1.0f, 2.0f, 3.0f};
    pitch_class_profile profile;
    std::memset(&profile, 0x7f, sizeof profile);
    // The copy is compared byte by byte after the refused call, which covers the count along with
    // the values.
    pitch_class_profile untouched = profile;
    EXPECT_FALSE(compute_pitch_class_profile(nullptr, 60, 62, true, &profile));
    EXPECT_EQ(std::memcmp(&profile, &untouched, sizeof profile), 0);
    EXPECT_FALSE(compute_pitch_class_profile(activations, 60, 62, true, nullptr));
}

// Silence gives an all-zero profile; normalising it must leave the zeros
// rather than divide them by a zero sum into NaN.
TEST(MusicTheoryProfile, NormalisingSilenceKeepsZeros)
{
    // One activation for each note from 36 to 86: 86 - 36 + 1 = 51.
    std::vector<float> silence(51, 0.0f);
    pitch_class_profile profile;
    ASSERT_TRUE(compute_pitch_class_profile(silence.data(), 36, 86, true, &profile));
    EXPECT_EQ(profile.count, 12);
    for (float value : profile.values)
        EXPECT_EQ(value, 0.0f);
}

// Notes below 0 belong to the pitch class of their non-negative remainder
// (note -1 is a B); they must not index the profile below its first class.
TEST(MusicTheoryProfile, NotesBelowZeroFoldOntoTheirPitchClass)
{
    const float activations[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}; // notes -3 to 2
    pitch_class_profile profile;
    ASSERT_TRUE(compute_pitch_class_profile(activations, -3, 2, false, &profile));
    // In C++ -3 % 12 is -3, so the remainder has to be lifted by 12: the notes -3, -2 and -1 land
    // in the classes 9, 10 and 11. Each class gets at most one note, so its mean is the activation
    // itself and can be compared exactly.
    const float expected[12] = {0.4f, 0.5f, 0.6f, 0, 0, 0, 0, 0, 0, 0.1f, 0.2f, 0.3f};
    for (int pitch = 0; pitch < 12; ++pitch)
        EXPECT_EQ(profile.values[pitch], expected[pitch]) << "class " << pitch;
}
