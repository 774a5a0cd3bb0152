// The CSV-MIDI compiler, checked byte for byte against Debian's csvmidi and
// round-tripped through midicsv, plus the cases where our compiler is meant to
// behave on its own (messages, report lines, line handling, mended faults).
#include "engine/writers/csvmidi.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_text.h"

namespace
{

using namespace std::string_literals;

// The text is written by its size, so zero bytes in it survive, and the stream is rewound so that
// the reader starts at the first byte. The result is null if no temporary file can be made. The
// caller closes the stream, which also deletes the file.
FILE* stream_with(const std::string& text)
{
    FILE* stream = tmpfile();
    if (stream)
    {
        fwrite(text.data(), 1, text.size(), stream);
        rewind(stream);
    }
    return stream;
}

// A result of -1 means that the compiler was never called because a stream could not be made. It
// differs from the 0, 1 and 2 that the tests expect, so such a failure cannot pass for an answer.
struct compilation
{
    int32_t result = -1;
    std::string midi;
};

// Compiles without capturing the printed lines (safe on any thread).
compilation compile_quietly(const std::string& text)
{
    compilation out;
    FILE* input = stream_with(text);
    FILE* output = tmpfile();
    if (!input || !output) return out;
    out.result = csvmidi_write_file(input, output);
    // The bytes have to be fetched before the stream is closed, because a temporary file
    // disappears with its stream.
    out.midi = read_stream(output);
    fclose(input);
    fclose(output);
    return out;
}

struct captured_compilation : compilation
{
    std::string printed; // standard output
    std::string errors;  // standard error
};

// The captures redirect the output of the whole process and cannot be nested, so this must not be
// called from several threads or while a test holds a capture of its own. Both streams are flushed
// before the text is collected, so that lines still in the stdio buffers are counted.
captured_compilation compile(const std::string& text)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    compilation plain = compile_quietly(text);
    captured_compilation out;
    out.result = plain.result;
    out.midi = plain.midi;
    fflush(stdout);
    fflush(stderr);
    out.printed = testing::internal::GetCapturedStdout();
    out.errors = testing::internal::GetCapturedStderr();
    return out;
}

