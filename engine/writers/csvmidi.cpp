/*
 * Compiles CSV text, one record per line, into a Standard MIDI File, and offers the field scanner
 * and the big-endian and variable-length readers and writers on their own. csvmidi_write_file
 * reads a line, skips blanks and comments, and hands the rest to csvmidi_record, which scans
 * track, time and type and then encodes the event. Event bytes collect in a growing track buffer,
 * because a chunk states its length before its data; the End_track record writes the chunk out and
 * resets the track state. The steps share one csvmidi_state and return false on failure, which
 * ends the reading with status 1 for bad input or 2 for lack of memory.
 */
#include "engine/writers/csvmidi.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

namespace
{

const char* const program_name = "csvmidi";

const size_t line_buffer_step = 1024;
const size_t field_buffer_start = 256;
const size_t field_buffer_step = 1024;
const size_t track_buffer_step = 16384;

// The largest value a MIDI variable-length quantity may carry, and the largest
// chunk a 32-bit length can describe.
const int64_t largest_quantity = 0x0FFFFFFF;
// Checked before a byte is added, so the fill count fits the 32-bit length field of the chunk
// header.
const size_t largest_chunk = 0xFFFFFFFFu;

enum record_type
{
    note_on,
    note_off,
    pitch_bend,
    control_change,
    program_change,
    poly_aftertouch,
    channel_aftertouch,
    system_exclusive,
    system_exclusive_packet,
    sequence_number,
    // From here to cue_point the order matters: the meta type byte is computed as 1 plus the
    // distance from text_event, so inserting or moving an entry would change the bytes written.
    text_event,
    copyright,
    title,
    instrument_name,
    lyric,
    marker,
    cue_point,
    channel_prefix,
    midi_port,
    end_track,
    tempo,
    smpte_offset,
    time_signature,
    key_signature,
    sequencer_specific,
    unknown_meta_event,
    header,
    start_track,
    end_of_file,
};

// Pairs a record's spelling in the CSV with its type; the search compares without regard to case
// and takes the first match.
struct record_name
{
    const char* name;
    record_type type;
};

// In the order of lookup.
const record_name record_names[] = {
    {"Note_on_c", note_on},
    {"Note_off_c", note_off},
    {"Pitch_bend_c", pitch_bend},
    {"Control_c", control_change},
    {"Program_c", program_change},
    {"Poly_aftertouch_c", poly_aftertouch},
    {"Channel_aftertouch_c", channel_aftertouch},
    {"System_exclusive", system_exclusive},
    {"System_exclusive_packet", system_exclusive_packet},
    {"Sequence_number", sequence_number},
    {"Text_t", text_event},
    {"Copyright_t", copyright},
    {"Title_t", title},
    {"Instrument_name_t", instrument_name},
    {"Lyric_t", lyric},
    {"Marker_t", marker},
    {"Cue_point_t", cue_point},
    {"Channel_prefix", channel_prefix},
    {"MIDI_port", midi_port},
    {"End_track", end_track},
    {"Tempo", tempo},
    {"SMPTE_offset", smpte_offset},
    {"Time_signature", time_signature},
    {"Key_signature", key_signature},
    {"Sequencer_specific", sequencer_specific},
    {"Unknown_meta_event", unknown_meta_event},
    {"Header", header},
    {"Start_track", start_track},
    {"End_of_file", end_of_file},
};

} // namespace

// The compiler's working state, made afresh for every call.
struct csvmidi_state
{
    // Both streams belong to the caller and stay open after the call.
    FILE* input;
    FILE* output;
    char* line;
    size_t line_size;
    // Points into line, so it holds until the next line is read, when the buffer may move or be
    // overwritten.
    const char* line_text; // the current line after trimming
    int64_t line_number;
    // Null until the first scan allocates it; becomes null again when growing it fails, which is
    // how the steps recognise that failure.
    char* field;
    size_t field_size;
    // Kept apart from the terminator because an octal escape can put a zero byte inside the text.
    size_t field_length;
    // Absolute time of the record being handled. Its distance from previous_time, the time of the
    // last event put in the track, becomes the delta time.
    int64_t current_time;
    int64_t previous_time;
    // Channel status last written in this track, or -1 when the next channel event must write its
    // own.
    int32_t running_status;
    // Number of the open track, 0 between tracks.
    int32_t current_track;
    bool header_seen;
    bool end_of_file_seen;
    int32_t tracks_written;
    unsigned char* track;
    size_t track_size;
    // Bytes in use. It returns to 0 after each track while the buffer keeps its size for the next
    // one.
    size_t track_fill;
    int32_t status; // the result once a step has failed
};

