/*
 * The harness of the fault copy of the program: linked beside the very
 * objects and libraries the shipped exe is linked from, it stands between
 * them and the system at link time. For each call that can fail it defines
 * the import's slot (__imp__CreateFileA@28 and so on), which the linker
 * takes before the import library's, so the program's unchanged
 * `call *__imp__CreateFileA@28` lands in a wrapper here; the runtime calls
 * the program makes directly (malloc, fopen...) it defines as functions.
 * Each wrapper counts its call, fails it when TARVIK_FAULT plans it (its
 * failure value and error code, as the real call fails), and counts the
 * objects made and given back; otherwise it passes the call on to the real
 * function, found with GetProcAddress. Release calls are counted, never
 * failed: they fail only on a handle that is not one.
 *
 * The harness never calls a wrapped function by its name: that would pull
 * the import library's member, and its slot, in again. Nothing here takes
 * memory from the heap or a thread-safe static: both would come back into
 * the wrappers.
 *
 * A wrapper records where it was called from (its return address, relative
 * to the image base); the driver names the function from the copy's symbols.
 * Until the harness's static initialiser has run, which the runtime does
 * first among them, after its own start-up (the argument vector's copy),
 * calls are passed on uncounted: those are the runtime's, not the program's.
 *
 * The counters live in the driver's named file mapping; without one (the
 * copy run by hand) they live here and the copy behaves as the program.
 */
#include <windows.h>
#include <commctrl.h>
#include <process.h>
#include <setupapi.h>
#include <shellapi.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "fault_block.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// ---- the real functions ----

decltype(&malloc) realMalloc;
decltype(&calloc) realCalloc;
decltype(&realloc) realRealloc;
decltype(&free) realFree;
decltype(&_beginthread) realBeginThread;
decltype(&fopen) realFopen;
decltype(&fwrite) realFwrite;
decltype(&fclose) realFclose;
decltype(&remove) realRemove;
decltype(&InitCommonControls) realInitCommonControls;
decltype(&DialogBoxParamA) realDialogBoxParamA;
decltype(&SetupDiGetClassDevsA) realSetupDiGetClassDevsA;
decltype(&SetupDiEnumDeviceInterfaces) realSetupDiEnumDeviceInterfaces;
decltype(&SetupDiGetDeviceInterfaceDetailA) realSetupDiGetDeviceInterfaceDetailA;
decltype(&SetupDiDestroyDeviceInfoList) realSetupDiDestroyDeviceInfoList;
decltype(&CreateFileA) realCreateFileA;
decltype(&CloseHandle) realCloseHandle;
decltype(&WriteFile) realWriteFile;
decltype(&ReadFile) realReadFile;
decltype(&GetOverlappedResult) realGetOverlappedResult;
decltype(&CancelIo) realCancelIo;
decltype(&GetEnvironmentVariableA) realGetEnvironmentVariableA;
decltype(&MultiByteToWideChar) realMultiByteToWideChar;
decltype(&HeapAlloc) realHeapAlloc;
decltype(&HeapFree) realHeapFree;
decltype(&LookupIconIdFromDirectoryEx) realLookupIconIdFromDirectoryEx;
decltype(&CreateIconFromResourceEx) realCreateIconFromResourceEx;
decltype(&DestroyIcon) realDestroyIcon;
decltype(&GetDC) realGetDC;
decltype(&ReleaseDC) realReleaseDC;
decltype(&BeginPaint) realBeginPaint;
decltype(&EndPaint) realEndPaint;
decltype(&GetCursorPos) realGetCursorPos;
decltype(&ScreenToClient) realScreenToClient;
decltype(&LoadCursorA) realLoadCursorA;
decltype(&SetWindowTextA) realSetWindowTextA;
decltype(&SetWindowTextW) realSetWindowTextW;
decltype(&GetWindowTextLengthA) realGetWindowTextLengthA;
decltype(&GetWindowTextA) realGetWindowTextA;
decltype(&MessageBoxA) realMessageBoxA;
decltype(&MessageBoxW) realMessageBoxW;
decltype(&CreateCompatibleBitmap) realCreateCompatibleBitmap;
decltype(&SetDIBits) realSetDIBits;
decltype(&GetObjectA) realGetObjectA;
decltype(&CreateBitmap) realCreateBitmap;
decltype(&CreateCompatibleDC) realCreateCompatibleDC;
decltype(&DeleteDC) realDeleteDC;
decltype(&SelectObject) realSelectObject;
decltype(&SetBkColor) realSetBkColor;
decltype(&BitBlt) realBitBlt;
decltype(&DeleteObject) realDeleteObject;
decltype(&CreateFontA) realCreateFontA;
decltype(&ShellExecuteA) realShellExecuteA;

