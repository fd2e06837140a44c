/*
 * The open-report command: saves the report box's text as Info.sgi in the
 * temporary folder and opens it in Notepad. The file is a scratch copy,
 * overwritten by every export and deleted when the dialog closes.
 *
 * Notepad is the system's, named by its full path: ShellExecuteA looks for a
 * name without a path in the current folder first, and a program started
 * from Explorer has its own folder as the current one (Downloads, say),
 * where a planted notepad.exe would run instead.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_win.h"
#include <shellapi.h>
#include "app/export_path.h"

char exportPath[kExportPathSize] = {};

static_assert(sizeof exportPath == 256, "the window calls are given 256 bytes");

// The system folder's notepad.exe into `path` (MAX_PATH bytes). False when
// the folder cannot be had or the name does not fit: then no Notepad, as
// when it cannot be started. Whether the file is there, ShellExecuteA finds
// out: it starts nothing else for a full path.
static bool systemNotepad(char* path)
{
    static const char kName[] = "\\notepad.exe";
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    // Defensive: a system folder's path leaves room for the name; a longer
    // one (or the larger size asked for) would cut it.
    if (length == 0 || length + sizeof kName > MAX_PATH)
        return false;
    memcpy(path + length, kName, sizeof kName);
    return true;
}

// Writes `count` bytes of `text` to exportPath and opens the file in Notepad.
// A file cut short (a full disk) or not closed cleanly is no export: it is
// removed and Notepad is not started, as when the file cannot be opened.
static void saveAndOpen(const char* text, int count)
{
    FILE* file = fopen(exportPath, "wb");
    if (file == nullptr)
        return;
    const size_t written = fwrite(text, 1, static_cast<size_t>(count), file);
    const bool closed = fclose(file) == 0;
    if (written != static_cast<size_t>(count) || !closed) {
        remove(exportPath);
        return;
    }

    // Quoted: a temporary folder's path may hold spaces, never a quote.
    char parameters[kQuotedExportPathSize];
    // Defensive: a path composeExportPath accepted always fits with its
    // quotes; a failure here would hand Notepad an empty parameter.
    if (!quoteExportPath(exportPath, parameters, sizeof parameters))
        return;
    char notepad[MAX_PATH];
    if (!systemNotepad(notepad))
        return;
    ShellExecuteA(nullptr, "open", notepad, parameters, nullptr, SW_SHOWNORMAL);
}

BOOL exportReport(WORD code)
{
    if (code != BN_CLICKED)
        return FALSE;
    int length = GetWindowTextLengthA(reportBox);
    if (length <= 0)
        return TRUE;
    char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr)
        return TRUE;

    // Composed aside, so an unusable TEMP never spoils the path of a file
    // already written: the close handling still has to delete that one.
    char path[kExportPathSize] = {};
    DWORD lookup = GetEnvironmentVariableA("TEMP", path, kExportPathSize);
    if (composeExportPath(path, lookup)) {
        memcpy(exportPath, path, sizeof exportPath);
        int count = GetWindowTextA(reportBox, text, length + 1);
        // Nothing read is no report to show: no empty file in Notepad. (The
        // length asked first may exceed what is copied, so less is fine.)
        if (count > 0)
            saveAndOpen(text, count);
    }
    free(text);
    return TRUE;
}

void removeReportFile()
{
    // Fails harmlessly when nothing was exported (the path is empty).
    remove(exportPath);
}