namespace
{

// Compares plain characters instead of calling isspace, whose result depends on the locale and is
// undefined for negative char values, as bytes above 127 can be.
bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

char lower_case(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length is compared first, so a field with a zero byte inside cannot match on its beginning
// alone.
bool same_name(const char* text, size_t length, const char* name)
{
    if (strlen(name) != length) return false;
    for (size_t i = 0; i < length; i++)
        if (lower_case(text[i]) != lower_case(name[i])) return false;
    return true;
}

// Absent and overflowing are separate results because the track and time fields accept a missing
// number as 0, while numeric data fields reject both.
enum number_result
{
    number_read,
    number_absent,
    number_overflow,
};

// A decimal number as strtol reads it (leading white space, an optional sign,
// digits up to the first other character), without its undefined overflow.
number_result read_number(const char* text, int64_t* value)
{
    while (is_white(*text))
        text++;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    if (!is_digit(*text))
    {
        *value = 0;
        return number_absent;
    }
    // Accumulate towards the negative side, which holds one value more.
    int64_t result = 0;
    // Stops at the first other character, so "12ab" reads as 12.
    for (; is_digit(*text); text++)
    {
        const int digit = *text - '0';
        // Tests before multiplying. The division truncates towards zero, giving the exact limit:
        // at -922337203685477580 a further digit 8 still fits and 9 does not. On overflow *value
        // is left alone.
        if (result < (INT64_MIN + digit) / 10) return number_overflow;
        result = result * 10 - digit;
    }
    if (!negative)
    {
        // The one magnitude without a positive counterpart: -9223372036854775808 is accepted, the
        // same digits without the minus are not.
        if (result == INT64_MIN) return number_overflow;
        result = -result;
    }
    *value = result;
    return number_read;
}

bool csv_field_append_char(char** field, size_t* size, size_t* fill, char c)
{
    // Keeps one byte free for the terminator, which the scanner writes later. A 256-byte buffer
    // takes 255 characters; the next one grows it to 1280.
    if (*fill + 1 >= *size)
    {
        const size_t grown = *size + field_buffer_step;
        char* larger = static_cast<char*>(realloc(*field, grown));
        if (!larger)
        {
            fprintf(stderr, "Unable to expand CSV field buffer to %zu bytes.\n", grown);
            // realloc leaves the old block allocated on failure. It is released here and the
            // caller's pointer nulled, so that the later free does not touch it twice.
            free(*field);
            *field = nullptr;
            *size = 0;
            return false;
        }
        *field = larger;
        *size = grown;
    }
    (*field)[(*fill)++] = c;
    return true;
}

// The low `bytes` bytes of value, most significant first; the result of the last putc.
int write_big_endian(FILE* stream, uint32_t value, int bytes)
{
    // The shift runs from the top byte down, so the host's byte order plays no part: 6 in four
    // bytes goes out as 00 00 00 06.
    int result = EOF;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        result = putc(static_cast<int>((value >> shift) & 0xFF), stream);
    return result;
}

void write_chunk_id(FILE* stream, const char* chunk_id)
{
    for (int i = 0; i < 4; i++)
        putc(static_cast<unsigned char>(chunk_id[i]), stream);
}

// value as a MIDI variable-length quantity in bytes, in the order written: 7 bits a
// byte, most significant first, the continuation bit on all but the last; the count.
int encode_varlen(uint32_t value, unsigned char bytes[5])
{
    unsigned char groups[5];
    int count = 0;
    // Peels off 7 bits from the low end, then reverses. 200 gives the groups 48 and 01 (hex),
    // written as 81 48. The do loop makes 0 one byte, and 32 bits need at most five groups.
    do
    {
        groups[count++] = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    for (int i = 0; i < count; i++)
        bytes[i] = static_cast<unsigned char>(groups[count - 1 - i] | (i < count - 1 ? 0x80 : 0));
    return count;
}

// Reads `bytes` bytes, most significant first; false at the end of the stream.
bool read_big_endian(FILE* stream, int bytes, uint32_t* value)
{
    *value = 0;
    for (int i = 0; i < bytes; i++)
    {
        const int c = getc(stream);
        if (c == EOF) return false;
        *value = (*value << 8) | static_cast<uint32_t>(c);
    }
    return true;
}

} // namespace

// Internal steps of the compiler, each false once the compilation has failed
// (state->status then holds the result).

static bool csvmidi_error(csvmidi_state* state, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

static bool csvmidi_error(csvmidi_state* state, const char* format, ...)
{
    // Holds the stream across the calls, so that the two lines of a message are not split by
    // output from another thread.
    flockfile(stderr);
    fprintf(stderr, "%s: Error on line %" PRId64 ": %s\n", program_name, state->line_number,
            state->line_text);
    va_list arguments;
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
    fputc('\n', stderr);
    funlockfile(stderr);
    // Status and return value are set together, so a step can report and leave with a single
    // return of this call.
    state->status = 1;
    return false;
}

static bool csvmidi_check_range(csvmidi_state* state, const char* label, int64_t value, int64_t low,
                                int64_t high)
{
    if (value >= low && value <= high) return true;
    return csvmidi_error(
        state, "%s out of range. Value (%" PRId64 ") outside limits of %" PRId64 " to %" PRId64 ".",
        label, value, low, high);
}

// Scans the next field into the state's field buffer; *present tells whether
// the line had one.
static bool csvmidi_scan_field(csvmidi_state* state, const char** cursor, bool* present)
{
    *present = csv_scan_field(cursor, &state->field, &state->field_size, &state->field_length);
    // csv_scan_field returns false both at the end of the line and on lack of memory; the null
    // buffer tells the two apart. A missing field is not yet an error here, the caller decides.
    if (!state->field)
    {
        state->status = 2;
        return false;
    }
    return true;
}

// Reads count numeric fields, numbered from first_field, into values.
static bool csvmidi_scan_numbers(csvmidi_state* state, const char** cursor, int first_field,
                                 int count, int64_t* values)
{
    for (int i = 0; i < count; i++)
    {
        bool present = false;
        if (!csvmidi_scan_field(state, cursor, &present)) return false;
        if (!present) return csvmidi_error(state, "Missing field %d.", first_field + i);
        // Stricter than for fields 1 and 2: a field without digits is refused as well as one that
        // overflows.
        if (read_number(state->field, &values[i]) != number_read)
            return csvmidi_error(state, "Invalid field %d.", first_field + i);
    }
    return true;
}

// Requires count data fields, numbered from first_field, to be present and
// numeric, without keeping them.
static bool csvmidi_check_data_fields(csvmidi_state* state, const char* cursor, int first_field,
                                      int64_t count)
{
    // The cursor is a copy, so the caller's still stands at the first data field and the same
    // fields can be scanned again when they are written.
    for (int64_t i = 0; i < count; i++)
    {
        int64_t value = 0;
        if (!csvmidi_scan_numbers(state, &cursor, static_cast<int>(first_field + i), 1, &value))
            return false;
    }
    return true;
}

static bool csvmidi_put_byte(csvmidi_state* state, int64_t byte)
{
    if (state->track_fill >= largest_chunk)
        return csvmidi_error(state, "Track longer than a chunk can hold (%zu bytes).",
                             largest_chunk);
    // Grows by a fixed step once full. If realloc fails the old buffer stays in the state and is
    // freed at the end of the call.
    if (state->track_fill == state->track_size)
    {
        const size_t grown = state->track_size + track_buffer_step;
        unsigned char* larger = static_cast<unsigned char*>(realloc(state->track, grown));
        if (!larger)
        {
            fprintf(stderr, "%s: Unable to allocate memory to expand track buffer to %zu bytes.\n",
                    program_name, grown);
            state->status = 2;
            return false;
        }
        state->track = larger;
        state->track_size = grown;
    }
    // Keeps the low 8 bits, so callers may pass shifted values unmasked, and a negative key such
    // as -3 becomes FD.
    state->track[state->track_fill++] = static_cast<unsigned char>(byte & 0xFF);
    return true;
}

static bool csvmidi_put_varlen(csvmidi_state* state, uint32_t value)
{
    unsigned char bytes[5];
    const int count = encode_varlen(value, bytes);
    for (int i = 0; i < count; i++)
        if (!csvmidi_put_byte(state, bytes[i])) return false;
    return true;
}

// The delta time, then the status byte: a channel status only when it differs
// from the running status; any other status cancels the running status and is
// always written.
static bool csvmidi_put_delta_and_status(csvmidi_state* state, int32_t status, bool channel)
{
    // The cast below relies on csvmidi_record having limited this difference to 0..0FFFFFFF. Times
    // 480 and then 600 give 120, the single byte 78.
    const int64_t delta = state->current_time - state->previous_time;
    if (!csvmidi_put_varlen(state, static_cast<uint32_t>(delta))) return false;
    state->previous_time = state->current_time;
    if (channel)
    {
        // Running status: a second note-on on the same channel is written as delta, note and
        // velocity, without repeating the 9x byte.
        if (status == state->running_status) return true;
        state->running_status = status;
    }
    else
    {
        state->running_status = -1;
    }
    return csvmidi_put_byte(state, status);
}

static bool csvmidi_put_meta_header(csvmidi_state* state, int32_t type)
{
    // Writes delta, FF and the type. The caller must follow with the length and the data, or the
    // track cannot be parsed from there on.
    return csvmidi_put_delta_and_status(state, 0xFF, false) && csvmidi_put_byte(state, type);
}

static bool csvmidi_put_short(csvmidi_state* state, int64_t value)
{
    return csvmidi_put_byte(state, value >> 8) && csvmidi_put_byte(state, value);
}

static bool csvmidi_put_text(csvmidi_state* state, int32_t type, const char* text, size_t length)
{
    // Counts bytes after the escapes have been resolved, not characters in the CSV line.
    if (!csvmidi_check_range(state, "Field 4 (text length)", static_cast<int64_t>(length), 0,
                             largest_quantity))
        return false;
    if (!csvmidi_put_meta_header(state, type) ||
        !csvmidi_put_varlen(state, static_cast<uint32_t>(length)))
        return false;
    // Runs by length, not to a terminator, so zero bytes in the text are written too.
    for (size_t i = 0; i < length; i++)
        if (!csvmidi_put_byte(state, static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// Writes count data bytes from the fields at cursor, each tested against 0..255.
static bool csvmidi_put_data_bytes(csvmidi_state* state, const char* cursor, int first_field,
                                   int64_t count, const char* label)
{
    // The values are tested one at a time while writing. A bad one can leave part of the event in
    // the buffer, but the failure ends the compilation and that buffer is then freed without being
    // output.
    for (int64_t i = 0; i < count; i++)
    {
        int64_t byte = 0;
        if (!csvmidi_scan_numbers(state, &cursor, static_cast<int>(first_field + i), 1, &byte) ||
            !csvmidi_check_range(state, label, byte, 0, 255) || !csvmidi_put_byte(state, byte))
            return false;
    }
    return true;
}

// The length field of a record whose data bytes follow it: within what a
// variable-length quantity holds, and followed by that many numeric fields.
static bool csvmidi_scan_data_length(csvmidi_state* state, const char** cursor, int field,
                                     const char* label, int64_t* length)
{
    // The order of the tests matters: the range check rejects a negative or oversized length
    // before it is used as the number of fields to look for.
    return csvmidi_scan_numbers(state, cursor, field, 1, length) &&
           csvmidi_check_range(state, label, *length, 0, largest_quantity) &&
           csvmidi_check_data_fields(state, *cursor, field + 1, *length);
}

// The length as a variable-length quantity, then the data bytes.
static bool csvmidi_put_data(csvmidi_state* state, const char* cursor, int first_field,
                             int64_t length, const char* label)
{
    return csvmidi_put_varlen(state, static_cast<uint32_t>(length)) &&
           csvmidi_put_data_bytes(state, cursor, first_field, length, label);
}

// A meta event of count bytes (at most 5) read from fields 4 on, each 0..255.
static bool csvmidi_put_meta_bytes(csvmidi_state* state, const char** cursor, int32_t type,
                                   const char* const* labels, int count)
{
    int64_t values[5] = {0, 0, 0, 0, 0};
    // Values are read and checked before the first byte is put. Fields 4, 2, 24, 8 of a time
    // signature then become FF 58 04 04 02 18 08 after the delta time.
    if (!csvmidi_scan_numbers(state, cursor, 4, count, values)) return false;
    for (int i = 0; i < count; i++)
        if (!csvmidi_check_range(state, labels[i], values[i], 0, 255)) return false;
    if (!csvmidi_put_meta_header(state, type) || !csvmidi_put_byte(state, count)) return false;
    for (int i = 0; i < count; i++)
        if (!csvmidi_put_byte(state, values[i])) return false;
    return true;
}

static bool csvmidi_end_track(csvmidi_state* state)
{
    // The end event must be in the buffer before the chunk is described, since the chunk length
    // below counts its bytes.
    if (!csvmidi_put_meta_header(state, 0x2F) || !csvmidi_put_byte(state, 0x00)) return false;
    midi_track_header chunk = {{'M', 'T', 'r', 'k'}, static_cast<int64_t>(state->track_fill)};
    write_midi_track_header(state->output, &chunk);
    // From here the track is in the output; an error in a later record does not take it back.
    fwrite(state->track, 1, state->track_fill, state->output);
    state->tracks_written++;
    printf("Track %d: %ld bytes\n", state->tracks_written, static_cast<long>(state->track_fill));
    state->track_fill = 0;
    state->previous_time = 0;
    // The next track begins without a running status, so its first channel event carries a status
    // byte.
    state->running_status = -1;
    state->current_track = 0;
    return true;
}

static bool csvmidi_put_header(csvmidi_state* state, const char** cursor)
{
    if (state->header_seen) return csvmidi_error(state, "Duplicate header record.");
    int64_t values[3] = {0, 0, 0};
    if (!csvmidi_scan_numbers(state, cursor, 4, 3, values) ||
        !csvmidi_check_range(state, "Field 4 (format)", values[0], 0, 2) ||
        !csvmidi_check_range(state, "Field 5 (number of tracks)", values[1], 0, 65535) ||
        !csvmidi_check_range(state, "Field 6 (pulses per quarter note)", values[2], 0, 65535))
        return false;
    // Set only after the fields pass; a second header record is then refused.
    state->header_seen = true;
    // The length 6 covers the three 16-bit fields. The track count is the one given in the record,
    // not a count of the tracks that follow.
    midi_file_header chunk = {{'M', 'T', 'h', 'd'},
                              6,
                              static_cast<uint16_t>(values[0]),
                              static_cast<uint16_t>(values[1]),
                              static_cast<uint16_t>(values[2])};
    // Goes straight to the output while events wait in the track buffer, so the Header record has
    // to come before the first End_track for the chunks to be in order.
    write_midi_file_header(state->output, &chunk);
    printf("Format %d MIDI file. %d tracks, %d ticks per quarter note.\n",
           static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]));
    return true;
}

// The fields from field 4 on of an event record, appended to the open track.
static bool csvmidi_put_event(csvmidi_state* state, record_type type, const char** cursor)
{
    int64_t values[5] = {0, 0, 0, 0, 0};
    switch (type)
    {
    case note_on:
    case note_off:
    case control_change:
    case poly_aftertouch:
    {
        // Four record types share one layout, so the messages say "note number" and "value" for a
        // controller as well.
        if (!csvmidi_scan_numbers(state, cursor, 4, 3, values) ||
            !csvmidi_check_range(state, "Field 4 (channel)", values[0], 0, 15) ||
            !csvmidi_check_range(state, "Field 5 (note number)", values[1], 0, 127) ||
            !csvmidi_check_range(state, "Field 6 (value)", values[2], 0, 127))
            return false;
        // The upper half of the byte is the kind of event and the channel fills the lower half: a
        // note-on on channel 2 is 92.
        const int32_t status = type == note_on          ? 0x90
                               : type == note_off       ? 0x80
                               : type == control_change ? 0xB0
                                                        : 0xA0;
        return csvmidi_put_delta_and_status(state, status + static_cast<int32_t>(values[0]),
                                            true) &&
               csvmidi_put_byte(state, values[1]) && csvmidi_put_byte(state, values[2]);
    }
    case pitch_bend:
        if (!csvmidi_scan_numbers(state, cursor, 4, 2, values) ||
            !csvmidi_check_range(state, "Field 4 (channel)", values[0], 0, 15) ||
            !csvmidi_check_range(state, "Field 5 (value)", values[1], 0, 16383))
            return false;
        // The 14-bit value is split into 7-bit halves, low half first: the centre 8192 becomes 00
        // 40.
        return csvmidi_put_delta_and_status(state, 0xE0 + static_cast<int32_t>(values[0]), true) &&
               csvmidi_put_byte(state, values[1] & 0x7F) &&
               csvmidi_put_byte(state, (values[1] >> 7) & 0x7F);
    case program_change:
    case channel_aftertouch:
        if (!csvmidi_scan_numbers(state, cursor, 4, 2, values) ||
            !csvmidi_check_range(state, "Field 4 (channel)", values[0], 0, 15) ||
            !csvmidi_check_range(state, "Field 5 (value)", values[1], 0, 127))
            return false;
        // These two kinds carry one data byte, not two.
        return csvmidi_put_delta_and_status(
                   state, (type == program_change ? 0xC0 : 0xD0) + static_cast<int32_t>(values[0]),
                   true) &&
               csvmidi_put_byte(state, values[1]);
    case system_exclusive:
    case system_exclusive_packet:
    {
        int64_t length = 0;
        // Leaves the cursor at the first data field, which the write below scans a second time
        // from field 5 on.
        if (!csvmidi_scan_data_length(state, cursor, 4, "Field 4 (length)", &length)) return false;
        return csvmidi_put_delta_and_status(state, type == system_exclusive ? 0xF0 : 0xF7, false) &&
               csvmidi_put_data(state, *cursor, 5, length, "Field 4 (sysex data byte)");
    }
    case sequence_number:
        if (!csvmidi_scan_numbers(state, cursor, 4, 1, values) ||
            !csvmidi_check_range(state, "Field 4 (sequence number)", values[0], 0, 65535))
            return false;
        return csvmidi_put_meta_header(state, 0x00) && csvmidi_put_byte(state, 2) &&
               csvmidi_put_short(state, values[0]);
    case text_event:
    case copyright:
    case title:
    case instrument_name:
    case lyric:
    case marker:
    case cue_point:
    {
        bool present = false;
        if (!csvmidi_scan_field(state, cursor, &present)) return false;
        if (!present) return csvmidi_error(state, "Missing field 4.");
        // A lyric is four places after text_event and so gets type 05. The scanned length goes
        // along because the text may contain zero bytes.
        return csvmidi_put_text(state, 0x01 + (type - text_event), state->field,
                                state->field_length);
    }
    case channel_prefix:
    case midi_port:
        if (!csvmidi_scan_numbers(state, cursor, 4, 1, values) ||
            !csvmidi_check_range(state, "Field 4 (number)", values[0], 0, 255))
            return false;
        return csvmidi_put_meta_header(state, type == channel_prefix ? 0x20 : 0x21) &&
               csvmidi_put_byte(state, 1) && csvmidi_put_byte(state, values[0]);
    case end_track:
        return csvmidi_end_track(state);
    case tempo:
        if (!csvmidi_scan_numbers(state, cursor, 4, 1, values) ||
            !csvmidi_check_range(state, "Field 4 (value)", values[0], 0, 16777215))
            return false;
        // Three bytes, highest first: 500000 is 07 A1 20. Put_byte masks the shifted values.
        return csvmidi_put_meta_header(state, 0x51) && csvmidi_put_byte(state, 3) &&
               csvmidi_put_byte(state, values[0] >> 16) &&
               csvmidi_put_byte(state, values[0] >> 8) && csvmidi_put_byte(state, values[0]);
    case smpte_offset:
    {
        const char* const labels[] = {"Field 4 (hour)", "Field 5 (minute)", "Field 6 (second)",
                                      "Field 7 (frame)", "Field 8 (frame fraction)"};
        // The count must equal the number of labels, and no more than the five values the callee
        // can hold.
        return csvmidi_put_meta_bytes(state, cursor, 0x54, labels, 5);
    }
    case time_signature:
    {
        const char* const labels[] = {"Field 4 (numerator)", "Field 5 (denominator)",
                                      "Field 6 (click)", "Field 7 (notes per quarter)"};
        return csvmidi_put_meta_bytes(state, cursor, 0x58, labels, 4);
    }
    case key_signature:
    {
        if (!csvmidi_scan_numbers(state, cursor, 4, 1, values) ||
            !csvmidi_check_range(state, "Field 4 (key)", values[0], -7, 7))
            return false;
        bool present = false;
        if (!csvmidi_scan_field(state, cursor, &present)) return false;
        if (!present) return csvmidi_error(state, "Missing field 5.");
        int64_t minor = 0;
        // Minor is written as 1 and major as 0, in any letter case; other words are refused.
        if (same_name(state->field, state->field_length, "minor"))
            minor = 1;
        else if (!same_name(state->field, state->field_length, "major"))
            return csvmidi_error(state, "Field 5 has invalid major/minor indicator: \"%s\".",
                                 state->field);
        return csvmidi_put_meta_header(state, 0x59) && csvmidi_put_byte(state, 2) &&
               csvmidi_put_byte(state, values[0]) && csvmidi_put_byte(state, minor);
    }
    case sequencer_specific:
    {
        int64_t length = 0;
        if (!csvmidi_scan_data_length(state, cursor, 4, "Field 4 (length)", &length)) return false;
        return csvmidi_put_meta_header(state, 0x7F) &&
               csvmidi_put_data(state, *cursor, 5, length, "Field 4 (sequencer data byte)");
    }
    case unknown_meta_event:
    {
        int64_t length = 0;
        // The type takes field 4 here, so the length moves to field 5 and the data start at field
        // 6.
        if (!csvmidi_scan_numbers(state, cursor, 4, 1, values) ||
            !csvmidi_check_range(state, "Field 4 (unknown meta type)", values[0], 0, 255) ||
            !csvmidi_scan_data_length(state, cursor, 5, "Field 5 (unknown meta length)", &length))
            return false;
        return csvmidi_put_meta_header(state, static_cast<int32_t>(values[0])) &&
               csvmidi_put_data(state, *cursor, 6, length, "Unknown meta data byte");
    }
    // csvmidi_record deals with these three itself before calling here; listing them completes the
    // switch.
    case header:
    case start_track:
    case end_of_file:
        break;
    }
    return true;
}

// Field 1 or 2 of a record: present, a number that does not overflow (a field
// without digits reads as 0), and within 0..high.
static bool csvmidi_scan_leading_number(csvmidi_state* state, const char** cursor, int number,
                                        const char* missing, const char* label, int64_t high,
                                        int64_t* value)
{
    bool present = false;
    if (!csvmidi_scan_field(state, cursor, &present)) return false;
    if (!present) return csvmidi_error(state, "Missing %s (field %d).", missing, number);
    // Absent digits pass as 0 here, and the range check then rejects negative numbers and those
    // above the limit.
    if (read_number(state->field, value) == number_overflow)
        return csvmidi_error(state, "Invalid field %d.", number);
    return csvmidi_check_range(state, label, *value, 0, high);
}

static bool csvmidi_record(csvmidi_state* state)
{
    const char* cursor = state->line_text;
    int64_t track = 0;
    if (!csvmidi_scan_leading_number(state, &cursor, 1, "track number", "Field 1 (track)", 65535,
                                     &track))
        return false;
    int64_t time = 0;
    if (!csvmidi_scan_leading_number(state, &cursor, 2, "absolute time", "Field 2 (time)",
                                     INT64_MAX, &time))
        return false;
    // Set before the type is known; the delta of an event is later taken from it.
    state->current_time = time;

    bool present = false;
    if (!csvmidi_scan_field(state, &cursor, &present)) return false;
    if (!present) return csvmidi_error(state, "Missing record type (field 3).");
    const record_name* record = nullptr;
    for (const record_name& candidate : record_names)
        if (same_name(state->field, state->field_length, candidate.name))
        {
            record = &candidate;
            break;
        }
    if (!record) return csvmidi_error(state, "Unknown record type: \"%s\".", state->field);

    // Header, Start_track and End_of_file are not events of a track, so they are handled before
    // the checks on track number and time order.
    switch (record->type)
    {
    case header:
        return csvmidi_put_header(state, &cursor);
    case start_track:
        if (state->current_track != 0) return csvmidi_error(state, "Previous track end missing.");
        // Delta times count from 0 in each track, so a first event at time 96 gets delta 96.
        state->previous_time = 0;
        state->current_track = static_cast<int32_t>(track);
        return true;
    case end_of_file:
        if (state->current_track != 0) return csvmidi_error(state, "Last track end missing.");
        // Reading goes on after this record; the flag only satisfies the check at the end of
        // csvmidi_write_file.
        state->end_of_file_seen = true;
        return true;
    default:
        break;
    }

    // An event must carry the number of the open track; the message depends on whether one is
    // open.
    if (track != state->current_track)
        return csvmidi_error(state, state->current_track == 0 ? "EVENT not within track."
                                                              : "Incorrect track number in event.");
    // Equal times are allowed and give delta 0. Both times are at least 0 and in order at this
    // point, so the subtraction below cannot overflow.
    if (time < state->previous_time)
        return csvmidi_error(state, "Events out of order; this event is before the previous.");
    if (!csvmidi_check_range(state, "Delta time", time - state->previous_time, 0, largest_quantity))
        return false;
    return csvmidi_put_event(state, record->type, &cursor);
}

// Reads the next line into the line buffer: 1 for a line, 0 at the end of the
// stream, -1 when the buffer cannot grow.
static int csvmidi_read_line(csvmidi_state* state)
{
    FILE* input = state->input;
    // The unlocked reads rely on csvmidi_write_file holding the stream's lock. End of stream
    // counts only before the first character, so a last line without a line end is still
    // delivered.
    int c = getc_unlocked(input);
    if (c == EOF) return 0;
    size_t fill = 0;
    while (c != EOF && c != '\r' && c != '\n')
    {
        // Leaves room for the terminator written after the loop.
        if (fill + 1 >= state->line_size)
        {
            const size_t grown = state->line_size + line_buffer_step;
            char* larger = static_cast<char*>(realloc(state->line, grown));
            if (!larger)
            {
                fprintf(stderr, "%s: Unable to expand CSV input line buffer to %zu bytes.\n",
                        program_name, grown);
                state->status = 2;
                return -1;
            }
            state->line = larger;
            state->line_size = grown;
        }
        state->line[fill++] = static_cast<char>(c);
        c = getc_unlocked(input);
    }
    if (c != EOF)
    {
        // CR LF and LF CR are one line end.
        const int other = c == '\r' ? '\n' : '\r';
        const int next = getc_unlocked(input);
        // A character that does not complete the pair belongs to the next line and is put back.
        // Two LF in a row are therefore two line ends, the second line being empty.
        if (next != other && next != EOF) ungetc(next, input);
    }
    state->line[fill] = '\0';
    state->line_number++;

    // The line ends at its first zero byte; cut trailing and skip leading white space.
    size_t length = strlen(state->line);
    while (length > 0 && is_white(state->line[length - 1]))
        length--;
    state->line[length] = '\0';
    const char* text = state->line;
    while (is_white(*text))
        text++;
    // Set after the buffer has stopped growing for this line, since realloc may have moved it.
    state->line_text = text;
    return 1;
}

extern "C" {

int32_t csvmidi_write_file(FILE* csv, FILE* midi)
{
    if (!csv)
    {
        fputs("Unable to to access CSV input stream.\n", stderr);
        return 2;
    }
    if (!midi)
    {
        fputs("Unable to to access MIDI output stream.\n", stderr);
        return 2;
    }

    // Zero initialisation matters: the null field buffer makes the scanner allocate it, and status
    // 0 means that nothing has failed.
    csvmidi_state state = {};
    state.input = csv;
    state.output = midi;
    // Raised by one for each line read, so the first line has number 0 in messages.
    state.line_number = -1;
    state.running_status = -1;

    state.line = static_cast<char*>(malloc(line_buffer_step));
    if (!state.line)
    {
        fprintf(stderr, "%s: Unable to allocate %d byte_t CSV input line buffer.\n", program_name,
                static_cast<int>(line_buffer_step));
        return 2;
    }
    state.line_size = line_buffer_step;
    state.line[0] = '\0';
    state.line_text = state.line;
    state.track = static_cast<unsigned char*>(malloc(track_buffer_step));
    if (!state.track)
    {
        perror("csvmidi_write_file");
        free(state.line);
        return 2;
    }
    state.track_size = track_buffer_step;

    flockfile(csv);
    for (;;)
    {
        const int read = csvmidi_read_line(&state);
        // Covers the end of the stream and a failed buffer growth; the status set in the second
        // case separates them below.
        if (read <= 0) break;
        const char first = *state.line_text;
        // Skipped lines still advance the line number, so messages refer to lines of the input as
        // it stands.
        if (first == '\0' || first == '#' || first == ';') continue;
        if (!csvmidi_record(&state)) break;
    }
    funlockfile(csv);

    free(state.line);
    free(state.field);
    free(state.track);
    // Checked first, so that a failed compilation does not also complain about the missing end
    // record.
    if (state.status != 0) return state.status;
    if (!state.end_of_file_seen)
    {
        fputs(" Missing END_OF_FILE record.\n", stderr);
        return 1;
    }
    return 0;
}

bool csv_scan_field(const char** cursor, char** field, size_t* size, size_t* length)
{
    if (length) *length = 0;
    // A null length is allowed, a null cursor, field or size gives false.
    if (!cursor || !*cursor || !field || !size) return false;
    if (!*field)
    {
        *field = static_cast<char*>(malloc(field_buffer_start));
        if (!*field)
        {
            fprintf(stderr, "Unable to allocate %d byte CSV field buffer.\n",
                    static_cast<int>(field_buffer_start));
            *size = 0;
            return false;
        }
        *size = field_buffer_start;
    }
    if (*size == 0)
    {
        // A buffer of no bytes cannot even hold the empty text: make room first.
        size_t none = 0;
        // With a fill of 0 and a size of 0 the append is bound to grow the buffer.
        if (!csv_field_append_char(field, size, &none, '\0')) return false;
    }
    (*field)[0] = '\0';
    const char* p = *cursor;
    // Only the end of the text means no field. "a,,b" has an empty second field, while "a," has
    // one field, since its comma is consumed with it.
    if (*p == '\0') return false;

    size_t fill = 0;
    // Happens before the quote test, so blanks may stand between a comma and an opening quote.
    while (is_white(*p))
        p++;
    if (*p == '"')
    {
        p++;
        while (*p != '\0')
        {
            char c = *p;
            if (c == '"')
            {
                // A single quote closes the text; a doubled one is skipped as a pair and stored
                // once through c.
                if (p[1] != '"')
                {
                    p++;
                    break;
                }
                p += 2;
            }
            else if (c == '\\')
            {
                p++;
                if (*p == '\\')
                {
                    p++;
                }
                else if (is_octal(*p))
                {
                    int value = 0;
                    // Up to three octal digits make one byte: \101 is 65, the letter A. A fourth
                    // digit is ordinary text.
                    for (int digits = 0; digits < 3 && is_octal(*p); digits++, p++)
                        value = value * 8 + (*p - '0');
                    c = static_cast<char>(value & 0xFF);
                }
                else
                {
                    c = '\0'; // and the character after the backslash is read normally
                }
            }
            else
            {
                p++;
            }
            // On failure the cursor is not moved and the field is null, which tells callers why
            // the scan returned false.
            if (!csv_field_append_char(field, size, &fill, c)) return false;
        }
        // What follows the closing quote is kept up to the comma without trimming, so "ab" with a
        // blank before the comma gives ab and that blank.
        while (*p != '\0' && *p != ',')
            if (!csv_field_append_char(field, size, &fill, *p++)) return false;
    }
    else
    {
        while (*p != '\0' && *p != ',')
            if (!csv_field_append_char(field, size, &fill, *p++)) return false;
        // Trims unquoted fields only; blanks inside quotes are part of the text.
        while (fill > 0 && is_white((*field)[fill - 1]))
            fill--;
    }
    if (*p == ',') p++;
    (*field)[fill] = '\0';
    *cursor = p;
    // Excludes the terminator and includes zero bytes from escapes, so it can exceed strlen of the
    // field.
    if (length) *length = fill;
    return true;
}

int write_long(FILE* stream, uint32_t value)
{
    if (!stream) return EOF;
    return write_big_endian(stream, value, 4);
}

int write_short(FILE* stream, uint16_t value)
{
    if (!stream) return EOF;
    return write_big_endian(stream, value, 2);
}

int writeVarLen(FILE* stream, uint32_t value)
{
    if (!stream) return EOF;
    unsigned char bytes[5];
    const int count = encode_varlen(value, bytes);
    // The last byte is written separately so that its putc gives the return value.
    for (int i = 0; i < count - 1; i++)
        putc(bytes[i], stream);
    return putc(bytes[count - 1], stream);
}

int write_midi_file_header(FILE* stream, const midi_file_header* header)
{
    if (!stream || !header) return EOF;
    // Written field by field, so neither struct padding nor the host's byte order reaches the
    // file: 4 + 4 + 2 + 2 + 2 = 14 bytes.
    write_chunk_id(stream, header->chunk_id);
    write_long(stream, static_cast<uint32_t>(header->length));
    write_short(stream, header->format);
    write_short(stream, header->tracks);
    return write_short(stream, header->division);
}

int write_midi_track_header(FILE* stream, const midi_track_header* header)
{
    if (!stream || !header) return EOF;
    write_chunk_id(stream, header->chunk_id);
    return write_long(stream, static_cast<uint32_t>(header->length));
}

int64_t readlong(FILE* stream)
{
    uint32_t value = 0;
    if (!stream || !read_big_endian(stream, 4, &value)) return -1;
    // Read as signed: the bytes FF FF FF FF give -1, the same value as a null or exhausted stream.
    return static_cast<int32_t>(value);
}

int32_t readshort(FILE* stream)
{
    uint32_t value = 0;
    if (!stream || !read_big_endian(stream, 2, &value)) return -1;
    // Sign-extended, so 80 00 gives -32768; a caller that wants an unsigned field has to cast the
    // result back.
    return static_cast<int16_t>(value);
}

int64_t readVarLen(FILE* stream)
{
    if (!stream) return 0;
    uint64_t value = 0;
    for (;;)
    {
        const int c = getc(stream);
        // A stream that ends inside the quantity returns what has been gathered so far, 0 if
        // nothing.
        if (c == EOF) break;
        // Each byte adds 7 bits below those already read: 81 48 gives 1 x 128 + 72 = 200. The
        // accumulator is unsigned, so excess high bits drop out without signed overflow.
        value = (value << 7) | static_cast<uint64_t>(c & 0x7F);
        if ((c & 0x80) == 0) break;
    }
    return static_cast<int64_t>(value);
}

void readMidiFileHeader(FILE* stream, midi_file_header* header)
{
    if (!stream || !header) return;
    // Without a complete chunk name the other fields keep what the caller had in them.
    if (fread(header->chunk_id, 1, 4, stream) != 4) return;
    header->length = readlong(stream);
    // The cast undoes the sign extension: a count of 40000 comes back from readshort as -25536 and
    // becomes 40000 again. A failed read, -1, becomes 65535.
    header->format = static_cast<uint16_t>(readshort(stream));
    header->tracks = static_cast<uint16_t>(readshort(stream));
    header->division = static_cast<uint16_t>(readshort(stream));
}

void readMidiTrackHeader(FILE* stream, midi_track_header* header)
{
    if (!stream || !header) return;
    if (fread(header->chunk_id, 1, 4, stream) != 4) return;
    // Takes the signed result as it is, so a length of 2^31 or more arrives negative.
    header->length = readlong(stream);
}

} // extern "C"
