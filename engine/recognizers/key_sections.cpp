/*
 * Cuts a file's time into segments between beats, fills them with pitch-class profiles, chords and
 * keys, and derives key sections and one main key. create_segments_from_beats comes first;
 * fill_segments or fill_segments_with_chords then supplies the profiles that
 * create_sections_from_segments decodes, and assign_key_to_segments can carry section keys back
 * onto the segments. Several loops stop at the first record past a bound, so beats, chords,
 * sections and segments must be in time order.
 */
#include "engine/recognizers/key_sections.h"

#include "engine/recognizers/beat_list.h"
#include "toolkit/math/allocation.h"

#include <float.h>
#include <math.h>
#include <string.h>

namespace
{

// key_bin rejects this value, so a record still carrying it adds no weight to a main key.
const musical_key no_key = {KEY_MODE_NONE, -1};

// The cast is unchecked: a node does not say what it holds, so the caller must name the record
// type of that list.
template <typename Record> Record* record_of(node* n)
{
    return static_cast<Record*>(n->data);
}

template <typename Record> const Record* record_of(const node* n)
{
    return static_cast<const Record*>(n->data);
}

// Histogram bin of a key, or -1 for a key that has none.
int32_t key_bin(const musical_key& key)
{
    if (key.mode != KEY_MODE_MAJOR && key.mode != KEY_MODE_MINOR) return -1;
    if (key.tonic < 0 || key.tonic > 11) return -1;
    // This needs the mode values 0 for major and 1 for minor to stay within 24 bins; minor at
    // tonic 3 gives 15, which key_of_fullest_bin splits back into 15 / 12 = 1 and 15 % 12 = 3.
    return key.mode * 12 + key.tonic;
}

musical_key key_of_fullest_bin(const float* histogram)
{
    int32_t fullest = -1;
    // Starting at 0 with a strict comparison means that empty bins cannot win, and that of two
    // equal bins the lower one does.
    float largest = 0.0f;
    for (int32_t bin = 0; bin < 24; bin++)
        if (histogram[bin] > largest)
        {
            largest = histogram[bin];
            fullest = bin;
        }
    if (fullest < 0) return no_key;
    return musical_key{fullest / 12, fullest % 12};
}

// The time of the beat of level <= 2 nearest to time, or time itself when there is none.
float time_of_nearest_tracked_beat(const list* beats, float time)
{
    // The first 2 is the highest beat level accepted, the second selects the nearest beat on
    // either side.
    const beat* nearest = find_nearest_beat(beats, 2, 2, time);
    return nearest != nullptr ? nearest->time : time;
}

// The old list goes before the pointer is overwritten, or it would leak. A segment that was never
// filled has a null list here, so delete_list has to accept null.
void give_new_chord_list(beat_segment* segment)
{
    delete_list(segment->chords);
    segment->chords = new_list(nullptr, nullptr, 0);
}

} // namespace

list* create_single_section(musical_key key, float start_ms, float end_ms, float bar_1_time_ms)
{
    list* sections = new_list(nullptr, nullptr, 0);
    const key_section section{start_ms, end_ms, bar_1_time_ms, key};
    add_section(sections, &section);
    return sections;
}

void align_sections_with_beats(list* sections, const list* beats)
{
    if (sections == nullptr || beats == nullptr) return;
    for (node* n = sections->head; n != nullptr; n = n->next)
    {
        key_section* section = record_of<key_section>(n);
        // Start and end are moved independently. A bound shared by two sections goes to the same
        // beat in both, so neighbours stay joined, but a short section can shrink to nothing: with
        // beats at 1000 and 1500, 1100 to 1200 becomes 1000 to 1000.
        section->start = time_of_nearest_tracked_beat(beats, section->start);
        section->end = time_of_nearest_tracked_beat(beats, section->end);
    }
}

void set_bar_1_time_in_sections(list* sections, const list* beats)
{
    if (sections == nullptr || beats == nullptr) return;
    for (node* n = sections->head; n != nullptr; n = n->next)
    {
        key_section* section = record_of<key_section>(n);
        section->bar_1_time = time_of_nearest_tracked_beat(beats, section->bar_1_time);
    }
}

musical_key main_key_from_sections(const list* sections)
{
    if (sections == nullptr) return no_key;
    float histogram[24] = {};
    for (const node* n = sections->head; n != nullptr; n = n->next)
    {
        const key_section* section = record_of<key_section>(n);
        const int32_t bin = key_bin(section->key);
        // Separate stretches of one key add up: 1000 ms and 700 ms of one key outweigh a single
        // 1500 ms stretch of another.
        if (bin >= 0) histogram[bin] += section->end - section->start;
    }
    return key_of_fullest_bin(histogram);
}

musical_key main_key_from_segments(const list* segments)
{
    if (segments == nullptr) return no_key;
    float histogram[24] = {};
    for (const node* n = segments->head; n != nullptr; n = n->next)
    {
        const beat_segment* segment = record_of<beat_segment>(n);
        const int32_t bin = key_bin(segment->key);
        // A segment with start equal to end, as the last one can be, weighs nothing.
        if (bin >= 0) histogram[bin] += segment->end - segment->start;
    }
    return key_of_fullest_bin(histogram);
}

