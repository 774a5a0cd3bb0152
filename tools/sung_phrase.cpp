// Writes a short synthetic sung line on known notes, with its reference note
// list, for the conversion's tests, benchmark and main command.
//
//   sung_phrase [options] OUTPUT [REFERENCE]
//
// OUTPUT ends in .wav, .aiff or .aif (written through libsndfile, 16-bit PCM)
// or .mp3 (a temporary WAV beside it encoded by lame). REFERENCE receives one
// line "onset offset note" per sung note, in seconds from the start of the
// file and MIDI note numbers, after a comment line "# leading silence S".
//
// The voice: a sum of harmonics with a falling, vowel-shaped envelope, a
// vibrato of 5.5 Hz and 25 cents that fades in over each note, a small glide
// into each note (from the previous note in a legato line, else from below)
// and soft attacks and releases. Everything is computed in double precision
// from a seeded generator, so a phrase is the same on every run. The steps
// kind and the --glide, --interval, --staccato and --no-vibrato options make
// the plain lines on which the conversion's note timing is measured.
#include "run_program.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct sung_note
{
    double onset;    // s
    double duration; // s
    int note;        // MIDI
};

struct options
{
    std::string kind = "phrase";
    int rate = 44100;
    int channels = 1;
    unsigned seed = 1;
    double leading_silence = 0.5;
    double trailing_silence = 0.5;
    bool vibrato = true;
    double glide = 0.05;   // s, the glide into each note
    int interval = 7;      // semitones between the two notes of the steps kind
    bool staccato = false; // steps kind: a rest between the notes
    bool untagged = false; // lame -t: no length tag in the MP3
    std::string output;
    std::string reference;
};

void usage()
{
    fputs("usage: sung_phrase [--kind phrase|tone|scale|steps|silence] [--rate HZ] [--channels N]\n"
          "                   [--seed N] [--no-vibrato] [--glide MS] [--interval N] [--staccato]\n"
          "                   [--untagged] OUTPUT [REFERENCE]\n"
          "  OUTPUT: .wav, .aiff, .aif or .mp3; REFERENCE: the sung notes, one\n"
          "  \"onset offset note\" line each (seconds, MIDI note)\n"
          "  --glide: the glide into each note, 50 ms unless given (0: none)\n"
          "  steps: twelve notes, G4 and the note --interval semitones above it (1 to\n"
          "  24, 7 unless given) in turn, legato or with --staccato a rest between\n"
          "  them\n",
          stderr);
}

