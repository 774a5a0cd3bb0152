/*
 * Builds, resets, clears and tears down an engine instance, with two separate lifetimes inside one
 * record. The nine conditioning units live from vimbrel_open to vimbrel_close, while the buffers,
 * recognizers, resampler and result lists live only while the initialised flag is set. That flag
 * gates vimbrel_clear and vimbrel_finalize, so both can be called at any stage. vimbrel_reset
 * writes settings and resets units but leaves the flag and the analysis buffers alone, and
 * vimbrel_open relies on it for most defaults. vimbrel_close ends both lifetimes by closing the
 * units itself and handing the rest to vimbrel_finalize.
 */
#include "engine/interface/instance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/interface/instance_record.h"
#include "toolkit/math/allocation.h"

// A const at namespace scope has internal linkage in C++ by default; the extern declarations in
// instance.h, included above, are what export these four symbols.
const char _build_number[] = "58";
const size_t _build_number_len = sizeof(_build_number);
const char _build_date[] = "20250721";
const size_t _build_date_len = sizeof(_build_date);

namespace
{

const unsigned version_major = 2;
const unsigned version_minor = 7;

// Takes the field's address so that the field itself is nulled. A second call is then harmless,
// because free ignores null.
void free_and_null(float** buffer)
{
    free(*buffer);
    *buffer = nullptr;
}

void delete_result_list(list** results)
{
    delete_list(*results);
    *results = nullptr;
}

// Skips a null buffer or a count of 0 or less. The count is 64-bit so that callers can pass
// products such as hop x channels without 32-bit overflow, provided they widen a factor before
// multiplying.
void zero_floats(float* values, int64_t count)
{
    if (values != nullptr && count > 0)
        memset(values, 0, static_cast<size_t>(count) * sizeof(float));
}

} // namespace

vimbrel_instance* vimbrel_open(int64_t sample_rate, int32_t block_size)
{
    // Zeroed memory makes the pointer fields start null, so teardown can tell what was never made.
    // No null check follows because a failed allocation ends the process.
    auto* instance = static_cast<vimbrel_instance*>(
        allocate_zeroed_or_exit(1, sizeof(vimbrel_instance), "vimbrel_open"));
    // Several values here, such as the silence threshold, target level and highest frequency, are
    // not written by vimbrel_reset, so this is where their defaults live.
    instance->verbose = 0;
    instance->channels = 0;
    instance->instrument = -1;
    instance->dictionary_from_file = -1;
    instance->chord_code = -1;
    instance->factorisation.regularizer = 1;
    instance->hop_counter = 0;
    instance->melody_note = 255;
    instance->live_estimation = 0;
    instance->tuner_mode = 0;
    instance->silence_threshold = -60.0f;
    instance->target_level = -20.0f;
    instance->harmonic_decay = 2.0f;
    instance->points_per_semitone = 1;
    instance->sample_rate = sample_rate;
    instance->internal_rate = engine_internal_rate;
    instance->max_frequency = 8000.0f;
    instance->block_size = block_size;
    instance->initialised = 0;

    // The units run at the internal 16000 Hz, not at the host's sample_rate. The crossover and
    // compressor read target_level and silence_threshold, so those must be set before this point.
    const int64_t rate = engine_internal_rate;
    instance->amplifier = amplifier_open(true, 0.0f);
    instance->loudness_meter = loudness_meter_open(rate, false);
    instance->leveler = leveler_open(true, -20.0f);
    instance->low_cut_filter = low_cut_filter_open(rate);
    instance->noise_gate = noise_gate_open(rate, false, -30.0f, 2.5f, 250.0f, 100.0f);
    instance->crossover = crossover_open(rate, instance->target_level);
    instance->equalizer = equalizer_open(rate);
    instance->compressor =
        compressor_open(rate, instance->target_level, instance->silence_threshold);
    instance->limiter = limiter_open(rate);

    // Must come after the units are opened, since it passes all nine of them to their reset
    // functions.
    vimbrel_reset(instance);

    instance->beat_list = nullptr;
    instance->note_list = nullptr;
    instance->melody_list = nullptr;
    instance->chord_list = nullptr;
    instance->key_section_list = nullptr;
    instance->log = stderr;
    return instance;
}