musical_key main_key_from_chords(const list* chords)
{
    if (chords == nullptr) return no_key;
    float histogram[24] = {};
    for (const node* n = chords->head; n != nullptr; n = n->next)
    {
        const chord* c = record_of<chord>(n);
        const int32_t bin = key_bin(c->key);
        // Only the duration counts here; the chord's strength plays no part.
        if (bin >= 0) histogram[bin] += c->duration;
    }
    return key_of_fullest_bin(histogram);
}

// One segment is open at a time, and each kept beat closes it and opens the next. With
// maximum_level 2 and beats at 0 (level 1), 500 (level 3), 1000 (level 2) and 1500 (level 1), the
// result is 0 to 1000 and 1000 to 1500. A list with a single beat gives one segment of zero
// length.
list* create_segments_from_beats(const list* beats, int32_t maximum_level)
{
    if (beats == nullptr) return nullptr;
    list* segments = new_list(nullptr, nullptr, 0);
    if (beats->head == nullptr) return segments;
    const beat* first = record_of<beat>(beats->head);
    const beat* last = record_of<beat>(beats->tail);

    beat_segment* open = nullptr;
    const auto open_segment = [&](const beat* b) {
        open = static_cast<beat_segment*>(
            allocate_zeroed_or_exit(1, sizeof(beat_segment), "create_segments_from_beats"));
        open->start = b->time;
        // Until a later kept beat closes the segment its end equals its start, so it is never left
        // unset.
        open->end = b->time;
        open->level = b->level;
        open->key = no_key;
        open->chords = nullptr;
        add_node(segments, new_node(nullptr, nullptr, open));
    };
    open_segment(first);
    for (const node* n = beats->head; n != nullptr; n = n->next)
    {
        const beat* b = record_of<beat>(n);
        // The first beat already opened a segment, so it and any other beat at its time are passed
        // over; otherwise a zero-length segment would come first.
        if (b->level > maximum_level || b->time == first->time) continue;
        open->end = b->time;
        // Stopping before open_segment keeps the final beat from starting a segment with nothing
        // after it. Comparing times rather than nodes also covers several beats at that last time.
        if (b->time == last->time) break;
        open_segment(b);
    }
    return segments;
}

void fill_segments(list* segments, const float* activations, int32_t frame_count,
                   int8_t lowest_note, int8_t highest_note, float frame_length_ms)
{
    if (segments == nullptr || activations == nullptr) return;
    const int64_t notes = (int64_t)highest_note - lowest_note + 1;
    for (node* n = segments->head; n != nullptr; n = n->next)
    {
        beat_segment* segment = record_of<beat_segment>(n);
        memset(&segment->profile, 0, sizeof segment->profile);
        segment->profile.count = 12;
        // The frame numbers stay in float until the range test below has passed, because
        // converting a NaN or a value out of range to an integer is undefined. A NaN fails the
        // comparisons and the segment then gets a zero profile.
        const float first = floorf(segment->start / frame_length_ms);
        const float last = floorf(segment->end / frame_length_ms);
        // compute_pitch_class_profile overwrites its profile: frames are summed from a scratch.
        if (notes > 0 && frame_count > 0 && first <= last && last >= 0.0f &&
            first < (float)frame_count)
        {
            const int64_t from = first > 0.0f ? (int64_t)first : 0;
            // The last frame is included. With 10 ms frames, a segment from 95 to 120 sums frames
            // 9 to 12, and the next one, starting at 120, counts frame 12 again.
            const int64_t to = last < (float)frame_count ? (int64_t)last : (int64_t)frame_count - 1;
            for (int64_t frame = from; frame <= to; frame++)
            {
                pitch_class_profile scratch;
                compute_pitch_class_profile(activations + frame * notes, lowest_note, highest_note,
                                            false, &scratch);
                for (int32_t pitch = 0; pitch < 12; pitch++)
                    segment->profile.values[pitch] += scratch.values[pitch];
            }
        }
        // This stands outside the range test so that a segment without frames also gets a chord
        // list.
        give_new_chord_list(segment);
    }
}

void fill_segments_with_chords(list* segments, const list* chords, bool profile)
{
    if (segments == nullptr || chords == nullptr) return;
    for (node* n = segments->head; n != nullptr; n = n->next)
    {
        beat_segment* segment = record_of<beat_segment>(n);
        give_new_chord_list(segment);
        if (profile)
        {
            // The old profile is cleared only on request, so with profile false one made earlier
            // by fill_segments survives.
            memset(&segment->profile, 0, sizeof segment->profile);
            segment->profile.count = 12;
        }
        for (const node* m = chords->head; m != nullptr; m = m->next)
        {
            const chord* c = record_of<chord>(m);
            // Chords are in onset order, so no later one can reach this segment; an unsorted list
            // would lose chords here.
            if (c->onset >= segment->end) break;
            // A chord that ends exactly where the segment starts does not overlap it.
            if (c->onset + c->duration <= segment->start) continue;
            chord copy = *c;
            copy.onset = c->onset < segment->start ? segment->start : c->onset;
            // The duration is measured from the clipped onset, so the onset must be set first. A
            // chord from 900 to 1600 in a segment from 1000 to 1500 becomes onset 1000, duration
            // 1500 - 1000 = 500.
            copy.duration = fminf(c->onset + c->duration, segment->end) - copy.onset;
            add_chord(segment->chords, &copy);
            if (profile && copy.root >= 0 && copy.root <= 11)
                for (int32_t interval = 0; interval < 23; interval++)
                    if ((copy.interval_mask >> interval) & 1)
                        segment->profile.values[(copy.root + interval) % 12] = copy.strength;
        }
    }
}

