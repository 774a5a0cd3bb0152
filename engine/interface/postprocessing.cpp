/*
 * Turns the state the recognizers collected into result lists, then lends or converts those lists
 * for the output writer. The order is a dependency chain: beats feed the key sections, the key
 * sections feed the metrical levels, and the notes, chords and melody read sections, beats and
 * tempo. The instance keeps the result lists between calls, while the note lists made from them
 * belong to the output_tracks record until release_output_tracks frees them. Gathering therefore
 * comes after post-processing, and releasing after the writer is done.
 */
#include "engine/interface/postprocessing.h"

#include <cstdio>

#include "engine/recognizers/beat_list.h"
#include "engine/recognizers/chord_list.h"
#include "engine/recognizers/harmony_recognizer.h"
#include "engine/recognizers/melody_notes.h"
#include "engine/recognizers/key_recognizer.h"
#include "engine/recognizers/key_sections.h"
#include "engine/recognizers/melody_recognizer.h"
#include "engine/recognizers/meter_recognizer.h"
#include "engine/recognizers/multi_pitch_recognizer.h"
#include "toolkit/lists/analysis_records.h"

namespace
{

// A result list of an earlier run is replaced, never leaked.
void replace_list(list** results, list* fresh)
{
    // The new list is an argument, so it is fully built before the old one is deleted. A
    // recognizer that handed back the list already stored here would leave a dangling pointer.
    delete_list(*results);
    *results = fresh;
}

} // namespace

void vimbrel_postproc(vimbrel_instance* instance)
{
    if (instance == nullptr || !instance->offline || instance->hop_counter < 1) return;
    if (instance->verbose) puts("Post-processing...");
    const bool verbose = instance->verbose;
    if (instance->beats)
    {
        replace_list(&instance->beat_list,
                     meter_recognizer_flush_beats(instance->meter_recognizer));
        float standard_error = 0.0f;
        // Overwrites the tempo held in the instance. With beats off, the value stored earlier
        // stays and is what the note, chord and melody steps receive.
        instance->tempo = average_beats_per_minute(instance->beat_list, &standard_error);
        if (verbose) printf("Tempo: %d BPM SE: %.2f\n", instance->tempo, standard_error);
    }
    if (instance->key_detection)
    {
        replace_list(
            &instance->key_section_list,
            key_recognizer_postproc_sections(instance->key_recognizer, instance->beat_list));
        instance->key = main_key_from_sections(instance->key_section_list);
        if (verbose)
            printf("Key: %s%s\n",
                   tonal_pitch_class_to_string(instance->key.mode, instance->key.tonic),
                   key_mode_to_string(instance->key.mode));
    }
    else
    {
        // Without key detection the stored key covers the whole recording as one section, so later
        // steps find a section list in both cases. With 101 hops of 0.01 s the section runs from 0
        // to 1.0 s; a single hop gives an end of 0.
        const float end = static_cast<float>(instance->hop_counter - 1) * instance->hop_period;
        replace_list(&instance->key_section_list,
                     create_single_section(instance->key, 0.0f, end, 0.0f));
    }
    if (instance->beats && instance->meter)
        meter_recognizer_postproc_beats(instance->meter_recognizer, instance->key_section_list,
                                        instance->beat_list, instance->fastest_beat_level,
                                        instance->slowest_beat_level);
    // These copies are taken only after both lists have been replaced for the last time; taken
    // earlier, they could point to a deleted list.
    const list* sections = instance->key_section_list;
    const list* beats = instance->beat_list;
    if (instance->notes)
        replace_list(&instance->note_list,
                     multi_pitch_recognizer_postproc_notes(instance->multi_pitch_recognizer,
                                                           sections, beats, instance->tempo));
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
    // The flags, key and numbers are copies, but note_list and key_sections stay the instance's
    // own lists. The next vimbrel_postproc can delete them, so tracks must not be used beyond
    // that.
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
    if (instance->beats)
        tracks->beat_notes =
            create_notes_from_beats(instance->beat_list, false, instance->hop_period, 0.0f);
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
    // Holds the addresses of the four fields, so that the loop can null the originals. The
    // borrowed note_list and key_sections are left out on purpose, because the instance still owns
    // them.
    const list** made[] = {&tracks->beat_notes, &tracks->notes_notes, &tracks->chord_notes,
                           &tracks->melody_notes};
    for (const list** l : made)
    {
        delete_list(const_cast<list*>(*l));
        *l = nullptr;
    }
}