struct RealFunction {
    const char* dll;
    const char* name;
    void* pointer;
};

template <typename T>
RealFunction real(const char* dll, const char* name, T& pointer)
{
    return {dll, name, reinterpret_cast<void*>(&pointer)};
}

bool resolved = false;

// On the first call of any wrapper, which the runtime's start-up makes on
// the one thread there is then (or in the static initialiser below).
void resolve()
{
    if (resolved)
        return;
    const RealFunction functions[] = {
        real("msvcrt.dll", "malloc", realMalloc),
        real("msvcrt.dll", "calloc", realCalloc),
        real("msvcrt.dll", "realloc", realRealloc),
        real("msvcrt.dll", "free", realFree),
        real("msvcrt.dll", "_beginthread", realBeginThread),
        real("msvcrt.dll", "fopen", realFopen),
        real("msvcrt.dll", "fwrite", realFwrite),
        real("msvcrt.dll", "fclose", realFclose),
        real("msvcrt.dll", "remove", realRemove),
        real("comctl32.dll", "InitCommonControls", realInitCommonControls),
        real("user32.dll", "DialogBoxParamA", realDialogBoxParamA),
        real("setupapi.dll", "SetupDiGetClassDevsA", realSetupDiGetClassDevsA),
        real("setupapi.dll", "SetupDiEnumDeviceInterfaces", realSetupDiEnumDeviceInterfaces),
        real("setupapi.dll", "SetupDiGetDeviceInterfaceDetailA", realSetupDiGetDeviceInterfaceDetailA),
        real("setupapi.dll", "SetupDiDestroyDeviceInfoList", realSetupDiDestroyDeviceInfoList),
        real("kernel32.dll", "CreateFileA", realCreateFileA),
        real("kernel32.dll", "CloseHandle", realCloseHandle),
        real("kernel32.dll", "WriteFile", realWriteFile),
        real("kernel32.dll", "ReadFile", realReadFile),
        real("kernel32.dll", "GetOverlappedResult", realGetOverlappedResult),
        real("kernel32.dll", "CancelIo", realCancelIo),
        real("kernel32.dll", "GetEnvironmentVariableA", realGetEnvironmentVariableA),
        real("kernel32.dll", "MultiByteToWideChar", realMultiByteToWideChar),
        real("kernel32.dll", "HeapAlloc", realHeapAlloc),
        real("kernel32.dll", "HeapFree", realHeapFree),
        real("user32.dll", "LookupIconIdFromDirectoryEx", realLookupIconIdFromDirectoryEx),
        real("user32.dll", "CreateIconFromResourceEx", realCreateIconFromResourceEx),
        real("user32.dll", "DestroyIcon", realDestroyIcon),
        real("user32.dll", "GetDC", realGetDC),
        real("user32.dll", "ReleaseDC", realReleaseDC),
        real("user32.dll", "BeginPaint", realBeginPaint),
        real("user32.dll", "EndPaint", realEndPaint),
        real("user32.dll", "GetCursorPos", realGetCursorPos),
        real("user32.dll", "ScreenToClient", realScreenToClient),
        real("user32.dll", "LoadCursorA", realLoadCursorA),
        real("user32.dll", "SetWindowTextA", realSetWindowTextA),
        real("user32.dll", "SetWindowTextW", realSetWindowTextW),
        real("user32.dll", "GetWindowTextLengthA", realGetWindowTextLengthA),
        real("user32.dll", "GetWindowTextA", realGetWindowTextA),
        real("user32.dll", "MessageBoxA", realMessageBoxA),
        real("user32.dll", "MessageBoxW", realMessageBoxW),
        real("gdi32.dll", "CreateCompatibleBitmap", realCreateCompatibleBitmap),
        real("gdi32.dll", "SetDIBits", realSetDIBits),
        real("gdi32.dll", "GetObjectA", realGetObjectA),
        real("gdi32.dll", "CreateBitmap", realCreateBitmap),
        real("gdi32.dll", "CreateCompatibleDC", realCreateCompatibleDC),
        real("gdi32.dll", "DeleteDC", realDeleteDC),
        real("gdi32.dll", "SelectObject", realSelectObject),
        real("gdi32.dll", "SetBkColor", realSetBkColor),
        real("gdi32.dll", "BitBlt", realBitBlt),
        real("gdi32.dll", "DeleteObject", realDeleteObject),
        real("gdi32.dll", "CreateFontA", realCreateFontA),
        real("shell32.dll", "ShellExecuteA", realShellExecuteA),
    };
    for (const RealFunction& f : functions) {
        // The DLLs whose every call is wrapped are no longer imported: loaded here.
        FARPROC address = GetProcAddress(LoadLibraryA(f.dll), f.name);
        if (address == nullptr) {
            // Nothing sensible can run without it; say which and end.
            char text[120] = "fault copy: no ";
            lstrcatA(text, f.name);
            OutputDebugStringA(text);
            TerminateProcess(GetCurrentProcess(), 99);
        }
        std::memcpy(f.pointer, &address, sizeof address);
    }
    resolved = true;
}

