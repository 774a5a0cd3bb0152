// A MIDI device that keeps every message sent to it, for tests. Recording
// allocates: use it where allocation is not being counted.
#pragma once

#include "processor/MidiDevice.h"

#include <memory>
#include <mutex>
#include <vector>

class RecordingMidiDevice final : public MidiDevice
{
  public:
    // What the device received; outlives the device.
    class Log
    {
      public:
        std::vector<MidiBytes> messages() const
        {
            const std::lock_guard<std::mutex> lock(mutex);
            return recorded;
        }
        int deliveryCount() const
        {
            const std::lock_guard<std::mutex> lock(mutex);
            return deliveries;
        }

      private:
        friend class RecordingMidiDevice;
        mutable std::mutex mutex;
        std::vector<MidiBytes> recorded;
        int deliveries = 0;
    };

    void sendNow(const MidiMessageList& messages) noexcept override
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        for (const MidiBytes& message : messages)
            record->recorded.push_back(message);
        ++record->deliveries;
    }
    juce::String getName() const override { return "Recorder"; }

    std::vector<MidiBytes> messages() const { return record->messages(); }
    int deliveryCount() const { return record->deliveryCount(); }
    std::shared_ptr<const Log> log() const { return record; }

  private:
    std::shared_ptr<Log> record = std::make_shared<Log>();
};

// The MIDI bytes of a framework buffer, in order.
inline std::vector<MidiBytes> bytesOf(const juce::MidiBuffer& buffer)
{
    std::vector<MidiBytes> out;
    for (const auto metadata : buffer)
    {
        const auto* data = metadata.data;
        out.push_back({data[0], metadata.numBytes > 1 ? data[1] : std::uint8_t{0},
                       metadata.numBytes > 2 ? data[2] : std::uint8_t{0}});
    }
    return out;
}

// Which (channel nibble, note) pairs a stream of messages leaves on. Strict:
// controller 123 does not count, every note-on needs its own note-off.
class NoteStateModel
{
  public:
    void apply(const std::vector<MidiBytes>& messages)
    {
        for (const MidiBytes& m : messages)
        {
            const int index = m.channelNibble() * 128 + m.data1;
            if (m.isNoteOn()) on[static_cast<size_t>(index)] = true;
            if (m.isNoteOff()) on[static_cast<size_t>(index)] = false;
        }
    }
    int soundingCount() const
    {
        int count = 0;
        for (bool b : on)
            count += b ? 1 : 0;
        return count;
    }
    bool allOff() const { return soundingCount() == 0; }

  private:
    std::array<bool, 16 * 128> on{};
};
