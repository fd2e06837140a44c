/*
 * printer-capture: records a printer's maintenance session with the
 * program's own code (discovery, pipe transfer, session, normalizer and
 * summary fields), so that a wrong or garbled report can be played back
 * later without the printer. Console program:
 *
 *   printer-capture.exe [--out FOLDER]
 *
 * It makes FOLDER (default capture-<date>-<time> in the current folder; an
 * existing folder is never used), runs one read cycle as the program's read
 * worker does, and leaves there session.txt (the exchange, step by step),
 * report.raw (the raw report as the session stored it), and after a
 * successful session report.txt (the report as the program shows it) and
 * fields.txt (the four summary fields).
 *
 * Exit codes: 0 captured; 1 bad command line; 2 no supported printer found
 * (nothing is written); 3 the session failed, or the printer's pipes did not
 * open (what was captured up to there is written); 4 FOLDER exists already
 * or cannot be written.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

#include "capture_format.h"
#include "capture_recorder.h"
#include "link/device_path.h"
#include "link/printer_link.h"
#include "query/maintenance_session.h"
#include "report/normalizer.h"
#include "report/summary.h"

namespace {

enum ExitCode { kCaptured = 0, kBadCommandLine = 1, kNoPrinter = 2, kSessionFailed = 3, kNotWritable = 4 };

const char kUsage[] =
    "usage: printer-capture.exe [--out FOLDER]\n"
    "Records the printer's maintenance session into FOLDER (a new folder; default\n"
    "capture-<date>-<time> in the current one): session.txt, report.raw, report.txt\n"
    "and fields.txt. The capture holds the printer's serial number.\n";

// The four summary fields, in SummaryField order, as the session's report
// wrote them.
std::string fieldTexts[4];
const char* const kFieldNames[4] = {"model", "serial", "firmware", "crum"};

std::string folderPath;

std::string inFolder(const char* name) { return folderPath + "\\" + name; }

// Says why and ends the process with `code`.
int stop(int code, const std::string& message)
{
    std::fprintf(stderr, "printer-capture: %s\n", message.c_str());
    return code;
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
        if (code != ERROR_ALREADY_EXISTS || !pickAnother) {
            error = code == ERROR_ALREADY_EXISTS
                        ? path + " exists already; a capture never writes into an existing folder"
                        : "cannot create the folder " + path + " (error " + std::to_string(code) + ")";
            return false;
        }
    }
    error = "cannot find a free folder name beside " + wanted;
    return false;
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

bool writeFile(const std::string& path, const void* bytes, size_t count)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes, 1, count, file) == count;
    return std::fclose(file) == 0 && ok;
}

std::string fieldsText()
{
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += std::string(kFieldNames[i]) + ": " +
                escapeText(reinterpret_cast<const uint8_t*>(fieldTexts[i].data()), fieldTexts[i].size()) + "\n";
    return text;
}

// openPrinterLink's steps, taken one by one so that the tool learns the
// printer it found and which pipes opened. False when none was found.
bool openFoundPrinter(std::string& devicePath)
{
    void* set = openInterfaceSet();
    if (set == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    void* detail = std::malloc(kPathBufferSize);
    auto* pathBuffer = static_cast<char*>(std::malloc(kPathBufferSize));
    if (detail && pathBuffer && findPrinter(set, detail)) {
        found = true;
        devicePath = interfacePath(detail);
        openPrinterPipes(devicePath.c_str(), pathBuffer);
    }
    std::free(pathBuffer);
    std::free(detail);
    closeInterfaceSet(set);
    return found;
}

} // namespace

// The summary step's one way out: here into the four texts, not a dialog.
void setSummaryField(SummaryField field, const char* text) { fieldTexts[static_cast<int>(field)] = text; }

int main(int argc, char** argv)
{
    std::string wanted;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h" || argument == "/?") {
            std::fputs(kUsage, stdout);
            return kCaptured;
        }
        if (argument == "--out" && i + 1 < argc && wanted.empty() && argv[i + 1][0] != '\0') {
            wanted = argv[++i];
            continue;
        }
        std::fputs(kUsage, stderr);
        return stop(kBadCommandLine, "bad command line at " + argument);
    }

    auto* buffer = static_cast<uint8_t*>(std::malloc(kReportBufferSize));
    if (!buffer)
        return stop(kSessionFailed, "no memory for the report buffer");
    std::string error;
    if (!makeFolder(wanted.empty() ? defaultFolderName() : wanted, wanted.empty(), error))
        return stop(kNotWritable, error);
    FILE* session = std::fopen(inFolder("session.txt").c_str(), "wb");
    if (!session) {
        RemoveDirectoryA(folderPath.c_str());
        return stop(kNotWritable, "cannot write into " + folderPath);
    }

    // One read cycle, as the program's read worker runs it.
    startRecording(session);
    uint32_t length = 0;
    std::string devicePath;
    const bool found = openFoundPrinter(devicePath);
    const bool opened =
        printerLink.commandPipe != INVALID_HANDLE_VALUE && printerLink.responsePipe != INVALID_HANDLE_VALUE;
    if (found)
        recordPipes(devicePath, printerLink.commandPipe != INVALID_HANDLE_VALUE, opened);
    bool succeeded = opened && runMaintenanceSession(buffer, kReportBufferSize, length);
    closePrinterLink();
    bool written = finishRecording();
    written = std::fclose(session) == 0 && written;

    if (!found) {
        // Nothing was found, so there is nothing to keep: take the folder back.
        DeleteFileA(inFolder("session.txt").c_str());
        RemoveDirectoryA(folderPath.c_str());
        std::free(buffer);
        return stop(kNoPrinter, "no supported printer found");
    }
    std::printf("device:   %s\n", devicePath.c_str());
    if (!opened) {
        std::free(buffer);
        if (!written)
            return stop(kNotWritable, "cannot write " + inFolder("session.txt"));
        return stop(kSessionFailed, "the printer was found but its pipes did not open (in use by another "
                                    "program?); the capture is in " + inFolder("session.txt"));
    }

    // The session keeps one byte free for the NUL; after a failure, length
    // counts what it had stored up to there.
    if (length >= kReportBufferSize) {
        succeeded = false;
        length = kReportBufferSize - 1;
    }
    written = writeFile(inFolder("report.raw"), buffer, length) && written;
    if (succeeded) {
        std::string displayed;
        if (length != 0) {
            buffer[length] = 0;
            char* text = reinterpret_cast<char*>(buffer);
            normalizeReport(text);
            displayed = text;
        }
        written = writeFile(inFolder("report.txt"), displayed.data(), displayed.size()) && written;
        const std::string fields = fieldsText();
        written = writeFile(inFolder("fields.txt"), fields.data(), fields.size()) && written;
        std::fputs(fields.c_str(), stdout);
    }
    std::free(buffer);
    if (!written)
        return stop(kNotWritable, "cannot write every file into " + folderPath);
    if (!succeeded)
        return stop(kSessionFailed, "the session failed; the capture up to the failure is in " + folderPath);
    std::printf("capture:  %s (session.txt, report.raw, report.txt, fields.txt)\n", folderPath.c_str());
    return kCaptured;
}