// ---- the shared block ----

FaultBlock ownBlock;
FaultBlock* block = &ownBlock;
// Set by the static initialiser below: from then on calls are the program's.
volatile bool startupOver = false;

// Set once the dialog has ended: what the runtime allocates after that is
// its exit's (in a coverage build, gcov writing its counts, which crashes on
// a refused block), not the program's, and goes uncounted as its start-up's.
volatile bool dialogOver = false;

// The runtime's start-up and exit blocks, passed on uncounted: their release
// later is no release of the program's.
constexpr int kStartupBlocks = 64;
void* startupBlocks[kStartupBlocks];

void noteStartupBlock(void* memory)
{
    if (memory == nullptr)
        return;
    if (!dialogOver)
        ++block->startupAllocations;
    for (void*& slot : startupBlocks)
        if (slot == nullptr) {
            slot = memory;
            return;
        }
}

bool wasStartupBlock(void* memory)
{
    for (void*& slot : startupBlocks)
        if (slot == memory && memory != nullptr) {
            slot = nullptr;
            return true;
        }
    return false;
}

// A crash ends the copy at once with its exception code, instead of Wine's
// debugger holding it (and the driver's output pipe) open.
LONG WINAPI endOnCrash(EXCEPTION_POINTERS* exception)
{
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// ---- small text helpers (no printf family: it may take memory) ----

void append(char* into, size_t size, const char* text)
{
    size_t at = 0;
    while (at + 1 < size && into[at] != '\0')
        ++at;
    for (; at + 1 < size && text != nullptr && *text != '\0'; ++text)
        into[at++] = *text;
    if (at < size)
        into[at] = '\0';
}

void appendNumber(char* into, size_t size, unsigned long value)
{
    char digits[16];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[16];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    append(into, size, text);
}

bool same(const char* a, const char* b)
{
    return lstrcmpA(a, b) == 0;
}

// Reads the next space-separated word of `plan` into `word`.
const char* nextWord(const char* plan, char* word, size_t size)
{
    while (*plan == ' ')
        ++plan;
    size_t n = 0;
    for (; *plan != '\0' && *plan != ' '; ++plan)
        if (n + 1 < size)
            word[n++] = *plan;
    word[n] = '\0';
    return plan;
}

void attach()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(endOnCrash);
    char plan[200] = {};
    DWORD length = realGetEnvironmentVariableA(kFaultVariable, plan, sizeof plan);
    if (length == 0 || length >= sizeof plan)
        return;
    char name[100];
    const char* rest = nextWord(plan, name, sizeof name);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping == nullptr)
        return;
    // Open for the life of the process; the driver holds it beyond.
    auto* shared = static_cast<FaultBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(FaultBlock)));
    if (shared == nullptr)
        return;
    shared->startupAllocations = block->startupAllocations;
    shared->faultCount = 0;
    for (;;) {
        char call[64], index[16];
        rest = nextWord(rest, call, sizeof call);
        rest = nextWord(rest, index, sizeof index);
        if (call[0] == '\0' || index[0] == '\0' || shared->faultCount == kMaxFaults)
            break;
        PlannedFault& fault = shared->faults[shared->faultCount++];
        fault.call = -1;
        for (int32_t c = 0; c < kFaultCallCount; ++c)
            if (same(faultCallName(c), call))
                fault.call = c;
        fault.index = 0;
        for (const char* d = index; *d >= '0' && *d <= '9'; ++d)
            fault.index = fault.index * 10 + (*d - '0');
    }
    __atomic_store_n(&shared->attached, 1, __ATOMIC_SEQ_CST);
    block = shared;
}

// First among the static initialisers: the runtime's start-up is over.
__attribute__((constructor(101))) void endOfStartup()
{
    resolve();
    attach();
    startupOver = true;
}

uint32_t siteOf(void* returnAddress)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(returnAddress) -
                                 reinterpret_cast<uintptr_t>(&__ImageBase));
}

#define SITE siteOf(__builtin_return_address(0))

