/*
 * session.txt, the text form of a recorded maintenance session: written line
 * by line by printer-capture while the session runs, read back whole by the
 * printer simulator's replay scenario, which holds the file once and reads
 * it a line at a time. Plain C++ so that the format is unit-tested on the
 * host and shared by both tools.
 *
 * A person reads and edits it, so every step is one line of words and hex,
 * with the bytes also shown as text in a comment; the parser reads the hex
 * only and refuses anything it does not understand, with the line number.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// First line of every capture; the number is the format's version.
extern const char kCaptureFormatLine[];
constexpr int kCaptureFormatVersion = 1;

enum class PipeOpen { NotTried, Opened, Failed };

enum class StepKind { Write, Read };

// How a read ended: bytes delivered, the transfer's time limit, or an error.
enum class ReadOutcome { Data, Timeout, Failed };

struct CaptureStep {
    StepKind kind = StepKind::Write;
    bool written = false;                         // Write: the transfer reported success
    uint32_t asked = 0;                           // Read: the count asked for
    ReadOutcome outcome = ReadOutcome::Data;      // Read
    std::vector<uint8_t> bytes;                   // the command, or what the read delivered
    uint32_t error = 0;                           // Read, Failed: the platform's error code, 0 if not known
    uint32_t line = 0;                            // line in the file it was parsed from
    bool lost = false;                            // a leftover read, Failed: its cancel failed too
};

struct Capture {
    std::string devicePath;
    PipeOpen commandPipe = PipeOpen::NotTried;
    PipeOpen responsePipe = PipeOpen::NotTried;
    // What the device held from an earlier session, taken before the start
    // command: the reads that took something (Data) or failed (Failed), in
    // order. A read that found nothing (the usual end) is not written, so a
    // capture of a printer with nothing left over has no such line, as
    // captures made before these reads were.
    std::vector<CaptureStep> leftovers;
    std::vector<CaptureStep> steps;
    bool interrupted = false; // an interrupted line before the end line
    bool endedEarly = false;  // no end line: the tool was ended before it could finish
    std::string note;         // what a reader should say about either, with the line
};

// The lines of the file, each with its CR LF (the file is opened in Notepad),
// in the order they stand.
std::string formatLine();
// A comment after the format line: the version of the tool that wrote it.
std::string toolLine(const std::string& version);
std::string deviceLine(const std::string& devicePath);
std::string openLine(bool commandPipe, bool opened);
std::string stepLine(const CaptureStep& step);
// A read of leftovers: "leftover N got M HEX", "leftover N failed" or "leftover N lost".
std::string leftoverLine(const CaptureStep& read);
// A comment line of its own: "# ", then `text` (printable ASCII).
std::string commentLine(const std::string& text);
// The capture was ended from outside (`why`: a comment, e.g. "Ctrl+C", or none).
std::string interruptedLine(const std::string& why);
std::string endLine();
// interruptedLine("out of memory") and endLine() as one text, for a tool
// that has run out of memory and can make no line.
extern const char kOutOfMemoryEnd[];

// The whole file for a capture (the lines above, in order).
std::string formatCapture(const Capture& capture);

// False with "line N: what is wrong" in `error` for anything but a capture of
// this format version; a message quotes at most 60 characters of the text,
// escaped. A capture without its end line (the tool was killed) is read up
// to its last whole line, with endedEarly and a note. CR LF, LF or CR ends a
// line, and a UTF-8 byte-order mark before the first is passed over, as an
// editor may leave them.
bool parseCapture(const std::string& text, Capture& capture, std::string& error);

// Bytes as readable text: printable ASCII as it stands, backslash, CR, LF
// and tab as \\ \r \n \t, everything else as \xHH. unescapeText undoes it;
// false on a malformed escape.
std::string escapeText(const uint8_t* bytes, size_t count);
bool unescapeText(const std::string& text, std::string& bytes);
