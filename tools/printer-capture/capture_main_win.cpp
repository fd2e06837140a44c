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
 * fields.txt (the four summary fields). The exit codes are in kExitCodes'
 * order below and in README.md.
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
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <windows.h>
#include <shlobj.h>

#include "capture_format.h"
#include "capture_recorder.h"
#include "link/device_path.h"
#include "link/printer_link.h"
#include "query/maintenance_session.h"
#include "report/normalizer.h"
#include "report/summary.h"
#include "startup/dll_search.h"

namespace {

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

const char kUsage[] =
    "usage: printer-capture.exe [--out FOLDER] [--device N]\n"
    "       printer-capture.exe --list | --version | --help\n"
    "Records the printer's maintenance session into FOLDER (a new folder; default\n"
    "capture-<date>-<time> in the current one): session.txt, report.raw, report.txt\n"
    "and fields.txt. The capture holds the printer's serial number.\n"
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

// The four summary fields, in SummaryField order, as the session's report
// wrote them.
std::string fieldTexts[4];
const char* const kFieldNames[4] = {"model", "serial", "firmware", "crum"};

std::string folderPath;
// session.txt's path, and the stream while it is open: the end for lack of
// memory closes it and may take none to name it.
std::string sessionPath;
std::FILE* sessionFile = nullptr;

std::string inFolder(const char* name) { return folderPath + "\\" + name; }

// Started by a double-click, the tool has a console of its own, which
// Windows closes as the tool ends: the technician would not see its last
// lines. So then it waits for Enter. A console shared with a Command Prompt
// (more processes in its list), or none (0: the list cannot be had), never
// waits. Takes no memory: the end for lack of memory waits too.
void waitIfOwnConsole()
{
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1)
        return;
    std::fflush(stderr);
    std::printf("\nPress Enter to close this window.\n");
    std::fflush(stdout);
    // A byte at a time, so that nothing is buffered; the end of the input
    // (a pipe closed) or a failed read ends the wait too.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char typed = 0;
    DWORD count = 0;
    while (ReadFile(input, &typed, 1, &count, nullptr) && count == 1 && typed != '\n') {
    }
}

// A result line: its label and the value in one column, the longest label
// ("firmware:") and a space wide.
void printResult(const char* label, const char* value, const char* after = "")
{
    std::printf("%s:%*s%s%s\n", label, int(10 - 1 - std::strlen(label)), "", value, after);
}

// What the printer did in a session that failed, in words: the step (the
// greeting, a chunk's header or payload, numbered from 1), whether the
// printer stopped answering or answered something else, and how it took
// the stop command.
std::string sessionFailure(const SessionEnd& end)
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
    // The reply's two bounds: the rest of the report was not read.
    case StepFault::TooLarge:
        what = "the printer did not end its report within the " + std::to_string(kReportBufferSize - 1) +
               " bytes the program holds: its " + std::to_string(end.asked) + " bytes (CR included) do not " +
               "fit behind the " + std::to_string(end.stored) + " stored, so the rest was not read";
        break;
    case StepFault::OutOfTime:
        what = "the printer did not end its report within " + std::to_string(kReplyDeadlineMs / 1000) + " s of the " +
               "query: " + std::to_string(end.stored) + " bytes were stored, and the rest was not read";
        break;
    case StepFault::PipeClosed:
        what = "that read could not be cancelled, so the response pipe was closed; nothing was sent";
        break;
    case StepFault::None: what = "the program refused it"; break;
    }
    const char* stop = end.stop == StopOutcome::NotSent    ? "\nThe stop command could not be sent."
                       : end.stop == StopOutcome::NoAnswer ? "\nIt did not answer the stop command."
                       : end.stop == StopOutcome::Answered ? "\nIt answered the stop command."
                                                           : "";
    return "the session failed at " + step + ": " + what + "." + stop;
}

// Says what happened on the standard error output and gives `code` back.
int stop(int code, const std::string& message)
{
    std::fprintf(stderr, "printer-capture: %s\n", message.c_str());
    return code;
}

