/*
 * The words of printer-capture (see capture_words.h): every message is
 * made here from what happened, the tool's files only say which.
 */
#include "capture_words.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/device_path.h"

const char kUsage[] =
    "usage: printer-capture.exe [--out FOLDER] [--device N]\n"
    "       printer-capture.exe --list | --version | --help\n"
    "Records the printer's maintenance session into FOLDER (a new folder; default\n"
    "capture-<date>-<time> in the current one): session.txt, report.raw, report.txt\n"
    "and fields.txt (after a failed read, report-partial.txt: the part that came).\n"
    "The capture holds the printer's serial number.\n"
    "  --out FOLDER  where to put the capture (a folder that does not exist yet)\n"
    "  --device N    capture printer interface N of --list, not the program's choice\n"
    "  --list        list the printer interfaces found, in the order the program\n"
    "                tries them, and which one it reads\n"
    "  --version     the tool's version\n"
    "  --help        this text\n"
    "Close the printer information utility first. Ctrl+C ends a capture that hangs;\n"
    "what was captured up to there is kept.\n";

const char kCloseOthers[] =
    "Most likely another program has the printer open: the printer information\n"
    "utility (TarvikPrinterInfo.exe) or a status monitor or print monitor of the\n"
    "printer. Close them (look for their icons by the clock too) and run\n"
    "printer-capture again.";

const char kCheckPrinter[] =
    "The printer may have been unplugged or switched off just now: check its cable\n"
    "and power, and run printer-capture again.";

unsigned outputColumns = 0;
unsigned errorColumns = 0;

namespace {

bool isBlank(char c) { return c == ' '; }

// The end of the word at `at`: up to a blank or the line's end, blanks
// between marks included. `width` gets its length without the marks.
const char* wordEnd(const char* at, size_t& width)
{
    width = 0;
    bool whole = false;
    for (; *at && *at != '\n' && (whole || !isBlank(*at)); ++at) {
        if (*at == kWholeMark)
            whole = !whole;
        else
            ++width;
    }
    return at;
}

void putWord(std::FILE* stream, const char* from, const char* to)
{
    for (; from < to; ++from)
        if (*from != kWholeMark)
            std::fputc(*from, stream);
}

void putBlanks(std::FILE* stream, size_t count)
{
    while (count-- > 0)
        std::fputc(' ', stream);
}

// The result lines' value column: the longest label ("firmware:") and a
// space wide.
constexpr size_t kValueColumn = 10;
// Where a value stands that does not fit behind its label.
constexpr size_t kOwnLineIndent = 2;

} // namespace

std::string unbroken(const std::string& text) { return kWholeMark + text + kWholeMark; }

void putFitted(std::FILE* stream, const char* text, unsigned columns, unsigned indent, unsigned startColumn)
{
    const size_t room = columns > 1 ? columns - 1 : 0;
    size_t column = startColumn;
    while (*text) {
        // Behind what the caller wrote, the first word may go to the next line.
        bool first = column == 0;
        while (isBlank(*text)) {
            std::fputc(' ', stream);
            ++column;
            ++text;
        }
        while (*text && *text != '\n') {
            const char* gap = text;
            while (isBlank(*text))
                ++text;
            const size_t blanks = size_t(text - gap);
            if (!*text || *text == '\n') {
                putBlanks(stream, blanks); // a line's trailing blanks, as they were
                break;
            }
            size_t width = 0;
            const char* end = wordEnd(text, width);
            if (room > 0 && !first && column + blanks + width > room) {
                std::fputc('\n', stream);
                putBlanks(stream, indent);
                column = indent;
            } else {
                putBlanks(stream, blanks);
                column += blanks;
            }
            putWord(stream, text, end);
            column += width;
            text = end;
            first = false;
        }
        if (*text == '\n') {
            std::fputc('\n', stream);
            ++text;
        }
        column = 0;
    }
}

