/*
 * Stores and reads the engine's parameters by identifier. vimbrel_set and vimbrel_get first look
 * for the identifier in a table that forwards it to one of the signal units; when it has no row
 * there, a switch handles it as a field of the instance or a computed result. Values enter as an
 * engine_value and leave through an untyped location, whose required size depends on the
 * identifier. Setters clamp some values, refuse others and store the rest as given, so the rule
 * has to be looked up for each parameter. The delay and latency queries at the end add up what the
 * initialised units report.
 */
#include "engine/interface/settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/interface/instance_record.h"

namespace
{

// The units behind identifiers, and how an identifier reaches its unit.
enum class unit_name
{
    amplifier,
    leveler,
    low_cut_filter,
    noise_gate,
    compressor,
    limiter,
    equalizer,
    crossover,
    loudness_meter
};

// Tells set_unit_setting and get_unit_setting how to convert a row's value. A new member needs a
// case in both: without one, setting answers false, while getting answers true and writes nothing.
enum class unit_access
{
    enable,        // a flag sent inverted to the unit's bypass key
    value,         // a 32-bit word passed through both ways
    result,        // get only: a 32-bit word; set answers true
    pointer,       // get only: a pointer to the unit's floats; set answers true
    indexed_curve, // get only: reads the index from the location, writes a pointer
};

// One row of the routing table. Bands and ranges share a key and differ only in index, so the pair
// of key and index picks the parameter inside the unit.
struct unit_setting
{
    vimbrel_param identifier;
    unit_name unit;
    // Has meaning only together with unit, since each unit is given keys from its own set.
    int32_t key;
    int32_t index; // band or range; -1 for the unit-wide keys
    unit_access access;
};

// Rows here take precedence over the switches in vimbrel_set and vimbrel_get, so a case there for
// an identifier listed here would not be reached. As an example, VIMBREL_EQ_BAND1_GAIN becomes
// equalizer_set with EQUALIZER_GAIN and index 1, and the 32-bit value goes through unchanged.
const unit_setting unit_settings[] = {
    {VIMBREL_AMPLIFIER, unit_name::amplifier, AMPLIFIER_BYPASS, -1, unit_access::enable},
    {VIMBREL_AMPLIFIER_GAIN, unit_name::amplifier, AMPLIFIER_GAIN, -1, unit_access::value},
    {VIMBREL_LEVELER, unit_name::leveler, LEVELER_BYPASS, -1, unit_access::enable},
    {VIMBREL_LOW_CUT, unit_name::low_cut_filter, LOW_CUT_BYPASS, -1, unit_access::enable},
    {VIMBREL_LOW_CUT_FREQUENCY, unit_name::low_cut_filter, LOW_CUT_CUTOFF, -1, unit_access::value},
    {VIMBREL_LOW_CUT_STAGES, unit_name::low_cut_filter, LOW_CUT_STAGES, -1, unit_access::value},
    {VIMBREL_NOISE_GATE, unit_name::noise_gate, NOISE_GATE_BYPASS, -1, unit_access::enable},
    {VIMBREL_COMPRESSOR, unit_name::compressor, COMPRESSOR_BYPASS, -1, unit_access::enable},
    {VIMBREL_LIMITER, unit_name::limiter, LIMITER_BYPASS, -1, unit_access::enable},
    {VIMBREL_EQUALIZER, unit_name::equalizer, EQUALIZER_BYPASS, -1, unit_access::enable},
    {VIMBREL_EQ_BAND0_TYPE, unit_name::equalizer, EQUALIZER_TYPE, 0, unit_access::value},
    {VIMBREL_EQ_BAND1_TYPE, unit_name::equalizer, EQUALIZER_TYPE, 1, unit_access::value},
    {VIMBREL_EQ_BAND2_TYPE, unit_name::equalizer, EQUALIZER_TYPE, 2, unit_access::value},
    {VIMBREL_EQ_BAND0_FREQUENCY, unit_name::equalizer, EQUALIZER_FREQUENCY, 0, unit_access::value},
    {VIMBREL_EQ_BAND1_FREQUENCY, unit_name::equalizer, EQUALIZER_FREQUENCY, 1, unit_access::value},
    {VIMBREL_EQ_BAND2_FREQUENCY, unit_name::equalizer, EQUALIZER_FREQUENCY, 2, unit_access::value},
    {VIMBREL_EQ_BAND0_Q, unit_name::equalizer, EQUALIZER_Q, 0, unit_access::value},
    {VIMBREL_EQ_BAND1_Q, unit_name::equalizer, EQUALIZER_Q, 1, unit_access::value},
    {VIMBREL_EQ_BAND2_Q, unit_name::equalizer, EQUALIZER_Q, 2, unit_access::value},
    {VIMBREL_EQ_BAND0_GAIN, unit_name::equalizer, EQUALIZER_GAIN, 0, unit_access::value},
    {VIMBREL_EQ_BAND1_GAIN, unit_name::equalizer, EQUALIZER_GAIN, 1, unit_access::value},
    {VIMBREL_EQ_BAND2_GAIN, unit_name::equalizer, EQUALIZER_GAIN, 2, unit_access::value},
    {VIMBREL_LOUDNESS_METER, unit_name::loudness_meter, LOUDNESS_METER_BYPASS, -1,
     unit_access::enable},
    {VIMBREL_CROSSOVER, unit_name::crossover, CROSSOVER_BYPASS, -1, unit_access::enable},
    {VIMBREL_CROSSOVER_CUTOFF, unit_name::crossover, CROSSOVER_CUTOFF, -1, unit_access::value},
    {VIMBREL_CROSSOVER_Q, unit_name::crossover, CROSSOVER_Q, -1, unit_access::value},
    {VIMBREL_RANGE0_LIMITER, unit_name::crossover, CROSSOVER_RANGE_BYPASS, 0, unit_access::enable},
    {VIMBREL_RANGE1_LIMITER, unit_name::crossover, CROSSOVER_RANGE_BYPASS, 1, unit_access::enable},
    {VIMBREL_RANGE2_LIMITER, unit_name::crossover, CROSSOVER_RANGE_BYPASS, 2, unit_access::enable},
    {VIMBREL_RANGE0_THRESHOLD, unit_name::crossover, CROSSOVER_RANGE_THRESHOLD, 0,
     unit_access::value},
    {VIMBREL_RANGE1_THRESHOLD, unit_name::crossover, CROSSOVER_RANGE_THRESHOLD, 1,
     unit_access::value},
    {VIMBREL_RANGE2_THRESHOLD, unit_name::crossover, CROSSOVER_RANGE_THRESHOLD, 2,
     unit_access::value},
    {VIMBREL_RANGE0_RATIO, unit_name::crossover, CROSSOVER_RANGE_RATIO, 0, unit_access::value},
    {VIMBREL_RANGE1_RATIO, unit_name::crossover, CROSSOVER_RANGE_RATIO, 1, unit_access::value},
    {VIMBREL_RANGE2_RATIO, unit_name::crossover, CROSSOVER_RANGE_RATIO, 2, unit_access::value},
    {VIMBREL_RANGE0_ATTACK, unit_name::crossover, CROSSOVER_RANGE_ATTACK, 0, unit_access::value},
    {VIMBREL_RANGE1_ATTACK, unit_name::crossover, CROSSOVER_RANGE_ATTACK, 1, unit_access::value},
    {VIMBREL_RANGE2_ATTACK, unit_name::crossover, CROSSOVER_RANGE_ATTACK, 2, unit_access::value},
    {VIMBREL_RANGE0_RELEASE, unit_name::crossover, CROSSOVER_RANGE_RELEASE, 0, unit_access::value},
    {VIMBREL_RANGE1_RELEASE, unit_name::crossover, CROSSOVER_RANGE_RELEASE, 1, unit_access::value},
    {VIMBREL_RANGE2_RELEASE, unit_name::crossover, CROSSOVER_RANGE_RELEASE, 2, unit_access::value},
    {VIMBREL_RANGE0_MAKEUP, unit_name::crossover, CROSSOVER_RANGE_MAKEUP, 0, unit_access::value},
    {VIMBREL_RANGE1_MAKEUP, unit_name::crossover, CROSSOVER_RANGE_MAKEUP, 1, unit_access::value},
    {VIMBREL_RANGE2_MAKEUP, unit_name::crossover, CROSSOVER_RANGE_MAKEUP, 2, unit_access::value},
    {VIMBREL_LEVEL, unit_name::compressor, COMPRESSOR_LEVEL, -1, unit_access::result},
    {VIMBREL_LOUDNESS, unit_name::loudness_meter, LOUDNESS_METER_LOUDNESS, -1, unit_access::result},
    {VIMBREL_EQ_RESPONSE_SIZE, unit_name::equalizer, EQUALIZER_RESPONSE_SIZE, -1,
     unit_access::result},
    {VIMBREL_EQ_RESPONSE, unit_name::equalizer, EQUALIZER_RESPONSE, -1, unit_access::indexed_curve},
    {VIMBREL_CROSSOVER_SPLIT_RMS, unit_name::crossover, CROSSOVER_SPLIT_RMS, -1,
     unit_access::pointer},
    {VIMBREL_CROSSOVER_EFFECTS_RMS, unit_name::crossover, CROSSOVER_EFFECTS_RMS, -1,
     unit_access::pointer},
    {VIMBREL_CROSSOVER_RESPONSE_SIZE, unit_name::crossover, CROSSOVER_RESPONSE_SIZE, -1,
     unit_access::result},
    {VIMBREL_CROSSOVER_RESPONSE, unit_name::crossover, CROSSOVER_RESPONSE, -1,
     unit_access::indexed_curve},
};

// The returned pointer refers to the constant table and stays valid for the whole run. Null is the
// normal answer for identifiers that the instance handles itself.
const unit_setting* find_unit_setting(vimbrel_param identifier)
{
    // A linear search in which the first match wins, so a second row with the same identifier
    // would have no effect.
    for (const unit_setting& setting : unit_settings)
        if (setting.identifier == identifier) return &setting;
    return nullptr;
}

// Hands the value to the unit's own setter and returns its verdict. The index reaches the
// equalizer and the crossover only; for the other units it is dropped, which is why their rows
// carry -1.
bool set_unit(vimbrel_instance* instance, unit_name unit, int32_t key, int32_t index,
              parameter_value value)
{
    switch (unit)
    {
    case unit_name::amplifier:
        return amplifier_set(instance->amplifier, key, value);
    case unit_name::leveler:
        return leveler_set(instance->leveler, key, value);
    case unit_name::low_cut_filter:
        return low_cut_filter_set(instance->low_cut_filter, key, value);
    case unit_name::noise_gate:
        return noise_gate_set(instance->noise_gate, key, value);
    case unit_name::compressor:
        return compressor_set(instance->compressor, key, value);
    case unit_name::limiter:
        return limiter_set(instance->limiter, key, value);
    case unit_name::equalizer:
        return equalizer_set(instance->equalizer, key, index, value);
    case unit_name::crossover:
        return crossover_set(instance->crossover, key, index, value);
    case unit_name::loudness_meter:
        return loudness_meter_set(instance->loudness_meter, key, value);
    }
    // Reached only when unit holds none of the listed enumerators, since each case returns.
    return false;
}

// The reading twin of set_unit: a unit added to one switch has to be added to the other, or it can
// be written but not read back.
bool get_unit(vimbrel_instance* instance, unit_name unit, int32_t key, int32_t index,
              parameter_value* out)
{
    switch (unit)
    {
    case unit_name::amplifier:
        return amplifier_get(instance->amplifier, key, out);
    case unit_name::leveler:
        return leveler_get(instance->leveler, key, out);
    case unit_name::low_cut_filter:
        return low_cut_filter_get(instance->low_cut_filter, key, out);
    case unit_name::noise_gate:
        return noise_gate_get(instance->noise_gate, key, out);
    case unit_name::compressor:
        return compressor_get(instance->compressor, key, out);
    case unit_name::limiter:
        return limiter_get(instance->limiter, key, out);
    case unit_name::equalizer:
        return equalizer_get(instance->equalizer, key, index, out);
    case unit_name::crossover:
        return crossover_get(instance->crossover, key, index, out);
    case unit_name::loudness_meter:
        return loudness_meter_get(instance->loudness_meter, key, out);
    }
    return false;
}

parameter_value word_value(uint32_t word)
{
    parameter_value value;
    // The pointer is cleared first so that, where the members share storage, the bytes beyond the
    // 32-bit word are zero. Doing it after the word would wipe the word.
    value.pointer = nullptr;
    value.word = word;
    return value;
}

// Converts according to the row's access kind and passes the result on. Apart from the amplifier
// gain, ranges are not checked here, so acceptance is up to the unit.
bool set_unit_setting(vimbrel_instance* instance, const unit_setting& setting, engine_value value)
{
    switch (setting.access)
    {
    case unit_access::enable:
        // The public switch means "on" while the unit's key means "bypassed", hence the inversion.
        // A word of 0 sends 1 and bypasses the unit; 1 or 5 sends 0 and lets it run.
        return set_unit(instance, setting.unit, setting.key, setting.index,
                        word_value(value.word == 0 ? 1u : 0u));
    case unit_access::value:
        // The word is forwarded as raw bits, so an infinite or NaN gain has to be caught here,
        // while the value can still be read as a float.
        if (setting.identifier == VIMBREL_AMPLIFIER_GAIN && !std::isfinite(value.real))
            return false;
        return set_unit(instance, setting.unit, setting.key, setting.index, word_value(value.word));
    // Read-only rows are ignored rather than refused: true here does not mean that something was
    // stored.
    case unit_access::result:
    case unit_access::pointer:
    case unit_access::indexed_curve:
        return true;
    }
    return false;
}

// The write helpers copy bytes with memcpy, so the caller's location needs enough room but no
// particular alignment or type.
void write_word(void* result, uint32_t word)
{
    memcpy(result, &word, sizeof(word));
}

void write_integer(void* result, int32_t integer)
{
    memcpy(result, &integer, sizeof(integer));
}

// Flags are kept in one byte but leave as a 32-bit integer. The caller must supply four bytes; a
// one-byte location would be overrun.
void write_flag(void* result, uint8_t flag)
{
    write_integer(result, flag != 0 ? 1 : 0);
}

void write_real(void* result, float real)
{
    memcpy(result, &real, sizeof(real));
}

// Writes the address itself, not the data behind it, so the location must have room for a pointer,
// which on 64-bit platforms is twice the size of the other results.
void write_pointer(void* result, const void* pointer)
{
    memcpy(result, &pointer, sizeof(pointer));
}

// Fetches the value into a local first and writes to the caller's location only after the unit has
// accepted the request, so a refused request leaves the location as it was.
bool get_unit_setting(vimbrel_instance* instance, const unit_setting& setting, void* result)
{
    parameter_value out;
    // Gives the pointer a defined value before the unit fills in whichever member belongs to the
    // key.
    out.pointer = nullptr;
    int32_t index = setting.index;
    // For curves the location is input and output at once, so the index has to be read before
    // anything is written. A caller stores 1 as a 32-bit integer in a pointer-sized location, the
    // unit is asked for index 1, and the curve's address then overwrites the 1. The -1 in the
    // table is replaced here.
    if (setting.access == unit_access::indexed_curve) memcpy(&index, result, sizeof(index));
    if (!get_unit(instance, setting.unit, setting.key, index, &out)) return false;
    switch (setting.access)
    {
    case unit_access::enable:
        // Undoes the inversion made when setting: a bypass word of 0 reads back as enabled, 1.
        write_integer(result, out.word == 0 ? 1 : 0);
        break;
    case unit_access::value:
    case unit_access::result:
        write_word(result, out.word);
        break;
    case unit_access::pointer:
    case unit_access::indexed_curve:
        write_pointer(result, out.pointer);
        break;
    }
    return true;
}

// NaN needs its own test because comparisons with it are false and it would pass through. -3 and
// NaN give 0, 2.5 stays 2.5, and positive infinity is kept.
float not_negative(float x)
{
    return std::isnan(x) || x < 0.0f ? 0.0f : x;
}

float unit_interval(float x)
{
    return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
}

// Mode and tonic are checked separately, so -1 is accepted in either one whatever the other holds.
// A tonic of 11 passes and 12 fails.
bool valid_key(const musical_key& key)
{
    return key.mode >= -1 && key.mode <= 1 && key.tonic >= -1 && key.tonic <= 11;
}

// The kind must be one of three constants, and the tonic follows the same -1 to 11 range as in a
// key.
bool valid_scale(const scale_setting& scale)
{
    const bool kind = scale.kind == SCALE_KIND_AUTOMATIC || scale.kind == SCALE_KIND_DIATONIC ||
                      scale.kind == SCALE_KIND_CHROMATIC;
    return kind && scale.tonic >= -1 && scale.tonic <= 11;
}

// Flags that shape the recognizers: read once by vimbrel_initialize.
bool set_fixed_flag(const vimbrel_instance* instance, uint8_t* flag, engine_value value)
{
    // After initialisation the request is dropped but still answered with true. A caller who needs
    // to know whether the flag changed has to read it back with vimbrel_get.
    if (!instance->initialised) *flag = value.word != 0 ? 1 : 0;
    return true;
}

// Tests the whole word before narrowing. A plain cast to eight bits would turn 256 into 0, whereas
// this gives 1.
uint8_t flag_of(engine_value value)
{
    return value.word != 0 ? 1 : 0;
}

} // namespace

