/*
 * Turns the tracked note of each block into MIDI bytes, gathered in one message list that process,
 * switchOff and flush all clear, refill and return by reference. Two pieces of state link the
 * calls: the held note, kept without transposition, and the table of channel and note pairs that
 * have been switched on. A new note goes through addNoteOn, which fills that table. The note-offs
 * are later read from the table and not from the current settings, which may have changed in
 * between.
 */
#include "processor/MidiGenerator.h"

#include <algorithm>
#include <cmath>

MidiGenerator::MidiGenerator(std::int8_t lowestNote, std::int8_t highestNote) noexcept
    : lowest(lowestNote), highest(highestNote)
{
}

int MidiGenerator::channelNibble(int channel) noexcept
{
    // The result stays in 0..15, so adding it to a status such as 0x90 cannot change the message
    // type.
    return std::clamp(channel, 1, 16) - 1;
}

int MidiGenerator::velocity(float signalLevel, float targetLevel, float dynamics) noexcept
{
    // For example signal -20, target -10 and dynamics 0.5 give x = -13.01, g about 0.224, its root
    // about 0.473, and so velocity 60.
    const float x = signalLevel - (targetLevel + 3.01f);
    const float g = x > -100.0f ? std::pow(10.0f, 0.05f * x) : 0.0f;
    const float base = std::min(1.0f, g);
    // pow(0, 0) is 1, as the velocity rule wants.
    const float scaled = 127.0f * std::pow(base, dynamics);
    // Written as a negated comparison so that a NaN also returns 0 here, before the conversion to
    // int, which is undefined for NaN.
    if (!(scaled > 0.0f)) return 0;
    return std::min(127, static_cast<int>(scaled));
}

int MidiGenerator::pitchBendValue(float cents) noexcept
{
    // The 14-bit range has 8192 steps below the centre but only 8191 above it, so each side has
    // its own scale: +50 cents gives 10239, -50 cents gives 6144.
    const float v = std::clamp(cents / 100.0f, -2.0f, 2.0f);
    if (v > 0.0f) return static_cast<int>(8192.0f + 8191.0f * v / 2.0f);
    return static_cast<int>(4096.0f * (v + 2.0f));
}

MidiBytes MidiGenerator::noteOn(int nibble, int note, int velocity) noexcept
{
    return {static_cast<std::uint8_t>(0x90 + nibble), static_cast<std::uint8_t>(note),
            static_cast<std::uint8_t>(velocity)};
}

MidiBytes MidiGenerator::noteOff(int nibble, int note) noexcept
{
    return {static_cast<std::uint8_t>(0x80 + nibble), static_cast<std::uint8_t>(note), 0};
}

MidiBytes MidiGenerator::pitchBend(int nibble, int value) noexcept
{
    // The low seven bits go first: the centre 8192 becomes data bytes 0 and 64.
    return {static_cast<std::uint8_t>(0xE0 + nibble), static_cast<std::uint8_t>(value & 0x7F),
            static_cast<std::uint8_t>((value >> 7) & 0x7F)};
}

bool MidiGenerator::isSounding(int nibble, int note) const noexcept
{
    for (int i = 0; i < sounding; ++i)
        if (on[static_cast<size_t>(i)].channelNibble() == nibble &&
            on[static_cast<size_t>(i)].data1 == note)
            return true;
    return false;
}

void MidiGenerator::addSoundingNotesOff(MidiMessageList& out) noexcept
{
    for (int i = 0; i < sounding; ++i)
    {
        const MidiBytes& pair = on[static_cast<size_t>(i)];
        out.add(noteOff(pair.channelNibble(), pair.data1));
    }
    sounding = 0;
}

void MidiGenerator::addNoteOn(MidiMessageList& out, int nibble, int note, int velocity,
                              const MidiBlockSettings& settings) noexcept
{
    // The sung note is the root of its scale chord; a chromatic note is alone.
    pitch_class_profile profile{};
    profile.values[0] = 1.0f;
    chord_type chord = -1;
    if (settings.harmonise)
    {
        const diatonic_scale scale{
            key_mode_to_musical_mode(settings.mode),
            circle_of_fifths_to_chromatic_scale(settings.mode, settings.tonic)};
        const int32_t degree = scale_degree(&scale, note);
        chord = scale_degree_to_chord(scale.mode, degree, settings.seventh);
        scale_chord_to_pitch_class_profile(&profile, chord);
    }
    for (int j = 0; j < 12; ++j)
    {
        if (profile.values[j] == 0.0f) continue;
        // The dominant seventh goes without its fifth.
        if (chord == CHORD_7 && j == 7) continue;
        // The profile index is the distance in semitones above the sung note: entries 0, 4 and 7
        // on note 60 give 60, 64 and 67.
        const int tone = note + j;
        if (tone > 127) continue;
        // Harmonising sends a note-on of velocity 0, a note-off by its meaning,
        // as a note-off for every tone; alone it is sent as it is.
        if (settings.harmonise && velocity == 0)
        {
            out.add(noteOff(nibble, tone));
            continue;
        }
        out.add(noteOn(nibble, tone, velocity));
        // Velocity 0 switches nothing on, so it is not recorded, and a pair already in the table
        // is not entered twice.
        if (velocity > 0 && sounding < static_cast<int>(on.size()) && !isSounding(nibble, tone))
            on[static_cast<size_t>(sounding++)] = noteOn(nibble, tone, velocity);
    }
}

