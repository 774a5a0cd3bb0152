/*
 * Turns a record filled in by the caller into a list payload. Each typed function forwards to one
 * template, which copies the record byte for byte into a fresh block and appends a node carrying
 * it. The pointer returned is the payload inside the list, so writing through it changes the
 * list's record, and it dies with its node.
 */
#include "toolkit/lists/analysis_records.h"

#include "toolkit/math/allocation.h"

#include <stddef.h>
#include <string.h>

// The payloads are copied whole by size: pin the layouts of the field tables.
static_assert(sizeof(beat) == 16 && offsetof(beat, note) == 12 && offsetof(beat, velocity) == 13,
              "a beat is time, tempo, level, then the note and velocity bytes");
static_assert(sizeof(recognized_note) == 20 && offsetof(recognized_note, strength) == 12,
              "a recognized note is onset, duration, note byte, strength, clef");
static_assert(sizeof(live_note_event) == 24 && offsetof(live_note_event, level) == 12,
              "a live note event is type, time, note byte, level, string, transposition");
static_assert(sizeof(chord) == 48 && offsetof(chord, key) == 36,
              "a chord is nine 32-bit fields, the key and the harmonic function");
static_assert(sizeof(key_section) == 20, "a key section is three times and the key");
static_assert(sizeof(musical_key) == 8 && sizeof(pitch_class_profile) == 52,
              "a key is two and a profile thirteen 32-bit fields");
// Three 4-byte fields and the 8-byte key put the profile at 20; its 52 bytes end at 72, a multiple
// of 8, so even an 8-byte chords pointer follows without padding.
static_assert(offsetof(beat_segment, profile) == 20 && offsetof(beat_segment, chords) == 72 &&
                  sizeof(beat_segment) == 72 + sizeof(list*),
              "a beat segment is start, end, level, key, profile and the chord list");
static_assert(sizeof(event_type) == 4 && (event_type)-1 < 0, "event_type is signed 32-bit");

namespace
{

template <typename Record> Record* append_copy(list* l, const Record* record, const char* name)
{
    // Tested before allocating: add_node ignores a null list without taking the node, which would
    // leave node and payload without an owner.
    if (l == nullptr || record == nullptr) return nullptr;
    Record* payload = static_cast<Record*>(allocate_or_exit(sizeof(Record), name));
    memcpy(payload, record, sizeof(Record));
    add_node(l, new_node(nullptr, nullptr, payload));
    return payload;
}

} // namespace

beat* add_beat(list* l, const beat* record)
{
    return append_copy(l, record, "add_beat");
}

recognized_note* add_note(list* l, const recognized_note* record)
{
    return append_copy(l, record, "add_note");
}

chord* add_chord(list* l, const chord* record)
{
    return append_copy(l, record, "add_chord");
}

key_section* add_section(list* l, const key_section* record)
{
    return append_copy(l, record, "add_section");
}