// False means a null instance, a rejected value or a refusal by the unit. True does not prove a
// change, because out-of-range values may be clamped, and read-only or unknown identifiers are
// passed over silently.
bool vimbrel_set(vimbrel_instance* instance, vimbrel_param identifier, engine_value value)
{
    if (instance == nullptr) return false;
    if (const unit_setting* setting = find_unit_setting(identifier))
        return set_unit_setting(instance, *setting, value);

    switch (identifier)
    {
    case VIMBREL_VERBOSE:
        instance->verbose = flag_of(value);
        return true;
    case VIMBREL_OUTPUT_FORMAT:
        // Any value other than text or CSV selects MIDI instead of being refused, so the stored
        // format is one of these three.
        instance->output_format =
            value.integer == VIMBREL_FORMAT_TEXT || value.integer == VIMBREL_FORMAT_CSV
                ? value.integer
                : VIMBREL_FORMAT_MIDI;
        return true;
    case VIMBREL_MAX_DURATION:
        instance->max_duration = not_negative(value.real);
        return true;
    case VIMBREL_TRIM_SILENCE:
        instance->trim_silence = flag_of(value);
        return true;
    case VIMBREL_START_OFFSET:
        instance->start_offset = not_negative(value.real);
        return true;
    case VIMBREL_NORMALIZE:
        instance->normalize = flag_of(value);
        return true;
    case 17:
        return false;
    case VIMBREL_NNMF_SPARSITY:
        // Stored without a range check, unlike the three weights below, which are limited to 0 to
        // 1.
        instance->factorisation.regularizer = value.integer;
        return true;
    case VIMBREL_NNMF_SPARSITY_WEIGHT:
        instance->factorisation.sparsity = unit_interval(value.real);
        return true;
    case VIMBREL_NNMF_COACTIVATION_WEIGHT:
        instance->factorisation.coactivation = unit_interval(value.real);
        return true;
    case VIMBREL_NNMF_CONTINUITY_WEIGHT:
        instance->factorisation.continuity = unit_interval(value.real);
        return true;
    case VIMBREL_SMOOTHING_HALF_LIFE:
        instance->activation_smoother.half_life = not_negative(value.real);
        return true;
    case VIMBREL_RESERVED_23:
        // Limited instead of refused: 1 becomes 2, 20 becomes 12, and 7 is kept.
        instance->reserved_23 = std::clamp(value.integer, 2, 12);
        return true;
    case VIMBREL_TEMPO:
        // The tempo record divides by the tempo and overflows below 4 BPM.
        if (value.integer < 4) return false;
        instance->tempo = value.integer;
        return true;
    case VIMBREL_MIDI_DIVISION:
        // Out-of-range divisions are pulled to the nearest limit, so 10 is stored as 24 and 2000
        // as 960. gather_output_tracks passes the stored number to the writer.
        instance->midi_division = std::clamp(value.integer, 24, 960);
        return true;
    case VIMBREL_KEY:
    {
        // The value carries the address of a musical_key, which is copied during the call, so the
        // caller may free it afterwards. Validation works on the local copy, and a bad key leaves
        // the current one untouched.
        if (value.pointer == nullptr) return false;
        musical_key key;
        memcpy(&key, value.pointer, sizeof(key));
        if (!valid_key(key)) return false;
        instance->key = key;
        return true;
    }
    case VIMBREL_HARMONIC_DECAY:
        // Only infinity and NaN are refused; negative decays and zero are stored as given.
        if (!std::isfinite(value.real)) return false;
        instance->harmonic_decay = value.real;
        return true;
    case VIMBREL_RESERVED_28:
        instance->reserved_28 = value.real;
        return true;
    case VIMBREL_NNMF_ITERATIONS:
        // Keeps the limit at one iteration or more: -5, 0 and 1 are stored as 1, while 2 and above
        // are kept.
        instance->factorisation.max_iterations = value.integer < 2 ? 1 : value.integer;
        return true;
    case VIMBREL_NNMF_TOLERANCE:
        instance->factorisation.tolerance = not_negative(value.real);
        return true;
    case VIMBREL_GUITAR_FINGERING:
        instance->guitar_fingering_enabled = flag_of(value);
        return true;
    case VIMBREL_SCALE:
    {
        // Handled like the key: copied out, checked, and stored only when the whole record is
        // valid.
        if (value.pointer == nullptr) return false;
        scale_setting scale;
        memcpy(&scale, value.pointer, sizeof(scale));
        if (!valid_scale(scale)) return false;
        instance->scale = scale;
        return true;
    }
    case VIMBREL_TARGET_LEVEL:
        if (!std::isfinite(value.real)) return false;
        instance->target_level = value.real;
        return true;
    case VIMBREL_MAX_FREQUENCY:
        // NaN is caught by the finite test, since the comparison with zero would let it through.
        // Zero is refused as well as negative values.
        if (!std::isfinite(value.real) || value.real <= 0.0f) return false;
        instance->max_frequency = value.real;
        return true;
    case VIMBREL_RESERVED_35:
        instance->reserved_35 = flag_of(value);
        return true;
    case VIMBREL_BEATS:
        // This group of output switches has to be set before vimbrel_initialize; the other flags
        // in this switch can be changed at any time.
        return set_fixed_flag(instance, &instance->beats, value);
    case VIMBREL_METER:
        return set_fixed_flag(instance, &instance->meter, value);
    case VIMBREL_NOTES:
        return set_fixed_flag(instance, &instance->notes, value);
    case VIMBREL_CHORDS:
        return set_fixed_flag(instance, &instance->chords, value);
    case VIMBREL_MELODY:
        return set_fixed_flag(instance, &instance->melody, value);
    case VIMBREL_KEY_DETECTION:
        return set_fixed_flag(instance, &instance->key_detection, value);
    case VIMBREL_POSTPROCESSING:
        instance->postprocessing = flag_of(value);
        return true;
    case VIMBREL_RESERVED_43:
        // An unlisted number falls back to 0 instead of failing, so -1 and 3 both store 0.
        instance->reserved_43 = value.integer == 1 || value.integer == 2 ? value.integer : 0;
        return true;
    case VIMBREL_CHORD_VOCABULARY:
    {
        if (value.pointer == nullptr) return false;
        const char* text = static_cast<const char*>(value.pointer);
        // The scan stops one short of the buffer size, which leaves room for the terminator. A
        // longer text is cut to that length and the call still answers true; an empty text stores
        // just the terminator.
        const size_t length = strnlen(text, engine_chord_vocabulary_size - 1);
        memcpy(instance->chord_vocabulary, text, length);
        instance->chord_vocabulary[length] = '\0';
        return true;
    }
    case VIMBREL_FOLD_CHORD_NOTES:
        instance->fold_chord_notes = flag_of(value);
        return true;
    case VIMBREL_SIMPLIFY_CHORDS:
        instance->simplify_chords = flag_of(value);
        return true;
    case VIMBREL_LIVE_ESTIMATION:
        instance->live_estimation = flag_of(value);
        return true;
    case VIMBREL_VELOCITY_CURVE:
        // NaN is tested separately because it is not less than zero. Zero is a valid curve value.
        if (std::isnan(value.real) || value.real < 0.0f) return false;
        instance->velocity_curve = value.real;
        return true;
    case VIMBREL_TUNER:
        // The flag is stored before the tuner is asked, so it keeps the new value even when
        // tuner_bypass answers false. The tuner is bypassed exactly when the mode is 0.
        instance->tuner_mode = flag_of(value);
        return tuner_bypass(instance->tuner, instance->tuner_mode == 0);
    case VIMBREL_HARMONIC_PROFILE:
    {
        if (value.pointer == nullptr) return false;
        // The caller's address must hold engine_harmonics floats, as that many are read without a
        // length check. The weights are tested in a local array, so one negative or non-finite
        // weight rejects the set and the old profile stays complete.
        float profile[engine_harmonics];
        memcpy(profile, value.pointer, sizeof(profile));
        for (float weight : profile)
            if (!std::isfinite(weight) || weight < 0.0f) return false;
        memcpy(instance->harmonic_profile, profile, sizeof(profile));
        return true;
    }
    case VIMBREL_TRANSPOSE:
        // Taken as given, without limits. gather_output_tracks applies it to the notes and melody
        // tracks but not to the beats and chords, so a change affects the next gathering and not
        // the stored result lists.
        instance->transposition = value.integer;
        return true;
    case VIMBREL_CHORD_OCTAVE:
        instance->chord_octave = value.integer;
        return true;
    case VIMBREL_FASTEST_BEAT_LEVEL:
        // Neither beat level is checked here, nor is their order compared. vimbrel_postproc passes
        // both to the meter recognizer when beats and meter are on.
        instance->fastest_beat_level = value.integer;
        return true;
    case VIMBREL_SLOWEST_BEAT_LEVEL:
        instance->slowest_beat_level = value.integer;
        return true;
    case VIMBREL_OFFLINE:
        // vimbrel_postproc returns at once while this flag is 0, so it must be on by the time that
        // function is called.
        instance->offline = flag_of(value);
        return true;
    case VIMBREL_ASYMMETRIC_WINDOW:
        instance->asymmetric_window = flag_of(value);
        return true;
    case VIMBREL_MELODY_MODELS:
        instance->melody_models = value.integer;
        return true;
    default:
        // 0, 10, the results and anything unknown: nothing to store.
        return true;
    }
}