// Byte strings are compared in this form so that a failed check prints readable bytes: "MT"
// becomes "4D 54 ". The loop variable is unsigned because a negative char would be widened to
// FFFFFFxx and cut off by the four-character buffer.
std::string hex(const std::string& bytes)
{
    std::string text;
    char digits[4];
    for (unsigned char b : bytes)
    {
        snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    return text;
}

// Takes a list of numbers because MIDI data is full of zero bytes, at which a string built from a
// plain literal would end. Values above 127 are narrowed to the char with the same bits.
std::string bytes_of(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

// A folder for the files handed to the reference tools, removed afterwards.
class scratch_folder
{
  public:
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array. On failure the path stays empty, ready() is false and the destructor removes nothing.
    // The helpers below take the folder by reference, since the destructor of a copy would delete
    // the directory while it is still in use.
    scratch_folder()
    {
        char pattern[] = "/tmp/csvmidi_test_XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~scratch_folder()
    {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    bool ready() const { return !path_.empty(); }

  private:
    std::string path_;
};

// True only when the shell reports status 0, so a tool that is not installed counts as a failed
// run, just like one that rejects its input.
bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Debian's csvmidi on the same text.
std::string reference_midi(const scratch_folder& folder, const std::string& text)
{
    const std::string in = folder.file("in.csv"), out = folder.file("reference.mid");
    write_text(in, text);
    // The same names are used for each case, so the previous result has to go first; otherwise a
    // run that wrote nothing could be compared with the last case's file. If the tool fails, the
    // returned words match no MIDI bytes and the comparison in the test fails with them.
    std::filesystem::remove(out);
    if (!run("csvmidi '" + in + "' '" + out + "' > /dev/null 2>&1")) return "csvmidi failed";
    return read_text(out);
}

// Debian's midicsv of a MIDI file's bytes.
std::string records_of(const scratch_folder& folder, const std::string& midi)
{
    // The way back from bytes to text, under file names that differ from those of reference_midi,
    // so both can share one folder. A failure is again returned as text that cannot equal the
    // expected records.
    const std::string in = folder.file("ours.mid"), out = folder.file("ours.csv");
    write_text(in, midi);
    if (!run("midicsv '" + in + "' '" + out + "' 2> /dev/null")) return "midicsv failed";
    return read_text(out);
}

// Only real newline characters are replaced. The two characters backslash and n inside a quoted
// field are left alone, so the same case text can be compiled with any line end.
std::string with_line_ends(std::string text, const std::string& end)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\n')
            out += end;
        else
            out.push_back(c);
    }
    return out;
}

// Texts in the vocabulary that the reference compiler reads the same way.
struct oracle_case
{
    // The text is a std::string, not a literal like the name, because the last case is put
    // together at run time.
    const char* name;
    std::string text;
};

// Many values sit at the end of their range, such as 65535, 16383 and 16777215. The steps in "long
// deltas" are 127, 128, 1920, 16383, 16384, 2097151, 2097152 and 268435455, which are mostly the
// last value of one encoded length and the first of the next. A new case has to be one that both
// compilers accept, since the test below expects result 0 and identical bytes.
const std::vector<oracle_case> oracle_cases = {
    {"every meta and text record", "0, 0, Header, 1, 1, 480\n"
                                   "1, 0, Start_track\n"
                                   "1, 0, Title_t, \"Title\"\n"
                                   "1, 0, Copyright_t, \"(c) us\"\n"
                                   "1, 0, Text_t, \"text\"\n"
                                   "1, 0, Instrument_name_t, \"Synth Voice\"\n"
                                   "1, 0, Lyric_t, \"la\"\n"
                                   "1, 0, Marker_t, \"verse\"\n"
                                   "1, 0, Cue_point_t, \"cue\"\n"
                                   "1, 0, Sequence_number, 65535\n"
                                   "1, 0, Channel_prefix, 15\n"
                                   "1, 0, MIDI_port, 255\n"
                                   "1, 0, Tempo, 500000\n"
                                   "1, 0, Tempo, 16777215\n"
                                   "1, 0, SMPTE_offset, 1, 2, 3, 4, 255\n"
                                   "1, 0, Time_signature, 6, 3, 24, 8\n"
                                   "1, 0, Key_signature, -7, major\n"
                                   "1, 0, Key_signature, 7, minor\n"
                                   "1, 0, Key_signature, -3, MINOR\n"
                                   "1, 5, Sequencer_specific, 3, 0, 127, 255\n"
                                   "1, 5, Sequencer_specific, 0\n"
                                   "1, 6, Unknown_meta_event, 96, 2, 255, 0\n"
                                   "1, 6, Unknown_meta_event, 10, 0\n"
                                   "1, 7, End_track\n"
                                   "0, 0, End_of_file\n"},
    {"every channel and system-exclusive record", "0, 0, Header, 1, 2, 96\n"
                                                  "1, 0, Start_track\n"
                                                  "1, 0, Note_on_c, 0, 60, 100\n"
                                                  "1, 1, Note_off_c, 15, 127, 127\n"
                                                  "1, 2, Pitch_bend_c, 3, 16383\n"
                                                  "1, 2, Pitch_bend_c, 3, 0\n"
                                                  "1, 3, Control_c, 4, 7, 0\n"
                                                  "1, 4, Program_c, 5, 127\n"
                                                  "1, 5, Poly_aftertouch_c, 6, 0, 64\n"
                                                  "1, 6, Channel_aftertouch_c, 7, 99\n"
                                                  "1, 7, System_exclusive, 5, 126, 127, 9, 1, 247\n"
                                                  "1, 7, System_exclusive_packet, 2, 0, 247\n"
                                                  "1, 8, System_exclusive, 0\n"
                                                  "1, 9, End_track\n"
                                                  "2, 0, Start_track\n"
                                                  "2, 0, note_on_c, 9, 36, 1\n"
                                                  "2, 0, NOTE_OFF_C, 9, 36, 0\n"
                                                  "2, 0, End_track\n"
                                                  "0, 0, End_of_file\n"},
    {"running status across a meta event", "0, 0, Header, 0, 1, 480\n"
                                           "1, 0, Start_track\n"
                                           "1, 0, Note_on_c, 0, 60, 100\n"
                                           "1, 10, Note_on_c, 0, 64, 100\n"
                                           "1, 20, Marker_t, \"here\"\n"
                                           "1, 30, Note_on_c, 0, 67, 100\n"
                                           "1, 40, Note_on_c, 0, 60, 0\n"
                                           "1, 40, Note_off_c, 0, 64, 0\n"
                                           "1, 40, Note_off_c, 0, 67, 0\n"
                                           "1, 50, Note_on_c, 1, 67, 0\n"
                                           "1, 50, System_exclusive, 1, 5\n"
                                           "1, 50, Note_on_c, 1, 67, 0\n"
                                           "1, 60, Control_c, 1, 64, 127\n"
                                           "1, 61, Control_c, 1, 64, 0\n"
                                           "1, 61, End_track\n"
                                           "0, 0, End_of_file\n"},
    {"quoting and escapes", "0, 0, Header, 0, 1, 480\n"
                            "1, 0, Start_track\n"
                            "1, 0, Title_t, \"He said \"\"hi\"\"\"\n"
                            "1, 0, Text_t, \"back\\\\slash \\101\\102\\7\\0101\"\n"
                            "1, 0, Text_t, \"zero\\nbyte and \\\"quote\"\n"
                            "1, 0, Text_t, \"after\"the quote  , ignored\n"
                            "1, 0, Text_t, \"comma, inside\"\n"
                            "1, 0, Lyric_t, unquoted text with inner  spaces   \n"
                            "1, 0, Marker_t, \"\"\n"
                            "1, 0, Cue_point_t, \"\\377\\200\"\n"
                            "1, 0, Key_signature, 1, \"Major\"\n"
                            "1, 0, Tempo, \"250000\"\n"
                            "1, 0, End_track\n"
                            "0, 0, End_of_file\n"},
    {"long deltas", "0, 0, Header, 0, 1, 960\n"
                    "1, 0, Start_track\n"
                    "1, 0, Note_on_c, 0, 60, 100\n"
                    "1, 127, Note_on_c, 0, 60, 0\n"
                    "1, 255, Note_on_c, 0, 60, 100\n"
                    "1, 2175, Note_on_c, 0, 60, 0\n"
                    "1, 18558, Note_on_c, 0, 60, 100\n"
                    "1, 34942, Note_on_c, 0, 60, 0\n"
                    "1, 2132093, Note_on_c, 0, 60, 100\n"
                    "1, 4229245, Note_on_c, 0, 60, 0\n"
                    "1, 272664700, Note_on_c, 0, 60, 100\n"
                    "1, 272664700, End_track\n"
                    "0, 0, End_of_file\n"},
    {"format 0 with spacing and an unterminated last line", "0,0,Header,0,1,24\n"
                                                            "   1 ,   0 ,  Start_track   \n"
                                                            "1,\t0,\tProgram_c,\t0,\t54\n"
                                                            "1, 00012, Note_on_c, 0, 069, 100\n"
                                                            "1, +24, Note_off_c, 0, 69, 0\n"
                                                            "1, 24, End_track\n"
                                                            "0, 0, End_of_file"},
    {"three tracks and events before the first track", "0, 0, Header, 2, 3, 480\n"
                                                       "0, 0, Note_on_c, 0, 1, 2\n"
                                                       "0, 0, Start_track\n"
                                                       "0, 5, Note_on_c, 0, 1, 0\n"
                                                       "0, 5, End_track\n"
                                                       "2, 0, Start_track\n"
                                                       "2, 7, Tempo, 600000\n"
                                                       "2, 7, End_track\n"
                                                       "3, 0, Start_track\n"
                                                       "3, 0, End_track\n"
                                                       "0, 0, End_of_file\n"},
    {"lines and fields longer than their first buffers",
     "0, 0, Header, 0, 1, 480\n"
     "1, 0, Start_track\n"
     "1, 0, Text_t, \"" +
         std::string(3000, 'x') + "\\101" + std::string(2000, 'y') + "\"\n" + "1, 0, Lyric_t, " +
         std::string(1500, 'z') + "\n" + "1, 1, System_exclusive, 700" +
         [] {
             // Supplies the data bytes for the record that announces 700 of them; the loop count
             // and that number have to agree. The remainder keeps each value within 0 to 255:
             // entry 255 is 255 and entry 256 starts again at 0.
             std::string bytes;
             for (int i = 0; i < 700; i++)
                 bytes += ", " + std::to_string(i % 256);
             return bytes;
         }() +
         "\n1, 1, End_track\n0, 0, End_of_file\n"},
};

// Each text goes through both compilers with the same line ends, so a carriage return that leaked
// into a field would show as a difference in the bytes. The reference tool has to be installed on
// the machine that runs this.
TEST(csvmidi_reference, compiles_the_same_bytes_as_csvmidi_with_lf_and_crlf)
{
    scratch_folder folder;
    ASSERT_TRUE(folder.ready());
    for (const oracle_case& c : oracle_cases)
        for (const std::string& end : {"\n"s, "\r\n"s})
        {
            SCOPED_TRACE(std::string(c.name) + (end == "\n" ? " (LF)" : " (CR LF)"));
            const std::string text = with_line_ends(c.text, end);
            const captured_compilation ours = compile(text);
            EXPECT_EQ(ours.result, 0) << ours.errors;
            const std::string theirs = reference_midi(folder, text);
            EXPECT_EQ(hex(ours.midi), hex(theirs));
        }
}

// midicsv of our bytes gives back the records, in midicsv's own spelling.
TEST(csvmidi_reference, midicsv_reads_back_the_compiled_records)
{
    // The output is compared with the input text itself, so each record must be spelled exactly as
    // midicsv prints it: quoted lower-case major and minor, doubled quotes, a zero byte as \000.
    // The end of track 2 at 268451844 comes 268435455 ticks after the event at 16389, the longest
    // delta that fits, and the first note of track 3 waits just as long.
    const std::vector<std::string> texts = {
        "0, 0, Header, 1, 3, 480\n"
        "1, 0, Start_track\n"
        "1, 0, Title_t, \"He said \"\"hi\"\", \\\\ A\"\n"
        "1, 0, Copyright_t, \"c\"\n"
        "1, 0, Text_t, \"t\\000n\"\n"
        "1, 0, Sequence_number, 7\n"
        "1, 0, Channel_prefix, 3\n"
        "1, 0, MIDI_port, 2\n"
        "1, 0, Tempo, 500000\n"
        "1, 0, SMPTE_offset, 1, 2, 3, 4, 5\n"
        "1, 0, Time_signature, 4, 2, 24, 8\n"
        "1, 0, Key_signature, -3, \"minor\"\n"
        "1, 0, Key_signature, 2, \"major\"\n"
        "1, 10, Sequencer_specific, 3, 1, 2, 3\n"
        "1, 20, Unknown_meta_event, 96, 2, 255, 0\n"
        "1, 20, End_track\n"
        "2, 0, Start_track\n"
        "2, 0, Instrument_name_t, \"Acoustic Grand Piano\"\n"
        "2, 0, Program_c, 0, 0\n"
        "2, 0, Note_on_c, 0, 60, 100\n"
        "2, 128, Note_on_c, 0, 62, 100\n"
        "2, 16384, Note_off_c, 1, 60, 0\n"
        "2, 16384, Pitch_bend_c, 1, 8192\n"
        "2, 16385, Control_c, 1, 7, 127\n"
        "2, 16386, Program_c, 1, 5\n"
        "2, 16387, Poly_aftertouch_c, 1, 60, 50\n"
        "2, 16388, Channel_aftertouch_c, 1, 40\n"
        "2, 16389, System_exclusive, 3, 126, 127, 247\n"
        "2, 16389, System_exclusive_packet, 1, 247\n"
        "2, 268451844, End_track\n"
        "3, 0, Start_track\n"
        "3, 0, Marker_t, \"x\"\n"
        "3, 268435455, Note_on_c, 9, 42, 1\n"
        "3, 268435455, Note_off_c, 9, 42, 0\n"
        "3, 268435455, End_track\n"
        "0, 0, End_of_file\n",
        "0, 0, Header, 0, 1, 96\n"
        "1, 0, Start_track\n"
        "1, 0, End_track\n"
        "0, 0, End_of_file\n",
    };
    scratch_folder folder;
    ASSERT_TRUE(folder.ready());
    for (const std::string& text : texts)
    {
        const captured_compilation ours = compile(text);
        // A text that does not compile ends the test here, because reading back partial bytes
        // would only add a second, misleading failure.
        ASSERT_EQ(ours.result, 0) << ours.errors;
        EXPECT_EQ(records_of(folder, ours.midi), text);
    }
}

// The text the system's writer produces at its smallest.
const std::string writer_text = "0, 0, Header, 1, 2, 960\n"
                                "1, 0, Start_track\n"
                                "1, 0, Title_t, \"Time signature\"\n"
                                "1, 0, Time_signature, 4, 2, 24, 8\n"
                                "1, 0, End_track\n"
                                "2, 0, Start_track\n"
                                "2, 0, Title_t, \"Tempo\"\n"
                                "2, 0, Tempo, 500000\n"
                                "2, 0, End_track\n"
                                "0, 0, End_of_file\n";

TEST(csvmidi_write_file, writes_the_smallest_writer_text_and_reports_it)
{
    const captured_compilation out = compile(writer_text);
    ASSERT_EQ(out.result, 0);
    // The last two bytes are the division: 960 = 0x03C0, high byte first. Before them come the
    // chunk length 6, the format 1 and the track count 2.
    const std::string header = bytes_of({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x03, 0xC0});
    // The length 30 counts the events only, not the eight header bytes: 4 + 14 for the title, 8
    // for the time signature and 4 for the end of the track. For the second track it is 4 + 5 + 7
    // + 4 = 20, with the tempo 500000 stored as 07 A1 20.
    const std::string first = bytes_of({'M', 'T', 'r', 'k', 0, 0, 0, 30}) +
                              bytes_of({0, 0xFF, 0x03, 14}) + "Time signature" +
                              bytes_of({0, 0xFF, 0x58, 4, 4, 2, 24, 8, 0, 0xFF, 0x2F, 0});
    const std::string second = bytes_of({'M', 'T', 'r', 'k', 0, 0, 0, 20}) +
                               bytes_of({0, 0xFF, 0x03, 5}) + "Tempo" +
                               bytes_of({0, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0, 0xFF, 0x2F, 0});
    EXPECT_EQ(hex(out.midi), hex(header + first + second));
    // The sizes in the report are the same 30 and 20 that stand in the chunk headers. The lines go
    // to standard output, while standard error has to stay empty on success.
    EXPECT_EQ(out.printed, "Format 1 MIDI file. 2 tracks, 960 ticks per quarter note.\n"
                           "Track 1: 30 bytes\n"
                           "Track 2: 20 bytes\n");
    EXPECT_EQ(out.errors, "");
}

// Wraps event lines in a one-track file. The end time must not be earlier than the last event, or
// the compiler rejects the text as out of order. To be used with events_of it must equal the last
// event's time.
std::string track_of(const std::string& events, int64_t end_time = 0)
{
    return "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n" + events + "1, " +
           std::to_string(end_time) + ", End_track\n0, 0, End_of_file\n";
}

// The bytes of the one track's events, without the chunk header and End_track.
std::string events_of(const std::string& midi)
{
    // Skips 14 bytes of file header and 8 of track header, and drops the four bytes 00 FF 2F 00 at
    // the end. The tail is four bytes only while the final delta is zero, because a longer delta
    // would take more than one byte.
    const size_t start = 14 + 8, tail = 4;
    if (midi.size() < start + tail) return "(too short)";
    return midi.substr(start, midi.size() - start - tail);
}

TEST(csvmidi_write_file, encodes_events_as_the_file_format_says)
{
    // The first three cases cover running status: a second note on the same channel omits its
    // 0x92, but a meta or system-exclusive event in between forces the status byte to be written
    // again. In the pitch bend case 8193 is split into seven-bit halves, low one first: 8193 = 64
    // * 128 + 1 gives 01 40. The key -3 becomes FD, its two's complement byte.
    struct
    {
        const char* events;
        std::string bytes;
        // Needed only by the case whose last event is late. There the final step is 268437630 -
        // 2175 = 268435455, written as FF FF FF 7F; the other cases stay at tick 0.
        int64_t end_time = 0;
    } const cases[] = {
        {"1, 0, Note_on_c, 2, 60, 100\n1, 0, Note_on_c, 2, 64, 90\n",
         bytes_of({0, 0x92, 60, 100, 0, 64, 90})},
        {"1, 0, Note_on_c, 2, 60, 100\n1, 0, Title_t, \"t\"\n1, 0, Note_on_c, 2, 64, 90\n",
         bytes_of({0, 0x92, 60, 100, 0, 0xFF, 0x03, 1, 't', 0, 0x92, 64, 90})},
        {"1, 0, Note_on_c, 0, 60, 1\n1, 0, System_exclusive, 1, 2\n1, 0, Note_on_c, 0, 60, 1\n",
         bytes_of({0, 0x90, 60, 1, 0, 0xF0, 1, 2, 0, 0x90, 60, 1})},
        {"1, 0, Program_c, 0, 1\n1, 127, Program_c, 0, 2\n1, 255, Program_c, 0, 3\n"
         "1, 2175, Program_c, 0, 4\n1, 268437630, Program_c, 0, 5\n",
         bytes_of({0, 0xC0, 1, 0x7F, 2, 0x81, 0x00, 3, 0x8F, 0x00, 4, 0xFF, 0xFF, 0xFF, 0x7F, 5}),
         268437630},
        {"1, 0, Key_signature, -3, minor\n", bytes_of({0, 0xFF, 0x59, 0x02, 0xFD, 0x01})},
        {"1, 0, Pitch_bend_c, 1, 8193\n", bytes_of({0, 0xE1, 0x01, 0x40})},
        {"1, 0, Sequence_number, 258\n", bytes_of({0, 0xFF, 0x00, 0x02, 0x01, 0x02})},
        {"1, 0, Text_t, \"a\\0b\\\\\"\n", bytes_of({0, 0xFF, 0x01, 4, 'a', 0, 'b', '\\'})},
        {"1, 0, Unknown_meta_event, 47, 1, 9\n", bytes_of({0, 0xFF, 0x2F, 1, 9})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.events);
        const captured_compilation out = compile(track_of(c.events, c.end_time));
        ASSERT_EQ(out.result, 0) << out.errors;
        EXPECT_EQ(hex(events_of(out.midi)), hex(c.bytes));
    }
}

TEST(csvmidi_write_file, reads_every_line_end_and_skips_blank_and_comment_lines)
{
    // The reference bytes must not be empty: if the compiler produced nothing for any line end,
    // two empty strings would compare equal and the loop would prove nothing.
    const std::string plain = compile(writer_text).midi;
    ASSERT_FALSE(plain.empty());
    for (const std::string& end : {"\r\n"s, "\n\r"s, "\r"s})
        EXPECT_EQ(hex(compile(with_line_ends(writer_text, end)).midi), hex(plain));

    // The header line with its newline is 24 characters long, so the cut falls exactly between two
    // records. Comments and blank lines are thus tried before the header, between records and,
    // with and without indentation, at the end of a record's line.
    const std::string commented = "# a comment\n\n   \n\t\n" + writer_text.substr(0, 24) +
                                  "; another\n  # indented\n" + writer_text.substr(24) + "\n\n";
    const captured_compilation out = compile(commented);
    EXPECT_EQ(out.result, 0) << out.errors;
    EXPECT_EQ(hex(out.midi), hex(plain));
}

// The errors are the complete text on standard error, compared character by character, so a change
// to the wording of a message has to be made here as well.
struct error_case
{
    std::string text;
    int32_t result;
    std::string errors;
};

// Uses checks that do not stop, so one wrong message still lets the remaining cases run; the trace
// shows which text a failure belongs to.
void expect_errors(const std::vector<error_case>& cases)
{
    for (const error_case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const captured_compilation out = compile(c.text);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.errors, c.errors);
    }
}

// A header and an open track: the line after them is line 2.
const std::string track_start = "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n";

// The error message for line 2 of a text that begins with track_start.
std::string line2(const std::string& line, const std::string& message)
{
    // The offending line is quoted in the message without the blanks around it. That is why the
    // case for "  1  " passes just "1" here.
    return "csvmidi: Error on line 2: " + line + "\n" + message + "\n";
}

TEST(csvmidi_write_file, reports_errors_in_the_text_with_their_line_from_zero)
{
    // The cases also fix the order of the checks. "Note_on_c, 99, x, 1" is reported as an invalid
    // field 5, not as a bad channel, so all numbers of a record are parsed before their ranges are
    // examined. "System_exclusive, 2, 300, x" shows the same for data bytes: field 6 is refused
    // before 300 is found to be too large.
    const std::vector<error_case> cases = {
        {track_start + "1, 10, Note_on_c, 0, 60, 1\n1, 5, Note_off_c, 0, 60, 0\n", 1,
         "csvmidi: Error on line 3: 1, 5, Note_off_c, 0, 60, 0\n"
         "Events out of order; this event is before the previous.\n"},
        {track_start + "  1  \n", 1, line2("1", "Missing absolute time (field 2).")},
        {track_start + "1, 0\n", 1, line2("1, 0", "Missing record type (field 3).")},
        {track_start + "1, 0,\n", 1, line2("1, 0,", "Missing record type (field 3).")},
        {track_start + "70000, 0, Note_on_c\n", 1,
         line2("70000, 0, Note_on_c",
               "Field 1 (track) out of range. Value (70000) outside limits of 0 to 65535.")},
        {track_start + "-1, 0, Note_on_c\n", 1,
         line2("-1, 0, Note_on_c",
               "Field 1 (track) out of range. Value (-1) outside limits of 0 to 65535.")},
        {track_start + "1, -5, Note_on_c\n", 1,
         line2("1, -5, Note_on_c", "Field 2 (time) out of range. Value (-5) outside limits of "
                                   "0 to 9223372036854775807.")},
        {track_start + "1, 0, Bogus_record\n", 1,
         line2("1, 0, Bogus_record", "Unknown record type: \"Bogus_record\".")},
        {track_start + "0, 0, Header, 0, 1, 96\n", 1,
         line2("0, 0, Header, 0, 1, 96", "Duplicate header record.")},
        {"0, 0, Header, 3, 1, 96\n", 1,
         "csvmidi: Error on line 0: 0, 0, Header, 3, 1, 96\n"
         "Field 4 (format) out of range. Value (3) outside limits of 0 to 2.\n"},
        {"0, 0, Header, 1, 65536, 96\n", 1,
         "csvmidi: Error on line 0: 0, 0, Header, 1, 65536, 96\n"
         "Field 5 (number of tracks) out of range. Value (65536) outside limits of 0 to "
         "65535.\n"},
        {"0, 0, Header, 1, 1, 65536\n", 1,
         "csvmidi: Error on line 0: 0, 0, Header, 1, 1, 65536\n"
         "Field 6 (pulses per quarter note) out of range. Value (65536) outside limits of 0 "
         "to 65535.\n"},
        {track_start + "2, 0, Start_track\n", 1,
         line2("2, 0, Start_track", "Previous track end missing.")},
        {track_start + "0, 0, End_of_file\n", 1,
         line2("0, 0, End_of_file", "Last track end missing.")},
        {"0, 0, Header, 0, 1, 96\n1, 0, Tempo, 5\n", 1,
         "csvmidi: Error on line 1: 1, 0, Tempo, 5\nEVENT not within track.\n"},
        {track_start + "2, 0, Tempo, 5\n", 1,
         line2("2, 0, Tempo, 5", "Incorrect track number in event.")},
        {track_start + "1, 0, Note_on_c, 16, 60, 1\n", 1,
         line2("1, 0, Note_on_c, 16, 60, 1",
               "Field 4 (channel) out of range. Value (16) outside limits of 0 to 15.")},
        {track_start + "1, 0, Control_c, 0, 128, 1\n", 1,
         line2("1, 0, Control_c, 0, 128, 1",
               "Field 5 (note number) out of range. Value (128) outside limits of 0 to 127.")},
        {track_start + "1, 0, Poly_aftertouch_c, 0, 1, -1\n", 1,
         line2("1, 0, Poly_aftertouch_c, 0, 1, -1",
               "Field 6 (value) out of range. Value (-1) outside limits of 0 to 127.")},
        {track_start + "1, 0, Pitch_bend_c, 0, 16384\n", 1,
         line2("1, 0, Pitch_bend_c, 0, 16384",
               "Field 5 (value) out of range. Value (16384) outside limits of 0 to 16383.")},
        {track_start + "1, 0, Note_on_c, 0, 60\n", 1,
         line2("1, 0, Note_on_c, 0, 60", "Missing field 6.")},
        {track_start + "1, 0, Note_on_c, 0, x, 1\n", 1,
         line2("1, 0, Note_on_c, 0, x, 1", "Invalid field 5.")},
        {track_start + "1, 0, Note_on_c, 99, x, 1\n", 1,
         line2("1, 0, Note_on_c, 99, x, 1", "Invalid field 5.")},
        {track_start + "1, 0, Title_t\n", 1, line2("1, 0, Title_t", "Missing field 4.")},
        {track_start + "1, 0, Tempo, 16777216\n", 1,
         line2("1, 0, Tempo, 16777216",
               "Field 4 (value) out of range. Value (16777216) outside limits of 0 to "
               "16777215.")},
        {track_start + "1, 0, Key_signature, 8, major\n", 1,
         line2("1, 0, Key_signature, 8, major",
               "Field 4 (key) out of range. Value (8) outside limits of -7 to 7.")},
        {track_start + "1, 0, Key_signature, 1\n", 1,
         line2("1, 0, Key_signature, 1", "Missing field 5.")},
        {track_start + "1, 0, Key_signature, 1, dorian\n", 1,
         line2("1, 0, Key_signature, 1, dorian",
               "Field 5 has invalid major/minor indicator: \"dorian\".")},
        {track_start + "1, 0, SMPTE_offset, 1, 2, 3, 4, 256\n", 1,
         line2("1, 0, SMPTE_offset, 1, 2, 3, 4, 256",
               "Field 8 (frame fraction) out of range. Value (256) outside limits of 0 to 255.")},
        {track_start + "1, 0, Time_signature, 4, 2, 24, 256\n", 1,
         line2("1, 0, Time_signature, 4, 2, 24, 256",
               "Field 7 (notes per quarter) out of range. Value (256) outside limits of 0 to "
               "255.")},
        {track_start + "1, 0, System_exclusive, 3, 1, 2\n", 1,
         line2("1, 0, System_exclusive, 3, 1, 2", "Missing field 7.")},
        {track_start + "1, 0, System_exclusive, 2, 300, x\n", 1,
         line2("1, 0, System_exclusive, 2, 300, x", "Invalid field 6.")},
        {track_start + "1, 0, System_exclusive_packet, 2, 1, 256\n", 1,
         line2("1, 0, System_exclusive_packet, 2, 1, 256",
               "Field 4 (sysex data byte) out of range. Value (256) outside limits of 0 to "
               "255.")},
        {track_start + "1, 0, System_exclusive, 268435456\n", 1,
         line2("1, 0, System_exclusive, 268435456",
               "Field 4 (length) out of range. Value (268435456) outside limits of 0 to "
               "268435455.")},
        {track_start + "1, 0, Sequencer_specific, 1, -1\n", 1,
         line2("1, 0, Sequencer_specific, 1, -1",
               "Field 4 (sequencer data byte) out of range. Value (-1) outside limits of 0 to "
               "255.")},
        {track_start + "1, 0, Unknown_meta_event, 256, 0\n", 1,
         line2("1, 0, Unknown_meta_event, 256, 0",
               "Field 4 (unknown meta type) out of range. Value (256) outside limits of 0 to "
               "255.")},
        {track_start + "1, 0, Unknown_meta_event, 1, 1, 999\n", 1,
         line2("1, 0, Unknown_meta_event, 1, 1, 999",
               "Unknown meta data byte out of range. Value (999) outside limits of 0 to 255.")},
        {track_start + "1, 0, Channel_prefix, 256\n", 1,
         line2("1, 0, Channel_prefix, 256",
               "Field 4 (number) out of range. Value (256) outside limits of 0 to 255.")},
        {track_start + "1, 0, Sequence_number, 65536\n", 1,
         line2("1, 0, Sequence_number, 65536",
               "Field 4 (sequence number) out of range. Value (65536) outside limits of 0 to "
               "65535.")},
    };
    expect_errors(cases);
}

TEST(csvmidi_write_file, without_end_of_file_returns_1_after_writing_every_closed_track)
{
    // Cuts the text just before its last record. Both tracks are closed by then, so the bytes must
    // equal those of the complete text although the result is 1. The message carries no line
    // number, as no single line is at fault.
    const std::string text = writer_text.substr(0, writer_text.rfind("0, 0, End_of_file"));
    const captured_compilation out = compile(text);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.errors, " Missing END_OF_FILE record.\n");
    EXPECT_EQ(hex(out.midi), hex(compile(writer_text).midi));
}