void assign_key_to_segments(const list* sections, list* segments)
{
    if (sections == nullptr || segments == nullptr) return;
    for (const node* s = sections->head; s != nullptr; s = s->next)
    {
        const key_section* section = record_of<key_section>(s);
        for (node* n = segments->head; n != nullptr; n = n->next)
        {
            beat_segment* segment = record_of<beat_segment>(n);
            if (segment->start >= section->end) break;
            // Sections are applied in order, so a later one overwrites the key of a segment that
            // straddles the boundary. A segment that no section overlaps keeps the key it had.
            if (segment->end > section->start) segment->key = section->key;
        }
    }
}

list* flush_chords_from_segments(const list* segments)
{
    if (segments == nullptr) return nullptr;
    list* chords = new_list(nullptr, nullptr, 0);
    for (const node* n = segments->head; n != nullptr; n = n->next)
    {
        const beat_segment* segment = record_of<beat_segment>(n);
        if (segment->chords == nullptr) continue;
        // Chords come out as the segments hold them, so one that was clipped into two segments
        // returns as two records, not rejoined.
        for (const node* m = segment->chords->head; m != nullptr; m = m->next)
            add_chord(chords, record_of<chord>(m));
    }
    return chords;
}

void empty_segments(list* segments)
{
    if (segments == nullptr) return;
    for (node* n = segments->head; n != nullptr; n = n->next)
        empty_list(record_of<beat_segment>(n)->chords);
}

void delete_segments(list* segments)
{
    if (segments == nullptr) return;
    for (node* n = segments->head; n != nullptr; n = n->next)
    {
        beat_segment* segment = record_of<beat_segment>(n);
        // The chord lists are reachable only through the segments, so they must go before the
        // segment list does.
        delete_list(segment->chords);
        segment->chords = nullptr;
    }
    delete_list(segments);
}

list* create_sections_from_segments(const key_recognizer* recognizer, const list* beats,
                                    const list* segments)
{
    if (recognizer == nullptr || beats == nullptr || segments == nullptr) return nullptr;
    list* sections = new_list(nullptr, nullptr, 0);
    if (segments->count == 0) return sections;

    // The private recognizer counts frames of 1 ms, so that each section's start names
    // its first segment exactly; the times then come from the segments themselves.
    const size_t count = (size_t)segments->count;
    // The array borrows the segments' records and lets a frame number from the decoder find its
    // segment directly.
    const beat_segment** by_index = static_cast<const beat_segment**>(
        allocate_or_exit(count * sizeof(beat_segment*), "create_sections_from_segments"));
    size_t index = 0;
    for (const node* n = segments->head; n != nullptr; n = n->next)
        by_index[index++] = record_of<beat_segment>(n);

    const int32_t frames = count > (size_t)INT32_MAX ? INT32_MAX : (int32_t)count;
    // With frames per minute equal to the segment count, the one minute allocated by initialize
    // holds a frame for every segment. The flags select offline, no beat alignment and not
    // disabled.
    key_recognizer* decoder = key_recognizer_open(frames, 1, 0, 0, 1.0f);
    key_recognizer_reset(decoder);
    // Clear and compute refuse to work before this call, so it has to precede both.
    key_recognizer_initialize(decoder);
    key_recognizer_clear(decoder);
    for (size_t k = 0; k < count; k++)
        key_recognizer_compute(decoder, &by_index[k]->profile);
    list* decided = key_recognizer_flush_sections(decoder);
    key_recognizer_close(&decoder);

    for (const node* n = decided->head; n != nullptr; n = n->next)
    {
        const key_section* frame_section = record_of<key_section>(n);
        const size_t first = (size_t)frame_section->start;
        // The section's own end is not used: for the last section it is the time of the last
        // frame, one short of the count. With five segments and decided starts 0 and 3, the
        // sections cover segments 0 to 2 and 3 to 4.
        const size_t next =
            n->next != nullptr ? (size_t)record_of<key_section>(n->next)->start : count;
        key_section section{by_index[first]->start, by_index[next - 1]->end, 0.0f,
                            frame_section->key};
        section.bar_1_time = time_of_nearest_tracked_beat(beats, section.start);
        add_section(sections, &section);
    }
    delete_list(decided);
    free(by_index);
    return sections;
}