// A Windows error code in words, with the code in brackets after them: the
// codes a technician meets here in our own words, about a folder or about
// the printer's pipes and interfaces, others as Windows words them (in
// English, else none).
const char* ownWords(DWORD code, bool printer)
{
    struct Words {
        DWORD code;
        const char* folder;
        const char* printer;
    };
    static const Words kWords[] = {
        {ERROR_FILE_NOT_FOUND, "it does not exist", "the pipe is not there (was the printer unplugged?)"},
        {ERROR_PATH_NOT_FOUND, "the folder it should be in does not exist",
         "the pipe is not there (was the printer unplugged?)"},
        {ERROR_ACCESS_DENIED, "access is denied", "access is denied"},
        {ERROR_WRITE_PROTECT, "the disk is write-protected", nullptr},
        {ERROR_NOT_READY, "the drive is not ready", "the printer is not ready"},
        {ERROR_SHARING_VIOLATION, "another program is using it", "another program is using it"},
        {ERROR_HANDLE_DISK_FULL, "the disk is full", nullptr},
        {ERROR_DISK_FULL, "the disk is full", nullptr},
        {ERROR_INVALID_NAME, "the name is not a valid folder name", nullptr},
        {ERROR_FILENAME_EXCED_RANGE, "the path is too long", nullptr},
        {ERROR_INSUFFICIENT_BUFFER, nullptr, "the path is longer than the 255 characters the program holds"},
        {ERROR_PIPE_BUSY, nullptr, "the pipe is busy"},
        {ERROR_BUSY, nullptr, "the printer is busy"},
        {ERROR_GEN_FAILURE, nullptr, "the printer does not work as a device should"},
        {ERROR_DEVICE_NOT_CONNECTED, nullptr, "the printer is not connected"},
    };
    for (const Words& words : kWords)
        if (words.code == code && (printer ? words.printer : words.folder))
            return printer ? words.printer : words.folder;
    return nullptr;
}

std::string reason(DWORD code, bool printer)
{
    const char* own = ownWords(code, printer);
    std::string text = own != nullptr ? own : "";
    if (own == nullptr) {
        char buffer[256] = {};
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, sizeof buffer, nullptr);
        while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' ||
                              buffer[length - 1] == '.' || buffer[length - 1] == ' '))
            buffer[--length] = 0;
        text = length > 0 ? buffer : "Windows gave no reason";
        if (length > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
            text[0] = char(text[0] - 'A' + 'a');
    }
    return text + " (Windows error " + std::to_string(code) + ")";
}

std::string folderReason(DWORD code) { return reason(code, false); }
std::string printerReason(DWORD code) { return reason(code, true); }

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

// Takes the capture folder back once nothing is to be kept in it; says so
// when it stays. Takes no memory: the end for lack of memory calls it too.
void takeFolderBack()
{
    if (!RemoveDirectoryA(folderPath.c_str())) {
        const DWORD code = GetLastError();
        const char* words = ownWords(code, false);
        std::fprintf(stderr, "printer-capture: the empty folder %s could not be removed%s%s (Windows error %lu); "
                     "delete it.\n", folderPath.c_str(), words ? ": " : "", words ? words : "", code);
    }
    // Once: a later end for lack of memory finds nothing to take back.
    folderPath.clear();
}

// The vendor ids the program takes, as device paths spell them.
std::string vendorList()
{
    std::string list;
    for (size_t i = 0; i < 4; ++i)
        list += std::string(i == 0 ? "" : i == 3 ? " or " : ", ") + VendorPatterns[i];
    return list;
}

std::string defaultFolderName()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char name[64];
    std::snprintf(name, sizeof name, "capture-%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    return name;
}

// A folder the user can surely write to, for the hint: Documents.
std::string writableSuggestion()
{
    char documents[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) != S_OK)
        return "";
    return std::string(documents) + "\\" + defaultFolderName();
}

