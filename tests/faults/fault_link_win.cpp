/*
 * The fault copies' wrappers of the printer link's calls (src/link, linked by
 * the program and by printer-capture alike): discovery through setupapi, the
 * two pipes' opens and closes, the command writes, the reply reads, their
 * polls and the cancel. Each fails the way the real call does; a pipe call
 * says which command it belongs to (START, QUERY, STOP), from the last
 * command written. And the first call of both exes, which narrows the DLL
 * search (src/startup/dll_search_win.cpp).
 */
#include <windows.h>
#include <setupapi.h>

#include "fault_harness.h"

using namespace fault;

namespace {

FAULT_REAL("setupapi.dll", SetupDiGetClassDevsA);
FAULT_REAL("setupapi.dll", SetupDiEnumDeviceInterfaces);
FAULT_REAL("setupapi.dll", SetupDiGetDeviceInterfaceDetailA);
FAULT_REAL("setupapi.dll", SetupDiDestroyDeviceInfoList);
FAULT_REAL("kernel32.dll", CreateFileA);
FAULT_REAL("kernel32.dll", CloseHandle);
FAULT_REAL("kernel32.dll", WriteFile);
FAULT_REAL("kernel32.dll", ReadFile);
FAULT_REAL("kernel32.dll", GetOverlappedResult);
FAULT_REAL("kernel32.dll", CancelIo);
FAULT_REAL("kernel32.dll", SetDllDirectoryA);

RealAddress* const kReals[] = {&realSetDllDirectoryAAddress, &realSetupDiGetClassDevsAAddress, &realSetupDiEnumDeviceInterfacesAddress,
                               &realSetupDiGetDeviceInterfaceDetailAAddress, &realSetupDiDestroyDeviceInfoListAddress,
                               &realCreateFileAAddress, &realCloseHandleAddress, &realWriteFileAddress,
                               &realReadFileAddress, &realGetOverlappedResultAddress, &realCancelIoAddress};

__attribute__((constructor(101))) void resolveLinkCalls()
{
    resolveAll(kReals, sizeof kReals / sizeof kReals[0]);
}

BOOL WINAPI wrapSetDllDirectoryA(LPCSTR path)
{
    // It fails only when it cannot copy the path; the exe runs on.
    if (failsNow(kCall_SetDllDirectoryA, FAULT_SITE))
        return failWith(FALSE, ERROR_NOT_ENOUGH_MEMORY);
    return realSetDllDirectoryA(path);
}

// The command last written, so that a reply read can say what it answers.
char lastCommand[12] = "none";

HDEVINFO WINAPI wrapSetupDiGetClassDevsA(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags)
{
    const uint32_t site = FAULT_SITE;
    if (failsNow(kCall_SetupDiGetClassDevsA, site))
        return failWith(INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY);
    HDEVINFO set = realSetupDiGetClassDevsA(guid, enumerator, parent, flags);
    if (set != INVALID_HANDLE_VALUE)
        track(kDeviceSets, reinterpret_cast<uintptr_t>(set), site, 0, "");
    return set;
}

BOOL WINAPI wrapSetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* guid, DWORD index,
                                            PSP_DEVICE_INTERFACE_DATA data)
{
    char detail[16] = "member ";
    appendNumber(detail, sizeof detail, index);
    if (failsNow(kCall_SetupDiEnumDeviceInterfaces, FAULT_SITE, detail))
        return failWith(FALSE, ERROR_NO_MORE_ITEMS);
    return realSetupDiEnumDeviceInterfaces(set, device, guid, index, data);
}

BOOL WINAPI wrapSetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                                 PDWORD required, PSP_DEVINFO_DATA device)
{
    if (failsNow(kCall_SetupDiGetDeviceInterfaceDetailA, FAULT_SITE))
        return failWith(FALSE, ERROR_INSUFFICIENT_BUFFER);
    return realSetupDiGetDeviceInterfaceDetailA(set, data, detail, size, required, device);
}

BOOL WINAPI wrapSetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    BOOL done = realSetupDiDestroyDeviceInfoList(set);
    if (done)
        untrack(kDeviceSets, reinterpret_cast<uintptr_t>(set));
    return done;
}

