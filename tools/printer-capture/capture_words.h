/*
 * What printer-capture says to the technician: its exit codes, its usage,
 * the result lines, a failed session in words, the tool's own words for
 * the Windows and C runtime errors a technician meets here, and what to do
 * next. Portable, so that the words are tested on every host; the words
 * Windows has for other codes come in through capture_words_win.cpp.
 */
#pragma once
#include <cstdint>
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

// A result line: its label and the value in one column.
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