// Makes the capture folder. CreateDirectory fails on an existing folder, so
// nothing is ever overwritten, even by a capture started at the same moment.
bool makeFolder(const std::string& wanted, bool pickAnother, std::string& error)
{
    for (int attempt = 1; attempt < 100; ++attempt) {
        std::string path = attempt == 1 ? wanted : wanted + "-" + std::to_string(attempt);
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            folderPath = path;
            return true;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS && pickAnother)
            continue;
        if (code == ERROR_ALREADY_EXISTS) {
            error = path + " exists already; a capture never writes into an existing folder.\n"
                           "Give a new name with --out, or leave --out away for a new folder "
                           "capture-<date>-<time>.";
            return false;
        }
        error = "cannot create the folder " + path + ": " + folderReason(code) + ".\n";
        const std::string suggestion = writableSuggestion();
        error += suggestion.empty() ? "Run it again with --out and a folder you can write to."
                                    : "Run it again with a folder you can write to, for example:\n"
                                      "    printer-capture.exe --out \"" + suggestion + "\"";
        return false;
    }
    error = "cannot find a free folder name beside " + wanted + "; give one with --out.";
    return false;
}

// Writes a whole file. On failure `error` holds the C runtime's error, and
// what was written is taken back, since a report cut short would pass for
// a whole one; `removed` says whether that worked.
bool writeFile(const std::string& path, const void* bytes, size_t count, int& error, bool& removed)
{
    removed = true;
    error = 0;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = errno != 0 ? errno : EIO;
        return false;
    }
    if (std::fwrite(bytes, 1, count, file) != count)
        error = errno != 0 ? errno : EIO;
    if (std::fclose(file) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    if (error == 0)
        return true;
    removed = std::remove(path.c_str()) == 0;
    return false;
}

std::string fieldsText()
{
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += std::string(kFieldNames[i]) + ": " +
                escapeText(reinterpret_cast<const uint8_t*>(fieldTexts[i].data()), fieldTexts[i].size()) + "\r\n";
    return text;
}

// ---- the printer interfaces ----

// One member of the USB printing interfaces, as the link's own steps saw it.
struct Interface {
    InterfaceEntry entry = InterfaceEntry::End;
    std::string path;
    DWORD error = 0; // why the path could not be read
    bool supported = false;
};

enum class Listing { Listed, NoSet, NoMemory };

// Every member, in the platform's order, as readInterface gives them, and
// in `programChoice` (0 based, -1 for none) the one the link's findPrinter
// takes, which the program reads. Without the set, `error` says why.
Listing listInterfaces(std::vector<Interface>& found, int& programChoice, DWORD& error)
{
    found.clear();
    programChoice = -1;
    void* set = openInterfaceSet();
    if (set == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return Listing::NoSet;
    }
    void* detail = std::malloc(kPathBufferSize);
    for (uint32_t index = 0; detail; ++index) {
        Interface member;
        member.entry = readInterface(set, index, detail);
        if (member.entry == InterfaceEntry::End)
            break;
        if (member.entry == InterfaceEntry::Path) {
            member.path = interfacePath(detail);
            member.supported = matchesVendor(interfacePath(detail));
        } else {
            member.error = GetLastError();
        }
        found.push_back(member);
    }
    if (detail && findPrinter(set, detail)) {
        for (size_t i = 0; i < found.size() && programChoice < 0; ++i)
            if (found[i].path == interfacePath(detail))
                programChoice = int(i);
    }
    const bool listed = detail != nullptr;
    std::free(detail);
    closeInterfaceSet(set);
    return listed ? Listing::Listed : Listing::NoMemory;
}

// The code and message when the interfaces could not be listed.
int cannotList(Listing listing, DWORD error)
{
    if (listing == Listing::NoMemory)
        return stop(kNoMemory, "not enough memory for the printer interfaces' list (" +
                                   std::to_string(kPathBufferSize) + " bytes). Close other programs and run " +
                                   "printer-capture again.");
    return stop(kNoPrinter, "cannot ask Windows for the printer interfaces: " + printerReason(error) + ".");
}