HANDLE WINAPI wrapCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile)
{
    const uint32_t site = FAULT_SITE;
    const char* name = baseName(path);
    if (failsNow(kCall_CreateFileA, site, name))
        return failWith(INVALID_HANDLE_VALUE, ERROR_SHARING_VIOLATION);
    HANDLE file = realCreateFileA(path, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE && same(name, "PIPE00"))
        __atomic_add_fetch(&block->commandPipeOpens, 1, __ATOMIC_SEQ_CST);
    if (file != INVALID_HANDLE_VALUE)
        track(kKernelHandles, reinterpret_cast<uintptr_t>(file), site, 0, name);
    return file;
}

// Only the handles CreateFileA gave are the copy's to count: the runtime's
// threads close handles of their own.
BOOL WINAPI wrapCloseHandle(HANDLE handle)
{
    BOOL done = realCloseHandle(handle);
    if (done)
        untrack(kKernelHandles, reinterpret_cast<uintptr_t>(handle));
    return done;
}

BOOL WINAPI wrapWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    // Which of the session's commands this is, for the reply reads after it.
    const char* text = static_cast<const char*>(bytes);
    auto holds = [&](const char* word) {
        DWORD length = static_cast<DWORD>(lstrlenA(word));
        for (DWORD at = 0; at + length <= count; ++at) {
            DWORD i = 0;
            while (i < length && text[at + i] == word[i])
                ++i;
            if (i == length)
                return true;
        }
        return false;
    };
    lastCommand[0] = '\0';
    append(lastCommand, sizeof lastCommand,
           holds("START") ? "START" : holds("SPI_GET") ? "QUERY" : holds("STOP") ? "STOP" : "other");
    if (failsNow(kCall_WriteFile, FAULT_SITE, lastCommand)) {
        if (written)
            *written = 0;
        return failWith(FALSE, ERROR_NO_DATA);
    }
    return realWriteFile(file, bytes, count, written, overlapped);
}

BOOL WINAPI wrapReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD received, LPOVERLAPPED overlapped)
{
    char detail[48] = {};
    appendNumber(detail, sizeof detail, count);
    append(detail, sizeof detail, " bytes after ");
    append(detail, sizeof detail, lastCommand);
    if (failsNow(kCall_ReadFile, FAULT_SITE, detail))
        return failWith(FALSE, ERROR_BROKEN_PIPE);
    return realReadFile(file, buffer, count, received, overlapped);
}

BOOL WINAPI wrapGetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD received, BOOL wait)
{
    char detail[48] = {};
    append(detail, sizeof detail, wait ? "waiting after " : "polling after ");
    append(detail, sizeof detail, lastCommand);
    if (failsNow(kCall_GetOverlappedResult, FAULT_SITE, detail)) {
        // A read that ends in error has ended: nothing writes into the
        // caller's buffer or record after this returns.
        realCancelIo(file);
        DWORD ignored = 0;
        realGetOverlappedResult(file, overlapped, &ignored, TRUE);
        return failWith(FALSE, ERROR_BROKEN_PIPE);
    }
    return realGetOverlappedResult(file, overlapped, received, wait);
}

BOOL WINAPI wrapCancelIo(HANDLE file)
{
    // Failed, the read is not cancelled and runs on until its reply comes.
    if (failsNow(kCall_CancelIo, FAULT_SITE, lastCommand))
        return failWith(FALSE, ERROR_INVALID_HANDLE);
    return realCancelIo(file);
}

} // namespace

STAND_IN(SetupDiGetClassDevsA, 16)
STAND_IN(SetupDiEnumDeviceInterfaces, 20)
STAND_IN(SetupDiGetDeviceInterfaceDetailA, 24)
STAND_IN(SetupDiDestroyDeviceInfoList, 4)
STAND_IN(CreateFileA, 28)
STAND_IN(CloseHandle, 4)
STAND_IN(WriteFile, 20)
STAND_IN(ReadFile, 20)
STAND_IN(GetOverlappedResult, 16)
STAND_IN(CancelIo, 4)
STAND_IN(SetDllDirectoryA, 4)