// A small deterministic generator (the 32-bit xorshift of Marsaglia).
struct random_numbers
{
    uint32_t state;
    explicit random_numbers(unsigned seed) : state(seed * 2654435761u + 1u) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Notes in seconds from the first sung sample.
std::vector<sung_note> notes_of(const options& o)
{
    std::vector<sung_note> notes;
    if (o.kind == "tone")
    {
        notes.push_back({0.0, 2.0, 69});
    }
    else if (o.kind == "scale")
    {
        const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
        double t = 0.0;
        for (int n : scale)
        {
            notes.push_back({t, 0.4, n});
            t += 0.5;
        }
    }
    else if (o.kind == "steps")
    {
        // Twelve notes of 410 ms, so that the onsets fall on every part of
        // the analysis hop.
        const double length = 0.41, rest = o.staccato ? 0.16 : 0.0;
        double t = 0.0;
        for (int i = 0; i < 12; ++i)
        {
            notes.push_back({t, length, 55 + (i % 2 == 1 ? o.interval : 0)});
            t += length + rest;
        }
    }
    else if (o.kind == "phrase")
    {
        // A line in the middle of the vocal range, moving mostly by steps in
        // C major, of about eight seconds, with a few rests.
        const int steps[] = {-2, -1, 1, 2, 3, -3, 4, -4, 5, -5, 1};
        const int degrees[] = {0, 2, 4, 5, 7, 9, 11};
        const double lengths[] = {0.3, 0.4, 0.5, 0.6, 0.8};
        random_numbers random(o.seed);
        int degree = 7 + random.below(4); // around C4 to G4 (degree 7 is C4)
        double t = 0.0;
        while (t < 7.5)
        {
            const int octave = degree / 7;
            const int note = 48 + 12 * octave + degrees[degree % 7];
            const double length = lengths[random.below(5)];
            notes.push_back({t, length, note});
            t += length;
            if (random.below(4) == 0) t += 0.15 + 0.05 * random.below(4); // a breath
            degree += steps[random.below(11)];
            if (degree < 5) degree = 5 + (5 - degree);    // not below A3
            if (degree > 15) degree = 15 - (degree - 15); // not above E5
        }
    }
    return notes;
}

// Whether note b follows note a in one breath on another pitch: a legato
// step. A note repeated without a rest is sung again, released and attacked.
bool joined(const sung_note& a, const sung_note& b)
{
    return a.onset + a.duration >= b.onset - 1e-9 && a.note != b.note;
}

double midi_to_hz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Harmonic amplitudes of an open vowel: a 1/k roll-off lifted near 700 Hz and
// 1200 Hz.
double partial_weight(double frequency, int k)
{
    const auto formant = [frequency](double centre, double width, double gain) {
        const double x = (frequency - centre) / width;
        return gain * std::exp(-0.5 * x * x);
    };
    return (1.0 + formant(700.0, 150.0, 2.0) + formant(1200.0, 200.0, 1.0)) / k;
}

std::vector<float> sing(const options& o, const std::vector<sung_note>& notes, double voiced_length)
{
    const double rate = o.rate;
    const size_t frames = static_cast<size_t>(
        std::llround((o.leading_silence + voiced_length + o.trailing_silence) * rate));
    std::vector<float> mono(frames, 0.0f);
    const int max_partials = 40;
    const double attack = 0.03, release = 0.04, glide = o.glide;
    // One bank of partial phases: a legato line runs on in it without a
    // break, at full level from note to note; any other note starts afresh
    // with an attack, and a note that no legato step follows ends with a
    // release.
    std::vector<double> phase(max_partials + 1, 0.0);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const sung_note& n = notes[i];
        const bool legato = i > 0 && joined(notes[i - 1], n);
        const bool held_on = i + 1 < notes.size() && joined(n, notes[i + 1]);
        // A legato note glides from the previous pitch, any other from 60
        // cents below.
        const double from = legato ? notes[i - 1].note - n.note : -0.6;
        const size_t first =
            static_cast<size_t>(std::llround((o.leading_silence + n.onset) * rate));
        const size_t count = static_cast<size_t>(std::llround(n.duration * rate));
        if (!legato) std::fill(phase.begin(), phase.end(), 0.0);
        for (size_t j = 0; j < count && first + j < frames; ++j)
        {
            const double t = j / rate;
            double cents = 0.0;
            if (t < glide) cents += from * 100.0 * (1.0 - t / glide) * (1.0 - t / glide);
            if (o.vibrato)
            {
                const double depth = 25.0 * std::fmin(1.0, t / 0.25);
                cents += depth * std::sin(2.0 * M_PI * 5.5 * t);
            }
            const double f0 = midi_to_hz(n.note + cents / 100.0);
            double envelope = 1.0;
            if (!legato && t < attack) envelope = t / attack;
            const double left = n.duration - t;
            if (!held_on && left < release) envelope = std::fmin(envelope, left / release);
            double sample = 0.0;
            for (int k = 1; k <= max_partials && k * f0 < 0.45 * rate && k * f0 < 6000.0; ++k)
            {
                phase[k] += 2.0 * M_PI * k * f0 / rate;
                if (phase[k] > 2.0 * M_PI) phase[k] -= 2.0 * M_PI;
                sample += partial_weight(k * f0, k) * std::sin(phase[k]);
            }
            mono[first + j] += static_cast<float>(0.08 * envelope * sample);
        }
    }
    return mono;
}

