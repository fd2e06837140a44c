/*
 * The wrappers of the fault copy of the program (see fault_hooks_win.h).
 * Each counts its call; the planned one (TARVIK_FAULT names the call and
 * its index) fails the way the real call fails, with its failure value and
 * error code, and what it would have made is not made. Release calls are
 * counted but never failed: their failure means a handle that is not one,
 * and the program ignores their results. Objects are counted when made and
 * when given back, so that the driver can see whatever is left.
 *
 * The counters live in the driver's named file mapping; without one (the
 * copy run by hand) they live here and the copy behaves as the program.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fault_hooks_win.h"
#include "fault_block.h"

#undef malloc
#undef free
#undef __real_malloc
#undef _beginthread
#undef InitCommonControls
#undef DialogBoxParamA
#undef SetupDiGetClassDevsA
#undef SetupDiEnumDeviceInterfaces
#undef SetupDiGetDeviceInterfaceDetailA
#undef SetupDiDestroyDeviceInfoList
#undef CreateFileA
#undef CloseHandle
#undef WriteFile
#undef ReadFile
#undef GetOverlappedResult
#undef GetEnvironmentVariableA
#undef fopen
#undef fwrite
#undef fclose
#undef remove
#undef ShellExecuteA
#undef LookupIconIdFromDirectoryEx
#undef CreateIconFromResourceEx
#undef DestroyIcon
#undef GetDC
#undef ReleaseDC
#undef CreateCompatibleBitmap
#undef SetDIBits
#undef GetObjectA
#undef CreateBitmap
#undef CreateCompatibleDC
#undef DeleteDC
#undef SelectObject
#undef SetBkColor
#undef BitBlt
#undef DeleteObject
#undef LoadCursorA
#undef CreateFontA
#undef BeginPaint
#undef EndPaint
#undef GetCursorPos
#undef ScreenToClient
#undef SetWindowTextA
#undef GetWindowTextLengthA
#undef GetWindowTextA
#undef MessageBoxA
#undef MultiByteToWideChar
#undef SetWindowTextW
#undef MessageBoxW
#undef HeapAlloc
#undef HeapFree

// The heap itself: the exe is linked with --wrap=malloc, so malloc here
// would be the start-up heap's, counted as the runtime's.
extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* memory);

namespace {

FaultBlock ownBlock = {0, {}, -1, 0, 0, {}, {}, 0, {}, 0, -1, 0, 0, {}};

// A crash ends the copy at once with its exception code, instead of Wine's
// debugger holding it (and the driver's output pipe) open.
LONG WINAPI endOnCrash(EXCEPTION_POINTERS* exception)
{
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

FaultBlock* attach()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(endOnCrash);
    char plan[160] = {};
    DWORD length = GetEnvironmentVariableA(kFaultVariable, plan, sizeof plan);
    if (length == 0 || length >= sizeof plan)
        return &ownBlock;
    char name[100] = {};
    char call[64] = {};
    char provoking[64] = {};
    int index = 0;
    int provokingIndex = 0;
    int fields = std::sscanf(plan, "%99s %63s %d %63s %d", name, call, &index, provoking, &provokingIndex);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping == nullptr)
        return &ownBlock;
    // Open for the life of the process; the driver holds it beyond.
    auto* block = static_cast<FaultBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(FaultBlock)));
    if (block == nullptr)
        return &ownBlock;
    block->plannedCall = -1;
    block->provokingCall = -1;
    for (int32_t c = 0; c < kFaultCallCount; ++c) {
        if (fields >= 3 && std::strcmp(faultCallName(c), call) == 0)
            block->plannedCall = c;
        if (fields == 5 && std::strcmp(faultCallName(c), provoking) == 0)
            block->provokingCall = c;
    }
    block->plannedIndex = index;
    block->provokingIndex = provokingIndex;
    __atomic_store_n(&block->attached, 1, __ATOMIC_SEQ_CST);
    return block;
}

// Found at the first call, which the runtime's start-up makes before any
// static initialiser has run, on the one thread there is then.
FaultBlock* shared = nullptr;

FaultBlock* theBlock()
{
    if (shared == nullptr) {
        // The runtime's sscanf may take memory itself: those calls, made
        // while the plan is read, are the runtime's and go uncounted.
        shared = &ownBlock;
        shared = attach();
    }
    return shared;
}

// The command last written, so that a reply read can say what it answers.
char lastCommand[12] = "none";

void setSite(const char* site, const char* detail)
{
    std::snprintf(theBlock()->site, sizeof theBlock()->site, "%s%s%s", site, detail[0] ? " " : "", detail);
}

// Counts the call; true when it is the one to fail.
bool failsNow(FaultCall call, const char* site, const char* detail = "")
{
    int32_t index = __atomic_add_fetch(&theBlock()->calls[call], 1, __ATOMIC_SEQ_CST);
    if (call == theBlock()->provokingCall && index == theBlock()->provokingIndex) {
        for (int32_t c = 0; c < kFaultCallCount; ++c)
            theBlock()->callsAtProvoking[c] = __atomic_load_n(&theBlock()->calls[c], __ATOMIC_SEQ_CST);
        __atomic_store_n(&theBlock()->provoked, 1, __ATOMIC_SEQ_CST);
        return true;
    }
    if (call != theBlock()->plannedCall || index != theBlock()->plannedIndex)
        return false;
    setSite(site, detail);
    __atomic_store_n(&theBlock()->injected, 1, __ATOMIC_SEQ_CST);
    return true;
}

template <typename T>
T counted(FaultObject kind, T made, T none)
{
    if (made != none)
        __atomic_add_fetch(&theBlock()->live[kind], 1, __ATOMIC_SEQ_CST);
    return made;
}

void released(FaultObject kind, bool done)
{
    if (done)
        __atomic_sub_fetch(&theBlock()->live[kind], 1, __ATOMIC_SEQ_CST);
}

template <typename T>
T failWith(T value, DWORD error)
{
    SetLastError(error);
    return value;
}

// No thread_local: its storage would come from malloc, and so back here.
struct SizeDetail {
    char text[24];
    explicit SizeDetail(size_t size) { std::snprintf(text, sizeof text, "%u bytes", static_cast<unsigned>(size)); }
};

} // namespace

// Set once the dialog has ended: the runtime's mallocs after that are its
// tear-down's (in a coverage build, gcov writing its counts, which crashes on
// a refused block), not the program's to handle, and go uncounted.
namespace {
bool dialogEnded = false;
}

extern "C" void* faultRuntimeMalloc(size_t size)
{
    if (__atomic_load_n(&dialogEnded, __ATOMIC_SEQ_CST))
        return __real_malloc(size);
    if (failsNow(kCall_runtimeMalloc, "runtime", SizeDetail(size).text)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}

extern "C" void* faultMalloc(size_t size, const char* site)
{
    if (failsNow(kCall_malloc, site, SizeDetail(size).text)) {
        errno = ENOMEM;
        return nullptr;
    }
    return counted(kHeapBlocks, __real_malloc(size), static_cast<void*>(nullptr));
}

extern "C" void faultFree(void* memory)
{
    released(kHeapBlocks, memory != nullptr);
    __real_free(memory);
}

uintptr_t fault__beginthread(const char* site, void(__cdecl* start)(void*), unsigned stack, void* argument)
{
    if (failsNow(kCall__beginthread, site)) {
        errno = EAGAIN;
        return static_cast<uintptr_t>(-1);
    }
    // The runtime owns the thread's handle: not the program's to close.
    return _beginthread(start, stack, argument);
}

void fault_InitCommonControls(const char* site)
{
    // It returns nothing; failing it is leaving the classes unregistered.
    if (!failsNow(kCall_InitCommonControls, site))
        InitCommonControls();
}

INT_PTR fault_DialogBoxParamA(const char* site, HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure,
                              LPARAM value)
{
    if (failsNow(kCall_DialogBoxParamA, site))
        return failWith<INT_PTR>(-1, ERROR_NOT_ENOUGH_MEMORY);
    INT_PTR result = DialogBoxParamA(instance, name, parent, procedure, value);
    __atomic_store_n(&dialogEnded, true, __ATOMIC_SEQ_CST);
    return result;
}

HDEVINFO fault_SetupDiGetClassDevsA(const char* site, const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags)
{
    if (failsNow(kCall_SetupDiGetClassDevsA, site))
        return failWith(INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kDeviceSets, SetupDiGetClassDevsA(guid, enumerator, parent, flags), INVALID_HANDLE_VALUE);
}

BOOL fault_SetupDiEnumDeviceInterfaces(const char* site, HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* guid,
                                       DWORD index, PSP_DEVICE_INTERFACE_DATA data)
{
    if (failsNow(kCall_SetupDiEnumDeviceInterfaces, site))
        return failWith(FALSE, ERROR_NO_MORE_ITEMS);
    return SetupDiEnumDeviceInterfaces(set, device, guid, index, data);
}

BOOL fault_SetupDiGetDeviceInterfaceDetailA(const char* site, HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                            PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size, PDWORD required,
                                            PSP_DEVINFO_DATA device)
{
    if (failsNow(kCall_SetupDiGetDeviceInterfaceDetailA, site))
        return failWith(FALSE, ERROR_INSUFFICIENT_BUFFER);
    return SetupDiGetDeviceInterfaceDetailA(set, data, detail, size, required, device);
}

BOOL fault_SetupDiDestroyDeviceInfoList(const char*, HDEVINFO set)
{
    BOOL done = SetupDiDestroyDeviceInfoList(set);
    released(kDeviceSets, done);
    return done;
}

HANDLE fault_CreateFileA(const char* site, LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flags, HANDLE templateFile)
{
    const char* suffix = std::strrchr(path, '\\');
    if (failsNow(kCall_CreateFileA, site, suffix ? suffix + 1 : path))
        return failWith(INVALID_HANDLE_VALUE, ERROR_SHARING_VIOLATION);
    HANDLE file = CreateFileA(path, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE && suffix && std::strcmp(suffix, "\\PIPE00") == 0)
        __atomic_add_fetch(&theBlock()->commandPipeOpens, 1, __ATOMIC_SEQ_CST);
    return counted(kKernelHandles, file, INVALID_HANDLE_VALUE);
}

BOOL fault_CloseHandle(const char*, HANDLE handle)
{
    BOOL done = CloseHandle(handle);
    released(kKernelHandles, done);
    return done;
}

BOOL fault_WriteFile(const char* site, HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                     LPOVERLAPPED overlapped)
{
    // Which of the session's commands this is, for the reply reads after it.
    const char* text = static_cast<const char*>(bytes);
    auto holds = [&](const char* word) {
        size_t length = std::strlen(word);
        for (DWORD at = 0; at + length <= count; ++at)
            if (std::memcmp(text + at, word, length) == 0)
                return true;
        return false;
    };
    std::snprintf(lastCommand, sizeof lastCommand, "%s",
                  holds("START") ? "START" : holds("SPI_GET") ? "QUERY" : holds("STOP") ? "STOP" : "other");
    const char* detail = lastCommand;
    if (failsNow(kCall_WriteFile, site, detail)) {
        if (written)
            *written = 0;
        return failWith(FALSE, ERROR_NO_DATA);
    }
    return WriteFile(file, bytes, count, written, overlapped);
}

BOOL fault_ReadFile(const char* site, HANDLE file, LPVOID buffer, DWORD count, LPDWORD received,
                    LPOVERLAPPED overlapped)
{
    char detail[48];
    std::snprintf(detail, sizeof detail, "%u bytes after %s", static_cast<unsigned>(count), lastCommand);
    if (failsNow(kCall_ReadFile, site, detail))
        return failWith(FALSE, ERROR_BROKEN_PIPE);
    return ReadFile(file, buffer, count, received, overlapped);
}

BOOL fault_GetOverlappedResult(const char* site, HANDLE file, LPOVERLAPPED overlapped, LPDWORD received, BOOL wait)
{
    char detail[48];
    std::snprintf(detail, sizeof detail, "%s after %s", wait ? "waiting" : "polling", lastCommand);
    if (failsNow(kCall_GetOverlappedResult, site, detail)) {
        // A read that ends in error has ended: nothing writes into the
        // caller's buffer or record after this returns.
        CancelIo(file);
        DWORD ignored = 0;
        GetOverlappedResult(file, overlapped, &ignored, TRUE);
        return failWith(FALSE, ERROR_BROKEN_PIPE);
    }
    return GetOverlappedResult(file, overlapped, received, wait);
}

DWORD fault_GetEnvironmentVariableA(const char* site, LPCSTR name, LPSTR value, DWORD size)
{
    if (failsNow(kCall_GetEnvironmentVariableA, site, name))
        return failWith<DWORD>(0, ERROR_ENVVAR_NOT_FOUND);
    return GetEnvironmentVariableA(name, value, size);
}

FILE* fault_fopen(const char* site, const char* path, const char* mode)
{
    if (failsNow(kCall_fopen, site, mode)) {
        errno = EACCES;
        return nullptr;
    }
    return counted(kStreams, fopen(path, mode), static_cast<FILE*>(nullptr));
}

size_t fault_fwrite(const char* site, const void* bytes, size_t size, size_t count, FILE* file)
{
    if (failsNow(kCall_fwrite, site, SizeDetail(size * count).text)) {
        // A full disk: part of it written, the count says how much.
        size_t part = fwrite(bytes, size, count / 2, file);
        errno = ENOSPC;
        return part;
    }
    return fwrite(bytes, size, count, file);
}

int fault_fclose(const char* site, FILE* file)
{
    // The stream is gone either way; a failed close lost what it held.
    bool fails = failsNow(kCall_fclose, site);
    int result = fclose(file);
    released(kStreams, true);
    if (fails) {
        errno = ENOSPC;
        return EOF;
    }
    return result;
}

int fault_remove(const char* site, const char* path)
{
    if (failsNow(kCall_remove, site)) {
        errno = EACCES;
        return -1;
    }
    return remove(path);
}

HINSTANCE fault_ShellExecuteA(const char* site, HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                              LPCSTR folder, INT show)
{
    if (failsNow(kCall_ShellExecuteA, site, file))
        return failWith(reinterpret_cast<HINSTANCE>(SE_ERR_FNF), ERROR_FILE_NOT_FOUND);
    if (file && std::strcmp(file, "notepad") == 0) {
        // Counted, not started: the table would leave a Notepad per case.
        std::snprintf(theBlock()->notepadParameters, sizeof theBlock()->notepadParameters, "%s",
                      parameters ? parameters : "");
        __atomic_add_fetch(&theBlock()->notepadOpens, 1, __ATOMIC_SEQ_CST);
        return reinterpret_cast<HINSTANCE>(42);
    }
    return ShellExecuteA(window, verb, file, parameters, folder, show);
}

int fault_LookupIconIdFromDirectoryEx(const char* site, PBYTE directory, BOOL icon, int width, int height, UINT flags)
{
    if (failsNow(kCall_LookupIconIdFromDirectoryEx, site))
        return failWith(0, ERROR_INVALID_DATA);
    return LookupIconIdFromDirectoryEx(directory, icon, width, height, flags);
}

HICON fault_CreateIconFromResourceEx(const char* site, PBYTE bits, DWORD size, BOOL icon, DWORD version, int width,
                                     int height, UINT flags)
{
    if (failsNow(kCall_CreateIconFromResourceEx, site))
        return failWith<HICON>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kUserObjects, CreateIconFromResourceEx(bits, size, icon, version, width, height, flags),
                   static_cast<HICON>(nullptr));
}

BOOL fault_DestroyIcon(const char*, HICON icon)
{
    BOOL done = DestroyIcon(icon);
    released(kUserObjects, done);
    return done;
}

HDC fault_GetDC(const char* site, HWND window)
{
    if (failsNow(kCall_GetDC, site))
        return failWith<HDC>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kDeviceContexts, GetDC(window), static_cast<HDC>(nullptr));
}

int fault_ReleaseDC(const char*, HWND window, HDC context)
{
    int done = context != nullptr ? ReleaseDC(window, context) : 0;
    released(kDeviceContexts, done != 0);
    return done;
}

HBITMAP fault_CreateCompatibleBitmap(const char* site, HDC context, int width, int height)
{
    if (failsNow(kCall_CreateCompatibleBitmap, site))
        return failWith<HBITMAP>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kGdiObjects, CreateCompatibleBitmap(context, width, height), static_cast<HBITMAP>(nullptr));
}

int fault_SetDIBits(const char* site, HDC context, HBITMAP bitmap, UINT start, UINT lines, const VOID* bits,
                    const BITMAPINFO* info, UINT usage)
{
    if (failsNow(kCall_SetDIBits, site))
        return failWith(0, ERROR_INVALID_PARAMETER);
    return SetDIBits(context, bitmap, start, lines, bits, info, usage);
}

int fault_GetObjectA(const char* site, HANDLE object, int size, LPVOID into)
{
    if (failsNow(kCall_GetObjectA, site))
        return failWith(0, ERROR_INVALID_HANDLE);
    return GetObjectA(object, size, into);
}

HBITMAP fault_CreateBitmap(const char* site, int width, int height, UINT planes, UINT bits, const VOID* initial)
{
    if (failsNow(kCall_CreateBitmap, site))
        return failWith<HBITMAP>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kGdiObjects, CreateBitmap(width, height, planes, bits, initial), static_cast<HBITMAP>(nullptr));
}

HDC fault_CreateCompatibleDC(const char* site, HDC context)
{
    if (failsNow(kCall_CreateCompatibleDC, site))
        return failWith<HDC>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kDeviceContexts, CreateCompatibleDC(context), static_cast<HDC>(nullptr));
}

BOOL fault_DeleteDC(const char*, HDC context)
{
    BOOL done = DeleteDC(context);
    released(kDeviceContexts, done);
    return done;
}

HGDIOBJ fault_SelectObject(const char* site, HDC context, HGDIOBJ object)
{
    if (failsNow(kCall_SelectObject, site))
        return failWith<HGDIOBJ>(nullptr, ERROR_INVALID_PARAMETER);
    return SelectObject(context, object);
}

COLORREF fault_SetBkColor(const char* site, HDC context, COLORREF colour)
{
    if (failsNow(kCall_SetBkColor, site))
        return failWith<COLORREF>(CLR_INVALID, ERROR_INVALID_PARAMETER);
    return SetBkColor(context, colour);
}

BOOL fault_BitBlt(const char* site, HDC target, int x, int y, int width, int height, HDC source, int sx, int sy,
                  DWORD operation)
{
    if (failsNow(kCall_BitBlt, site))
        return failWith(FALSE, ERROR_INVALID_PARAMETER);
    return BitBlt(target, x, y, width, height, source, sx, sy, operation);
}

BOOL fault_DeleteObject(const char*, HGDIOBJ object)
{
    BOOL done = DeleteObject(object);
    released(kGdiObjects, done);
    return done;
}

HCURSOR fault_LoadCursorA(const char* site, HINSTANCE instance, LPCSTR name)
{
    if (failsNow(kCall_LoadCursorA, site))
        return failWith<HCURSOR>(nullptr, ERROR_RESOURCE_NAME_NOT_FOUND);
    // Shared system cursors: never released, not counted.
    return LoadCursorA(instance, name);
}

HFONT fault_CreateFontA(const char* site, int height, int width, int escapement, int orientation, int weight,
                        DWORD italic, DWORD underline, DWORD strikeOut, DWORD charset, DWORD precision,
                        DWORD clipping, DWORD quality, DWORD pitch, LPCSTR face)
{
    if (failsNow(kCall_CreateFontA, site))
        return failWith<HFONT>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kGdiObjects,
                   CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charset,
                               precision, clipping, quality, pitch, face),
                   static_cast<HFONT>(nullptr));
}

HDC fault_BeginPaint(const char* site, HWND window, LPPAINTSTRUCT paint)
{
    if (failsNow(kCall_BeginPaint, site)) {
        // Validated all the same, or the failed paint would come back for
        // good; the caller gets no context.
        ValidateRect(window, nullptr);
        std::memset(paint, 0, sizeof *paint);
        return failWith<HDC>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    }
    return counted(kDeviceContexts, BeginPaint(window, paint), static_cast<HDC>(nullptr));
}

BOOL fault_EndPaint(const char*, HWND window, const PAINTSTRUCT* paint)
{
    released(kDeviceContexts, paint->hdc != nullptr);
    return paint->hdc != nullptr ? EndPaint(window, paint) : TRUE;
}

BOOL fault_GetCursorPos(const char* site, LPPOINT at)
{
    if (failsNow(kCall_GetCursorPos, site))
        return failWith(FALSE, ERROR_ACCESS_DENIED);
    return GetCursorPos(at);
}

BOOL fault_ScreenToClient(const char* site, HWND window, LPPOINT at)
{
    if (failsNow(kCall_ScreenToClient, site))
        return failWith(FALSE, ERROR_INVALID_WINDOW_HANDLE);
    return ScreenToClient(window, at);
}

BOOL fault_SetWindowTextA(const char* site, HWND window, LPCSTR text)
{
    if (failsNow(kCall_SetWindowTextA, site))
        return failWith(FALSE, ERROR_NOT_ENOUGH_MEMORY);
    return SetWindowTextA(window, text);
}

int fault_GetWindowTextLengthA(const char* site, HWND window)
{
    if (failsNow(kCall_GetWindowTextLengthA, site))
        return failWith(0, ERROR_INVALID_WINDOW_HANDLE);
    return GetWindowTextLengthA(window);
}

int fault_GetWindowTextA(const char* site, HWND window, LPSTR text, int size)
{
    if (failsNow(kCall_GetWindowTextA, site)) {
        if (text && size > 0)
            text[0] = '\0';
        return failWith(0, ERROR_INVALID_WINDOW_HANDLE);
    }
    return GetWindowTextA(window, text, size);
}

int fault_MessageBoxA(const char* site, HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    if (failsNow(kCall_MessageBoxA, site))
        return failWith(0, ERROR_NOT_ENOUGH_MEMORY);
    return MessageBoxA(owner, text, caption, style);
}

int fault_MultiByteToWideChar(const char* site, UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR wide,
                              int size)
{
    if (failsNow(kCall_MultiByteToWideChar, site))
        return failWith(0, ERROR_INSUFFICIENT_BUFFER);
    return MultiByteToWideChar(codePage, flags, text, length, wide, size);
}

BOOL fault_SetWindowTextW(const char* site, HWND window, LPCWSTR text)
{
    if (failsNow(kCall_SetWindowTextW, site))
        return failWith(FALSE, ERROR_NOT_ENOUGH_MEMORY);
    return SetWindowTextW(window, text);
}

int fault_MessageBoxW(const char* site, HWND owner, LPCWSTR text, LPCWSTR caption, UINT style)
{
    if (failsNow(kCall_MessageBoxW, site))
        return failWith(0, ERROR_NOT_ENOUGH_MEMORY);
    return MessageBoxW(owner, text, caption, style);
}

LPVOID fault_HeapAlloc(const char* site, HANDLE heap, DWORD flags, SIZE_T size)
{
    if (failsNow(kCall_HeapAlloc, site, SizeDetail(size).text))
        return failWith<LPVOID>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kHeapBlocks, HeapAlloc(heap, flags, size), static_cast<LPVOID>(nullptr));
}

BOOL fault_HeapFree(const char*, HANDLE heap, DWORD flags, LPVOID memory)
{
    BOOL done = HeapFree(heap, flags, memory);
    released(kHeapBlocks, done && memory != nullptr);
    return done;
}