// Counts the call; true when it is one to fail.
bool failsNow(FaultCall call, uint32_t site, const char* detail = "")
{
    if (!startupOver)
        return false;
    const int32_t index = __atomic_add_fetch(&block->calls[call], 1, __ATOMIC_SEQ_CST);
    for (int f = 0; f < block->faultCount; ++f) {
        PlannedFault& fault = block->faults[f];
        if (fault.call != call || fault.index != index)
            continue;
        fault.site = site;
        fault.detail[0] = '\0';
        append(fault.detail, sizeof fault.detail, detail);
        if (f == 0)
            for (int32_t c = 0; c < kFaultCallCount; ++c)
                block->callsAtFirst[c] = __atomic_load_n(&block->calls[c], __ATOMIC_SEQ_CST);
        __atomic_store_n(&fault.injected, 1, __ATOMIC_SEQ_CST);
        return true;
    }
    return false;
}

// A window text or box call after the last planned fault: the trail in
// which a fallback shows (or the fault's own call, which ends up there too).
void trail(FaultCall call, uint32_t site)
{
    if (!startupOver || block->faultCount == 0 ||
        !__atomic_load_n(&block->faults[block->faultCount - 1].injected, __ATOMIC_SEQ_CST))
        return;
    const int32_t at = __atomic_fetch_add(&block->trailCount, 1, __ATOMIC_SEQ_CST);
    if (at < kTrailSize)
        block->trail[at] = {call, __atomic_load_n(&block->calls[call], __ATOMIC_SEQ_CST), site};
}

template <typename T>
T counted(FaultObject kind, T made, T none)
{
    if (made != none && startupOver)
        __atomic_add_fetch(&block->live[kind], 1, __ATOMIC_SEQ_CST);
    return made;
}

void released(FaultObject kind, bool done)
{
    if (done && startupOver)
        __atomic_sub_fetch(&block->live[kind], 1, __ATOMIC_SEQ_CST);
}

template <typename T>
T failWith(T value, DWORD error)
{
    SetLastError(error);
    return value;
}

struct SizeDetail {
    char text[24] = {};
    explicit SizeDetail(size_t size)
    {
        appendNumber(text, sizeof text, static_cast<unsigned long>(size));
        append(text, sizeof text, " bytes");
    }
};

// The command last written, so that a reply read can say what it answers.
char lastCommand[12] = "none";

// ---- the heap and the runtime's calls ----

void* takeFromHeap(FaultCall call, size_t size, uint32_t site, void* (*make)(size_t, size_t), size_t count)
{
    resolve();
    if (!startupOver || dialogOver) {
        void* memory = make(size, count);
        noteStartupBlock(memory);
        return memory;
    }
    if (failsNow(call, site, SizeDetail(size * count).text)) {
        errno = ENOMEM;
        return nullptr;
    }
    return counted(kHeapBlocks, make(size, count), static_cast<void*>(nullptr));
}

} // namespace

// Defined, not only slotted: the program's objects call these directly.
extern "C" void* malloc(size_t size)
{
    return takeFromHeap(kCall_malloc, size, SITE, [](size_t s, size_t) { return realMalloc(s); }, 1);
}

extern "C" void* calloc(size_t count, size_t size)
{
    return takeFromHeap(kCall_calloc, size, SITE, [](size_t s, size_t n) { return realCalloc(n, s); }, count);
}

extern "C" void free(void* memory)
{
    resolve();
    released(kHeapBlocks, memory != nullptr && !wasStartupBlock(memory));
    realFree(memory);
}

