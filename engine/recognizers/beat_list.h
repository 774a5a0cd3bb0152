/* Lists of beat records ordered by time: the metrical levels that a whole
   file's tracked beats (level 2) get after analysis, and the beat-list
   utilities of the post-processing and the writers (nearest beat, mean and
   median tempo, counting, the time comparator, time stamps, re-phasing, and
   the percussion notes of the "Beats" track).

   Levels: 2 is the tracked beat, 3, 4 ... its subdivisions, 1 the bar, 0 a
   group of bars (smaller is slower); "the beats of level <= L" are those
   whose level field is at most L. Velocities by level: 0: 112, 1: 96, 2: 80,
   3: 33, 4 and faster: 16; a beat moved below level 0 keeps its velocity.

   The onset history is the meter recognizer's per-frame onset values (already
   scaled by 0.01), frame k starting at k x frame length ms. The level
   functions read it at the frames of the counted beats only, so it must cover
   every frame from the first to the last beat that lies in their window;
   frames before 0 read as 0.

   Nothing here keeps state or runs on the audio thread: the level functions,
   start_on_beat, create_notes_from_beats and median_beats_per_minute
   allocate; a failed allocation reports with perror ("compute_faster_level",
   "compute_slower_level", "find_shortest_path", "median_beats_per_minute",
   "add_beat") and exits with status 1. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_BEAT_LIST_H
#define VIMBREL_ENGINE_RECOGNIZERS_BEAT_LIST_H

#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/list.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Metrical levels. */

/* Adds subdivision levels 3 up to fastest_level between the beats of
   [start_ms, end_ms]: pass i divides every interval between the beats of
   level <= i (and the intervals before the first and after the last of them)
   into two or three parts by a best-path search over the onsets, appending
   the new beats at level i + 1 and merge-sorting the list with compare_beats.
   The passes stop at fastest_level, or after a pass that adds no beat. Beats
   of the outer intervals can lie outside the window (even before 0 ms). An
   outer interval whose beat heads (or ends) the list is one beat period long;
   with a tempo of 0 or below there is no such interval. Nothing for a null
   list or a fastest level below 3. */
void compute_division_levels(list* beats, int32_t fastest_level, const float* onset_history,
                             float start_ms, float end_ms, float frame_length_ms);

/* Promotes beats of [start_ms, end_ms] to the slower levels 1, 0, ... down
   to slowest_level: pass e = 2, 1, 0 ... while e > slowest_level groups
   the beats of level <= e into bars of 2 or 3 by a best-path search (a bar of
   three weighs its first onset 1.4 times, changing the bar length costs 3)
   and moves each bar's first beat to level e - 1 with its tempo divided by 2
   or 3. Nothing for a null list or a slowest level of 2 or more. */
void compute_multiple_levels(list* beats, int32_t slowest_level, const float* onset_history,
                             float start_ms, float end_ms, float frame_length_ms);

/* Utilities. */

/* A beat of level <= maximum_level in the list (owned by the list), or null
   for a null or empty list or when none qualifies: mode 0 the last beat
   strictly before time_ms, mode 1 the first strictly after it, any other mode
   the nearest (of two at the same distance, the earlier). Allocates nothing. */
beat* find_nearest_beat(const list* beats, int32_t maximum_level, int32_t mode, float time_ms);

/* The mean tempo (BPM, rounded half away from zero) of the beats of level
   <= 2; 120 for a null list or none. standard_error, when not null, gets the
   standard error of the mean with two or more such beats, else
   3.4028235e38. Allocates nothing. */
int32_t average_beats_per_minute(const list* beats, float* standard_error);

/* The same with the median tempo; spread, when not null, gets the standard
   error of the deviations from the median with two or more such beats, else
   3.4028235e38. Allocates a working copy. */
int32_t median_beats_per_minute(const list* beats, float* spread);

/* The number of beats of level <= level with a time in [start_ms, end_ms]
   (walking from the head, skipping beats before the start, stopping at the
   first after the end); *first and *last get the list nodes of the first and
   last of them, and are left alone when none counts. 0 when the list or
   either address is null. Allocates nothing. */
int32_t count_beats_at_level(const list* beats, int32_t level, node** first, node** last,
                             float start_ms, float end_ms);

/* A comparator (list.h) of two beat records by time: 1, -1 or 0 as the first
   is later than, earlier than or at the same time as the second. */
int32_t compare_beats(const void* a, const void* b);

/* Writes "MM:SS:HH" (minutes modulo 60, seconds, hundredths: hours are
   dropped) of time_ms with its terminating zero into text of size bytes and
   returns its length (8); 0, leaving text alone, when it does not fit, text is
   null or the time is not finite. Allocates nothing. */
int32_t timestamp_from_time(char* text, int32_t size, float time_ms);

/* Re-phases *beats so that it starts on a beat of level <= 2: when the first
   such beat does not head the list, *beats is replaced by a new list (the old
   one is deleted) in which every beat keeps its time and note and takes the
   tempo, level and velocity of the beats from that first one on, cyclically.
   Nothing for a null address or list or when no beat qualifies. */
void start_on_beat(list** beats);

/* A new list of note records (caller owns it), one per beat: note = the
   beat's note, onset = beat time - offset_ms, amplitude = the velocity 0 to
   127, duration = duration_ms; in bar mode the duration is the distance to
   the first beat of level <= 4 that is strictly later (duration_ms when
   none). Null for a null list. */
list* create_notes_from_beats(const list* beats, bool bar_mode, float duration_ms, float offset_ms);

#ifdef __cplusplus
}
#endif

#endif
