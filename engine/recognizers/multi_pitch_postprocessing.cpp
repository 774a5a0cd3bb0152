// The whole-file pass of the multi-pitch recognizer, kept apart from the
// frame work because it rests on the melody's note clean-up steps.
#include "engine/recognizers/multi_pitch_recognizer.h"
#include "engine/recognizers/multi_pitch_recognizer_record.h"

#include "engine/recognizers/melody_notes.h"
#include "engine/recognizers/recognizer_common.h"

// Decodes and cleans one section at a time and joins the results in section order. A null
// recognizer gives null, while null sections or a tempo below 2 give an empty list.
list* multi_pitch_recognizer_postproc_notes(multi_pitch_recognizer* rec, const list* sections,
                                            const list* beats, int32_t tempo_bpm)
{
    if (rec == nullptr) return nullptr;
    list* result = new_list(nullptr, nullptr, 0);
    if (sections == nullptr || tempo_bpm < 2) return result;
    for (const node* n = sections->head; n != nullptr; n = n->next)
    {
        const key_section* section = (const key_section*)n->data;
        // Each call zeroes the note trackers and clamps the frames to those held, so a note
        // sounding across a section border is decoded separately on either side.
        list* notes = multi_pitch_recognizer_flush_notes(
            rec, frame_of_time(section->start, rec->frame_ms),
            frame_of_time(section->end, rec->frame_ms), tempo_bpm, rec->metrical_level);
        // The list's address is passed, so the later steps must read notes afresh.
        remove_transition_notes(&notes, tempo_bpm, rec->transition_beats);
        limit_note_length(notes, tempo_bpm, rec->length_cap_beats);
        if (rec->align_with_beats) align_notes_with_beats(notes, beats, rec->metrical_level);
        add_list(result, notes, sizeof(recognized_note));
        delete_list(notes);
    }
    return result;
}