extern "C" void* realloc(void* memory, size_t size)
{
    resolve();
    if (memory == nullptr)
        return takeFromHeap(kCall_realloc, size, SITE, [](size_t s, size_t) { return realRealloc(nullptr, s); }, 1);
    if (failsNow(kCall_realloc, SITE, SizeDetail(size).text)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* moved = realRealloc(memory, size);
    // A size of 0 gives the block back.
    if (size == 0)
        released(kHeapBlocks, !wasStartupBlock(memory));
    else if (moved != nullptr && moved != memory && wasStartupBlock(memory))
        noteStartupBlock(moved);
    return moved;
}

extern "C" FILE* fopen(const char* path, const char* mode)
{
    resolve();
    if (failsNow(kCall_fopen, SITE, mode)) {
        errno = EACCES;
        return nullptr;
    }
    return counted(kStreams, realFopen(path, mode), static_cast<FILE*>(nullptr));
}

extern "C" size_t fwrite(const void* bytes, size_t size, size_t count, FILE* file)
{
    resolve();
    if (failsNow(kCall_fwrite, SITE, SizeDetail(size * count).text)) {
        // A full disk: part of it written, the count says how much.
        size_t part = realFwrite(bytes, size, count / 2, file);
        errno = ENOSPC;
        return part;
    }
    return realFwrite(bytes, size, count, file);
}

extern "C" int fclose(FILE* file)
{
    resolve();
    // The stream is gone either way; a failed close lost what it held.
    bool fails = failsNow(kCall_fclose, SITE);
    int result = realFclose(file);
    released(kStreams, true);
    if (fails) {
        errno = ENOSPC;
        return EOF;
    }
    return result;
}

extern "C" int remove(const char* path)
{
    resolve();
    if (failsNow(kCall_remove, SITE)) {
        errno = EACCES;
        return -1;
    }
    return realRemove(path);
}

namespace {

uintptr_t __cdecl wrapBeginThread(void(__cdecl* start)(void*), unsigned stack, void* argument)
{
    if (failsNow(kCall__beginthread, SITE)) {
        errno = EAGAIN;
        return static_cast<uintptr_t>(-1);
    }
    // The runtime owns the thread's handle: not the program's to close.
    return realBeginThread(start, stack, argument);
}

void WINAPI wrapInitCommonControls()
{
    // It returns nothing; failing it is leaving the classes unregistered.
    if (!failsNow(kCall_InitCommonControls, SITE))
        realInitCommonControls();
}

INT_PTR WINAPI wrapDialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM value)
{
    if (failsNow(kCall_DialogBoxParamA, SITE))
        return failWith<INT_PTR>(-1, ERROR_NOT_ENOUGH_MEMORY);
    const INT_PTR result = realDialogBoxParamA(instance, name, parent, procedure, value);
    dialogOver = true;
    return result;
}

HDEVINFO WINAPI wrapSetupDiGetClassDevsA(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags)
{
    if (failsNow(kCall_SetupDiGetClassDevsA, SITE))
        return failWith(INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kDeviceSets, realSetupDiGetClassDevsA(guid, enumerator, parent, flags), INVALID_HANDLE_VALUE);
}

BOOL WINAPI wrapSetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* guid, DWORD index,
                                            PSP_DEVICE_INTERFACE_DATA data)
{
    if (failsNow(kCall_SetupDiEnumDeviceInterfaces, SITE))
        return failWith(FALSE, ERROR_NO_MORE_ITEMS);
    return realSetupDiEnumDeviceInterfaces(set, device, guid, index, data);
}

BOOL WINAPI wrapSetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                                 PDWORD required, PSP_DEVINFO_DATA device)
{
    if (failsNow(kCall_SetupDiGetDeviceInterfaceDetailA, SITE))
        return failWith(FALSE, ERROR_INSUFFICIENT_BUFFER);
    return realSetupDiGetDeviceInterfaceDetailA(set, data, detail, size, required, device);
}

BOOL WINAPI wrapSetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    BOOL done = realSetupDiDestroyDeviceInfoList(set);
    released(kDeviceSets, done);
    return done;
}

HANDLE WINAPI wrapCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\')
            name = p + 1;
    if (failsNow(kCall_CreateFileA, SITE, name))
        return failWith(INVALID_HANDLE_VALUE, ERROR_SHARING_VIOLATION);
    HANDLE file = realCreateFileA(path, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE && same(name, "PIPE00"))
        __atomic_add_fetch(&block->commandPipeOpens, 1, __ATOMIC_SEQ_CST);
    return counted(kKernelHandles, file, INVALID_HANDLE_VALUE);
}

BOOL WINAPI wrapCloseHandle(HANDLE handle)
{
    BOOL done = realCloseHandle(handle);
    released(kKernelHandles, done);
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
    if (failsNow(kCall_WriteFile, SITE, lastCommand)) {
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
    if (failsNow(kCall_ReadFile, SITE, detail))
        return failWith(FALSE, ERROR_BROKEN_PIPE);
    return realReadFile(file, buffer, count, received, overlapped);
}

BOOL WINAPI wrapGetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD received, BOOL wait)
{
    char detail[48] = {};
    append(detail, sizeof detail, wait ? "waiting after " : "polling after ");
    append(detail, sizeof detail, lastCommand);
    if (failsNow(kCall_GetOverlappedResult, SITE, detail)) {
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
    if (failsNow(kCall_CancelIo, SITE, lastCommand))
        return failWith(FALSE, ERROR_INVALID_HANDLE);
    return realCancelIo(file);
}

DWORD WINAPI wrapGetEnvironmentVariableA(LPCSTR name, LPSTR value, DWORD size)
{
    if (failsNow(kCall_GetEnvironmentVariableA, SITE, name))
        return failWith<DWORD>(0, ERROR_ENVVAR_NOT_FOUND);
    return realGetEnvironmentVariableA(name, value, size);
}

int WINAPI wrapMultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR wide, int size)
{
    if (failsNow(kCall_MultiByteToWideChar, SITE))
        return failWith(0, ERROR_INSUFFICIENT_BUFFER);
    return realMultiByteToWideChar(codePage, flags, text, length, wide, size);
}