int listPrinters()
{
    std::vector<Interface> found;
    int choice = -1;
    DWORD error = 0;
    if (Listing listing = listInterfaces(found, choice, error); listing != Listing::Listed)
        return cannotList(listing, error);
    if (found.empty()) {
        std::printf("No USB printer interface found. Check that the printer is switched on and connected\n"
                    "to this PC by its USB cable.\n");
        return kCaptured;
    }
    std::printf("USB printer interfaces, in the order the program tries them:\n");
    for (size_t i = 0; i < found.size(); ++i) {
        const Interface& member = found[i];
        std::string what;
        if (member.entry == InterfaceEntry::Unreadable)
            what = "cannot be read: " + printerReason(member.error);
        else
            what = member.supported ? "supported" : "not supported (its path holds none of " + vendorList() + ")";
        if (int(i) == choice)
            what += "; the program reads this one";
        std::printf("%3u  %s\n", unsigned(i + 1), what.c_str());
        if (!member.path.empty())
            std::printf("     %s\n", member.path.c_str());
    }
    if (choice < 0)
        std::printf("The program reads none of them: it stops at the first interface whose path cannot\n"
                    "be read, and reads only supported ones.\n");
    std::printf("printer-capture.exe --device N captures number N.\n");
    return kCaptured;
}

// ---- Ctrl+C and the console's close ----

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const char* why = event == CTRL_C_EVENT       ? "Ctrl+C"
                      : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                      : event == CTRL_CLOSE_EVENT ? "the console window was closed"
                                                  : "Windows is ending the session";
    if (interruptRecording(why))
        stop(kInterrupted, std::string("interrupted (") + why + "); the capture up to there is in " +
                               inFolder("session.txt") + ".\nIf the printer hung, send that folder: the " +
                               "steps before the hang are the interesting part.");
    else
        stop(kInterrupted, std::string("interrupted (") + why + "); nothing was captured.");
    std::fflush(stderr);
    // The session may be stuck in a write the printer never takes.
    ExitProcess(kInterrupted);
    return TRUE;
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

// The printer to capture: the program's choice, or number `wanted` of
// --list. The code to end with when there is none to capture.
int choosePrinter(int wanted, std::string& devicePath)
{
    std::vector<Interface> found;
    int choice = -1;
    DWORD error = 0;
    if (Listing listing = listInterfaces(found, choice, error); listing != Listing::Listed)
        return cannotList(listing, error);
    if (wanted == 0) {
        if (choice >= 0) {
            devicePath = found[size_t(choice)].path;
            return kCaptured;
        }
        for (size_t i = 0; i < found.size(); ++i) {
            if (found[i].entry != InterfaceEntry::Unreadable)
                continue;
            const bool tooLong = found[i].error == ERROR_INSUFFICIENT_BUFFER;
            return stop(tooLong ? kPathTooLong : kNoPrinter,
                        "printer interface " + std::to_string(i + 1) + " has a device path the program cannot " +
                            "read: " + printerReason(found[i].error) + ".\nThe program stops looking at such an " +
                            "interface, so it reads no printer on this PC; printer-capture.exe --list shows " +
                            "them all, --device N captures one of the others.");
        }
        return stop(kNoPrinter, "no supported printer found.\n"
                                "Check that the printer is switched on and connected to this PC by its USB\n"
                                "cable, wait until Windows has found it, and run printer-capture again.\n"
                                "It looks for USB printers whose device path holds " + vendorList() +
                                    ";\nprinter-capture.exe --list shows every printer interface it finds.");
    }
    if (size_t(wanted) > found.size())
        return stop(kNoPrinter, "there is no printer interface " + std::to_string(wanted) + ": " +
                                    std::to_string(found.size()) + " found (printer-capture.exe --list).");
    const Interface& member = found[size_t(wanted - 1)];
    if (member.entry == InterfaceEntry::Unreadable)
        return stop(member.error == ERROR_INSUFFICIENT_BUFFER ? kPathTooLong : kNoPrinter,
                    "the device path of printer interface " + std::to_string(wanted) + " cannot be read: " +
                        printerReason(member.error) + ".");
    if (!member.supported)
        return stop(kNoPrinter, "printer interface " + std::to_string(wanted) + " is not a supported printer " +
                                    "(its path holds none of " + vendorList() + "); the program never reads it.");
    devicePath = member.path;
    return kCaptured;
}

