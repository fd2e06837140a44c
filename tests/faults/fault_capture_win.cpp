/*
 * printer-capture's fault copy's own wrappers (tests/faults): the calls of
 * the tool that the program does not make. Making and taking back the
 * capture folder, the Documents folder it suggests when it cannot make one,
 * Windows' words for an error code, the console's Ctrl+C handler and the
 * question whether the console is the tool's own (at exit). Each
 * fails the way the real call does. The tool's streams (session.txt and the
 * report files) and its heap go through the core's runtime functions.
 */
#include <windows.h>
#include <shlobj.h>

#include "fault_harness.h"

using namespace fault;

namespace {

FAULT_REAL("kernel32.dll", CreateDirectoryA);
FAULT_REAL("kernel32.dll", RemoveDirectoryA);
FAULT_REAL("shell32.dll", SHGetFolderPathA);
FAULT_REAL("kernel32.dll", FormatMessageA);
FAULT_REAL("kernel32.dll", SetConsoleCtrlHandler);
FAULT_REAL("kernel32.dll", GetConsoleProcessList);

RealAddress* const kReals[] = {&realCreateDirectoryAAddress, &realRemoveDirectoryAAddress,
                               &realSHGetFolderPathAAddress, &realFormatMessageAAddress,
                               &realSetConsoleCtrlHandlerAddress, &realGetConsoleProcessListAddress};

__attribute__((constructor(101))) void resolveCaptureCalls()
{
    resolveAll(kReals, sizeof kReals / sizeof kReals[0]);
}

BOOL WINAPI wrapCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    // A folder the user may not write in.
    if (failsNow(kCall_CreateDirectoryA, FAULT_SITE, baseName(path)))
        return failWith(FALSE, ERROR_ACCESS_DENIED);
    return realCreateDirectoryA(path, security);
}

BOOL WINAPI wrapRemoveDirectoryA(LPCSTR path)
{
    // A folder another program has open (an Explorer window on it).
    if (failsNow(kCall_RemoveDirectoryA, FAULT_SITE, baseName(path)))
        return failWith(FALSE, ERROR_SHARING_VIOLATION);
    return realRemoveDirectoryA(path);
}

HRESULT WINAPI wrapSHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path)
{
    char detail[16] = "CSIDL ";
    appendNumber(detail, sizeof detail, static_cast<unsigned long>(folder));
    if (failsNow(kCall_SHGetFolderPathA, FAULT_SITE, detail)) {
        if (path != nullptr)
            path[0] = '\0';
        return E_FAIL;
    }
    return realSHGetFolderPathA(owner, folder, token, flags, path);
}

DWORD WINAPI wrapFormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPSTR text, DWORD size,
                                va_list* arguments)
{
    char detail[24] = "message ";
    appendNumber(detail, sizeof detail, id);
    // Windows has no text for it in that language.
    if (failsNow(kCall_FormatMessageA, FAULT_SITE, detail))
        return failWith<DWORD>(0, ERROR_MR_MID_NOT_FOUND);
    return realFormatMessageA(flags, source, id, language, text, size, arguments);
}

BOOL WINAPI wrapSetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add)
{
    if (failsNow(kCall_SetConsoleCtrlHandler, FAULT_SITE, handler != nullptr ? "the tool's handler" : "Ctrl+C on"))
        return failWith(FALSE, ERROR_INVALID_PARAMETER);
    return realSetConsoleCtrlHandler(handler, add);
}

DWORD WINAPI wrapGetConsoleProcessList(LPDWORD processes, DWORD count)
{
    // As without a console: the tool then never waits.
    if (failsNow(kCall_GetConsoleProcessList, FAULT_SITE))
        return failWith<DWORD>(0, ERROR_INVALID_HANDLE);
    return realGetConsoleProcessList(processes, count);
}

} // namespace

STAND_IN(CreateDirectoryA, 8)
STAND_IN(RemoveDirectoryA, 4)
STAND_IN(SHGetFolderPathA, 20)
STAND_IN(FormatMessageA, 28)
STAND_IN(SetConsoleCtrlHandler, 8)
STAND_IN(GetConsoleProcessList, 8)