bool write_sound_file(const std::string& path, const std::vector<float>& mono, const options& o)
{
    const bool aiff = path.ends_with(".aiff") || path.ends_with(".aif");
    SF_INFO info{};
    info.samplerate = o.rate;
    info.channels = o.channels;
    info.format = (aiff ? SF_FORMAT_AIFF : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
    {
        fprintf(stderr, "sung_phrase: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    // Every channel carries the voice, the first one a little louder, so that
    // a mix-down is not the same as any one channel.
    std::vector<float> frame(static_cast<size_t>(o.channels));
    bool ok = true;
    for (float s : mono)
    {
        for (int c = 0; c < o.channels; ++c)
            frame[static_cast<size_t>(c)] = c == 0 ? s : 0.8f * s;
        if (sf_writef_float(file, frame.data(), 1) != 1) ok = false;
    }
    if (sf_close(file) != 0) ok = false;
    return ok;
}

bool encode_mp3(const std::string& path, const std::vector<float>& mono, const options& o)
{
    std::string wav = path + ".XXXXXX";
    std::vector<char> name(wav.begin(), wav.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
    {
        perror("sung_phrase: temporary WAV");
        return false;
    }
    close(fd);
    wav = name.data();
    // libsndfile picks the format from SF_INFO, not from the name.
    bool ok = write_sound_file(wav, mono, o);
    if (ok)
    {
        std::vector<std::string> arguments = {"lame", "--quiet"};
        if (o.untagged) arguments.push_back("-t");
        arguments.push_back(wav);
        arguments.push_back(path);
        ok = program_succeeds(arguments);
        if (!ok) fprintf(stderr, "sung_phrase: lame could not encode %s\n", path.c_str());
    }
    unlink(wav.c_str());
    return ok;
}

bool write_reference(const std::string& path, const std::vector<sung_note>& notes, const options& o)
{
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr)
    {
        perror(path.c_str());
        return false;
    }
    fprintf(file, "# leading silence %.3f\n", o.leading_silence);
    for (const sung_note& n : notes)
        fprintf(file, "%.4f %.4f %d\n", o.leading_silence + n.onset,
                o.leading_silence + n.onset + n.duration, n.note);
    const bool ok = !ferror(file);
    return fclose(file) == 0 && ok;
}

// The whole text as a decimal number of the value's type, or false.
template <typename Number> bool parse_number(const char* text, Number& value)
{
    const char* end = text + strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end;
}

bool writes(const std::string& path)
{
    for (const char* extension : {".wav", ".aiff", ".aif", ".mp3"})
        if (path.ends_with(extension)) return true;
    return false;
}

bool parse(int argc, char** argv, options& o)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--kind" && has_value)
            o.kind = argv[++i];
        else if (a == "--rate" && has_value)
        {
            if (!parse_number(argv[++i], o.rate)) return false;
        }
        else if (a == "--channels" && has_value)
        {
            if (!parse_number(argv[++i], o.channels)) return false;
        }
        else if (a == "--seed" && has_value)
        {
            if (!parse_number(argv[++i], o.seed)) return false;
        }
        else if (a == "--no-vibrato")
            o.vibrato = false;
        else if (a == "--glide" && has_value)
        {
            if (!parse_number(argv[++i], o.glide)) return false;
            o.glide /= 1000.0;
        }
        else if (a == "--interval" && has_value)
        {
            if (!parse_number(argv[++i], o.interval)) return false;
        }
        else if (a == "--staccato")
            o.staccato = true;
        else if (a == "--untagged")
            o.untagged = true;
        else if (!a.empty() && a[0] == '-')
            return false;
        else
            positional.push_back(a);
    }
    if (positional.empty() || positional.size() > 2) return false;
    if (o.kind != "phrase" && o.kind != "tone" && o.kind != "scale" && o.kind != "steps" &&
        o.kind != "silence")
        return false;
    if (!(o.glide >= 0.0 && o.glide <= 0.2) || o.interval < 1 || o.interval > 24) return false;
    if (o.rate < 8000 || o.rate > 192000 || o.channels < 1 || o.channels > 8) return false;
    if (!writes(positional[0])) return false;
    o.output = positional[0];
    if (positional.size() == 2) o.reference = positional[1];
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    options o;
    if (!parse(argc, argv, o))
    {
        usage();
        return 2;
    }
    const std::vector<sung_note> notes = notes_of(o);
    double voiced_length = o.kind == "silence" ? 2.0 : 0.0;
    for (const sung_note& n : notes)
        voiced_length = std::fmax(voiced_length, n.onset + n.duration);
    const std::vector<float> mono = sing(o, notes, voiced_length);

    const bool mp3 = o.output.ends_with(".mp3");
    if (!(mp3 ? encode_mp3(o.output, mono, o) : write_sound_file(o.output, mono, o))) return 1;
    if (!o.reference.empty() && !write_reference(o.reference, notes, o)) return 1;
    return 0;
}
