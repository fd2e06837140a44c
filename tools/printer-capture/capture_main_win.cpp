/*
 * printer-capture: records a printer's maintenance session with the
 * program's own code (discovery, pipe transfer, session, normalizer and
 * summary fields), so that a wrong or garbled report can be played back
 * later without the printer. Console program, for the technician at the
 * printer: every failure says what happened and what to do next.
 *
 *   printer-capture.exe [--out FOLDER] [--device N]
 *   printer-capture.exe --list | --version | --help
 *
 * It makes FOLDER (default capture-<date>-<time> in the current folder; an
 * existing folder is never used), runs one read cycle as the program's read
 * worker does, and leaves there session.txt (the exchange, step by step),
 * report.raw (the raw report as the session stored it), and after a
 * successful session report.txt (the report as the program shows it) and
 * fields.txt (the four summary fields); after a failed one that stored
 * something, report-partial.txt (what came, as the program would show
 * it). The exit codes are ExitCode's (capture_words.h), in README.md's
 * order.
 *
 * Started with a console of its own (a double-click in Explorer), it asks
 * for Enter before it ends, so that its window stays until its last lines
 * are read; from a Command Prompt, or with no console, it never waits. A
 * failed session says which step the printer failed and how.
 *
 * A file is whole or taken back, and the capture ends at the first that
 * cannot be written: a full disk takes no more, and a cut report would pass
 * for a whole one. The tool is built without exceptions, like the program,
 * so a string that cannot have its memory ends the capture in a new
 * handler, which keeps what is whole. Its fault table (tests/faults) fails
 * every call of a capture in turn.
 *
 * Here: the command line, the one read cycle and the files it leaves. The
 * tool's words are in capture_words.cpp (Windows' own in
 * capture_words_win.cpp), the folder and the writing of its files in
 * capture_folder_win.cpp, the interface listing in
 * capture_interfaces_win.cpp, the console in capture_console_win.cpp and
 * the recording of session.txt in capture_recorder_win.cpp.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <windows.h>

#include "capture_format.h"
#include "capture_recorder.h"
#include "capture_win.h"
#include "capture_words.h"
#include "link/device_path.h"
#include "link/printer_link.h"
#include "query/maintenance_session.h"
#include "report/normalizer.h"
#include "report/summary.h"
#include "startup/dll_search.h"

namespace {

// The four summary fields, in SummaryField order, as the session's report
// wrote them.
std::string fieldTexts[4];
const char* const kFieldNames[4] = {"model", "serial", "firmware", "crum"};

std::string fieldsText()
{
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += std::string(kFieldNames[i]) + ": " +
                escapeText(reinterpret_cast<const uint8_t*>(fieldTexts[i].data()), fieldTexts[i].size()) + "\r\n";
    return text;
}

// A whole number from 1 to 999, digits only.
bool parseIndex(const char* text, int& value)
{
    value = 0;
    if (!*text)
        return false;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9' || value > 99)
            return false;
        value = value * 10 + (*c - '0');
    }
    return value >= 1;
}

// The C++ runtime's strings and lists end up here when the heap refuses
// them. Built without exceptions, the tool cannot go back to the code that
// asked, so it ends here with what it has captured: session.txt gets its
// interrupted line ("out of memory") and its end, the printer's pipes are
// closed, and a folder that holds nothing yet is taken back. Nothing here
// takes memory. The blocks the abandoned code held, and a device set being
// listed, are Windows' to take back at the exit.
void endForLackOfMemory()
{
    bool emptyLeft = false;
    if (sessionFile != nullptr) {
        abandonRecording();
        std::fclose(sessionFile);
        sessionFile = nullptr;
        // Not a line of it was written: nothing to keep.
        if (recordedLines() == 0)
            emptyLeft = std::remove(sessionPath.c_str()) != 0;
    }
    closePrinterLink();
    const bool kept = !sessionPath.empty() && recordedLines() > 0;
    // Made in a buffer of its own, the paths kept whole on the console.
    static char said[2 * MAX_PATH + 256];
    std::snprintf(said, sizeof said, "printer-capture: not enough memory; %s%c%s%c%s\nClose other programs and "
                  "run printer-capture again.\n", kept ? "the capture up to there is in " : "nothing was captured.",
                  kWholeMark, kept ? folderPath.c_str() : "", kWholeMark, kept ? "." : "");
    putFitted(stderr, said, errorColumns);
    if (emptyLeft) {
        std::snprintf(said, sizeof said, "printer-capture: %c%s%c holds nothing and could not be removed; delete "
                      "it.\n", kWholeMark, sessionPath.c_str(), kWholeMark);
        putFitted(stderr, said, errorColumns);
    } else if (!kept && !folderPath.empty()) {
        takeFolderBack();
    }
    std::exit(kNoMemory);
}

} // namespace

// The summary step's one way out: here into the four texts, not a dialog.
void setSummaryField(SummaryField field, const char* text) { fieldTexts[static_cast<int>(field)] = text; }

int main(int argc, char** argv)
{
    narrowDllSearch();
    judgeConsole();
    // At every end but an interruption's (whose thread ends the process
    // itself, with its own wait): returning from here, or the end for lack
    // of memory.
    std::atexit(waitIfOwnConsole);
    std::set_new_handler(endForLackOfMemory);
    std::string wanted;
    int device = 0;
    enum class Only { None, Help, Version, List } only = Only::None;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        Only alone = argument == "--help" || argument == "-h" || argument == "/?" ? Only::Help
                     : argument == "--version"                                  ? Only::Version
                     : argument == "--list"                                     ? Only::List
                                                                                : Only::None;
        // These stand alone or not at all.
        if (alone != Only::None && argc == 2) {
            only = alone;
            continue;
        }
        if (argument == "--out" && i + 1 < argc && wanted.empty() && argv[i + 1][0] != '\0') {
            wanted = argv[++i];
            continue;
        }
        if (argument == "--device" && i + 1 < argc && device == 0 && parseIndex(argv[i + 1], device)) {
            ++i;
            continue;
        }
        const char* why = alone != Only::None     ? "--list, --version and --help stand alone"
                          : argument == "--out"    ? "--out takes one folder, once"
                          : argument == "--device" ? "--device takes a printer's number in --list (1, 2, ...), once"
                                                   : "not an option of printer-capture (see the usage above)";
        std::fputs(kUsage, stderr);
        return stop(kBadCommandLine, "bad command line at " + argument + ": " + why + ".");
    }
    if (only == Only::Help) {
        std::fputs(kUsage, stdout);
        return kCaptured;
    }
    if (only == Only::Version) {
        std::printf("printer-capture %s\n", CAPTURE_VERSION);
        return kCaptured;
    }
    // A console started in a new process group ignores Ctrl+C until asked.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    if (only == Only::List)
        return listPrinters();

    auto* buffer = static_cast<uint8_t*>(std::malloc(kReportBufferSize));
    if (!buffer)
        return stop(kNoMemory, "not enough memory for the report buffer (" + std::to_string(kReportBufferSize) +
                                   " bytes). Close other programs and run printer-capture again.");
    // The folder first: a wrong --out is put right before anything else.
    std::string error;
    if (!makeFolder(wanted.empty() ? defaultFolderName() : wanted, wanted.empty(), error)) {
        std::free(buffer);
        return stop(kNotWritable, error);
    }
    std::string devicePath;
    if (int code = choosePrinter(device, devicePath); code != kCaptured) {
        // Nothing was found, so there is nothing to keep: take the folder back.
        takeFolderBack();
        std::free(buffer);
        return code;
    }
    // The pipe paths' room before session.txt, which would record opens that
    // were never tried.
    auto* pathBuffer = static_cast<char*>(std::malloc(kPathBufferSize));
    if (!pathBuffer) {
        std::free(buffer);
        const int code = stop(kNoMemory, "not enough memory for the pipe paths (" + std::to_string(kPathBufferSize) +
                                             " bytes). Close other programs and run printer-capture again.");
        takeFolderBack();
        return code;
    }
    printResult("device", devicePath.c_str());
    std::fflush(stdout);
    sessionPath = inFolder("session.txt");
    sessionFile = std::fopen(sessionPath.c_str(), "wb");
    if (!sessionFile) {
        const DWORD reasonCode = GetLastError();
        std::free(pathBuffer);
        std::free(buffer);
        const int code =
            stop(kNotWritable, "cannot write into " + unbroken(folderPath) + ": " + folderReason(reasonCode) + ".");
        takeFolderBack();
        return code;
    }

    // One read cycle, as the program's read worker runs it.
    startRecording(sessionFile, CAPTURE_VERSION);
    uint32_t length = 0;
    const DWORD openError = openChosenPrinter(devicePath, pathBuffer);
    const bool commandOpened = printerLink.commandPipe != INVALID_HANDLE_VALUE;
    const bool opened = commandOpened && printerLink.responsePipe != INVALID_HANDLE_VALUE;
    recordPipes(devicePath, commandOpened, opened);
    SessionEnd ended;
    bool succeeded = opened && runMaintenanceSession(buffer, kReportBufferSize, length, &ended);
    closePrinterLink();
    std::free(pathBuffer);
    // Where the session gave up on a printer still sending: its last steps
    // look like any others.
    if (const std::string note = stopNote(ended); !succeeded && !note.empty())
        recordComment(note);
    bool recorded = finishRecording();
    int writeError = recordingError();
    std::FILE* session = sessionFile;
    sessionFile = nullptr;
    if (std::fclose(session) != 0 && recorded) {
        recorded = false;
        writeError = errno != 0 ? errno : EIO;
    }
    if (!recorded) {
        std::free(buffer);
        // Not a line of it could be written: nothing is kept.
        if (recordedLines() == 0) {
            const bool removed = std::remove(sessionPath.c_str()) == 0;
            const int code =
                stop(kNotWritable, "cannot write " + unbroken(sessionPath) + ": " + streamReason(writeError) + ".\n" +
                                       (removed ? "Nothing was captured. "
                                                : "It holds no whole line and could not be removed; delete it. ") +
                                       writeAdvice(writeError));
            if (removed)
                takeFolderBack();
            return code;
        }
        return stop(kNotWritable, "cannot write " + unbroken(sessionPath) + " whole: " + streamReason(writeError) +
                                      ".\nIt ends where writing failed: the replay reads it up to its last whole " +
                                      "line. " + writeAdvice(writeError));
    }

    if (!opened) {
        std::free(buffer);
        char pipePath[kPathBufferSize];
        if (!pipePathFor(devicePath.c_str(), "\\PIPE01", pipePath))
            return stop(kPathTooLong,
                        "the printer's device path is " + std::to_string(devicePath.size()) + " characters " +
                            "long; with \\PIPE00 behind it, it does not fit the program's 260-byte pipe paths " +
                            "(at most 252 characters do), so the program cannot read this printer.\nSend " +
                            unbroken(folderPath) + " (its session.txt records it) to the developer.");
        const bool gone = openError == ERROR_FILE_NOT_FOUND || openError == ERROR_PATH_NOT_FOUND;
        return stop(kSessionFailed, std::string("the printer was found, but its ") +
                                        (commandOpened ? "response" : "command") + " pipe could not be opened: " +
                                        printerReason(openError) + ".\n" + (gone ? kCheckPrinter : kCloseOthers) +
                                        "\nThis attempt is recorded in " + unbroken(sessionPath) + ".");
    }

    // The session keeps one byte free for the NUL; after a failure, length
    // counts what it had stored up to there.
    if (length >= kReportBufferSize) {
        succeeded = false;
        length = kReportBufferSize - 1;
    }
    // The files in turn, each whole or not at all; the first that cannot be
    // written ends the capture, since a full disk takes no more.
    std::string written = "session.txt";
    auto cannotWrite = [&](const char* name, int fileError, bool removed) {
        std::free(buffer);
        return stop(kNotWritable, "cannot write " + unbroken(inFolder(name)) + ": " + streamReason(fileError) +
                                      ".\nThe capture is incomplete: " + unbroken(folderPath) + " holds " + written +
                                      (removed ? " only" : std::string(", and ") + name + " cut short: delete it") +
                                      ". " + writeAdvice(fileError));
    };
    int fileError = 0;
    bool removed = true;
    if (!writeFile(inFolder("report.raw"), buffer, length, fileError, removed))
        return cannotWrite("report.raw", fileError, removed);
    written += " and report.raw";
    // After a failed session, what came of the report as the program's
    // report box would have shown it, had the reply ended there: report.raw
    // has CR alone between its lines, which Notepad shows as one block.
    if (!succeeded && length != 0) {
        buffer[length] = 0;
        char* text = reinterpret_cast<char*>(buffer);
        normalizeReport(text);
        if (!writeFile(inFolder("report-partial.txt"), text, std::strlen(text), fileError, removed))
            return cannotWrite("report-partial.txt", fileError, removed);
    }
    if (succeeded) {
        std::string displayed;
        if (length != 0) {
            buffer[length] = 0;
            char* text = reinterpret_cast<char*>(buffer);
            normalizeReport(text);
            displayed = text;
        }
        if (!writeFile(inFolder("report.txt"), displayed.data(), displayed.size(), fileError, removed))
            return cannotWrite("report.txt", fileError, removed);
        written = "session.txt, report.raw and report.txt";
        const std::string fields = fieldsText();
        if (!writeFile(inFolder("fields.txt"), fields.data(), fields.size(), fileError, removed))
            return cannotWrite("fields.txt", fileError, removed);
        for (int i = 0; i < 4; ++i)
            printResult(kFieldNames[i],
                        escapeText(reinterpret_cast<const uint8_t*>(fieldTexts[i].data()), fieldTexts[i].size())
                            .c_str());
    }
    std::free(buffer);
    if (!succeeded)
        return stop(kSessionFailed, sessionFailedMessage(ended, lastReadTimedOut(), unbroken(folderPath)));
    printResult("capture", folderPath.c_str(), " (session.txt, report.raw, report.txt, fields.txt)");
    return kCaptured;
}