void printResult(const char* label, const char* value, const char* after)
{
    const size_t room = outputColumns > 1 ? outputColumns - 1 : 0;
    const size_t labelWidth = std::strlen(label) + 1, valueWidth = std::strlen(value);
    const char* rest = after;
    while (isBlank(*rest))
        ++rest;
    if (room == 0 || kValueColumn + valueWidth + std::strlen(after) <= room) {
        std::printf("%s:%*s%s%s\n", label, int(kValueColumn - labelWidth), "", value, after);
        return;
    }
    // Too wide for the console: the value behind its label if it fits
    // there, else on a line of its own; what follows it on its own too.
    size_t indent = kValueColumn;
    if (kValueColumn + valueWidth <= room) {
        std::printf("%s:%*s%s\n", label, int(kValueColumn - labelWidth), "", value);
    } else {
        indent = kOwnLineIndent + valueWidth <= room ? kOwnLineIndent : 0;
        std::printf("%s:\n%*s%s\n", label, int(indent), "", value);
    }
    if (*rest)
        std::printf("%*s%s\n", int(indent), "", rest);
}

// The step a session failed at, and what the printer did there, in words:
// the step (the greeting, a chunk's header or payload, numbered from 1),
// then whether the printer stopped answering, answered something else, or
// did not end its report within one of the reply's bounds.
std::string failedStep(const SessionEnd& end)
{
    const std::string chunk = std::to_string(end.chunk);
    const std::string step = end.step == SessionStep::Leftovers  ? "the read of what the printer still held"
                             : end.step == SessionStep::Start    ? "the start command"
                             : end.step == SessionStep::Greeting ? "the greeting"
                             : end.step == SessionStep::Query    ? "the query"
                             : end.step == SessionStep::Header   ? "header " + chunk
                             : end.step == SessionStep::Payload  ? "payload " + chunk
                                                                 : "the report's end";
    std::string what;
    switch (end.fault) {
    case StepFault::NotSent: what = "the command could not be sent to the printer"; break;
    case StepFault::NoAnswer:
        what = end.step == SessionStep::Greeting ? "the printer did not answer" : "the printer stopped answering";
        break;
    case StepFault::ShortAnswer:
        what = "the printer answered something else: " + std::to_string(end.received) + " of the " +
               std::to_string(end.asked) + " bytes it should send";
        break;
    case StepFault::WrongAnswer: what = "the printer answered something else than its greeting"; break;
    case StepFault::TooLong:
        what = "the printer answered something else: a payload of " + std::to_string(end.asked) +
               " bytes announced, more than the 1023 a chunk holds";
        break;
    // The reply's two bounds. The program gives up at the same point, so it
    // cannot show this printer's report either. The payload is told by its
    // own length, as session.txt has it; the chunk the session would have
    // stored is one byte longer, the CR behind it.
    case StepFault::TooLarge:
        what = "the printer did not end its report within the " + std::to_string(kReportBufferSize - 1) +
               " bytes the program holds (this payload's " + std::to_string(end.asked - 1) + " bytes and the " +
               "CR put behind it do not fit behind the " + std::to_string(end.stored) + " stored), so the rest " +
               "was not read; the program cannot show this report either";
        break;
    case StepFault::OutOfTime:
        what = "the printer did not end its report within " + std::to_string(kReplyDeadlineMs / 1000) + " s of the " +
               "query (" + std::to_string(end.stored) + " bytes were stored by then), so the rest was not read; " +
               "the program cannot show this report either";
        break;
    case StepFault::PipeClosed:
        what = "that read could not be cancelled, so the response pipe was closed; nothing was sent";
        break;
    case StepFault::None: what = "the program refused it"; break;
    }
    return "the session failed at " + step + ": " + what;
}

// A failed session in words: the step and what the printer did there, then
// how it took the stop command.
std::string sessionFailure(const SessionEnd& end)
{
    const char* stop = end.stop == StopOutcome::NotSent    ? "\nThe stop command could not be sent."
                       : end.stop == StopOutcome::NoAnswer ? "\nIt did not answer the stop command."
                       : end.stop == StopOutcome::Answered ? "\nIt answered the stop command."
                                                           : "";
    return failedStep(end) + "." + stop;
}