// The caller has to match the location to the identifier: 32 bits for flags, integers and floats,
// or a pointer's size for records and arrays. Null arguments and unknown identifiers answer false
// and write nothing, unlike vimbrel_set, which answers true for unknown ones.
bool vimbrel_get(vimbrel_instance* instance, vimbrel_param identifier, void* result)
{
    if (instance == nullptr || result == nullptr) return false;
    if (const unit_setting* setting = find_unit_setting(identifier))
        return get_unit_setting(instance, *setting, result);

    switch (identifier)
    {
    case VIMBREL_VERBOSE:
        write_flag(result, instance->verbose);
        return true;
    case VIMBREL_OUTPUT_FORMAT:
        write_integer(result, instance->output_format);
        return true;
    case VIMBREL_MAX_DURATION:
        write_real(result, instance->max_duration);
        return true;
    case VIMBREL_TRIM_SILENCE:
        write_flag(result, instance->trim_silence);
        return true;
    case VIMBREL_START_OFFSET:
        write_real(result, instance->start_offset);
        return true;
    case VIMBREL_NORMALIZE:
        write_flag(result, instance->normalize);
        return true;
    case 17:
        return true;
    case VIMBREL_NNMF_SPARSITY:
        write_integer(result, instance->factorisation.regularizer);
        return true;
    case VIMBREL_NNMF_SPARSITY_WEIGHT:
        write_real(result, instance->factorisation.sparsity);
        return true;
    case VIMBREL_NNMF_COACTIVATION_WEIGHT:
        write_real(result, instance->factorisation.coactivation);
        return true;
    case VIMBREL_NNMF_CONTINUITY_WEIGHT:
        write_real(result, instance->factorisation.continuity);
        return true;
    case VIMBREL_SMOOTHING_HALF_LIFE:
        write_real(result, instance->activation_smoother.half_life);
        return true;
    case VIMBREL_RESERVED_23:
        write_integer(result, instance->reserved_23);
        return true;
    case VIMBREL_TEMPO:
        write_integer(result, instance->tempo);
        return true;
    case VIMBREL_MIDI_DIVISION:
        write_integer(result, instance->midi_division);
        return true;
    case VIMBREL_KEY:
        // Hands out the address of the instance's own key, not a copy. It shows later changes by
        // vimbrel_set or vimbrel_postproc and must not be used after the instance is gone. The
        // scale, chord vocabulary and pitch class profile are exposed the same way.
        write_pointer(result, &instance->key);
        return true;
    case VIMBREL_HARMONIC_DECAY:
        write_real(result, instance->harmonic_decay);
        return true;
    case VIMBREL_RESERVED_28:
        write_real(result, instance->reserved_28);
        return true;
    case VIMBREL_NNMF_ITERATIONS:
        write_integer(result, instance->factorisation.max_iterations);
        return true;
    case VIMBREL_NNMF_TOLERANCE:
        write_real(result, instance->factorisation.tolerance);
        return true;
    case VIMBREL_GUITAR_FINGERING:
        write_flag(result, instance->guitar_fingering_enabled);
        return true;
    case VIMBREL_SCALE:
        write_pointer(result, &instance->scale);
        return true;
    case VIMBREL_TARGET_LEVEL:
        write_real(result, instance->target_level);
        return true;
    case VIMBREL_MAX_FREQUENCY:
        write_real(result, instance->max_frequency);
        return true;
    case VIMBREL_RESERVED_35:
        write_flag(result, instance->reserved_35);
        return true;
    case VIMBREL_BEATS:
        write_flag(result, instance->beats);
        return true;
    case VIMBREL_METER:
        write_flag(result, instance->meter);
        return true;
    case VIMBREL_NOTES:
        write_flag(result, instance->notes);
        return true;
    case VIMBREL_CHORDS:
        write_flag(result, instance->chords);
        return true;
    case VIMBREL_MELODY:
        write_flag(result, instance->melody);
        return true;
    case VIMBREL_KEY_DETECTION:
        write_flag(result, instance->key_detection);
        return true;
    case VIMBREL_POSTPROCESSING:
        write_flag(result, instance->postprocessing);
        return true;
    case VIMBREL_RESERVED_43:
        write_integer(result, instance->reserved_43);
        return true;
    case VIMBREL_CHORD_VOCABULARY:
        write_pointer(result, instance->chord_vocabulary);
        return true;
    case VIMBREL_FOLD_CHORD_NOTES:
        write_flag(result, instance->fold_chord_notes);
        return true;
    case VIMBREL_SIMPLIFY_CHORDS:
        write_flag(result, instance->simplify_chords);
        return true;
    case VIMBREL_LIVE_ESTIMATION:
        write_flag(result, instance->live_estimation);
        return true;
    case VIMBREL_VELOCITY_CURVE:
        write_real(result, instance->velocity_curve);
        return true;
    case VIMBREL_TUNER:
        write_flag(result, instance->tuner_mode);
        return true;
    case VIMBREL_TRANSPOSE:
        write_integer(result, instance->transposition);
        return true;
    case VIMBREL_CHORD_OCTAVE:
        write_integer(result, instance->chord_octave);
        return true;
    case VIMBREL_FASTEST_BEAT_LEVEL:
        write_integer(result, instance->fastest_beat_level);
        return true;
    case VIMBREL_SLOWEST_BEAT_LEVEL:
        write_integer(result, instance->slowest_beat_level);
        return true;
    case VIMBREL_OFFLINE:
        write_flag(result, instance->offline);
        return true;
    case VIMBREL_ELAPSED_TIME:
        // Counts every hop so far, so 100 hops of 0.01 s give 1.0 s. The single key section in
        // vimbrel_postproc ends one hop earlier.
        write_real(result, static_cast<float>(instance->hop_counter) * instance->hop_period);
        return true;
    case VIMBREL_SILENCE_THRESHOLD:
        write_real(result, instance->silence_threshold);
        return true;
    case VIMBREL_DELAY:
        // In samples at the internal rate, while VIMBREL_LATENCY gives the same quantity in
        // milliseconds.
        write_real(result, vimbrel_delay(instance));
        return true;
    case VIMBREL_LATENCY:
        write_real(result, vimbrel_latency(instance));
        return true;
    case VIMBREL_ASYMMETRIC_WINDOW:
        write_flag(result, instance->asymmetric_window);
        return true;
    case VIMBREL_POLYPHONY:
        write_integer(result, instance->polyphony);
        return true;
    case VIMBREL_MELODY_NOTE:
        // The stored 255 stands for no note and is reported as -1; another value such as 60 is
        // returned as it is.
        write_integer(result, instance->melody_note == 255 ? -1 : instance->melody_note);
        return true;
    case VIMBREL_CENTS:
        write_integer(result, instance->cents);
        return true;
    case VIMBREL_CHORD:
        write_integer(result, instance->chord_code);
        return true;
    case VIMBREL_FINGER_PLACEMENT:
        // This and the next two results are requested from the fingering object on each call, not
        // read from fields of the instance.
        write_pointer(result, guitar_fingering_finger_placement(instance->fingering));
        return true;
    case VIMBREL_FRET_POSITION:
        write_integer(result, guitar_fingering_fret_position(instance->fingering));
        return true;
    case VIMBREL_FINGERING_ERROR:
        write_integer(result, guitar_fingering_error(instance->fingering));
        return true;
    case VIMBREL_MELODY_MODELS:
        write_integer(result, instance->melody_models);
        return true;
    case VIMBREL_SPECTRUM:
        // The address carries no length. Callers read VIMBREL_SPECTRUM_SIZE for this array and
        // VIMBREL_LOG_SPECTRUM_SIZE for the logarithmic one.
        write_pointer(result, instance->spectrum);
        return true;
    case VIMBREL_SPECTRUM_SIZE:
        // Half the transform size, so an fft_size of 4096 is reported as 2048.
        write_integer(result, instance->fft_size / 2);
        return true;
    case VIMBREL_LOG_SPECTRUM:
        write_pointer(result, instance->log_spectrum);
        return true;
    case VIMBREL_LOG_SPECTRUM_SIZE:
        write_integer(result, instance->point_count);
        return true;
    case VIMBREL_TUNER_RESULT:
        write_pointer(result, instance->tuner_result);
        return true;
    case VIMBREL_ACTIVATIONS:
        write_pointer(result, instance->activations);
        return true;
    case VIMBREL_ATOMS:
        write_integer(result, instance->atom_count);
        return true;
    case VIMBREL_NOTE_COUNT:
        write_integer(result, instance->note_count);
        return true;
    case VIMBREL_PITCH_CLASS_PROFILE:
        write_pointer(result, &instance->profile);
        return true;
    default:
        // 0, 10, 64 (set only) and anything unknown.
        return false;
    }
}