LPVOID WINAPI wrapHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    if (failsNow(kCall_HeapAlloc, SITE, SizeDetail(size).text))
        return failWith<LPVOID>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kHeapBlocks, realHeapAlloc(heap, flags, size), static_cast<LPVOID>(nullptr));
}

BOOL WINAPI wrapHeapFree(HANDLE heap, DWORD flags, LPVOID memory)
{
    BOOL done = realHeapFree(heap, flags, memory);
    released(kHeapBlocks, done && memory != nullptr);
    return done;
}

HINSTANCE WINAPI wrapShellExecuteA(HWND, LPCSTR, LPCSTR file, LPCSTR parameters, LPCSTR, INT)
{
    if (failsNow(kCall_ShellExecuteA, SITE, file))
        return failWith(reinterpret_cast<HINSTANCE>(SE_ERR_FNF), ERROR_FILE_NOT_FOUND);
    // Counted, not carried out: the table would leave a Notepad or a
    // browser behind every case.
    if (file != nullptr && same(file, "notepad")) {
        block->notepadParameters[0] = '\0';
        append(block->notepadParameters, sizeof block->notepadParameters, parameters);
        __atomic_add_fetch(&block->notepadOpens, 1, __ATOMIC_SEQ_CST);
    } else {
        block->linkTarget[0] = '\0';
        append(block->linkTarget, sizeof block->linkTarget, file);
        __atomic_add_fetch(&block->linkOpens, 1, __ATOMIC_SEQ_CST);
    }
    return reinterpret_cast<HINSTANCE>(42);
}

int WINAPI wrapLookupIconIdFromDirectoryEx(PBYTE directory, BOOL icon, int width, int height, UINT flags)
{
    if (failsNow(kCall_LookupIconIdFromDirectoryEx, SITE))
        return failWith(0, ERROR_INVALID_DATA);
    return realLookupIconIdFromDirectoryEx(directory, icon, width, height, flags);
}

HICON WINAPI wrapCreateIconFromResourceEx(PBYTE bits, DWORD size, BOOL icon, DWORD version, int width, int height,
                                          UINT flags)
{
    if (failsNow(kCall_CreateIconFromResourceEx, SITE))
        return failWith<HICON>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kUserObjects, realCreateIconFromResourceEx(bits, size, icon, version, width, height, flags),
                   static_cast<HICON>(nullptr));
}

BOOL WINAPI wrapDestroyIcon(HICON icon)
{
    BOOL done = realDestroyIcon(icon);
    released(kUserObjects, done);
    return done;
}

HDC WINAPI wrapGetDC(HWND window)
{
    if (failsNow(kCall_GetDC, SITE))
        return failWith<HDC>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kDeviceContexts, realGetDC(window), static_cast<HDC>(nullptr));
}

int WINAPI wrapReleaseDC(HWND window, HDC context)
{
    int done = context != nullptr ? realReleaseDC(window, context) : 0;
    released(kDeviceContexts, done != 0);
    return done;
}

HBITMAP WINAPI wrapCreateCompatibleBitmap(HDC context, int width, int height)
{
    if (failsNow(kCall_CreateCompatibleBitmap, SITE))
        return failWith<HBITMAP>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kGdiObjects, realCreateCompatibleBitmap(context, width, height), static_cast<HBITMAP>(nullptr));
}

int WINAPI wrapSetDIBits(HDC context, HBITMAP bitmap, UINT start, UINT lines, const VOID* bits,
                         const BITMAPINFO* info, UINT usage)
{
    if (failsNow(kCall_SetDIBits, SITE))
        return failWith(0, ERROR_INVALID_PARAMETER);
    return realSetDIBits(context, bitmap, start, lines, bits, info, usage);
}

int WINAPI wrapGetObjectA(HANDLE object, int size, LPVOID into)
{
    if (failsNow(kCall_GetObjectA, SITE))
        return failWith(0, ERROR_INVALID_HANDLE);
    return realGetObjectA(object, size, into);
}

HBITMAP WINAPI wrapCreateBitmap(int width, int height, UINT planes, UINT bits, const VOID* initial)
{
    if (failsNow(kCall_CreateBitmap, SITE))
        return failWith<HBITMAP>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kGdiObjects, realCreateBitmap(width, height, planes, bits, initial), static_cast<HBITMAP>(nullptr));
}

