/*
 * Turns an opened instance and its settings into one ready to analyse. vimbrel_initialize first
 * derives sizes and note ranges into a plan and opens the resampler and the dictionary file, so
 * that nearly all refusals come before the instance is changed. It then allocates the buffers,
 * builds the window, the frequency points and the interpolator, and fills a dictionary of one
 * magnitude spectrum per note plus one more row, read from a file or synthesised from sines. The
 * order matters: the synthesis needs the window and the interpolator, and the recognizers need the
 * activations, the note range and the scale mask. The initialised flag is raised for good only at
 * the end.
 */
#include "engine/interface/initialize.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/interface/instance_record.h"
#include "toolkit/math/allocation.h"
#include "toolkit/math/conversions.h"
#include "toolkit/spectral/fft.h"

namespace
{

// The floor of the dictionary's entries, which keeps each finished row above zero at every point.
const float smallest_value = 1.1920929e-7f; // 2^-23
const float pi = 3.1415927f;
const char step_name[] = "vimbrel_initialize";

// Rounds half away from zero as the engine's sizes do: add 0.49999997 with
// the value's sign, then truncate. Values far outside the MIDI range are
// limited first so that the conversion stays defined.
int32_t nearest(float x)
{
    // With the rounding below, 69.4 gives 69, 69.6 gives 70 and -2.6 gives -3.
    x = std::clamp(x, -1000.0f, 1000.0f);
    return static_cast<int32_t>(x + std::copysign(0.49999997f, x));
}

// Returns zeroed memory, on which later steps rely: dictionary rows that a short file does not
// fill stay zero. A count below 1 still allocates one float.
float* allocate_floats(int64_t count)
{
    return static_cast<float*>(allocate_zeroed_or_exit(
        static_cast<size_t>(std::max<int64_t>(count, 1)), sizeof(float), step_name));
}

// Everything vimbrel_initialize derives before it allocates, so that a
// refusal leaves the instance as it was.
struct analysis_plan
{
    int32_t fft_size;
    // Polyphony, harmonic decay and regularizer start from the instance's settings;
    // set_up_instrument gets their addresses and may replace them before they are stored back.
    int32_t polyphony;
    float harmonic_decay;
    int32_t regularizer_kind;
    int32_t lowest_analysed_note, highest_analysed_note, top_note;
    int32_t lowest_note, highest_note;
    int32_t point_count;
    int32_t note_count;
    int32_t input_size;
    // In frames and 64 bits wide, so that its product with the channel count can be checked before
    // it is narrowed.
    int64_t input_capacity;
};

// Finds the smallest power of two that holds transform_length: 1500 gives 2048, and 2048 stays
// 2048. The doubling runs in 64 bits because a length above 2^30 would need 2^31, which int32_t
// cannot hold; such a length is refused.
bool plan_transform(int32_t transform_length, int32_t* fft_size)
{
    int64_t size = 1;
    while (size < transform_length)
        size *= 2;
    if (size > (int64_t{1} << 30)) return false;
    *fft_size = static_cast<int32_t>(size);
    return true;
}

// Derives the analysed notes from fixed frequency limits and the instrument's notes from its
// descriptor, and refuses an instrument that does not fit. At a concert pitch of 440 Hz, 20 to
// 8000 Hz become notes 15 to 119, and the voice's 50 to 7000 Hz become 31 to 117.
bool plan_ranges(const vimbrel_instance* instance, instrument_type instrument,
                 const instrument_descriptor* descriptor, float concert_pitch, analysis_plan* plan)
{
    const bool voice = instrument == INSTRUMENT_VOICE;
    plan->lowest_analysed_note = nearest(hz2midi(voice ? 50.0f : 20.0f, concert_pitch));
    plan->highest_analysed_note = nearest(hz2midi(voice ? 7000.0f : 8000.0f, concert_pitch));
    plan->top_note = nearest(hz2midi(instance->max_frequency, concert_pitch));
    // A low maximum frequency shortens the analysed range and can thereby make an instrument with
    // high notes fail the check below.
    plan->highest_analysed_note = std::min(plan->highest_analysed_note, plan->top_note);
    // The added 1 counts both end notes: 3 points per semitone from note 15 to 119 make 3 x 104 +
    // 1 = 313 points.
    plan->point_count =
        instance->points_per_semitone * (plan->highest_analysed_note - plan->lowest_analysed_note) +
        1;

    // Tested before the first access to notes below.
    if (descriptor->notes == nullptr || descriptor->count < 1) return false;
    if (instrument == INSTRUMENT_VOICE || instrument == INSTRUMENT_PIANO)
    {
        plan->lowest_note = descriptor->notes[0];
        plan->highest_note = descriptor->notes[1];
    }
    else
    {
        // The notes are those of the open strings, the lowest string first and the highest last;
        // the frets extend the last one. Strings from 40 to 64 with 22 frets span notes 40 to 86,
        // which is 47 notes.
        plan->lowest_note = descriptor->notes[0];
        plan->highest_note = descriptor->notes[descriptor->count - 1] + descriptor->frets;
    }
    // The recognizers, the tuner and the cents read the interpolator's points
    // by note: the instrument must lie inside the analysed notes.
    if (plan->point_count < 1 || plan->lowest_note > plan->highest_note ||
        plan->lowest_note < plan->lowest_analysed_note ||
        plan->highest_note > plan->highest_analysed_note)
        return false;
    plan->note_count = plan->highest_note - plan->lowest_note + 1;
    return true;
}

// Builds each note's row from a sum of sines passed through the same window, transform size and
// interpolator that the instance holds for its analysis, so that a row is comparable with an
// analysed frame. The row after the last note is a smooth noise spectrum. Window, interpolator,
// point frequencies and the zeroed dictionary must exist already.
void synthesise_dictionary(vimbrel_instance* instance)
{
    const int32_t harmonics = instance->harmonics;
    const float decay = instance->harmonic_decay;
    float amplitudes[engine_harmonics + 1] = {};
    float amplitude_sum = 0.0f;
    const float step = pi / static_cast<float>(harmonics + 1);
    for (int32_t k = 1; k <= harmonics; k++)
    {
        // A sine taper over a power-law decay, divided by sin(step) so that the first harmonic
        // keeps exactly its profile value. With 3 harmonics, a decay of 1 and a profile of ones,
        // the amplitudes are 1, 0.707 and 0.333. Index 0 stays unused so that k is the harmonic's
        // number.
        amplitudes[k] = instance->harmonic_profile[k - 1] * sinf(step * static_cast<float>(k)) /
                        (sinf(step) * powf(static_cast<float>(k), decay));
        amplitude_sum += amplitudes[k];
    }
    // The highest angular frequency a partial may have, in radians per sample like w0; it follows
    // the instance's maximum frequency rounded to a note.
    const float limit = midi2rad(engine_internal_rate, instance->top_note, instance->concert_pitch);
    const int32_t N = instance->fft_size;
    const int32_t L = instance->window_length;
    const int32_t P = instance->point_count;
    float* spectrum = static_cast<float*>(
        allocate_or_exit(static_cast<size_t>(N) * sizeof(float), "compute_dictionary"));
    const float scale = db2mag(instance->target_level + 3.01f);

    for (int32_t m = instance->lowest_note; m <= instance->highest_note; m++)
    {
        const float w0 =
            midi2rad(engine_internal_rate, static_cast<float>(m), instance->concert_pitch);
        float partials[engine_harmonics + 1] = {};
        int32_t fitting = 0;
        for (int32_t k = 1; k <= harmonics; k++)
        {
            const float fk = static_cast<float>(k);
            // Inharmonicity stretches the upper partials: at 0.0001 the tenth lies at 10 x
            // sqrt(1.01), about 10.05 times the fundamental. At 0 the partials are exact
            // multiples.
            partials[k] = w0 * fk * sqrtf(1.0f + instance->inharmonicity * fk * fk);
            // Partials rise with k, so the first one above the limit ends the search and fitting
            // holds the last that stays below or on it.
            if (partials[k] > limit) break;
            fitting = k;
        }
        // High notes lose partials to the limit, and the rest are raised so that the amplitudes of
        // every note add up to the same sum. If 1, 0.5 and 0.25 lose the last, 1 and 0.5 are
        // multiplied by 1.75 / 1.5 = 1.167.
        float fitting_sum = 0.0f;
        for (int32_t k = 1; k <= fitting; k++)
            fitting_sum += amplitudes[k];
        // A profile whose fitting partials sum to nothing is not rescaled.
        const float rescale = fitting_sum > 0.0f ? amplitude_sum / fitting_sum : 1.0f;

        float* frame = instance->synthesis_frame;
        // The frame is shared by all notes, and the sines are added to it, so the previous note
        // has to be cleared first.
        memset(frame, 0, static_cast<size_t>(L) * sizeof(float));
        for (int32_t k = 1; k <= fitting; k++)
        {
            const float amplitude = amplitudes[k] * rescale;
            for (int32_t n = 0; n < L; n++)
                frame[n] += amplitude * sinf(static_cast<float>(n) * partials[k]);
        }
        magnitude_spectrum(frame, instance->window.coefficients, L, instance->fft_work, N,
                           spectrum);
        // Squared in place over the N / 2 + 1 bins of a real transform, because the interpolation
        // is done on power; the square root further down returns the row to magnitudes.
        power_spectrum(spectrum, N / 2 + 1, spectrum);
        // Rows follow the notes upwards from lowest_note. With the lowest note 40 and 313 points,
        // note 43 starts at float 939. The index is widened to 64 bits before the multiplication.
        float* row = instance->dictionary + static_cast<int64_t>(m - instance->lowest_note) * P;
        interpolator_lerp(instance->interpolator, spectrum, row);
        for (int32_t i = 0; i < P; i++)
            row[i] = std::max(sqrtf(row[i]) * scale, smallest_value);
    }
    free(spectrum);

    float inverse_root_sum = 0.0f;
    for (int32_t i = 0; i < P; i++)
        inverse_root_sum += 1.0f / sqrtf(instance->point_frequencies[i]);
    // Chosen so that the noise row, which falls with the square root of frequency, has a mean over
    // the points of amplitude_sum / harmonics before scaling: a sum of 2 over 10 harmonics gives
    // 0.2.
    const float noise_level =
        amplitude_sum * static_cast<float>(P) / (inverse_root_sum * static_cast<float>(harmonics));
    float* noise = instance->dictionary + static_cast<int64_t>(instance->note_count) * P;
    for (int32_t i = 0; i < P; i++)
        noise[i] =
            std::max(noise_level / sqrtf(instance->point_frequencies[i]) * scale, smallest_value);
}

// Reads whole rows of point count floats; returns the number read. Values
// are scaled by the target level and floored at 2^-23 (NaN too), so that no
// atom that was read can make the model spectrum zero or NaN.
int32_t read_dictionary(vimbrel_instance* instance, FILE* file)
{
    const int32_t P = instance->point_count;
    // The same scale as in synthesise_dictionary, so that rows from a file and synthesised rows
    // respond alike to the target level.
    const float scale = db2mag(instance->target_level + 3.01f);
    int32_t rows = 0;
    for (; rows < instance->atom_count; rows++)
    {
        float* row = instance->dictionary + static_cast<int64_t>(rows) * P;
        // A row cut short by the end of the file is cleared and not counted. Rows after it keep
        // the zeros of their allocation, and data beyond the last atom is not read.
        if (fread(row, sizeof(float), static_cast<size_t>(P), file) != static_cast<size_t>(P))
        {
            memset(row, 0, static_cast<size_t>(P) * sizeof(float));
            break;
        }
        for (int32_t i = 0; i < P; i++)
        {
            const float value = row[i] * scale;
            // Written as a comparison because it is false for NaN, which then gets the floor;
            // std::max with the value first would let the NaN through.
            row[i] = value >= smallest_value ? value : smallest_value;
        }
    }
    return rows;
}

// Prints the instrument's block. Voice and piano return early, as their notes are a lowest and a
// highest note and not strings. An unlisted subtype falls to the last label of its group.
void print_instrument(const vimbrel_instance* instance)
{
    const instrument_descriptor* descriptor = instance->descriptor;
    const int32_t subtype = descriptor->subtype;
    switch (instance->instrument)
    {
    case INSTRUMENT_GUITAR:
        printf("Guitar:\n  Guitar type              = %s\n",
               subtype == GUITAR_CLASSICAL  ? "Classical"
               : subtype == GUITAR_ACOUSTIC ? "Acoustic"
                                            : "Electric");
        break;
    case INSTRUMENT_BASS:
        printf("Bass:\n  Bass type                = %s\n", "Electric");
        break;
    case INSTRUMENT_VIOLIN_FAMILY:
        printf("Violin family:\n  Violin type              = %s\n",
               subtype == VIOLIN_VIOLA        ? "Viola"
               : subtype == VIOLIN_CELLO      ? "Cello"
               : subtype == VIOLIN_CONTRABASS ? "Contrabass"
                                              : "Violin");
        break;
    case INSTRUMENT_VOICE:
        printf("Voice:\n  Voice type               = %s\n",
               subtype == VOICE_FEMALE         ? "Female"
               : subtype == VOICE_MALE         ? "Male"
               : subtype == VOICE_PREPUBESCENT ? "Prepubescent"
               : subtype == VOICE_POLYPHONY    ? "Polyphony"
                                               : "Human");
        printf("  Lowest note number       = %d\n", descriptor->notes[0]);
        printf("  Highest note number      = %d\n", descriptor->notes[1]);
        return;
    default:
        printf("Piano:\n  Piano type               = %s\n",
               subtype == PIANO_UPRIGHT ? "Upright" : "Grand");
        printf("  Lowest note number       = %d\n", descriptor->notes[0]);
        printf("  Highest note number      = %d\n", descriptor->notes[1]);
        return;
    }
    const int32_t strings = descriptor->count;
    printf("  Number of strings        = %d\n", strings);
    printf("  Tuning                   = ");
    for (int32_t s = 0; s < strings; s++)
    {
        char name[10];
        scientific_pitch_notation(name, sizeof(name), static_cast<uint8_t>(descriptor->notes[s]),
                                  nullptr);
        // Joins the string names with hyphens and ends the line after the last, as in
        // E2-A2-D3-G3-B3-E4.
        printf("%s%c", name, s + 1 < strings ? '-' : '\n');
    }
    printf("  Lowest note number       = %d\n", descriptor->notes[0]);
    printf("  Highest note number      = %d\n", descriptor->notes[strings - 1]);
    printf("  Number of frets/notes    = %d\n", descriptor->frets);
    printf("  Lowest bin               = %d\n", descriptor->notes[0]);
    // The same sum that plan_ranges takes as the highest note.
    printf("  Highest bin              = %d\n", descriptor->notes[strings - 1] + descriptor->frets);
}

// Reads the modules, the window and the derived sizes, so it can run only once initialisation is
// complete.
void print_settings(vimbrel_instance* instance)
{
    char version[64];
    vimbrel_version(version, sizeof(version));
    printf("vimbrel %s\n\n", version);

    printf("Resampler:\n");
    printf("  Sample rate              = %ld Hz\n", static_cast<long>(instance->sample_rate));
    printf("  Internal rate            = %ld Hz\n", static_cast<long>(instance->internal_rate));
    printf("  Number of channels       = %d\n", instance->channels);
    printf("  Latency                  = %.2f ms\n",
           static_cast<double>(resampler_latency(instance->resampler) * 1000.0f));
    // This is the mono buffer's size, 12 frames more than the resampler's input size for one hop.
    printf("  Input size               = %d\n", instance->mono_input_size);
    printf("  Output size              = %d\n\n", instance->hop);

    amplifier_print(instance->amplifier);
    printf("\n");
    loudness_meter_print(instance->loudness_meter);
    printf("\n");
    leveler_print(instance->leveler);
    printf("\n");
    low_cut_filter_print(instance->low_cut_filter);
    printf("\n");
    equalizer_print(instance->equalizer);
    printf("\n");
    noise_gate_print(instance->noise_gate);
    printf("\n");
    crossover_print(instance->crossover);
    printf("\n");
    compressor_print(instance->compressor);
    printf("\n");
    limiter_print(instance->limiter);
    printf("\n");

    print_instrument(instance);
    printf("\n");

    printf("Time-frequency analysis:\n");
    printf("  Window length            = %d\n", instance->window_length);
    printf("  Window function          = %s\n", "Sine");
    printf("  Window parameter         = %.2f\n", static_cast<double>(instance->window.shape));
    printf("  Window latency           = %.2f ms\n", static_cast<double>(instance->window_latency));
    printf("  FFT size                 = %d\n", instance->fft_size);
    printf("  Hop size                 = %d\n", instance->hop);
    printf("  Overlap                  = %d\n\n", instance->overlap);

    printf("Frequency scale:\n");
    printf("  Concert pitch            = %.2f Hz\n", static_cast<double>(instance->concert_pitch));
    // Computed back from the rounded note, so it can differ from the limit it came from: 20 Hz at
    // a concert pitch of 440 Hz became note 15 and prints as 19.45 Hz.
    printf("  Lowest frequency         = %.2f Hz\n",
           static_cast<double>(midi2hz(instance->lowest_analysed_note, instance->concert_pitch)));
    printf("  Highest frequency        = %.2f Hz\n",
           static_cast<double>(midi2hz(instance->highest_analysed_note, instance->concert_pitch)));
    printf("  Number of points         = %d\n\n", instance->point_count);

    printf("Dictionary:\n");
    printf("  Number of notes          = %d\n", instance->note_count);
    printf("  Number of atoms          = %d\n", instance->atom_count);
    printf("  Number of harmonics      = %d\n", instance->harmonics);
    printf("  Harmonic decay exponent  = %.2f\n", static_cast<double>(instance->harmonic_decay));
    printf("  Target level             = %.2f dBFS\n\n",
           static_cast<double>(instance->target_level));

    printf("Algorithmic delay:\n");
    printf("  Latency                  = %.2f ms\n\n",
           static_cast<double>(vimbrel_latency(instance)));
}

// Each recognizer is opened, reset and initialised with the settings of the
// moment; a disabled one is the inverse of its setting.
void open_recognizers(vimbrel_instance* instance)
{
    const instrument_descriptor* descriptor = instance->descriptor;
    const bool strings =
        instance->instrument == INSTRUMENT_GUITAR || instance->instrument == INSTRUMENT_BASS;
    const bool offline = instance->offline != 0;
    const bool align = instance->align_with_beats != 0;
    const int32_t frames = instance->frames_per_minute;
    const float frame_ms = instance->hop_period;

    // Gets the activations array, which therefore has to be allocated before this function runs.
    // Other instruments open neither a tuner nor a fingering.
    if (strings)
        instance->tuner = tuner_open(descriptor->notes, descriptor->count, instance->activations,
                                     instance->lowest_note, instance->highest_note,
                                     instance->tuner_mode == 0, instance->concert_pitch);

    instance->meter_recognizer =
        meter_recognizer_open(40, 200, frames, offline, instance->beats == 0, frame_ms);
    meter_recognizer_reset(instance->meter_recognizer);
    meter_recognizer_initialize(instance->meter_recognizer);

    instance->key_recognizer =
        key_recognizer_open(frames, offline, align, instance->key_detection == 0, frame_ms);
    key_recognizer_reset(instance->key_recognizer);
    key_recognizer_initialize(instance->key_recognizer);

    instance->multi_pitch_recognizer = multi_pitch_recognizer_open(
        instance->lowest_note, instance->highest_note, instance->transposition,
        instance->maximum_polyphony, frames, offline, align, false, instance->log, frame_ms);
    multi_pitch_recognizer_reset(instance->multi_pitch_recognizer);
    multi_pitch_recognizer_initialize(instance->multi_pitch_recognizer);

    // Opened after the multi-pitch recognizer, because it is given that recognizer's note states.
    if (strings)
        instance->fingering = guitar_fingering_open(
            descriptor->notes, descriptor->count, descriptor->frets, instance->lowest_note,
            instance->highest_note,
            multi_pitch_recognizer_note_states(instance->multi_pitch_recognizer),
            instance->guitar_fingering_enabled == 0);

    instance->harmony_recognizer = harmony_recognizer_open(
        instance->chord_vocabulary, true, instance->fold_chord_notes != 0,
        instance->simplify_chords != 0, frames, offline, frame_ms, align, instance->chords == 0);
    harmony_recognizer_reset(instance->harmony_recognizer);
    harmony_recognizer_initialize(instance->harmony_recognizer);

    // True for each voice type except polyphony, and for no other instrument.
    const bool single_voice =
        instance->instrument == INSTRUMENT_VOICE && descriptor->subtype != VOICE_POLYPHONY;
    instance->melody_recognizer = melody_recognizer_open(
        instance->lowest_note, instance->highest_note, instance->melody_models, instance->scale,
        instance->scale_mask, frames, single_voice, offline, align, instance->melody == 0,
        instance->log, frame_ms);
    melody_recognizer_reset(instance->melody_recognizer);
    melody_recognizer_initialize(instance->melody_recognizer);
}

} // namespace