// Adds the window's delay to that of each unit queried below, in samples at the internal rate. A
// null or uninitialised instance gives 0 before any unit is touched.
float vimbrel_delay(const vimbrel_instance* instance)
{
    if (instance == nullptr || !instance->initialised) return 0.0f;
    float delay = instance->window.delay;
    // Unit delays are converted one by one to float, so a fractional window delay survives the
    // sum. A new unit that delays the signal has to be added here, or both this figure and the
    // latency come out too small.
    delay += static_cast<float>(resampler_delay(instance->resampler));
    delay += static_cast<float>(low_cut_filter_delay(instance->low_cut_filter));
    delay += static_cast<float>(equalizer_delay(instance->equalizer));
    delay += static_cast<float>(crossover_delay(instance->crossover));
    delay += static_cast<float>(limiter_delay(instance->limiter));
    return delay;
}

// Converts the delay to milliseconds. A delay of a tenth of engine_internal_rate samples is 0.1 s
// and gives 100.
float vimbrel_latency(const vimbrel_instance* instance)
{
    if (instance == nullptr || !instance->initialised) return 0.0f;
    // The rate is cast to float before dividing, and the factor 1000 is applied last to turn
    // seconds into milliseconds.
    return vimbrel_delay(instance) / static_cast<float>(engine_internal_rate) * 1000.0f;
}
