/*
 * session.txt, the capture format: what the writer puts out reads back as the
 * same capture, a person's edits that keep the hex keep the capture, and
 * every way a file can be broken is refused with its line and the reason.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

CaptureStep write(const std::string& command, bool written = true)
{
    CaptureStep step;
    step.kind = StepKind::Write;
    step.written = written;
    step.bytes = bytesOf(command);
    return step;
}

CaptureStep read(uint32_t asked, ReadOutcome outcome, const Bytes& bytes = {})
{
    CaptureStep step;
    step.kind = StepKind::Read;
    step.asked = asked;
    step.outcome = outcome;
    step.bytes = bytes;
    return step;
}

// One of everything: text and binary replies, a zero-byte read, a short
// read, a time-out, a failed read and a failed write.
Capture everyKindOfStep()
{
    Capture capture;
    capture.devicePath = "\\\\?\\usb#vid_04e8&pid_3441#sim0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    capture.commandPipe = PipeOpen::Opened;
    capture.responsePipe = PipeOpen::Opened;
    Bytes everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.push_back(uint8_t(b));
    capture.steps = {
        write("\x1BwMAASTART"),
        read(8, ReadOutcome::Data, bytesOf("\x1BwMAA-OK")),
        write("SPI_GET_SYSTEM_DATA()\n"),
        read(12, ReadOutcome::Data, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}),
        read(256, ReadOutcome::Data, everyByte),
        read(0, ReadOutcome::Data),
        read(12, ReadOutcome::Data, {0, 0, 0, 0, 0}),
        read(12, ReadOutcome::Timeout),
        read(100, ReadOutcome::Failed),
        write("MAA-STOP\n", false),
    };
    capture.steps[8].error = 109;
    return capture;
}

void expectSameCapture(const Capture& expected, const Capture& actual)
{
    EXPECT_EQ(expected.devicePath, actual.devicePath);
    EXPECT_EQ(expected.commandPipe, actual.commandPipe);
    EXPECT_EQ(expected.responsePipe, actual.responsePipe);
    ASSERT_EQ(expected.steps.size(), actual.steps.size());
    for (size_t i = 0; i < expected.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const CaptureStep& e = expected.steps[i];
        const CaptureStep& a = actual.steps[i];
        EXPECT_EQ(e.kind, a.kind);
        EXPECT_EQ(e.bytes, a.bytes);
        if (e.kind == StepKind::Write) {
            EXPECT_EQ(e.written, a.written);
        } else {
            EXPECT_EQ(e.asked, a.asked);
            EXPECT_EQ(e.outcome, a.outcome);
        }
    }
}

TEST(CaptureFormat, WhatIsWrittenReadsBackAsTheSameCapture)
{
    const Capture capture = everyKindOfStep();
    const std::string text = formatCapture(capture);
    // CR LF throughout, for Notepad.
    EXPECT_EQ(0u, text.find("printer-capture session 1\r\ndevice "));
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ASSERT_EQ('\r', text[at - 1]) << "LF alone at byte " << at;
    // Commands are shown as text beside their hex; so are text replies.
    EXPECT_NE(std::string::npos, text.find("write ok 1b774d41 41535441 5254  # \\x1BwMAASTART\r\n"));
    // A failed read's error code is a comment: the reader does not need it.
    EXPECT_NE(std::string::npos, text.find("read 12 timeout\r\nread 100 failed  # error 109\r\nwrite failed "));
    EXPECT_EQ(text.size() - 5, text.rfind("end\r\n"));
    // The ending kept ready for a tool out of memory is the writer's own.
    EXPECT_EQ(interruptedLine("out of memory") + endLine(), kOutOfMemoryEnd);

    Capture parsed;
    std::string error;
    ASSERT_TRUE(parseCapture(text, parsed, error)) << error;
    expectSameCapture(capture, parsed);
    EXPECT_FALSE(parsed.interrupted || parsed.endedEarly);
    parsed.steps[8].error = 109;
    EXPECT_EQ(text, formatCapture(parsed));

    // Files of the LF-only writer of before read the same.
    std::string lfOnly;
    for (char c : text)
        if (c != '\r')
            lfOnly += c;
    ASSERT_TRUE(parseCapture(lfOnly, parsed, error)) << error;
    expectSameCapture(capture, parsed);
    // Steps know their lines, for the replay's notes: the fifth step is the
    // 256-byte read on line 9 (format, device, two opens, then the steps).
    EXPECT_EQ(9u, parsed.steps[4].line);
}

// What the device held from an earlier session: its own lines between the
// opens and the first step, each read that took something or failed.
TEST(CaptureFormat, LeftoversReadBackAndStandBeforeTheSteps)
{
    Capture capture = everyKindOfStep();
    capture.leftovers = {read(1024, ReadOutcome::Data, bytesOf("\x1BwMAA-OK")), read(1024, ReadOutcome::Data),
                         read(1024, ReadOutcome::Failed), read(1024, ReadOutcome::Failed)};
    capture.leftovers[2].error = 109;
    capture.leftovers[3].lost = true;
    capture.leftovers[3].error = 6;
    const std::string text = formatCapture(capture);
    EXPECT_NE(std::string::npos, text.find("open response ok\r\n"
                                           "leftover 1024 got 8 1b774d41 412d4f4b  # \\x1BwMAA-OK\r\n"
                                           "leftover 1024 got 0\r\n"
                                           "leftover 1024 failed  # error 109\r\n"
                                           "leftover 1024 lost  # error 6\r\n"
                                           "write ok 1b774d41"));
    Capture parsed;
    std::string error;
    ASSERT_TRUE(parseCapture(text, parsed, error)) << error;
    expectSameCapture(capture, parsed);
    ASSERT_EQ(4u, parsed.leftovers.size());
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("leftover " + std::to_string(i));
        EXPECT_EQ(capture.leftovers[i].bytes, parsed.leftovers[i].bytes);
        EXPECT_EQ(capture.leftovers[i].outcome, parsed.leftovers[i].outcome);
        EXPECT_EQ(capture.leftovers[i].lost, parsed.leftovers[i].lost);
        EXPECT_EQ(5u + i, parsed.leftovers[i].line);
    }
    parsed.leftovers[2].error = 109;
    parsed.leftovers[3].error = 6;
    parsed.steps[8].error = 109;
    EXPECT_EQ(text, formatCapture(parsed));
}

TEST(CaptureFormat, EditsThatKeepTheHexKeepTheCapture)
{
    // As a person might leave it: CR LF line ends, comments changed or
    // gone, blank and comment lines, hex regrouped and in upper case.
    const std::string edited =
        "printer-capture session 1\r\n"
        "# captured at the customer's, serial number removed\r\n"
        "device \\\\?\\usb#vid_04e8&pid_3441#XXXX#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\r\n"
        "open command ok\r\n"
        "open response ok\r\n"
        "\r\n"
        "write ok 1B774D4141535441 52 54   # the start command\r\n"
        "read 8 got 8 1b 77 4d 41 41 2d 4f 4b\r\n"
        "read 12 timeout  # then it went quiet\r\n"
        "end\r\n"
        "# nothing but comments after the end\r\n";
    Capture parsed;
    std::string error;
    ASSERT_TRUE(parseCapture(edited, parsed, error)) << error;
    EXPECT_EQ("\\\\?\\usb#vid_04e8&pid_3441#XXXX#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", parsed.devicePath);
    ASSERT_EQ(3u, parsed.steps.size());
    EXPECT_EQ(bytesOf("\x1BwMAASTART"), parsed.steps[0].bytes);
    EXPECT_EQ(bytesOf("\x1BwMAA-OK"), parsed.steps[1].bytes);
    EXPECT_EQ(ReadOutcome::Timeout, parsed.steps[2].outcome);
    EXPECT_EQ(9u, parsed.steps[2].line);
    // Made before the reads of leftovers, or with nothing left over: none.
    EXPECT_TRUE(parsed.leftovers.empty());
}

TEST(CaptureFormat, PipesThatDidNotOpenEndTheCapture)
{
    Capture capture;
    capture.devicePath = "\\\\?\\usb#vid_04e8&pid_3441#sim0001#{guid}";
    capture.commandPipe = PipeOpen::Opened;
    capture.responsePipe = PipeOpen::Failed;
    Capture parsed;
    std::string error;
    ASSERT_TRUE(parseCapture(formatCapture(capture), parsed, error)) << error;
    EXPECT_EQ(PipeOpen::Opened, parsed.commandPipe);
    EXPECT_EQ(PipeOpen::Failed, parsed.responsePipe);
    EXPECT_TRUE(parsed.steps.empty());
}

struct Malformed {
    const char* name;
    std::string text;
    const char* error; // the start of the message
};

void PrintTo(const Malformed& m, std::ostream* out) { *out << m.name; }

class MalformedCapture : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedCapture, IsRefusedWithItsLineAndReason)
{
    Capture parsed;
    std::string error;
    EXPECT_FALSE(parseCapture(GetParam().text, parsed, error));
    EXPECT_EQ(0u, error.find(GetParam().error)) << error;
}

const std::string kHead =
    "printer-capture session 1\n"
    "device \\\\?\\usb#vid_04e8&pid_3441#sim0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\n"
    "open command ok\n"
    "open response ok\n";
// As Notepad saves it as "Unicode": a byte-order mark, two bytes a character.
std::string utf16(const std::string& text, bool bigEndian = false)
{
    std::string wide = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text)
        wide += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return wide;
}

const std::string kStart = "write ok 1b774d41 41535441 5254  # \\x1BwMAASTART\n";
const std::string kGreeting = "read 8 got 8 1b774d41 412d4f4b\n";

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedCapture,
    ::testing::Values(
        Malformed{"empty", "", "line 1: not a capture"},
        Malformed{"some_other_file", "Model Name: Demo Laser 100\n", "line 1: not a capture"},
        Malformed{"version_and_more", "printer-capture session 1 beta\n" + kHead.substr(26) + "end\n",
                  "line 1: format version \"1 beta\" is not supported"},
        Malformed{"no_version", "printer-capture session  # 1\n" + kHead.substr(26) + "end\n",
                  "line 1: the format line names no version (this program reads version 1)"},
        Malformed{"utf8_mark_before_another_file", "\xEF\xBB\xBFModel Name: Demo Laser 100\n", "line 1: not a capture"},
        // Notepad's "Unicode": said as such; other UTF-16 text is no capture.
        Malformed{"utf16", utf16(kHead + "end\n"),
                  "line 1: the capture is saved as UTF-16 (\"Unicode\"): save it as ANSI or UTF-8"},
        Malformed{"utf16_big_endian", utf16(kHead + "end\n", true), "line 1: the capture is saved as UTF-16"},
        Malformed{"utf16_another_file", utf16("Model Name: Demo Laser 100\n"), "line 1: not a capture"},
        Malformed{"newer_version", "printer-capture session 2\n" + kHead.substr(26) + "end\n",
                  "line 1: format version \"2\" is not supported (this program reads version 1)"},
        Malformed{"cut_line_inside_a_whole_file", kHead + kStart + "read 8 got 8 1b774d41 41\nend\n",
                  "line 6: the read got 8 bytes but its hex holds 5"},
        Malformed{"bad_hex_digit", kHead + "write ok 1b77zz\nend\n", "line 5: bad hex: 'z' is not a hex digit"},
        Malformed{"odd_hex_digits", kHead + kStart + "read 8 got 1 1b7\nend\n",
                  "line 6: bad hex: an odd number of digits"},
        Malformed{"unknown_step", kHead + kStart + "peek 8\nend\n", "line 6: unknown step \"peek\""},
        Malformed{"more_than_asked", kHead + "read 4 got 8 1b774d41 412d4f4b\nend\n",
                  "line 5: the read got 8 bytes, more than the 4 asked for"},
        Malformed{"read_without_outcome", kHead + "read 8\nend\n", "line 5: a read ends in"},
        Malformed{"count_not_a_number", kHead + "read -8 timeout\nend\n", "line 5: a read needs the count"},
        // Every count holds 32 bits: what is past them is too large, not malformed.
        Malformed{"count_over_32_bits", kHead + "read 4294967296 timeout\nend\n",
                  "line 5: the count \"4294967296\" is too large (at most 4294967295)"},
        Malformed{"count_got_over_32_bits", kHead + "read 8 got 00099999999999 00\nend\n",
                  "line 5: the count \"00099999999999\" is too large"},
        Malformed{"leftover_count_over_32_bits", kHead + "leftover 1024 got 18446744073709551617 00\nend\n",
                  "line 5: the count \"18446744073709551617\" is too large"},
        Malformed{"leftover_after_a_write", kHead + kStart + "leftover 1024 got 0\nend\n",
                  "line 6: leftovers are read after both pipes opened and before the first write"},
        Malformed{"leftover_before_the_opens", kHead.substr(0, kHead.find("open")) + "leftover 8 got 0\nend\n",
                  "line 3: leftovers are read after"},
        Malformed{"leftover_timed_out", kHead + "leftover 1024 timeout\nend\n", "line 5: a leftover read ends in"},
        Malformed{"leftover_more_than_asked", kHead + "leftover 4 got 8 1b774d41 412d4f4b\nend\n",
                  "line 5: the read got 8 bytes, more than the 4 asked for"},
        Malformed{"leftover_without_count", kHead + "leftover got 0\nend\n",
                  "line 5: a leftover read needs the count asked for"},
        Malformed{"write_without_result", kHead + "write 1b774d41\nend\n", "line 5: a write needs"},
        Malformed{"no_device_line", "printer-capture session 1\nopen command ok\nend\n",
                  "line 2: expected the device line"},
        Malformed{"empty_device_path", "printer-capture session 1\ndevice   \nend\n",
                  "line 2: the device line names no device path"},
        Malformed{"step_before_the_opens", kHead.substr(0, kHead.find("open")) + kStart + "end\n",
                  "line 3: a write before both pipes were opened"},
        Malformed{"response_pipe_first",
                  kHead.substr(0, kHead.find("open")) + "open response ok\nend\n",
                  "line 3: the response pipe is opened once, after the command pipe opened"},
        Malformed{"step_after_a_failed_open",
                  kHead.substr(0, kHead.find("open response")) + "open response failed\n" + kStart + "end\n",
                  "line 5: a write after a pipe failed to open"},
        Malformed{"end_before_the_opens", kHead.substr(0, kHead.find("open")) + "end\n",
                  "line 3: the end line comes before the pipes were opened"},
        Malformed{"steps_after_the_end", kHead + "end\n" + kStart, "line 6: text after the end line"},
        Malformed{"cut_line_after_the_end", kHead + "end\nread 8 got", "line 6: text after the end line"},
        Malformed{"open_with_extra_words", kHead.substr(0, kHead.find("open")) + "open command ok now\nend\n",
                  "line 3: an open is \"open command|response ok|failed\""},
        Malformed{"open_response_with_extra_words",
                  kHead.substr(0, kHead.find("open response")) + "open response failed again\nend\n",
                  "line 4: an open is"},
        Malformed{"step_after_interrupted", kHead + "interrupted\n" + kStart + "end\n",
                  "line 6: only the end line may follow the interrupted line"},
        Malformed{"interrupted_with_words", kHead + "interrupted by me\nend\n",
                  "line 5: the interrupted line holds nothing but"}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

// A message quotes at most 60 characters of the input, escaped as the
// comments are and cut between escapes, so that it stays one short line
// whatever the file holds.
TEST(CaptureFormat, MessagesQuoteAShortExcerptOfTheInput)
{
    const std::string word(100000, 'a');
    const std::string sixty(60, 'a');
    const struct {
        const char* name;
        std::string text, error;
    } cases[] = {
        {"a long word", kHead + word + "\nend\n", "line 5: unknown step \"" + sixty + "...\""},
        {"a long version", "printer-capture session " + word, "line 1: format version \"" + sixty + "...\" is not"},
        {"a long count", kHead + "read " + std::string(100000, '9') + " timeout\n",
         "line 5: the count \"" + std::string(60, '9') + "...\" is too large"},
        {"a NUL in a word", kHead + std::string("pe\0ek 8\n", 8), "line 5: unknown step \"pe\\x00ek\""},
        {"a NUL in the hex", kHead + std::string("write ok 1b\0\n", 13), "line 5: bad hex: '\\x00' is not"},
        {"a byte of no text", kHead + "read\xFF\n", "line 5: unknown step \"read\\xFF\""},
        // The cut falls before an escape that would pass the 60th character.
        {"an escape at the cut", kHead + std::string(58, 'a') + "\x01" + "b\n",
         "line 5: unknown step \"" + std::string(58, 'a') + "...\""},
        {"exactly sixty", kHead + std::string(56, 'a') + "\\\\\n",
         "line 5: unknown step \"" + std::string(56, 'a') + "\\\\\\\\\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Capture parsed;
        std::string error;
        EXPECT_FALSE(parseCapture(c.text, parsed, error));
        EXPECT_EQ(0u, (error + "\n").find(c.error)) << error.substr(0, 200);
    }
}

// What an editor may make of the file a person edited (the serial number
// taken out, say): a UTF-8 byte-order mark, blanks around the words of the
// first line, CR alone as the line end. Each reads as the capture it was.
TEST(CaptureFormat, WhatAnEditorMakesOfTheLinesReadsAsTheCapture)
{
    const std::string original = formatCapture(everyKindOfStep());
    auto lineEnds = [&](const std::string& end) {
        std::string text;
        for (size_t at = 0, next; at < original.size(); at = next + 2) {
            next = original.find("\r\n", at);
            text += original.substr(at, next - at) + end;
        }
        return text;
    };
    const std::string body = original.substr(original.find("\r\n") + 2);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + original},
        {"a trailing blank", "printer-capture session 1 \r\n" + body},
        {"blanks and a tab around the words", " printer-capture  session\t1\t\r\n" + body},
        {"a comment on the first line", "printer-capture session 1  # edited\r\n" + body},
        {"CR alone", lineEnds("\r")},
        {"CR alone, with BOM", "\xEF\xBB\xBF" + lineEnds("\r")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Capture parsed;
        std::string error;
        ASSERT_TRUE(parseCapture(c.text, parsed, error)) << error;
        EXPECT_FALSE(parsed.endedEarly);
        parsed.steps[8].error = 109;
        EXPECT_EQ(original, formatCapture(parsed));
    }

    // Lines are counted as the editor shows them, whichever end they have.
    Capture parsed;
    std::string error;
    std::string broken = lineEnds("\r");
    broken.replace(broken.find("read 8 got 8 1b"), 15, "read 8 got 8 zz");
    EXPECT_FALSE(parseCapture(broken, parsed, error));
    EXPECT_EQ("line 6: bad hex: 'z' is not a hex digit", error);
    // A capture cut short with CR alone keeps its last whole line.
    const std::string cut = lineEnds("\r").substr(0, lineEnds("\r").find("read 12 timeout") + 7);
    ASSERT_TRUE(parseCapture(cut, parsed, error)) << error;
    EXPECT_EQ(7u, parsed.steps.size());
    EXPECT_EQ("line 11: the capture ends here, early: it has no end line (the tool was ended before it could "
              "finish); line 12, cut off in the middle, is left out",
              parsed.note);
}

// Ended from outside: Ctrl+C (an interrupted line, then the end line) or
// killed (no end line, perhaps half a line). Read up to the last whole line.
struct Early {
    const char* name;
    std::string text;
    size_t steps;
    bool interrupted, endedEarly;
    const char* note;
};

void PrintTo(const Early& e, std::ostream* out) { *out << e.name; }

class EndedEarly : public ::testing::TestWithParam<Early> {};

TEST_P(EndedEarly, IsReadUpToItsLastWholeLineWithANote)
{
    const Early& e = GetParam();
    Capture parsed;
    std::string error;
    ASSERT_TRUE(parseCapture(e.text, parsed, error)) << error;
    EXPECT_EQ(e.steps, parsed.steps.size());
    EXPECT_EQ(e.interrupted, parsed.interrupted);
    EXPECT_EQ(e.endedEarly, parsed.endedEarly);
    EXPECT_EQ(e.note, parsed.note);
    // What was read is a capture of its own, and writes back as such.
    Capture again;
    ASSERT_TRUE(parseCapture(formatCapture(parsed), again, error)) << error;
    EXPECT_EQ(parsed.steps.size(), again.steps.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, EndedEarly,
    ::testing::Values(
        Early{"interrupted_in_a_read", kHead + kStart + kGreeting + "interrupted  # Ctrl+C\r\nend\r\n", 2, true,
              false, "line 7: the capture was interrupted here"},
        // printer-capture out of memory: the lines it keeps ready to write.
        Early{"out_of_memory_in_a_read", kHead + kStart + kGreeting + kOutOfMemoryEnd, 2, true, false,
              "line 7: the capture was interrupted here"},
        Early{"interrupted_before_the_device_line", "printer-capture session 1\ninterrupted\nend\n", 0, true,
              false, "line 2: the capture was interrupted here"},
        Early{"killed_at_a_line_end", kHead + kStart + kGreeting, 2, false, true,
              "line 6: the capture ends here, early: it has no end line (the tool was ended before it could "
              "finish)"},
        // Half a write would read as a shorter command: it must not be kept.
        Early{"killed_inside_a_write", kHead + kStart + kGreeting + "write ok 5350495f 4745", 2, false, true,
              "line 6: the capture ends here, early: it has no end line (the tool was ended before it could "
              "finish); line 7, cut off in the middle, is left out"},
        Early{"killed_inside_the_hex", kHead + kStart + "read 8 got 8 1b774d41 41", 1, false, true,
              "line 5: the capture ends here, early: it has no end line (the tool was ended before it could "
              "finish); line 6, cut off in the middle, is left out"},
        Early{"killed_after_the_format_line", "printer-capture session 1\r\n", 0, false, true,
              "line 1: the capture ends here, early: it has no end line (the tool was ended before it could "
              "finish)"},
        Early{"killed_writing_the_end_line", kHead + kStart + "interrupted\nen", 1, true, true,
              "line 6: the capture ends here, early: it has no end line (the tool was ended before it could "
              "finish); line 7, cut off in the middle, is left out"},
        // An end line without its line end is whole: nothing ended early.
        Early{"end_without_line_end", kHead + kStart + "end", 1, false, false, ""}),
    [](const ::testing::TestParamInfo<Early>& info) { return std::string(info.param.name); });

TEST(CaptureText, EveryByteSurvivesEscaping)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const std::string escaped = escapeText(reinterpret_cast<const uint8_t*>(all.data()), all.size());
    // One line of plain ASCII, whatever the bytes.
    for (char c : escaped)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
    std::string back;
    ASSERT_TRUE(unescapeText(escaped, back));
    EXPECT_EQ(all, back);
    for (const char* bad : {"\\", "\\q", "\\x4", "\\xg0"})
        EXPECT_FALSE(unescapeText(bad, back)) << bad;
}

} // namespace