bool vimbrel_initialize(vimbrel_instance* instance, int32_t channels, int32_t hop,
                        int32_t window_length, int32_t transform_length, instrument_type instrument,
                        float concert_pitch, instrument_descriptor* descriptor,
                        const char* dictionary_path)
{
    // Accepts 1 <= hop <= window_length <= transform_length, one or two channels, a concert pitch
    // from 400 to 450 Hz and instruments 0 to 4. An instance already initialised is refused, as
    // its buffers would otherwise be replaced without being released.
    if (instance == nullptr || window_length < hop || window_length < 1 || hop < 1 ||
        channels > 2 || channels < 1 || instance->initialised || concert_pitch > 450.0f ||
        transform_length < window_length || concert_pitch < 400.0f || instrument < 0 ||
        instrument > 4)
        return false;
    // A NaN concert pitch passes both comparisons above.
    if (std::isnan(concert_pitch) || descriptor == nullptr) return false;
    // Frames per minute must count at least one frame for the recognizers' rings.
    if (engine_internal_rate * 60 / hop < 1) return false;

    analysis_plan plan{};
    if (!plan_transform(transform_length, &plan.fft_size)) return false;
    plan.polyphony = instance->maximum_polyphony;
    plan.harmonic_decay = instance->harmonic_decay;
    plan.regularizer_kind = instance->factorisation.regularizer;
    if (!set_up_instrument(instrument, descriptor, &plan.polyphony, &plan.harmonic_decay,
                           &plan.regularizer_kind))
        return false;
    if (!plan_ranges(instance, instrument, descriptor, concert_pitch, &plan)) return false;

    // Held in a local until the checks are over, so each refusal below has to close it itself.
    resampler* converter = resampler_open(instance->sample_rate, engine_internal_rate);
    if (converter == nullptr) return false;
    const int64_t decimation = resampler_downsampling_factor(converter);
    // Bounds the hop measured in decimated samples, in 64 bits, before resampler_input_size is
    // asked to compute with it.
    if (static_cast<int64_t>(hop) * decimation + decimation > INT32_MAX / 4)
    {
        resampler_close(&converter);
        return false;
    }
    plan.input_size = resampler_input_size(converter, hop);
    const int64_t in = plan.input_size;
    // Equals in + max(block_size, in + 11) + 11 frames. With in = 1024, a block of 256 gives 2070
    // and a block of 4096 gives 5131.
    plan.input_capacity =
        instance->block_size < in + 12 ? 2 * in + 22 : in + instance->block_size + 11;
    // The capacity is counted in frames; the buffer holds that many times channels floats, and
    // this total must fit an int32_t.
    if (plan.input_size < 1 || plan.input_capacity * channels > INT32_MAX)
    {
        resampler_close(&converter);
        return false;
    }

    FILE* dictionary_file = nullptr;
    if (dictionary_path != nullptr)
    {
        // Opened before the first change to the instance, so that a missing file refuses without
        // side effects on it.
        dictionary_file = fopen(dictionary_path, "rb");
        if (dictionary_file == nullptr)
        {
            resampler_close(&converter);
            return false;
        }
    }

    // Step by step as the analysis is described; nothing below refuses
    // except a dictionary file without one whole row.
    instance->channels = channels;
    instance->hop = hop;
    instance->window_length = window_length;
    instance->overlap = window_length - hop;
    instance->fft_size = plan.fft_size;
    instance->instrument = instrument;
    instance->descriptor = descriptor;
    instance->concert_pitch = concert_pitch;
    instance->dictionary_from_file = dictionary_path != nullptr ? 1 : 0;
    // An integer division, rounded down: a rate of 22050 and a hop of 512 would give 2583.
    instance->frames_per_minute = engine_internal_rate * 60 / hop;
    instance->maximum_polyphony = plan.polyphony;
    instance->harmonic_decay = plan.harmonic_decay;
    instance->factorisation.regularizer = plan.regularizer_kind;

    instance->lowest_analysed_note = static_cast<int8_t>(plan.lowest_analysed_note);
    instance->highest_analysed_note = static_cast<int8_t>(plan.highest_analysed_note);
    // Only this note needs limiting before it is narrowed. It comes from the freely set maximum
    // frequency, while the analysed notes come from fixed frequencies and the instrument's notes
    // were checked to lie among them.
    instance->top_note = static_cast<int8_t>(std::clamp(plan.top_note, -128, 127));
    instance->lowest_note = static_cast<int8_t>(plan.lowest_note);
    instance->highest_note = static_cast<int8_t>(plan.highest_note);
    instance->string_count = descriptor->count;
    instance->frets =
        instrument == INSTRUMENT_VOICE || instrument == INSTRUMENT_PIANO ? 0 : descriptor->frets;

    // The instance holds the resampler from here on, so later failures no longer close it
    // separately.
    instance->resampler = converter;
    // The 12 frames on top of one hop's input also enlarge the chunks in which a file conversion
    // feeds the analysis, since it reads this size.
    instance->mono_input_size = plan.input_size + 12;
    instance->mono_input = allocate_floats(instance->mono_input_size);
    instance->hop_size_out = hop;
    instance->hop_buffer = allocate_floats(hop);
    instance->input_capacity = static_cast<int32_t>(plan.input_capacity);
    instance->input = allocate_floats(plan.input_capacity * channels);

    for (float*& range : instance->ranges)
        range = allocate_floats(static_cast<int64_t>(hop) * channels);
    instance->window.coefficients = allocate_floats(window_length);
    // Fills the coefficients and must run before window.delay is read for the latency below.
    picket_fence_window(&instance->window, static_cast<uint32_t>(window_length), false,
                        instance->asymmetric_window != 0);
    instance->window_latency =
        instance->window.delay / static_cast<float>(engine_internal_rate) * 1000.0f;

    instance->synthesis_frame = allocate_floats(window_length);
    instance->fft_work = allocate_floats(plan.fft_size);
    instance->spectrum = allocate_floats(plan.fft_size);
    instance->phase = allocate_floats(plan.fft_size);

    instance->point_count = plan.point_count;
    instance->point_frequencies = allocate_floats(plan.point_count);
    for (int32_t i = 0; i < plan.point_count; i++)
    {
        // Points are spaced evenly in pitch, not in hertz: from note 15 with 3 points per
        // semitone, point 4 lies at 16.33.
        const float m = static_cast<float>(instance->lowest_analysed_note) +
                        static_cast<float>(i) / static_cast<float>(instance->points_per_semitone);
        instance->point_frequencies[i] = midi2rad(engine_internal_rate, m, concert_pitch);
    }
    instance->log_spectrum = allocate_floats(plan.point_count);

    // Takes the point frequencies, so they have to be filled by now; the dictionary's synthesis in
    // turn needs this interpolator.
    instance->interpolator = interpolator_open(engine_internal_rate, plan.fft_size, hop,
                                               instance->point_frequencies, plan.point_count);
    instance->transform = stft_open(&instance->window, hop, instance->fft_work, plan.fft_size);

    instance->note_count = plan.note_count;
    // One more than the notes, for the noise row at the end of a synthesised dictionary. Arrays
    // indexed by atom need this size, and arrays indexed by note need note_count.
    instance->atom_count = plan.note_count + 1;
    const int32_t P = plan.point_count;
    const int32_t A = instance->atom_count;
    instance->onset_work = allocate_floats(std::max(P, A));
    // One block of floats for the factorisation: 48 atoms and 313 points take 96 + 1252 = 1348.
    instance->factorisation.work =
        allocate_floats(2 * static_cast<int64_t>(A) + 4 * static_cast<int64_t>(P));
    instance->dictionary = allocate_floats(static_cast<int64_t>(P) * A);

    if (dictionary_file != nullptr)
    {
        const int32_t rows = read_dictionary(instance, dictionary_file);
        fclose(dictionary_file);
        if (rows < 1)
        {
            // A dictionary without a single atom makes every model spectrum zero.
            instance->initialised = 1;
            // At this point the recognizers and the buffers allocated further down do not exist
            // yet, so vimbrel_finalize has to accept a partly built instance.
            vimbrel_finalize(instance);
            return false;
        }
    }
    else
        synthesise_dictionary(instance);

    instance->transposed_dictionary = allocate_floats(static_cast<int64_t>(P) * A);
    // A second copy of the finished dictionary. Code that changes the dictionary later has to
    // transpose it again, or the two will disagree.
    transpose_matrix(A, P, instance->dictionary, instance->transposed_dictionary);
    instance->activations = allocate_floats(A);
    instance->hop_period =
        static_cast<float>(hop) / static_cast<float>(engine_internal_rate) * 1000.0f;
    // The smoothing factor depends on the hop's length in milliseconds, so hop_period is computed
    // first.
    instance->activation_smoother.alpha =
        hl2alpha(instance->activation_smoother.half_life, instance->hop_period);
    instance->activation_smoother.state = allocate_floats(A);

    instance->scale_mask = static_cast<uint8_t*>(
        allocate_zeroed_or_exit(static_cast<size_t>(plan.note_count), 1, step_name));
    // One byte for each note from the lowest to the highest; the extra atom has none.
    compute_scale_mask(instance->scale, plan.note_count, plan.lowest_note, plan.highest_note,
                       instance->scale_mask);
    instance->previous_phase = allocate_floats(plan.fft_size / 2 + 1);
    // Room for two events per note: 47 notes give 94.
    instance->event_output_capacity = 2 * plan.note_count;
    instance->event_output = static_cast<live_note_event*>(allocate_zeroed_or_exit(
        static_cast<size_t>(instance->event_output_capacity), sizeof(live_note_event), step_name));
    instance->hop_note_event_capacity = 2 * plan.note_count;
    instance->hop_note_events = static_cast<live_note_event*>(
        allocate_zeroed_or_exit(static_cast<size_t>(instance->hop_note_event_capacity),
                                sizeof(live_note_event), step_name));

    open_recognizers(instance);

    // Five semitones below the lowest note; replaces any cutoff set before.
    parameter_value cutoff;
    cutoff.pointer = nullptr;
    // For a lowest note of 40 at 440 Hz this is note 35, about 61.7 Hz.
    cutoff.real = midi2hz(static_cast<float>(instance->lowest_note - 5), concert_pitch);
    low_cut_filter_set(instance->low_cut_filter, LOW_CUT_CUTOFF, cutoff);

    // Raised once buffers and recognizers stand; vimbrel_convert and vimbrel_write refuse an
    // instance without it.
    instance->initialised = 1;
    vimbrel_clear(instance);
    if (instance->verbose) print_settings(instance);
    return true;
}