// Mended: an error in the text used to end the whole process. It now returns
// 1, and the chunks finished before the error stay in the output.
TEST(csvmidi_write_file, returns_instead_of_exiting_and_keeps_the_finished_chunks)
{
    const std::string first_track = writer_text.substr(0, writer_text.find("2, 0, Start_track"));
    const captured_compilation out = compile(first_track + "2, 0, Start_track\n2, 0, Tempo\n");
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.errors, "csvmidi: Error on line 6: 2, 0, Tempo\nMissing field 4.\n");
    // File header, track header and the 30 event bytes of the first track, and nothing more: not
    // even the header of the unfinished second track may appear in the output.
    EXPECT_EQ(out.midi.size(), 14u + 8u + 30u);
    EXPECT_EQ(out.midi.substr(14, 4), "MTrk");
}

// Mended: a null stream used to end the process with status 2.
TEST(csvmidi_write_file, returns_2_for_a_null_stream)
{
    // One real stream stands in for whichever argument is not null. The status 2 keeps a missing
    // stream apart from an error in the text, which gives 1, and each call adds one line to the
    // same capture.
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(csvmidi_write_file(nullptr, stream), 2);
    EXPECT_EQ(csvmidi_write_file(stream, nullptr), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to to access CSV input stream.\nUnable to to access MIDI output stream.\n");
    fclose(stream);
}

// Mended: numbers that overflow the parser (atoi, atol, "%ld") used to be
// undefined or wrap silently; a delta that no variable-length quantity holds,
// or a text longer than one, used to give a wrong file. All are errors in the
// text now.
TEST(csvmidi_write_file, rejects_numbers_and_deltas_that_do_not_fit)
{
    // The limits meet in different places. 18446744073709551616 is 2^64 and cannot be parsed at
    // all, so the field is invalid. 9223372036854775807 is a legal time but too large a step from
    // 0, so the delta is refused. In the last case the step is what counts: 268435556 - 100 =
    // 268435456, one more than fits.
    const std::vector<error_case> cases = {
        {track_start + "1, 0, Note_on_c, 0, 60, 99999999999999999999\n", 1,
         line2("1, 0, Note_on_c, 0, 60, 99999999999999999999", "Invalid field 6.")},
        {track_start + "1, 0, Note_on_c, 0, -9223372036854775809, 1\n", 1,
         line2("1, 0, Note_on_c, 0, -9223372036854775809, 1", "Invalid field 5.")},
        {track_start + "1, 18446744073709551616, Note_on_c, 0, 60, 1\n", 1,
         line2("1, 18446744073709551616, Note_on_c, 0, 60, 1", "Invalid field 2.")},
        {track_start + "99999999999999999999, 0, Note_on_c, 0, 60, 1\n", 1,
         line2("99999999999999999999, 0, Note_on_c, 0, 60, 1", "Invalid field 1.")},
        // atoi would have wrapped this to track 1.
        {track_start + "4294967297, 0, Note_on_c, 0, 60, 1\n", 1,
         line2("4294967297, 0, Note_on_c, 0, 60, 1",
               "Field 1 (track) out of range. Value (4294967297) outside limits of 0 to 65535.")},
        {track_start + "1, 268435456, Note_on_c, 0, 60, 1\n", 1,
         line2("1, 268435456, Note_on_c, 0, 60, 1",
               "Delta time out of range. Value (268435456) outside limits of 0 to 268435455.")},
        {track_start + "1, 9223372036854775807, End_track\n", 1,
         line2("1, 9223372036854775807, End_track",
               "Delta time out of range. Value (9223372036854775807) outside limits of 0 to "
               "268435455.")},
        {track_start + "1, 100, Tempo, 1\n1, 268435556, Tempo, 2\n", 1,
         "csvmidi: Error on line 3: 1, 268435556, Tempo, 2\n"
         "Delta time out of range. Value (268435456) outside limits of 0 to 268435455.\n"},
    };
    expect_errors(cases);

    // The largest delta still fits.
    const captured_compilation fits =
        compile(track_of("1, 100, Tempo, 1\n1, 268435555, Tempo, 2\n", 268435555));
    EXPECT_EQ(fits.result, 0) << fits.errors;
    // The step here is 268435555 - 100 = 268435455, encoded as FF FF FF 7F, and the first delta of
    // 100 is 0x64. End_track is placed at the time of the last event, so events_of can strip its
    // four bytes.
    EXPECT_EQ(hex(events_of(fits.midi)), hex(bytes_of({0x64, 0xFF, 0x51, 3, 0, 0, 1, 0xFF, 0xFF,
                                                       0xFF, 0x7F, 0xFF, 0x51, 3, 0, 0, 2})));
}

TEST(csvmidi_write_file, two_compilations_on_two_threads_do_not_interfere)
{
    // The channel goes into each note, so the two texts compile to different bytes and any mixing
    // would be visible. The text lengths run from 0 to 299 characters, which passes the 256 bytes
    // that csv_scan_field starts with, so its buffer has to grow while both threads are at work.
    auto big_text = [](int channel, int events) {
        std::ostringstream text;
        text << "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Title_t, \"thread\"\n";
        for (int i = 0; i < events; i++)
            text << "1, " << i * 3 << ", Note_on_c, " << channel << ", " << (i * 7) % 128 << ", "
                 << (i % 2 ? 0 : 90) << "\n";
        text << "1, " << events * 3 << ", End_track\n2, 0, Start_track\n";
        for (int i = 0; i < events / 4; i++)
            text << "2, " << i << ", Text_t, \"" << std::string(static_cast<size_t>(i % 300), 'x')
                 << "\"\n";
        text << "2, " << events << ", End_track\n0, 0, End_of_file\n";
        return text.str();
    };
    const std::string first_text = big_text(1, 100000), second_text = big_text(2, 80000);
    // The expected bytes come from runs with no other thread present. compile_quietly is used
    // throughout, as the output capture in compile belongs to the whole process.
    const compilation first_alone = compile_quietly(first_text);
    const compilation second_alone = compile_quietly(second_text);
    ASSERT_EQ(first_alone.result, 0);
    ASSERT_EQ(second_alone.result, 0);
    ASSERT_NE(first_alone.midi, second_alone.midi);

    compilation first, second;
    // Each thread writes to its own result and only reads its text, so the test itself shares no
    // changing data. The results may be looked at only after both joins.
    std::thread a([&] { first = compile_quietly(first_text); });
    std::thread b([&] { second = compile_quietly(second_text); });
    a.join();
    b.join();
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(second.result, 0);
    // Compared inside EXPECT_TRUE, so a mismatch is reported without printing two very long byte
    // strings.
    EXPECT_TRUE(first.midi == first_alone.midi);
    EXPECT_TRUE(second.midi == second_alone.midi);
}

// The fields of a line as csv_scan_field returns them, each as its whole text
// (zero bytes included).
std::vector<std::string> scan_all(const std::string& line)
{
    // Each field is copied out at once, because the next call reuses the same buffer. The buffer
    // starts as null, is allocated by the scanner and is freed here, so the scanner's allocation
    // has to match free().
    std::vector<std::string> fields;
    const char* cursor = line.c_str();
    char* field = nullptr;
    size_t size = 0, length = 0;
    while (csv_scan_field(&cursor, &field, &size, &length))
    {
        fields.emplace_back(field, length);
        EXPECT_EQ(field[length], '\0');
    }
    // When the scanner returns false it must not leave the last field behind: the length is 0 and
    // the buffer, if there is one, holds an empty string. For an empty line no buffer may exist at
    // all, hence the test for null.
    EXPECT_EQ(length, 0u);
    if (field)
    {
        EXPECT_EQ(field[0], '\0');
    }
    free(field);
    return fields;
}

TEST(csv_scan_field, splits_quotes_and_unescapes_fields)
{
    // A backslash is followed by up to three octal digits. So \0101 is \010, the byte 8, and then
    // an ordinary 1; \777 is 511, of which the low eight bits, FF, are kept. With no octal digit
    // after it the backslash yields a zero byte and the next character is read as usual, which is
    // how \n becomes zero and n.
    struct
    {
        // In "a\"b" the backslash gives a zero byte, the quote after it closes the quoted part, b
        // is plain text and the last quote, now outside, is kept. The result is a, zero, b and a
        // quote. Plain fields lose trailing blanks, but text after a closing quote keeps them.
        std::string line;
        // An empty line has no fields, whereas a pair of quotes is one empty field. An empty place
        // between two commas counts as a field too, but nothing is returned for the end of the
        // line after a last comma.
        std::vector<std::string> fields;
    } const cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"1, 2,3 ,  4  ", {"1", "2", "3", "4"}},
        {"a,,b", {"a", "", "b"}},
        {"a, ,b", {"a", "", "b"}},
        {"a,", {"a"}},
        {"inner  spaces   kept  ,x", {"inner  spaces   kept", "x"}},
        {"\"quoted, with comma\", next", {"quoted, with comma", "next"}},
        {"\"two \"\"quotes\"\"\"", {"two \"quotes\""}},
        {"\"back\\\\slash\"", {"back\\slash"}},
        {"\"\\101\\60\\0101\"",
         {"A0\x08"
          "1"}},
        {"\"\\777\"", {"\xFF"}},
        {"\"a\\nb\"", {"a\0nb"s}},
        {"\"a\\\"b\", c", {"a\0b\""s, "c"}},
        {"\"after\"the quote  , x", {"afterthe quote  ", "x"}},
        {"\"unterminated, still", {"unterminated, still"}},
        {"\"ends in backslash\\", {"ends in backslash\0"s}},
        {"\"\"", {""}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(scan_all(c.line), c.fields);
    }
}