const MidiMessageList& MidiGenerator::process(std::int8_t note, float cents,
                                              const MidiBlockSettings& settings,
                                              bool resetPitchBend) noexcept
{
    block.clear();
    const int nibble = channelNibble(settings.channel);
    const int t = settings.transposition;
    const auto inRange = [](int value) { return value >= 0 && value <= 127; };
    const auto start = [&](std::int8_t n) {
        const int sent = n + t;
        if (inRange(sent))
            addNoteOn(block, nibble, sent,
                      velocity(settings.signalLevel, settings.targetLevel, settings.dynamics),
                      settings);
        // Set even when the transposed note is out of range and nothing was sent, so the following
        // blocks treat the note as held and don't try to start it again.
        current = n;
    };

    // Comes before the branches, so a bend computed for this block follows the centre and wins.
    if (resetPitchBend) block.add(pitchBend(nibble, 8192));

    if (note == current)
    {
        if (settings.pitchBend && note != -1) block.add(pitchBend(nibble, pitchBendValue(cents)));
    }
    else if (note != -1 && current != -1)
    {
        // Distance in cents from the held note, not from the new one. Holding 60, an input of 61
        // at -30 cents gives 70: note 60 stays and is bent to 11058. At +10 cents it gives 110,
        // and 61 starts. Exactly 100 still holds, and the held note does not move until a switch.
        const float d = 100.0f * static_cast<float>(note - current) + cents;
        if (std::fabs(d) > 100.0f)
        {
            // The old tones must go off first, because this call empties the table that the new
            // note then fills.
            addSoundingNotesOff(block);
            start(note);
            if (settings.pitchBend) block.add(pitchBend(nibble, pitchBendValue(cents)));
        }
        else if (settings.pitchBend)
        {
            block.add(pitchBend(nibble, pitchBendValue(d)));
        }
    }
    else if (note == -1)
    {
        addSoundingNotesOff(block);
        if (settings.pitchBend) block.add(pitchBend(nibble, 8192));
        current = -1;
    }
    else
    {
        start(note);
        if (settings.pitchBend) block.add(pitchBend(nibble, pitchBendValue(cents)));
    }
    return block;
}

const MidiMessageList& MidiGenerator::switchOff() noexcept
{
    block.clear();
    addSoundingNotesOff(block);
    current = -1;
    return block;
}

const MidiMessageList& MidiGenerator::flush(int channel, int transposition) noexcept
{
    block.clear();
    const int nibble = channelNibble(channel);
    // Both ends are limited separately, so a transposition that pushes the whole range past 127
    // still sweeps the single note 127.
    const int from = std::clamp(lowest + transposition, 0, 127);
    const int to = std::clamp(highest + transposition, 0, 127);
    for (int k = from; k <= to; ++k)
        block.add(noteOff(nibble, k));
    // Catches pairs outside the sweep, such as chord tones above the highest note or notes started
    // on another channel or with another transposition.
    for (int i = 0; i < sounding; ++i)
    {
        const MidiBytes& pair = on[static_cast<size_t>(i)];
        if (pair.channelNibble() != nibble || pair.data1 < from || pair.data1 > to)
            block.add(noteOff(pair.channelNibble(), pair.data1));
    }
    // The held note is untouched, so if the same note comes in next, process sends at most bends
    // and no new note-on, unless forgetNote or switchOff is called in between.
    sounding = 0;
    block.add({static_cast<std::uint8_t>(0xB0 + nibble), 123, 0});
    block.add(pitchBend(nibble, 8192));
    return block;
}

void updatePitchClassVelocities(const MidiMessageList& messages, int transposition,
                                std::array<std::atomic<float>, 12>& pitchClassVelocities) noexcept
{
    for (const MidiBytes& message : messages)
    {
        if (!message.isNoteOn() && !message.isNoteOff()) continue;
        // The remainder of a negative number is negative in C++, hence the second step: note 3
        // with transposition 5 gives -2, then 10.
        const int pitchClass = ((message.data1 - transposition) % 12 + 12) % 12;
        // Note-offs built here carry 0 in data2, so they clear their entry; when two messages
        // share a pitch class, the later one stands.
        pitchClassVelocities[static_cast<size_t>(pitchClass)].store(
            static_cast<float>(message.data2) / 127.0f, std::memory_order_relaxed);
    }
}