std::string sessionFailedMessage(const SessionEnd& end, bool greetingTimedOut, const std::string& folder)
{
    const std::string kept = sessionFailure(end) + " The capture up to the failure is in " + folder + ".\n";
    // A printer waking from sleep answers its first start command after the
    // read's limit; its late greeting is dropped before the next session's.
    if (greetingTimedOut && end.step == SessionStep::Greeting && end.fault == StepFault::NoAnswer)
        return kept + "A printer that was asleep often answers late the first time: run\n"
                      "printer-capture again. If it fails the same way, send that folder (zipped)\n"
                      "with a line on what the program showed.";
    return kept + "Send that folder (zipped) with a line on what the program showed.";
}

std::string stopNote(const SessionEnd& end)
{
    return end.fault == StepFault::TooLarge || end.fault == StepFault::OutOfTime ? failedStep(end) : "";
}

// Says what happened on the standard error output and gives `code` back.
int stop(int code, const std::string& message)
{
    const char lead[] = "printer-capture: ";
    std::fprintf(stderr, "%s", lead);
    putFitted(stderr, message.c_str(), errorColumns, 0, sizeof lead - 1);
    std::fputc('\n', stderr);
    return code;
}

// A Windows error code in words, with the code in brackets after them: the
// codes a technician meets here in our own words, about a folder or about
// the printer's pipes and interfaces, others as Windows words them (in
// English, else none).
const char* ownWords(uint32_t code, bool printer)
{
    struct Words {
        uint32_t code;
        const char* folder;
        const char* printer;
    };
    static const Words kWords[] = {
        {kErrorFileNotFound, "it does not exist", "the pipe is not there (was the printer unplugged?)"},
        {kErrorPathNotFound, "the folder it should be in does not exist",
         "the pipe is not there (was the printer unplugged?)"},
        {kErrorAccessDenied, "access is denied", "access is denied"},
        {kErrorWriteProtect, "the disk is write-protected", nullptr},
        {kErrorNotReady, "the drive is not ready", "the printer is not ready"},
        {kErrorSharingViolation, "another program is using it", "another program is using it"},
        {kErrorHandleDiskFull, "the disk is full", nullptr},
        {kErrorDiskFull, "the disk is full", nullptr},
        {kErrorInvalidName, "the name is not a valid folder name", nullptr},
        {kErrorFilenameExcedRange, "the path is too long", nullptr},
        {kErrorInsufficientBuffer, nullptr, "the path is longer than the 255 characters the program holds"},
        {kErrorPipeBusy, nullptr, "the pipe is busy"},
        {kErrorBusy, nullptr, "the printer is busy"},
        {kErrorGenFailure, nullptr, "the printer does not work as a device should"},
        {kErrorDeviceNotConnected, nullptr, "the printer is not connected"},
    };
    for (const Words& words : kWords)
        if (words.code == code && (printer ? words.printer : words.folder))
            return printer ? words.printer : words.folder;
    return nullptr;
}

// A file that could not be written, from the C runtime's error.
std::string streamReason(int error)
{
    std::string text = error == ENOSPC   ? "the disk is full"
                       : error == EACCES ? "access is denied"
                                         : std::strerror(error);
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
        text[0] = char(text[0] - 'A' + 'a');
    return text + " (C runtime error " + std::to_string(error) + ")";
}

// What to do about a file that could not be written.
std::string writeAdvice(int error)
{
    return error == ENOSPC ? "Make room on the disk and run printer-capture again."
                           : "Run printer-capture again with --out and a folder you can write to.";
}

// The vendor ids the program takes, as device paths spell them.
std::string vendorList()
{
    std::string list;
    for (size_t i = 0; i < 4; ++i)
        list += std::string(i == 0 ? "" : i == 3 ? " or " : ", ") + VendorPatterns[i];
    return list;
}
