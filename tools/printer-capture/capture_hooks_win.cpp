/*
 * The two platform calls printer-capture watches in its copy of the
 * discovery and transfer (capture_hooks.h): each makes the real call and
 * tells the recorder. The last error is kept as the real call left it, so
 * the program's code sees exactly what it would without the recorder.
 */
#include <windows.h>

#include "capture_recorder.h"

HANDLE WINAPI recordedCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile)
{
    HANDLE file = CreateFileA(path, access, share, security, disposition, flags, templateFile);
    const DWORD error = GetLastError();
    recordPipeOpen(path, file != INVALID_HANDLE_VALUE);
    SetLastError(error);
    return file;
}

BOOL WINAPI recordedCancelIo(HANDLE file)
{
    noteReadCancelled();
    return CancelIo(file);
}
