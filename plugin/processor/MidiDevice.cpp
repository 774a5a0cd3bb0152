/*
 * Sends three-byte messages to a MIDI output through one buffer, sized at construction and
 * refilled on each send. Without an output, sending does nothing and the name is empty.
 */
#include "processor/MidiDevice.h"

MidiOutputDevice::MidiOutputDevice(std::unique_ptr<juce::MidiOutput> device)
    : output(std::move(device))
{
    // Each message takes a timestamp, a size and its bytes.
    buffer.ensureSize(static_cast<size_t>(MidiMessageList::capacity) *
                      (sizeof(int32_t) + sizeof(uint16_t) + 3));
}

MidiOutputDevice::~MidiOutputDevice()
{
    if (output != nullptr) output->clearAllPendingMessages();
}

std::unique_ptr<MidiDevice> MidiOutputDevice::openByName(const juce::String& name)
{
    if (name.isEmpty()) return nullptr;
    // A device that fails to open does not end the search; the next one with the same name is
    // tried.
    for (const auto& device : juce::MidiOutput::getAvailableDevices())
        if (device.name == name)
            if (auto opened = juce::MidiOutput::openDevice(device.identifier))
                return std::make_unique<MidiOutputDevice>(std::move(opened));
    return nullptr;
}

void MidiOutputDevice::sendNow(const MidiMessageList& messages) noexcept
{
    if (output == nullptr || messages.empty()) return;
    buffer.clear();
    for (const MidiBytes& message : messages)
    {
        const std::uint8_t bytes[3]{message.status, message.data1, message.data2};
        // Events at the same position keep the order in which they were added, so note-offs stay
        // ahead of the note-ons that follow them.
        buffer.addEvent(bytes, 3, 0);
    }
    output->sendBlockOfMessagesNow(buffer);
}

juce::String MidiOutputDevice::getName() const
{
    return output != nullptr ? output->getName() : juce::String();
}
