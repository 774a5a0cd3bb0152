/* Instrument descriptors: what the engine listens to, as an instrument type
   with its open strings or its note range, the tuning and range tables that
   callers build descriptors from, and the set-up that checks a descriptor
   against its type and derives the engine's polyphony, harmonic decay and
   regulariser. Constant data and one pure function: nothing allocates or
   prints, any thread. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_INSTRUMENT_H
#define VIMBREL_ENGINE_RECOGNIZERS_INSTRUMENT_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t instrument_type;
enum
{
    INSTRUMENT_GUITAR = 0,
    INSTRUMENT_BASS = 1,
    INSTRUMENT_VOICE = 2,
    INSTRUMENT_PIANO = 3,
    INSTRUMENT_VIOLIN_FAMILY = 4
};

/* Subtypes within a type; any value not named here reads as the type's
   general kind (electric guitar, human voice, grand piano, violin). */
enum
{
    GUITAR_CLASSICAL = 1,
    GUITAR_ACOUSTIC = 2,
    GUITAR_ELECTRIC = 3
};
enum
{
    VOICE_HUMAN = 1,
    VOICE_FEMALE = 2,
    VOICE_MALE = 3,
    VOICE_PREPUBESCENT = 4,
    VOICE_POLYPHONY = 5
};
enum
{
    PIANO_GRAND = 1,
    PIANO_UPRIGHT = 2
};
enum
{
    VIOLIN_VIOLIN = 1,
    VIOLIN_VIOLA = 2,
    VIOLIN_CELLO = 3,
    VIOLIN_CONTRABASS = 4
};

/* An instrument. String instruments: notes are the open strings from low to
   high, count their number, frets those above the open string. Voice and
   piano: notes are two bytes, the lowest and the highest note, count the
   number of notes of the range; frets are not read. A null notes or a zero
   count takes the type's default. */
typedef struct instrument_descriptor
{
    int32_t subtype;
    const int8_t* notes; /* MIDI notes, not owned */
    int32_t count;
    int32_t frets;
} instrument_descriptor;

/* Tunings, MIDI notes of the open strings from low to high. */
extern const int8_t six_string_guitar_standard_tuning[6];
extern const int8_t six_string_guitar_all_fourths_tuning[6];
extern const int8_t six_string_guitar_new_standard_tuning[6];
extern const int8_t six_string_guitar_drop_d_tuning[6];
extern const int8_t* const guitar_standard_tuning; /* six_string_guitar_standard_tuning */
extern const int8_t four_string_bass_standard_tuning[4];
extern const int8_t five_string_bass_standard_tuning[5];
extern const int8_t six_string_bass_standard_tuning[6];
extern const int8_t violin_standard_tuning[4];
extern const int8_t viola_standard_tuning[4];
extern const int8_t cello_standard_tuning[4];
extern const int8_t four_string_contrabass_standard_tuning[4];
extern const int8_t five_string_contrabass_standard_tuning[5];

/* Ranges: lowest and highest MIDI note, and the number of notes between them
   inclusive. */
extern const int8_t modern_piano_range[2];
extern const int32_t modern_piano_num_keys;
extern const int8_t human_vocal_range[2];
extern const int32_t human_vocal_num_notes;
extern const int8_t vocal_soprano_range[2];
extern const int32_t vocal_soprano_num_notes;
extern const int8_t vocal_mezzo_soprano_range[2];
extern const int32_t vocal_mezzo_soprano_num_notes;
extern const int8_t vocal_contralto_range[2];
extern const int32_t vocal_contralto_num_notes;
extern const int8_t female_vocal_range[2];
extern const int32_t female_vocal_num_notes;
extern const int8_t vocal_countertenor_range[2];
extern const int32_t vocal_countertenor_num_notes;
extern const int8_t vocal_tenor_range[2];
extern const int32_t vocal_tenor_num_notes;
extern const int8_t vocal_baritone_range[2];
extern const int32_t vocal_baritone_num_notes;
extern const int8_t vocal_bass_range[2];
extern const int32_t vocal_bass_num_notes;
extern const int8_t male_vocal_range[2];
extern const int32_t male_vocal_num_notes;
extern const int8_t vocal_treble_range[2];
extern const int32_t vocal_treble_num_notes;
extern const int8_t* const prepubescent_vocal_range; /* vocal_treble_range */
extern const int32_t prepubescent_vocal_num_notes;

/* Checks the descriptor against the type (any type other than 1 to 4 is a
   guitar), writes the type's defaults into it where notes are null or count
   or frets are 0, and on success writes the maximum polyphony, replaces a
   decay exponent of exactly 0 by the type's default, sets the regulariser
   kind to 3 (L1 minus L2) and returns true. A count or fret number the type
   does not allow, or a range whose note count does not match highest -
   lowest + 1 or is below 1, returns false, leaving the defaults written
   before the refusal and the three outputs untouched. A null descriptor
   returns false and writes nothing. The output pointers must be valid. */
bool set_up_instrument(instrument_type type, instrument_descriptor* descriptor, int32_t* polyphony,
                       float* decay, int32_t* regularizer);

#ifdef __cplusplus
}
#endif

#endif