HDC WINAPI wrapCreateCompatibleDC(HDC context)
{
    if (failsNow(kCall_CreateCompatibleDC, SITE))
        return failWith<HDC>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kDeviceContexts, realCreateCompatibleDC(context), static_cast<HDC>(nullptr));
}

BOOL WINAPI wrapDeleteDC(HDC context)
{
    BOOL done = realDeleteDC(context);
    released(kDeviceContexts, done);
    return done;
}

HGDIOBJ WINAPI wrapSelectObject(HDC context, HGDIOBJ object)
{
    if (failsNow(kCall_SelectObject, SITE))
        return failWith<HGDIOBJ>(nullptr, ERROR_INVALID_PARAMETER);
    return realSelectObject(context, object);
}

COLORREF WINAPI wrapSetBkColor(HDC context, COLORREF colour)
{
    if (failsNow(kCall_SetBkColor, SITE))
        return failWith<COLORREF>(CLR_INVALID, ERROR_INVALID_PARAMETER);
    return realSetBkColor(context, colour);
}

BOOL WINAPI wrapBitBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD operation)
{
    if (failsNow(kCall_BitBlt, SITE))
        return failWith(FALSE, ERROR_INVALID_PARAMETER);
    return realBitBlt(target, x, y, width, height, source, sx, sy, operation);
}

BOOL WINAPI wrapDeleteObject(HGDIOBJ object)
{
    BOOL done = realDeleteObject(object);
    released(kGdiObjects, done);
    return done;
}

HCURSOR WINAPI wrapLoadCursorA(HINSTANCE instance, LPCSTR name)
{
    if (failsNow(kCall_LoadCursorA, SITE))
        return failWith<HCURSOR>(nullptr, ERROR_RESOURCE_NAME_NOT_FOUND);
    // Shared system cursors: never released, not counted.
    return realLoadCursorA(instance, name);
}

HFONT WINAPI wrapCreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                             DWORD underline, DWORD strikeOut, DWORD charset, DWORD precision, DWORD clipping,
                             DWORD quality, DWORD pitch, LPCSTR face)
{
    if (failsNow(kCall_CreateFontA, SITE))
        return failWith<HFONT>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kGdiObjects,
                   realCreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                   charset, precision, clipping, quality, pitch, face),
                   static_cast<HFONT>(nullptr));
}

HDC WINAPI wrapBeginPaint(HWND window, LPPAINTSTRUCT paint)
{
    if (failsNow(kCall_BeginPaint, SITE)) {
        // Validated all the same, or the failed paint would come back for
        // good; the caller gets no context.
        ValidateRect(window, nullptr);
        ZeroMemory(paint, sizeof *paint);
        return failWith<HDC>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    }
    return counted(kDeviceContexts, realBeginPaint(window, paint), static_cast<HDC>(nullptr));
}

BOOL WINAPI wrapEndPaint(HWND window, const PAINTSTRUCT* paint)
{
    released(kDeviceContexts, paint->hdc != nullptr);
    return paint->hdc != nullptr ? realEndPaint(window, paint) : TRUE;
}

BOOL WINAPI wrapGetCursorPos(LPPOINT at)
{
    if (failsNow(kCall_GetCursorPos, SITE))
        return failWith(FALSE, ERROR_ACCESS_DENIED);
    return realGetCursorPos(at);
}

BOOL WINAPI wrapScreenToClient(HWND window, LPPOINT at)
{
    if (failsNow(kCall_ScreenToClient, SITE))
        return failWith(FALSE, ERROR_INVALID_WINDOW_HANDLE);
    return realScreenToClient(window, at);
}

BOOL WINAPI wrapSetWindowTextA(HWND window, LPCSTR text)
{
    const uint32_t site = SITE;
    if (failsNow(kCall_SetWindowTextA, site))
        return failWith(FALSE, ERROR_NOT_ENOUGH_MEMORY);
    trail(kCall_SetWindowTextA, site);
    return realSetWindowTextA(window, text);
}

int WINAPI wrapGetWindowTextLengthA(HWND window)
{
    if (failsNow(kCall_GetWindowTextLengthA, SITE))
        return failWith(0, ERROR_INVALID_WINDOW_HANDLE);
    return realGetWindowTextLengthA(window);
}

int WINAPI wrapGetWindowTextA(HWND window, LPSTR text, int size)
{
    if (failsNow(kCall_GetWindowTextA, SITE)) {
        if (text && size > 0)
            text[0] = '\0';
        return failWith(0, ERROR_INVALID_WINDOW_HANDLE);
    }
    return realGetWindowTextA(window, text, size);
}

