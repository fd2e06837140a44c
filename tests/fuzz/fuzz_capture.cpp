/*
 * Fuzz target: the capture reader (parseCapture) and the replay's plan of a
 * capture (buildReplayPlan, unreproducibleSteps) over random session.txt
 * files. Checks:
 * - a capture that was read, written again (formatCapture), reads back as
 *   the same capture and writes the same file once more;
 * - a capture that was read is read as well cut off anywhere after its
 *   first line, as the file of a tool killed there;
 * - every line a refusal, note or step names is a line of the file (counted
 *   here: CR LF, LF and CR alone each end one), and a step's line begins
 *   with the word of its kind;
 * - every message is one line of plain ASCII of at most 200 characters,
 *   whatever the file holds (they quote at most a short excerpt of it);
 * - the replay's plan holds the capture as read, or refuses it with the
 *   reader's message; its notes name steps of the capture, in order.
 *
 * Input: the file.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture_format.h"
#include "sim_plan.h"

namespace {

constexpr size_t kMaxMessage = 200;

void fail(const char* invariant)
{
    std::fprintf(stderr, "capture invariant broken: %s\n", invariant);
    std::abort();
}

// The file's lines, as an editor shows them; a UTF-8 mark before the first
// is not part of it.
std::vector<std::string_view> linesOf(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::string_view firstWord(std::string_view line)
{
    size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
        ++end;
    return line.substr(at, end - at);
}

// A message is one short line of plain text. `line`: the line it names,
// 0 for none.
void checkMessage(const std::string& message, size_t line, size_t lineCount, const char* what)
{
    if (message.size() > kMaxMessage) {
        std::fprintf(stderr, "%s: %zu characters\n", what, message.size());
        fail("a message is longer than 200 characters");
    }
    for (char c : message)
        if (c < 0x20 || c > 0x7E)
            fail("a message holds a byte that is not printable ASCII");
    // An empty file has its first line all the same.
    if (line > (lineCount > 0 ? lineCount : 1)) {
        std::fprintf(stderr, "%s names line %zu of %zu: %s\n", what, line, lineCount, message.c_str());
        fail("a message names a line the file does not have");
    }
}

// The number after `at` ("line N"), or 0; the excerpts of the file a
// message quotes may hold such words as well, so only the places where a
// message names its lines are read.
size_t lineNumberAt(const std::string& message, size_t at)
{
    size_t number = 0;
    for (; at < message.size() && message[at] >= '0' && message[at] <= '9' && number < 1000000000; ++at)
        number = number * 10 + size_t(message[at] - '0');
    return number;
}

bool sameRead(const CaptureStep& a, const CaptureStep& b)
{
    return a.kind == b.kind && a.written == b.written && a.asked == b.asked && a.outcome == b.outcome &&
           a.bytes == b.bytes && a.lost == b.lost;
}

bool sameSteps(const std::vector<CaptureStep>& a, const std::vector<CaptureStep>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameRead(a[i], b[i]))
            return false;
    return true;
}

// Everything the format holds; lines, comments and notes aside.
bool sameCapture(const Capture& a, const Capture& b)
{
    return a.devicePath == b.devicePath && a.commandPipe == b.commandPipe && a.responsePipe == b.responsePipe &&
           sameSteps(a.leftovers, b.leftovers) && sameSteps(a.steps, b.steps) && a.interrupted == b.interrupted &&
           a.endedEarly == b.endedEarly;
}

void checkStepLines(const Capture& capture, const std::vector<std::string_view>& lines)
{
    uint32_t previous = 0;
    auto check = [&](const CaptureStep& step, std::string_view word) {
        if (step.line <= previous || step.line > lines.size())
            fail("a step's line is not a later line of the file");
        if (firstWord(lines[step.line - 1]) != word)
            fail("a step's line does not begin with the word of its kind");
        previous = step.line;
    };
    for (const CaptureStep& read : capture.leftovers)
        check(read, "leftover");
    for (const CaptureStep& step : capture.steps)
        check(step, step.kind == StepKind::Write ? "write" : "read");
}

void checkNotes(const Capture& capture, size_t lineCount)
{
    std::vector<uint32_t> stepLines;
    for (const CaptureStep& read : capture.leftovers)
        stepLines.push_back(read.line);
    for (const CaptureStep& step : capture.steps)
        stepLines.push_back(step.line);
    for (bool pipe : {false, true}) {
        uint32_t previous = 0;
        size_t next = 0; // the step lines are in order: each note's is looked for from the last one on
        for (const ReplayNote& note : unreproducibleSteps(capture, pipe)) {
            if (note.line <= previous)
                fail("the replay's notes are not in the order of their lines");
            while (next < stepLines.size() && stepLines[next] < note.line)
                ++next;
            if (next == stepLines.size() || stepLines[next] != note.line)
                fail("a replay note names a line that holds no step");
            const size_t on = note.why.find("on line ");
            checkMessage("line " + std::to_string(note.line) + ": not reproducible: " + note.why,
                         on == std::string::npos ? 0 : lineNumberAt(note.why, on + 8), lineCount, "a replay note");
            previous = note.line;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> lines = linesOf(text);

    Capture capture;
    std::string error;
    const bool read = parseCapture(text, capture, error);
    SimOptions options;
    options.scenario = "replay";
    options.argument = "session.txt";
    SimPlan plan;
    std::string refusal;
    const bool planned = buildReplayPlan(options, text, plan, refusal);
    if (planned != read)
        fail("the replay's plan and the reader disagree on whether this is a capture");
    if (!read) {
        if (error.compare(0, 5, "line ") != 0 || lineNumberAt(error, 5) == 0)
            fail("a refusal does not begin with its line");
        checkMessage(error, lineNumberAt(error, 5), lines.size(), "a refusal");
        if (refusal != "session.txt " + error)
            fail("the replay's refusal is not the file's name and the reader's message");
        return 0;
    }
    // The note names the last line read, and the one left out after it.
    checkMessage(capture.note, lineNumberAt(capture.note, 5), lines.size(), "the note");
    const size_t cutOff = capture.note.find("; line ");
    if (cutOff != std::string::npos)
        checkMessage(capture.note, lineNumberAt(capture.note, cutOff + 7), lines.size(), "the note");
    checkStepLines(capture, lines);
    checkNotes(capture, lines.size());

    const std::string written = formatCapture(capture);
    if (!plan.replay || formatCapture(plan.capture) != written)
        fail("the replay's plan does not hold the capture as read");
    Capture again;
    if (!parseCapture(written, again, error))
        fail("what the writer wrote does not read back");
    if (!sameCapture(capture, again))
        fail("what the writer wrote reads back as another capture");
    if (formatCapture(again) != written)
        fail("what the writer wrote, read back, writes another file");

    // Killed at a few points after the first line: still a capture. Not
    // within a last line without its line end, which was left out: "end"
    // of "end?" would be an end line.
    const size_t firstEnd = size_t(lines[0].data() + lines[0].size() - text.data());
    const size_t lastEnd = text.find_last_of("\r\n");
    const size_t whole = lastEnd == std::string::npos || lastEnd < firstEnd ? firstEnd : lastEnd + 1;
    for (size_t part : {1, 2, 3}) {
        const size_t cut = firstEnd + (whole - firstEnd) * part / 4;
        Capture early;
        if (!parseCapture(text.substr(0, cut), early, error)) {
            std::fprintf(stderr, "cut at %zu of %zu: %s\n", cut, size, error.c_str());
            fail("a capture cut off after its first line is refused");
        }
    }
    return 0;
}