TEST(csv_scan_field, grows_its_buffer_and_survives_null_arguments)
{
    // Both fields are far longer than the first buffer, one read in quotes and one without, so
    // growth is exercised on both paths.
    const std::string longer(5000, 'q');
    const std::string line = "\"" + longer + "\"," + longer;
    EXPECT_EQ(scan_all(line), (std::vector<std::string>{longer, longer}));

    char* field = nullptr;
    // The length starts at 7 to prove that a refused call still resets it to 0. In the later calls
    // it is null, which is allowed: the length is an optional result.
    size_t size = 0, length = 7;
    const char* cursor = "x";
    EXPECT_FALSE(csv_scan_field(nullptr, &field, &size, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(csv_scan_field(&cursor, nullptr, &size, nullptr));
    EXPECT_FALSE(csv_scan_field(&cursor, &field, nullptr, nullptr));
    const char* none = nullptr;
    EXPECT_FALSE(csv_scan_field(&none, &field, &size, nullptr));
    // Succeeds with "x" only because the refused calls above neither moved the cursor nor changed
    // the buffer. The size of 256 is what the first allocation gives for even the shortest field.
    EXPECT_TRUE(csv_scan_field(&cursor, &field, &size, nullptr));
    EXPECT_STREQ(field, "x");
    EXPECT_EQ(size, 256u);
    free(field);
}

// Takes the writer as a function pointer so that one table can cover writers of different widths.
// The value returned by the writer is not looked at here; the chunk header test checks what
// writers return.
std::string written_by(int (*write)(FILE*, uint32_t), uint32_t value)
{
    FILE* stream = tmpfile();
    if (!stream) return "";
    write(stream, value);
    const std::string bytes = read_stream(stream);
    fclose(stream);
    return bytes;
}

// Gives write_short the same signature as the other writers, so that it fits the table. Only the
// low 16 bits of the value are passed on.
int write_short_wide(FILE* stream, uint32_t value)
{
    return write_short(stream, static_cast<uint16_t>(value));
}

TEST(midi_file_helpers, write_big_endian_numbers_and_variable_length_quantities)
{
    // Variable-length quantities carry seven bits per byte, highest group first, with the top bit
    // set on all bytes but the last. So 1920 = 15 * 128 + 0 is 8F 00, and 0x4000 = 1 * 128 * 128
    // is 81 80 00. All 32 bits are encoded: 0xFFFFFFFF needs a fifth byte, which holds the top
    // four bits as 8F.
    struct
    {
        int (*write)(FILE*, uint32_t);
        uint32_t value;
        std::string bytes;
    } const cases[] = {
        {write_long, 0x01020304u, bytes_of({1, 2, 3, 4})},
        {write_long, 0xFFFFFFFEu, bytes_of({0xFF, 0xFF, 0xFF, 0xFE})},
        {write_short_wide, 0xA1B2u, bytes_of({0xA1, 0xB2})},
        {writeVarLen, 0, bytes_of({0x00})},
        {writeVarLen, 127, bytes_of({0x7F})},
        {writeVarLen, 128, bytes_of({0x81, 0x00})},
        {writeVarLen, 1920, bytes_of({0x8F, 0x00})},
        {writeVarLen, 0x3FFF, bytes_of({0xFF, 0x7F})},
        {writeVarLen, 0x4000, bytes_of({0x81, 0x80, 0x00})},
        {writeVarLen, 0x0FFFFFFF, bytes_of({0xFF, 0xFF, 0xFF, 0x7F})},
        {writeVarLen, 0xFFFFFFFFu, bytes_of({0x8F, 0xFF, 0xFF, 0xFF, 0x7F})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(written_by(c.write, c.value)), hex(c.bytes)) << c.value;
    EXPECT_EQ(write_long(nullptr, 1), EOF);
    EXPECT_EQ(write_short(nullptr, 1), EOF);
    EXPECT_EQ(writeVarLen(nullptr, 1), EOF);
}

TEST(midi_file_helpers, write_and_read_chunk_headers)
{
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    const midi_file_header file = {{'M', 'T', 'h', 'd'}, 6, 1, 3, 480};
    const midi_track_header track = {{'M', 'T', 'r', 'k'}, 0x12345};
    // The header writers return the last byte they wrote: the division 480 is 0x01E0, which gives
    // E0, and the length 0x12345 ends in 45. A null stream or header gives EOF and writes nothing,
    // as the byte comparison below confirms.
    EXPECT_EQ(write_midi_file_header(stream, &file), 0xE0);
    EXPECT_EQ(write_midi_track_header(stream, &track), 0x45);
    EXPECT_EQ(write_midi_file_header(nullptr, &file), EOF);
    EXPECT_EQ(write_midi_track_header(stream, nullptr), EOF);
    EXPECT_EQ(hex(read_stream(stream)), hex("MThd"s + bytes_of({0, 0, 0, 6, 0, 1, 0, 3, 1, 0xE0}) +
                                            "MTrk" + bytes_of({0, 1, 0x23, 0x45})));

    // The readers start at the current position, so the stream has to go back to its beginning.
    // They are then called in the order in which the chunks were written.
    rewind(stream);
    midi_file_header file_read = {};
    midi_track_header track_read = {};
    readMidiFileHeader(stream, &file_read);
    readMidiTrackHeader(stream, &track_read);
    // The chunk id is four characters without a terminating zero, so the length has to be given
    // when it is turned into a string.
    EXPECT_EQ(std::string(file_read.chunk_id, 4), "MThd");
    EXPECT_EQ(file_read.length, 6);
    EXPECT_EQ(file_read.format, 1);
    EXPECT_EQ(file_read.tracks, 3);
    EXPECT_EQ(file_read.division, 480);
    EXPECT_EQ(std::string(track_read.chunk_id, 4), "MTrk");
    EXPECT_EQ(track_read.length, 0x12345);
    fclose(stream);
}

FILE* bytes_stream(const std::string& bytes)
{
    return stream_with(bytes);
}

TEST(midi_file_helpers, read_numbers_and_stop_at_the_end_of_the_stream)
{
    // Numbers are read as signed. The bytes 81 00 make the short 0x8100 = 33024 - 65536 = -32512,
    // and FF FF FF FE is the long -2. Too few bytes give -1, which for a short is also what FF FF
    // yields, so callers cannot tell the two apart by value. A quantity cut off by the end of the
    // stream keeps what was read so far: a lone 81 gives 1.
    struct
    {
        std::string bytes;
        int64_t long_value;
        int32_t short_value;
        int64_t varlen;
    } const cases[] = {
        {bytes_of({0x81, 0x00}), -1, -32512, 128},
        {bytes_of({0x81}), -1, -1, 1},
        {"", -1, -1, 0},
        {bytes_of({0x7F, 0xFF, 0xFF, 0xFF}), 0x7FFFFFFF, 0x7FFF, 0x7F},
        {bytes_of({0xFF, 0xFF, 0xFF, 0xFE}), -2, -1, 0x0FFFFFFE},
        {bytes_of({0x8F, 0x00, 0x12}), -1, -28928, 1920},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(hex(c.bytes));
        FILE* stream = bytes_stream(c.bytes);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(readlong(stream), c.long_value);
        // Each reader moves the position and may run into the end of the stream. Rewinding
        // restores both, so all three readers see the same bytes.
        rewind(stream);
        EXPECT_EQ(readshort(stream), c.short_value);
        rewind(stream);
        EXPECT_EQ(readVarLen(stream), c.varlen);
        fclose(stream);
    }

    // readVarLen reads no further than the quantity.
    FILE* stream = bytes_stream(bytes_of({0x81, 0x00, 0x42}));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readVarLen(stream), 128);
    // Proves that the 0x42 behind the quantity was left in the stream; a track reader needs it as
    // the next byte of the event.
    EXPECT_EQ(getc(stream), 0x42);
    fclose(stream);

    // Short chunk headers: the fields that cannot be read get their markers.
    stream = bytes_stream("MThd"s + bytes_of({0, 0, 0, 6, 0, 1, 0}));
    ASSERT_NE(stream, nullptr);
    // Eleven bytes are enough for the id, the length and the format, but only for half of the
    // track count. That field and the division after it become 0xFFFF, which is the failed read's
    // -1 held in 16 bits.
    midi_file_header header = {{'x', 'x', 'x', 'x'}, 0, 0, 0, 0};
    readMidiFileHeader(stream, &header);
    EXPECT_EQ(header.length, 6);
    EXPECT_EQ(header.format, 1);
    EXPECT_EQ(header.tracks, 0xFFFF);
    EXPECT_EQ(header.division, 0xFFFF);
    fclose(stream);
    stream = bytes_stream("MTr");
    ASSERT_NE(stream, nullptr);
    // Starts with a length of 5 because three bytes do not even fill the id: the reader then has
    // to leave the length as it was, unlike the file header above, whose unread fields are
    // overwritten.
    midi_track_header track = {{'x', 'x', 'x', 'x'}, 5};
    readMidiTrackHeader(stream, &track);
    EXPECT_EQ(track.length, 5);
    fclose(stream);
    EXPECT_EQ(readlong(nullptr), -1);
    EXPECT_EQ(readshort(nullptr), -1);
}

} // namespace
