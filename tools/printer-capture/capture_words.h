/*
 * What printer-capture says to the technician: its exit codes, its usage,
 * the result lines, a failed session in words, the tool's own words for
 * the Windows and C runtime errors a technician meets here, and what to do
 * next, each line fitted to the console's width. Portable, so that the
 * words are tested on every host; the words Windows has for other codes,
 * and the console's width, come in from the Windows side.
 */
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "query/maintenance_session.h"

// The exit codes, in the order of README.md's table.
enum ExitCode {
    kCaptured = 0,
    kBadCommandLine = 1,
    kNoPrinter = 2,
    kSessionFailed = 3,
    kNotWritable = 4,
    kNoMemory = 5,
    kPathTooLong = 6,
    kInterrupted = 7,
};

extern const char kUsage[];
// What to do when a pipe did not open: close the programs that may hold
// the printer, or (the pipe is not there) check its cable and power.
extern const char kCloseOthers[];
extern const char kCheckPrinter[];

// The console's width, in columns, of the standard output and error; 0
// where they are no console (a file, a pipe), which take each line whole.
// Set at start, by the Windows side.
extern unsigned outputColumns;
extern unsigned errorColumns;

// `text` kept whole on the console: a path, or a command to copy. Its
// marks (kWholeMark before and after it, a byte no path holds) never reach
// the output.
constexpr char kWholeMark = '\x1F';
std::string unbroken(const std::string& text);

// Writes `text` to `stream`, each of its lines broken at blanks so that it
// fits `columns` (one column left free: a line as wide as the console puts
// the cursor on the next row, and its line end then leaves a blank row).
// A line keeps its leading blanks; the lines it is broken into begin with
// `indent` blanks. A word longer than the room stands on a line of its
// own. `startColumn`: where the caller left the cursor on the first line.
// Takes no memory: the end for lack of memory writes through it too.
void putFitted(std::FILE* stream, const char* text, unsigned columns, unsigned indent = 0,
               unsigned startColumn = 0);

// A result line: its label and the value in one column; on a console too
// narrow for both, the value on a line of its own (a device path), and
// `after` on one of its own.
void printResult(const char* label, const char* value, const char* after = "");

// What the printer did in a session that failed, in words: the step and
// what the printer did there (failedStep), then how it took the stop.
std::string failedStep(const SessionEnd& end);
std::string sessionFailure(const SessionEnd& end);

// The whole message of a failed session: what the printer did, where the
// capture is (`folder`), and what to do next. `greetingTimedOut`: the
// greeting's read ran into its time limit, as a printer asleep makes it.
std::string sessionFailedMessage(const SessionEnd& end, bool greetingTimedOut, const std::string& folder);

// session.txt's last comment where the session itself gave up on a reply
// the printer did not end (its size or its time bound): the step, in
// words; empty for every other end, whose last step shows it.
std::string stopNote(const SessionEnd& end);

// Says what happened on the standard error output and gives `code` back.
int stop(int code, const std::string& message);

// The Windows error codes the tool has words of its own for (winerror.h's
// numbers, which capture_words_win.cpp holds against the platform's names).
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorWriteProtect = 19;
constexpr uint32_t kErrorNotReady = 21;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorHandleDiskFull = 39;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorFilenameExcedRange = 206;
constexpr uint32_t kErrorPipeBusy = 231;
constexpr uint32_t kErrorDeviceNotConnected = 1167;

// The tool's own words for a Windows error code, about a folder or about
// the printer's pipes and interfaces; null where it has none.
const char* ownWords(uint32_t code, bool printer);

// A file that could not be written, from the C runtime's error, and what
// to do about it.
std::string streamReason(int error);
std::string writeAdvice(int error);

// The vendor ids the program takes, as device paths spell them.
std::string vendorList();
