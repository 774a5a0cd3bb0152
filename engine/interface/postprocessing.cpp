#include "engine/interface/postprocessing.h"

#include <cstdio>

#include "engine/recognizers/chord_list.h"
#include "engine/recognizers/harmony_recognizer.h"
#include "engine/recognizers/melody_notes.h"
#include "engine/recognizers/melody_recognizer.h"
#include "engine/recognizers/multi_pitch_recognizer.h"
#include "toolkit/lists/analysis_records.h"

namespace
{

// A result list of an earlier run is replaced, never leaked.
void replace_list(list** results, list* fresh)
{
    delete_list(*results);
    *results = fresh;
}

// The key sections: one section with the set key over the whole analysed
// stretch when key detection is off.
list* single_section(const vimbrel_instance* instance)
{
    list* sections = new_list(nullptr, nullptr, 0);
    const key_section whole{0.0f,
                            static_cast<float>(instance->hop_counter - 1) * instance->hop_period,
                            0.0f, instance->key};
    add_section(sections, &whole);
    return sections;
}

} // namespace

void vimbrel_postproc(vimbrel_instance* instance)
{
    if (instance == nullptr || !instance->offline || instance->hop_counter < 1) return;
    if (instance->verbose) puts("Post-processing...");
    replace_list(&instance->key_section_list, single_section(instance));
    const list* sections = instance->key_section_list;
    const list* beats = instance->beat_list;
    if (instance->chords)
        replace_list(&instance->chord_list,
                     harmony_recognizer_postproc_chords(instance->harmony_recognizer, sections,
                                                        beats, instance->tempo));
    if (instance->melody)
        replace_list(&instance->melody_list,
                     melody_recognizer_postproc_notes(instance->melody_recognizer,
                                                      instance->key_section_list,
                                                      instance->beat_list, instance->tempo));
}

void gather_output_tracks(vimbrel_instance* instance, output_tracks* tracks)
{
    *tracks = output_tracks{};
    tracks->beats = instance->beats;
    tracks->meter = instance->meter;
    tracks->notes = instance->notes;
    tracks->chords = instance->chords;
    tracks->melody = instance->melody;
    tracks->key_detection = instance->key_detection;
    tracks->note_list = instance->note_list;
    tracks->key_sections = instance->key_section_list;
    tracks->key = instance->key;
    tracks->tempo = instance->tempo;
    tracks->division = instance->midi_division;
    tracks->denominator_exponent = instance->time_signature_denominator_exponent;
    tracks->velocity_curve = instance->velocity_curve;
    tracks->notes_program = notes_track_program(
        instance->instrument, instance->descriptor != nullptr ? instance->descriptor->subtype : 0);
    if (instance->notes)
        tracks->notes_notes =
            multi_pitch_recognizer_standard_notes(instance->note_list, instance->transposition);
    if (instance->chords)
        tracks->chord_notes = create_notes_from_chords(
            instance->chord_list, instance->fold_chord_notes, instance->chord_octave);
    if (instance->melody)
        tracks->melody_notes =
            create_notes_from_melody(instance->melody_list, instance->transposition);
}

void release_output_tracks(output_tracks* tracks)
{
    const list** made[] = {&tracks->beat_notes, &tracks->notes_notes, &tracks->chord_notes,
                           &tracks->melody_notes};
    for (const list** l : made)
    {
        delete_list(const_cast<list*>(*l));
        *l = nullptr;
    }
}
