/*
 * The capture folder and its files: a new folder, never an existing one;
 * each file written whole or taken back; the folder taken back when nothing
 * is to be kept in it.
 */
#include <cerrno>
#include <cstdio>
#include <string>

#include <windows.h>
#include <shlobj.h>

#include "capture_win.h"
#include "capture_words.h"

std::string folderPath;
// session.txt's path, and the stream while it is open: the end for lack of
// memory closes it and may take none to name it.
std::string sessionPath;
std::FILE* sessionFile = nullptr;

std::string inFolder(const char* name) { return folderPath + "\\" + name; }

// Takes the capture folder back once nothing is to be kept in it; says so
// when it stays. Takes no memory: the end for lack of memory calls it too.
void takeFolderBack()
{
    if (!RemoveDirectoryA(folderPath.c_str())) {
        const DWORD code = GetLastError();
        const char* words = ownWords(code, false);
        static char said[MAX_PATH + 256];
        std::snprintf(said, sizeof said, "printer-capture: the empty folder %c%s%c could not be removed%s%s "
                      "(Windows error %lu); delete it.\n", kWholeMark, folderPath.c_str(), kWholeMark,
                      words ? ": " : "", words ? words : "", code);
        putFitted(stderr, said, errorColumns);
    }
    // Once: a later end for lack of memory finds nothing to take back.
    folderPath.clear();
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

namespace {

// A folder the user can surely write to, for the hint: Documents.
std::string writableSuggestion()
{
    char documents[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) != S_OK)
        return "";
    return std::string(documents) + "\\" + defaultFolderName();
}

} // namespace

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
            const DWORD attributes = GetFileAttributesA(path.c_str());
            const bool file = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
            error = unbroken(path) + (file ? " exists already and is a file; a capture goes into a new folder.\n"
                                           : " exists already; a capture never writes into an existing folder.\n") +
                    "Give a new name with --out, or leave --out away for a new folder capture-<date>-<time>.";
            return false;
        }
        error = "cannot create the folder " + unbroken(path) + ": " + folderReason(code) + ".\n";
        const std::string suggestion = writableSuggestion();
        error += suggestion.empty() ? "Run it again with --out and a folder you can write to."
                                    : "Run it again with a folder you can write to, for example:\n    " +
                                          unbroken("printer-capture.exe --out \"" + suggestion + "\"");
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