// Does not check the initialised flag and resizes nothing, so settings changed here do not alter
// buffers that already exist.
void vimbrel_reset(vimbrel_instance* instance)
{
    if (instance == nullptr) return;
    instance->trim_silence = 1;
    instance->start_offset = 0.0f;
    instance->max_duration = 0.0f;
    instance->normalize = 1;
    instance->reserved_43 = 0;
    instance->beats = 1;
    instance->meter = 1;
    instance->fastest_beat_level = 4;
    instance->slowest_beat_level = 0;
    instance->reserved_23 = 4;
    instance->midi_division = 960;
    // The denominator is stored as a power of two: exponent 2 gives 2^2 = 4, which with the
    // numerator below makes 4/4.
    instance->time_signature_denominator_exponent = 2;
    instance->time_signature_numerator = 4;
    instance->key_detection = 1;
    instance->key = {KEY_MODE_MAJOR, chromatic_scale_to_circle_of_fifths(KEY_MODE_MAJOR, 0)};
    instance->notes = 1;
    instance->transposition = 0;
    instance->melody = 0;
    instance->chords = 0;
    instance->chord_octave = 4;
    memset(instance->chord_vocabulary, 0, sizeof(instance->chord_vocabulary));
    instance->fold_chord_notes = 0;
    instance->simplify_chords = 0;
    instance->offline = 1;
    instance->align_with_beats = 0;
    instance->postprocessing = 1;
    instance->tempo = 120;
    instance->reserved_35 = 0;
    instance->guitar_fingering_enabled = 0;
    instance->melody_models = 2;
    instance->maximum_polyphony = 16;
    instance->asymmetric_window = 1;
    instance->harmonics = engine_harmonics;
    instance->inharmonicity = 0.0f;
    instance->scale = {SCALE_KIND_CHROMATIC, MODE_NONE, -1};
    instance->output_format = VIMBREL_FORMAT_MIDI;

    amplifier_reset(instance->amplifier);
    loudness_meter_reset(instance->loudness_meter);
    leveler_reset(instance->leveler);
    low_cut_filter_reset(instance->low_cut_filter);
    equalizer_reset(instance->equalizer);
    noise_gate_reset(instance->noise_gate);
    crossover_reset(instance->crossover);
    compressor_reset(instance->compressor);
    limiter_reset(instance->limiter);

    instance->factorisation.sparsity = 0.0f;
    instance->factorisation.coactivation = 0.0f;
    instance->factorisation.continuity = 0.0f;
    instance->factorisation.max_iterations = 1000;
    instance->factorisation.beta = 0.6666667f;
    instance->factorisation.tolerance = 0.0001f;
    instance->activation_smoother.half_life = 500.0f;
    instance->velocity_curve = 0.5f;
    // Fills all 31 entries with the same weight, so no harmonic is favoured by default.
    for (float& weight : instance->harmonic_profile)
        weight = 1.0f;
    instance->reserved_28 = 100.0f;
}

// The buffer sizes used below are only meaningful once initialised, hence the guard; before that
// even the units are left as they are. The five result lists are not touched here, as
// vimbrel_finalize deletes them.
void vimbrel_clear(vimbrel_instance* instance)
{
    if (instance == nullptr || !instance->initialised) return;

    guitar_fingering_reset(instance->fingering);
    amplifier_clear(instance->amplifier);
    loudness_meter_clear(instance->loudness_meter);
    leveler_clear(instance->leveler);
    low_cut_filter_clear(instance->low_cut_filter);
    equalizer_clear(instance->equalizer);
    noise_gate_clear(instance->noise_gate);
    crossover_clear(instance->crossover);
    compressor_clear(instance->compressor);
    limiter_clear(instance->limiter);
    instance->polyphony = 0;
    resampler_clear(instance->resampler);
    instance->input_fill = 0;
    instance->hop_counter = 0;
    zero_floats(instance->mono_input, instance->mono_input_size);
    zero_floats(instance->hop_buffer, instance->hop);
    // The three range buffers hold hop frames of interleaved channels, unlike hop_buffer, which is
    // cleared for hop samples only.
    for (float* range : instance->ranges)
        zero_floats(range, static_cast<int64_t>(instance->hop) * instance->channels);
    stft_clear(instance->transform);
    instance->onset_value = 0.0f;
    instance->onset_flag = 0;
    zero_floats(instance->input,
                static_cast<int64_t>(instance->input_capacity) * instance->channels);
    zero_floats(instance->synthesis_frame, instance->window_length);
    zero_floats(instance->fft_work, instance->fft_size);
    zero_floats(instance->spectrum, instance->fft_size);
    zero_floats(instance->phase, instance->fft_size);
    // A real transform of N points has N / 2 + 1 distinct bins, so a size of 1024 gives 513
    // phases.
    zero_floats(instance->previous_phase, instance->fft_size / 2 + 1);
    zero_floats(instance->log_spectrum, instance->point_count);
    // This work buffer is sized for the larger of the two counts: with 300 points and 89 atoms,
    // 300 floats are cleared.
    zero_floats(instance->onset_work, instance->point_count > instance->atom_count
                                          ? instance->point_count
                                          : instance->atom_count);
    memset(&instance->profile, 0, sizeof(instance->profile));
    zero_floats(instance->activation_smoother.state, instance->atom_count);
    initialize_representations(instance->activations, instance->atom_count);
    for (int32_t i = 0; i < instance->event_output_capacity; i++)
    {
        instance->event_output[i] = live_note_event{};
        // A zeroed event would carry note 0, which is a valid MIDI note; 255 lies outside 0 to 127
        // and marks an empty slot, as it does for melody_note.
        instance->event_output[i].note = 255;
    }
    // Resetting the count is enough to drop the hop's events; the records themselves are not
    // wiped.
    instance->hop_note_event_count = 0;
    tuner_clear(instance->tuner);
    meter_recognizer_clear(instance->meter_recognizer);
    key_recognizer_clear(instance->key_recognizer);
    multi_pitch_recognizer_clear(instance->multi_pitch_recognizer);
    harmony_recognizer_clear(instance->harmony_recognizer);
    melody_recognizer_clear(instance->melody_recognizer);
    instance->chord_code = -1;
    memset(instance->tuner_result, 0, sizeof(instance->tuner_result));
    instance->melody_note = 255;
    instance->cents = 0;
}

