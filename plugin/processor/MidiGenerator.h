#pragma once

#include "engine/interface/vimbrel.h"

#include <array>
#include <atomic>
#include <cstdint>

// One MIDI 1.0 channel message of three bytes.
struct MidiBytes
{
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;

    bool isNoteOn() const noexcept { return (status & 0xF0) == 0x90 && data2 > 0; }
    // A note-off, or a note-on with velocity 0.
    bool isNoteOff() const noexcept
    {
        return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0);
    }
    bool isPitchBend() const noexcept { return (status & 0xF0) == 0xE0; }
    int channelNibble() const noexcept { return status & 0x0F; }
    bool operator==(const MidiBytes&) const = default;
};

// The messages of one block, in the order they were added, all at sample 0.
// Its capacity holds the largest block the generator makes (a flush sweeping
// every note plus the sounding chord, the controller and the bend centre), so
// it never allocates: adding past it drops the message.
class MidiMessageList
{
  public:
    static constexpr int capacity = 160;

    void clear() noexcept { count = 0; }
    void add(MidiBytes message) noexcept
    {
        if (count < capacity) messages[static_cast<size_t>(count++)] = message;
    }
    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const MidiBytes& operator[](int i) const noexcept { return messages[static_cast<size_t>(i)]; }
    const MidiBytes* begin() const noexcept { return messages.data(); }
    const MidiBytes* end() const noexcept { return messages.data() + count; }

  private:
    std::array<MidiBytes, capacity> messages{};
    int count = 0;
};

// What one block reads from the parameters and the engine, once.
struct MidiBlockSettings
{
    int channel = 1;                // "midiChannel" truncated; clamped to 1..16 when used
    bool pitchBend = false;         // "pitchBend"
    bool harmonise = false;         // "harmonise"
    bool seventh = false;           // "seventh"
    key_mode mode = KEY_MODE_MAJOR; // "mode" index
    tonal_pitch_class tonic = 0;    // "tonic" index (circle-of-fifths position)
    float dynamics = 1.0f;          // "dynamics", 0 to 1
    int transposition = 0;          // semitones added to every sent note
    float signalLevel = -100.0f;    // dB, the engine's level
    float targetLevel = 0.0f;       // dB, the engine's target level
};

// Turns the live melody note and its deviation in cents into MIDI: note-on and
// note-off with a 100-cent hysteresis, pitch bend over two semitones each way,
// the other tones of the scale chord on the sung note, and the flush (all notes
// off, controller 123, bend centre).
//
// It remembers the (channel, note) pairs it has switched on and switches off
// exactly those, so changing the channel, the transposition, harmonising, the
// seventh, the mode or the tonic while a note sounds leaves no note hanging.
//
// Plain data, no allocation, no locks: made for the audio thread, and driven
// by one thread at a time.
class MidiGenerator
{
  public:
    // The processor's note range (before transposition), swept by the flush.
    MidiGenerator(std::int8_t lowestNote, std::int8_t highestNote) noexcept;

    // The status nibble of a "midiChannel" value: 1..16 give 0..15, below 1
    // gives 0, above 16 gives 15.
    static int channelNibble(int channel) noexcept;
    // trunc(127 x min(1, g)^dynamics), g the gain of signal - (target + 3.01) dB;
    // 0^0 counts as 1.
    static int velocity(float signalLevel, float targetLevel, float dynamics) noexcept;
    // 0 for -200 cents and below, 8192 for 0, 16383 for +200 and above.
    static int pitchBendValue(float cents) noexcept;
    static MidiBytes noteOn(int nibble, int note, int velocity) noexcept;
    static MidiBytes noteOff(int nibble, int note) noexcept;
    static MidiBytes pitchBend(int nibble, int value) noexcept;

    // One listening block: the melody note n (-1 none) and its deviation in
    // cents. When resetPitchBend, the block starts with a bend centre. Returns
    // the block's messages (valid until the next call).
    const MidiMessageList& process(std::int8_t note, float cents, const MidiBlockSettings& settings,
                                   bool resetPitchBend) noexcept;

    // The flush on `channel`: note-offs from lowestNote + transposition to
    // highestNote + transposition (limited to 0..127), then every sounding pair
    // the sweep has not covered, then controller 123 and the bend centre. No
    // pair is left sounding; the melody note is kept.
    const MidiMessageList& flush(int channel, int transposition) noexcept;

    // Note-offs for every sounding pair, and no melody note any more (the host's
    // bypass: the next block starts the sung note again).
    const MidiMessageList& switchOff() noexcept;

    // Listening stopped: no melody note any more (the sounding pairs stay until
    // the flush switches them off).
    void forgetNote() noexcept { current = -1; }

    std::int8_t currentNote() const noexcept { return current; }
    int soundingCount() const noexcept { return sounding; }
    bool isSounding(int nibble, int note) const noexcept;

  private:
    void addNoteOn(MidiMessageList& out, int nibble, int note, int velocity,
                   const MidiBlockSettings& settings) noexcept;
    void addSoundingNotesOff(MidiMessageList& out) noexcept;

    std::int8_t lowest;
    std::int8_t highest;
    std::int8_t current = -1;
    // The pairs switched on by the current note (its chord at most).
    std::array<MidiBytes, 12> on{};
    int sounding = 0;
    MidiMessageList block;
};

// Sets pitchClassVelocities[p] = velocity / 127 for every note message of the
// list in order, p the pitch class of its note minus transposition.
void updatePitchClassVelocities(const MidiMessageList& messages, int transposition,
                                std::array<std::atomic<float>, 12>& pitchClassVelocities) noexcept;