int WINAPI wrapMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    const uint32_t site = SITE;
    if (failsNow(kCall_MessageBoxA, site))
        return failWith(0, ERROR_NOT_ENOUGH_MEMORY);
    trail(kCall_MessageBoxA, site);
    return realMessageBoxA(owner, text, caption, style);
}

BOOL WINAPI wrapSetWindowTextW(HWND window, LPCWSTR text)
{
    const uint32_t site = SITE;
    if (failsNow(kCall_SetWindowTextW, site))
        return failWith(FALSE, ERROR_NOT_ENOUGH_MEMORY);
    trail(kCall_SetWindowTextW, site);
    return realSetWindowTextW(window, text);
}

int WINAPI wrapMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style)
{
    const uint32_t site = SITE;
    if (failsNow(kCall_MessageBoxW, site))
        return failWith(0, ERROR_NOT_ENOUGH_MEMORY);
    trail(kCall_MessageBoxW, site);
    return realMessageBoxW(owner, text, caption, style);
}

// The bytes a stdcall function takes from the stack: the @N of its name.
template <typename R, typename... A>
constexpr int stackBytes(R(WINAPI*)(A...))
{
    return (0 + ... + static_cast<int>((sizeof(A) + 3) / 4 * 4));
}

} // namespace

// ---- the slots ----

// STAND_IN(function, N): the program's calls through __imp__function@N go
// to wrapfunction; the wrapper's type must be the function's own.
#define STAND_IN(function, bytes) \
    static_assert(std::is_same<decltype(&function), decltype(&wrap##function)>::value, #function); \
    static_assert(stackBytes(&wrap##function) == bytes, #function " takes " #bytes " bytes"); \
    extern "C" __attribute__((used)) decltype(&function) const slot##function __asm__("__imp__" #function "@" #bytes) = \
        wrap##function;

STAND_IN(InitCommonControls, 0)
STAND_IN(DialogBoxParamA, 20)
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
STAND_IN(GetEnvironmentVariableA, 12)
STAND_IN(MultiByteToWideChar, 24)
STAND_IN(HeapAlloc, 12)
STAND_IN(HeapFree, 12)
STAND_IN(ShellExecuteA, 24)
STAND_IN(LookupIconIdFromDirectoryEx, 20)
STAND_IN(CreateIconFromResourceEx, 28)
STAND_IN(DestroyIcon, 4)
STAND_IN(GetDC, 4)
STAND_IN(ReleaseDC, 8)
STAND_IN(CreateCompatibleBitmap, 12)
STAND_IN(SetDIBits, 28)
STAND_IN(GetObjectA, 12)
STAND_IN(CreateBitmap, 20)
STAND_IN(CreateCompatibleDC, 4)
STAND_IN(DeleteDC, 4)
STAND_IN(SelectObject, 8)
STAND_IN(SetBkColor, 8)
STAND_IN(BitBlt, 36)
STAND_IN(DeleteObject, 4)
STAND_IN(LoadCursorA, 8)
STAND_IN(CreateFontA, 56)
STAND_IN(BeginPaint, 8)
STAND_IN(EndPaint, 8)
STAND_IN(GetCursorPos, 4)
STAND_IN(ScreenToClient, 8)
STAND_IN(SetWindowTextA, 8)
STAND_IN(GetWindowTextLengthA, 4)
STAND_IN(GetWindowTextA, 12)
STAND_IN(MessageBoxA, 16)
STAND_IN(SetWindowTextW, 8)
STAND_IN(MessageBoxW, 16)

// The runtime's functions have cdecl slots without a byte count; the ones
// that the program calls directly are also defined above, so that neither
// name pulls the import library's member in.
extern "C" __attribute__((used)) decltype(&_beginthread) const slotBeginThread __asm__("__imp___beginthread") =
    wrapBeginThread;
extern "C" __attribute__((used)) decltype(&malloc) const slotMalloc __asm__("__imp__malloc") = malloc;
extern "C" __attribute__((used)) decltype(&calloc) const slotCalloc __asm__("__imp__calloc") = calloc;
extern "C" __attribute__((used)) decltype(&realloc) const slotRealloc __asm__("__imp__realloc") = realloc;
extern "C" __attribute__((used)) decltype(&free) const slotFree __asm__("__imp__free") = free;
extern "C" __attribute__((used)) decltype(&fopen) const slotFopen __asm__("__imp__fopen") = fopen;
extern "C" __attribute__((used)) decltype(&fwrite) const slotFwrite __asm__("__imp__fwrite") = fwrite;
extern "C" __attribute__((used)) decltype(&fclose) const slotFclose __asm__("__imp__fclose") = fclose;
extern "C" __attribute__((used)) decltype(&remove) const slotRemove __asm__("__imp__remove") = remove;