// openPrinterLink's last steps for the chosen printer: its two pipes into
// printerLink, whose handles then say which opened. The error of the open
// that failed, if one did.
DWORD openChosenPrinter(const std::string& devicePath, char* pathBuffer)
{
    return openPrinterPipes(devicePath.c_str(), pathBuffer) ? 0 : GetLastError();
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
    std::fprintf(stderr, "printer-capture: not enough memory; %s%s%s\nClose other programs and run printer-capture "
                 "again.\n", kept ? "the capture up to there is in " : "nothing was captured.",
                 kept ? folderPath.c_str() : "", kept ? "." : "");
    if (emptyLeft)
        std::fprintf(stderr, "printer-capture: %s holds nothing and could not be removed; delete it.\n",
                     sessionPath.c_str());
    else if (!kept && !folderPath.empty())
        takeFolderBack();
    std::exit(kNoMemory);
}

} // namespace

// The summary step's one way out: here into the four texts, not a dialog.
void setSummaryField(SummaryField field, const char* text) { fieldTexts[static_cast<int>(field)] = text; }

int main(int argc, char** argv)
{
    narrowDllSearch();
    // At every end but Ctrl+C's (which ends the process at once, by the
    // technician's own hand): returning from here, or the end for lack of
    // memory.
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
        const int code = stop(kNotWritable, "cannot write into " + folderPath + ": " + folderReason(reasonCode) + ".");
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
                stop(kNotWritable, "cannot write " + sessionPath + ": " + streamReason(writeError) + ".\n" +
                                       (removed ? "Nothing was captured. "
                                                : "It holds no whole line and could not be removed; delete it. ") +
                                       writeAdvice(writeError));
            if (removed)
                takeFolderBack();
            return code;
        }
        return stop(kNotWritable, "cannot write " + sessionPath + " whole: " + streamReason(writeError) + ".\n" +
                                      "It ends where writing failed: the replay reads it up to its last whole " +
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
                            folderPath + " (its session.txt records it) to the developer.");
        const bool gone = openError == ERROR_FILE_NOT_FOUND || openError == ERROR_PATH_NOT_FOUND;
        return stop(kSessionFailed, std::string("the printer was found, but its ") +
                                        (commandOpened ? "response" : "command") + " pipe could not be opened: " +
                                        printerReason(openError) + ".\n" + (gone ? kCheckPrinter : kCloseOthers) +
                                        "\nThis attempt is recorded in " + sessionPath + ".");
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
        return stop(kNotWritable, "cannot write " + inFolder(name) + ": " + streamReason(fileError) + ".\n" +
                                      "The capture is incomplete: " + folderPath + " holds " + written +
                                      (removed ? " only" : std::string(", and ") + name + " cut short: delete it") +
                                      ". " + writeAdvice(fileError));
    };
    int fileError = 0;
    bool removed = true;
    if (!writeFile(inFolder("report.raw"), buffer, length, fileError, removed))
        return cannotWrite("report.raw", fileError, removed);
    written += " and report.raw";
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
        return stop(kSessionFailed, sessionFailure(ended) + " The capture up to the failure is in " + folderPath +
                                        ".\nSend that folder (zipped) with a line on what the program showed.");
    printResult("capture", folderPath.c_str(), " (session.txt, report.raw, report.txt, fields.txt)");
    return kCaptured;
}
