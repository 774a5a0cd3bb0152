// The whole-file pass of the multi-pitch recognizer, kept apart from the
// frame work because it rests on the melody's note clean-up steps.
#include "engine/recognizers/multi_pitch_recognizer.h"
#include "engine/recognizers/multi_pitch_recognizer_record.h"

#if __has_include("engine/recognizers/melody_notes.h")
#include "engine/recognizers/melody_notes.h"
#else
// The melody's note clean-up steps, until their header is in the tree.
extern "C" {
void remove_transition_notes(list** notes, int32_t tempo_bpm, float beats);
void limit_note_length(list* notes, int32_t tempo_bpm, float beats);
void align_notes_with_beats(list* notes, const list* beats, int32_t max_level);
}
#endif

#include <math.h>

// trunc(ms / frame_ms) as a frame index, kept inside int32 (NaN gives 0);
// flush clamps it to the frames computed.
static int32_t frame_of(float ms, float frame_ms)
{
    const float frame = truncf(ms / frame_ms);
    if (!(frame > -2147483648.0f)) return frame != frame ? 0 : INT32_MIN;
    if (!(frame < 2147483648.0f)) return INT32_MAX;
    return (int32_t)frame;
}

list* multi_pitch_recognizer_postproc_notes(multi_pitch_recognizer* rec, const list* sections,
                                            const list* beats, int32_t tempo_bpm)
{
    if (rec == nullptr) return nullptr;
    list* result = new_list(nullptr, nullptr, 0);
    if (sections == nullptr || tempo_bpm < 2) return result;
    for (const node* n = sections->head; n != nullptr; n = n->next)
    {
        const key_section* section = (const key_section*)n->data;
        list* notes = multi_pitch_recognizer_flush_notes(
            rec, frame_of(section->start, rec->frame_ms), frame_of(section->end, rec->frame_ms),
            tempo_bpm, rec->metrical_level);
        remove_transition_notes(&notes, tempo_bpm, rec->transition_beats);
        limit_note_length(notes, tempo_bpm, rec->length_cap_beats);
        if (rec->align_with_beats) align_notes_with_beats(notes, beats, rec->metrical_level);
        add_list(result, notes, sizeof(recognized_note));
        delete_list(notes);
    }
    return result;
}