// Lowers the flag first, so a repeated call returns at once. The instrument descriptor is not
// freed because it belongs to the caller, and the units stay open so that the instance can be
// initialised again.
void vimbrel_finalize(vimbrel_instance* instance)
{
    if (instance == nullptr || !instance->initialised) return;
    instance->initialised = 0;
    tuner_close(&instance->tuner);
    if (instance->melody_recognizer != nullptr)
        melody_recognizer_close(&instance->melody_recognizer);
    delete_result_list(&instance->melody_list);
    if (instance->harmony_recognizer != nullptr)
        harmony_recognizer_close(&instance->harmony_recognizer);
    delete_result_list(&instance->chord_list);
    if (instance->multi_pitch_recognizer != nullptr)
        multi_pitch_recognizer_close(&instance->multi_pitch_recognizer);
    if (instance->fingering != nullptr) guitar_fingering_close(&instance->fingering);
    if (instance->key_recognizer != nullptr) key_recognizer_close(&instance->key_recognizer);
    delete_result_list(&instance->key_section_list);
    if (instance->meter_recognizer != nullptr) meter_recognizer_close(&instance->meter_recognizer);
    delete_result_list(&instance->beat_list);
    free(instance->event_output);
    instance->event_output = nullptr;
    // The capacity bounds the loop over event_output in vimbrel_clear, so it drops to 0 together
    // with the buffer.
    instance->event_output_capacity = 0;
    free(instance->hop_note_events);
    instance->hop_note_events = nullptr;
    instance->hop_note_event_capacity = 0;
    instance->hop_note_event_count = 0;
    delete_result_list(&instance->note_list);
    free(instance->scale_mask);
    instance->scale_mask = nullptr;
    free_and_null(&instance->previous_phase);
    free_and_null(&instance->activation_smoother.state);
    free_and_null(&instance->activations);
    free_and_null(&instance->transposed_dictionary);
    free_and_null(&instance->dictionary);
    free_and_null(&instance->factorisation.work);
    free_and_null(&instance->onset_work);
    stft_close(&instance->transform);
    interpolator_close(&instance->interpolator);
    free_and_null(&instance->log_spectrum);
    free_and_null(&instance->point_frequencies);
    free_and_null(&instance->phase);
    free_and_null(&instance->spectrum);
    free_and_null(&instance->fft_work);
    free_and_null(&instance->synthesis_frame);
    // The window descriptor is embedded in the instance, so only its coefficient array is freed;
    // the smoother and the factorisation parameters are handled the same way.
    free_and_null(&instance->window.coefficients);
    // Iterates by reference to the pointers; a plain copy would free the buffers but leave stale
    // addresses in the array.
    for (float*& range : instance->ranges)
        free_and_null(&range);
    free_and_null(&instance->input);
    free_and_null(&instance->hop_buffer);
    free_and_null(&instance->mono_input);
    resampler_close(&instance->resampler);
}

// Also works on an instance that was never initialised, because vimbrel_finalize then returns
// without doing anything. Only the caller's own pointer is nulled, so other copies of it dangle
// afterwards.
void vimbrel_close(vimbrel_instance** instance)
{
    if (instance == nullptr || *instance == nullptr) return;
    vimbrel_instance* closing = *instance;
    limiter_close(&closing->limiter);
    compressor_close(&closing->compressor);
    crossover_close(&closing->crossover);
    equalizer_close(&closing->equalizer);
    noise_gate_close(&closing->noise_gate);
    low_cut_filter_close(&closing->low_cut_filter);
    leveler_close(&closing->leveler);
    loudness_meter_close(&closing->loudness_meter);
    amplifier_close(&closing->amplifier);
    vimbrel_finalize(closing);
    free(closing);
    *instance = nullptr;
}

// The full text needs 16 bytes with its NUL. With size 8 the buffer receives "2.7.58 " and the
// result is still 15, so a return value of size or more means the text was cut.
int vimbrel_version(char* buffer, size_t size)
{
    return snprintf(buffer, size, "%u.%u.%s %s", version_major, version_minor, _build_number,
                    _build_date);
}
