/*
 * The program's fault copy's own wrappers (tests/faults): the calls of the
 * dialog and its worker that only the program makes. The thread start, the
 * common controls and the dialog, TEMP, the UTF-16 conversion, the system
 * folder and ShellExecuteA, the icon, bitmap, device context, font and
 * cursor calls, painting, the window text calls and message boxes in their
 * A and W forms. Each fails the way the real call does; ShellExecuteA is
 * counted, not carried out, so the table starts no Notepad and no browser.
 */
#include <windows.h>
#include <commctrl.h>
#include <process.h>
#include <shellapi.h>

#include <cerrno>
#include <cstring>

#include "fault_harness.h"

using namespace fault;

namespace {

// Each FAULT_REAL gives two names used below: realX, which a wrapper calls, and realXAddress,
// which kReals lists. For _beginthread they come out as real_beginthread and
// real_beginthreadAddress. A wrapper must go through realX: a plain call to a function whose
// import slot is taken at the end of the file would come back to the wrapper and recurse.
FAULT_REAL("msvcrt.dll", _beginthread);
FAULT_REAL("comctl32.dll", InitCommonControls);
FAULT_REAL("user32.dll", DialogBoxParamA);
FAULT_REAL("kernel32.dll", GetEnvironmentVariableA);
FAULT_REAL("kernel32.dll", GetSystemDirectoryA);
FAULT_REAL("kernel32.dll", MultiByteToWideChar);
FAULT_REAL("user32.dll", LookupIconIdFromDirectoryEx);
FAULT_REAL("user32.dll", CreateIconFromResourceEx);
FAULT_REAL("user32.dll", DestroyIcon);
FAULT_REAL("user32.dll", GetDC);
FAULT_REAL("user32.dll", ReleaseDC);
FAULT_REAL("gdi32.dll", CreateCompatibleBitmap);
FAULT_REAL("gdi32.dll", SetDIBits);
FAULT_REAL("gdi32.dll", GetObjectA);
FAULT_REAL("gdi32.dll", CreateBitmap);
FAULT_REAL("gdi32.dll", CreateCompatibleDC);
FAULT_REAL("gdi32.dll", DeleteDC);
FAULT_REAL("gdi32.dll", SelectObject);
FAULT_REAL("gdi32.dll", SetBkColor);
FAULT_REAL("gdi32.dll", BitBlt);
FAULT_REAL("gdi32.dll", DeleteObject);
FAULT_REAL("user32.dll", LoadCursorA);
FAULT_REAL("gdi32.dll", CreateFontA);
FAULT_REAL("user32.dll", BeginPaint);
FAULT_REAL("user32.dll", EndPaint);
FAULT_REAL("user32.dll", GetCursorPos);
FAULT_REAL("user32.dll", ScreenToClient);
FAULT_REAL("user32.dll", SetWindowTextA);
FAULT_REAL("user32.dll", GetWindowTextLengthA);
FAULT_REAL("user32.dll", GetWindowTextA);
FAULT_REAL("user32.dll", MessageBoxA);
FAULT_REAL("user32.dll", SetWindowTextW);
FAULT_REAL("user32.dll", MessageBoxW);
// Never called (the copy opens nothing), but found, so that shell32 is
// loaded as the exe, which imports it, has it.
FAULT_REAL("shell32.dll", ShellExecuteA);

// Holds one entry for each FAULT_REAL above, 34 in all. A function added there needs its Address
// here too, or resolveAll is never handed it and its wrapper has no real call to pass on to. The
// order differs from the declarations in no way that matters to the wrappers, which use the names.
RealAddress* const kReals[] = {&real_beginthreadAddress, &realInitCommonControlsAddress, &realDialogBoxParamAAddress,
                               &realGetEnvironmentVariableAAddress, &realGetSystemDirectoryAAddress,
                               &realMultiByteToWideCharAddress, &realLookupIconIdFromDirectoryExAddress,
                               &realCreateIconFromResourceExAddress, &realDestroyIconAddress, &realGetDCAddress,
                               &realReleaseDCAddress, &realCreateCompatibleBitmapAddress, &realSetDIBitsAddress,
                               &realGetObjectAAddress, &realCreateBitmapAddress, &realCreateCompatibleDCAddress,
                               &realDeleteDCAddress, &realSelectObjectAddress, &realSetBkColorAddress,
                               &realBitBltAddress, &realDeleteObjectAddress, &realLoadCursorAAddress,
                               &realCreateFontAAddress, &realBeginPaintAddress, &realEndPaintAddress,
                               &realGetCursorPosAddress, &realScreenToClientAddress, &realSetWindowTextAAddress,
                               &realGetWindowTextLengthAAddress, &realGetWindowTextAAddress, &realMessageBoxAAddress,
                               &realSetWindowTextWAddress, &realMessageBoxWAddress, &realShellExecuteAAddress};

// Priority 101 is the lowest number open to programs, as 0 to 100 are reserved for the toolchain.
// It runs before constructors with a higher number or none, so a static initialiser that calls a
// wrapped function finds the real addresses already looked up.
__attribute__((constructor(101))) void resolveProgramCalls()
{
    // The count is taken from the array itself: 34 pointers of 4 bytes make 136, and 136 / 4 is
    // 34. Adding an entry needs no change here.
    resolveAll(kReals, sizeof kReals / sizeof kReals[0]);
}

// Declared __cdecl, unlike the WINAPI wrappers, to match the runtime's function; a mismatch would
// leave the stack unbalanced after the call.
uintptr_t __cdecl wrapBeginThread(void(__cdecl* start)(void*), unsigned stack, void* argument)
{
    // The doubled underscore is right: the kCall_ prefix is followed by _beginthread, which has
    // its own.
    if (failsNow(kCall__beginthread, FAULT_SITE)) {
        // The runtime reports through errno, not the thread's last error, so failWith is not used.
        // The failure value is -1, not 0: a caller that tests for null alone would take it for a
        // started thread.
        errno = EAGAIN;
        return static_cast<uintptr_t>(-1);
    }
    // The runtime owns the thread's handle: not the program's to close.
    return real_beginthread(start, stack, argument);
}

void WINAPI wrapInitCommonControls()
{
    // It returns nothing; failing it is leaving the classes unregistered.
    if (!failsNow(kCall_InitCommonControls, FAULT_SITE))
        realInitCommonControls();
}

INT_PTR WINAPI wrapDialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC procedure, LPARAM value)
{
    // A forced failure returns before any window exists, so the dialog procedure never runs and
    // programOver is not called on this path.
    if (failsNow(kCall_DialogBoxParamA, FAULT_SITE))
        return failWith<INT_PTR>(-1, ERROR_NOT_ENOUGH_MEMORY);
    // The real call is modal and returns only once the dialog has ended, or could not be made.
    // programOver therefore runs after all of the dialog's own messages, and the result is kept
    // aside to be handed on unchanged.
    const INT_PTR result = realDialogBoxParamA(instance, name, parent, procedure, value);
    programOver();
    return result;
}

DWORD WINAPI wrapGetEnvironmentVariableA(LPCSTR name, LPSTR value, DWORD size)
{
    // The variable's name goes along as the detail, so that reads of different variables can be
    // told apart. Failed, the call looks just like an unset variable: 0 is returned and the buffer
    // is not written.
    if (failsNow(kCall_GetEnvironmentVariableA, FAULT_SITE, name))
        return failWith<DWORD>(0, ERROR_ENVVAR_NOT_FOUND);
    return realGetEnvironmentVariableA(name, value, size);
}

// The buffer past the path's NUL is left dirty, as a stack that held
// something else leaves it: a caller that counts on zeros there (a name
// appended without its NUL) then hands on a path with a tail.
UINT WINAPI wrapGetSystemDirectoryA(LPSTR path, UINT size)
{
    // A forced failure leaves the caller's buffer as it was, with no path and no NUL put in it.
    if (failsNow(kCall_GetSystemDirectoryA, FAULT_SITE))
        return failWith<UINT>(0, ERROR_NOT_ENOUGH_MEMORY);
    const UINT length = realGetSystemDirectoryA(path, size);
    // True only if at least one byte lies past the path's NUL. When the buffer is too small the
    // real call returns the size it needs, which is more than size, so nothing is written out of
    // bounds.
    if (length + 1 < size) {
        // With size 260 and a path of 19 characters, the NUL is at 19, the fill covers the 239
        // bytes from 20 to 258, and byte 259 gets the closing 0. That last NUL keeps a string that
        // runs on into the fill from being read past the buffer.
        memset(path + length + 1, '~', size - length - 2);
        path[size - 1] = 0;
    }
    return length;
}

int WINAPI wrapMultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR wide, int size)
{
    // A call with size 0, which only asks for the length, comes through here as well as the
    // conversion itself, so either can be the one that fails. Zero is the failure value for both.
    if (failsNow(kCall_MultiByteToWideChar, FAULT_SITE))
        return failWith(0, ERROR_INSUFFICIENT_BUFFER);
    return realMultiByteToWideChar(codePage, flags, text, length, wide, size);
}

HINSTANCE WINAPI wrapShellExecuteA(HWND, LPCSTR, LPCSTR file, LPCSTR parameters, LPCSTR, INT)
{
    // ShellExecuteA reports success by a value above 32. SE_ERR_FNF is 2, so a caller that
    // compares with 32 sees the failure, and one that only tests for null does not.
    if (failsNow(kCall_ShellExecuteA, FAULT_SITE, file))
        return failWith(reinterpret_cast<HINSTANCE>(SE_ERR_FNF), ERROR_FILE_NOT_FOUND);
    // Counted, not carried out: the table would leave a Notepad or a
    // browser behind every case.
    // Any notepad.exe is counted as one: the driver checks it is the system's.
    if (file != nullptr && same(baseName(file), "notepad.exe")) {
        // Emptied first, because append adds to what is there. The block thus holds the latest
        // open only, while the counter keeps the total: after two opens notepadOpens is up by 2
        // and the texts are the second's.
        block->notepadFile[0] = '\0';
        append(block->notepadFile, sizeof block->notepadFile, file);
        block->notepadParameters[0] = '\0';
        append(block->notepadParameters, sizeof block->notepadParameters, parameters);
        // Raised after both texts are written, so whoever sees the new count finds the file and
        // parameters that belong to it.
        __atomic_add_fetch(&block->notepadOpens, 1, __ATOMIC_SEQ_CST);
    } else {
        // Everything that is not notepad.exe is recorded as a link, in the same order: text first,
        // then the counter.
        block->linkTarget[0] = '\0';
        append(block->linkTarget, sizeof block->linkTarget, file);
        __atomic_add_fetch(&block->linkOpens, 1, __ATOMIC_SEQ_CST);
    }
    // Any value above 32 means success here; it is no real instance handle and must not be used as
    // one.
    return reinterpret_cast<HINSTANCE>(42);
}

int WINAPI wrapLookupIconIdFromDirectoryEx(PBYTE directory, BOOL icon, int width, int height, UINT flags)
{
    // Zero is the real call's answer when no image in the directory fits, so no valid resource id
    // is mistaken for it.
    if (failsNow(kCall_LookupIconIdFromDirectoryEx, FAULT_SITE))
        return failWith(0, ERROR_INVALID_DATA);
    return realLookupIconIdFromDirectoryEx(directory, icon, width, height, flags);
}

HICON WINAPI wrapCreateIconFromResourceEx(PBYTE bits, DWORD size, BOOL icon, DWORD version, int width, int height,
                                          UINT flags)
{
    // The type is spelled out because a bare nullptr would be deduced as its own type and not as
    // HICON. The other handle wrappers do the same.
    if (failsNow(kCall_CreateIconFromResourceEx, FAULT_SITE))
        return failWith<HICON>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kUserObjects, realCreateIconFromResourceEx(bits, size, icon, version, width, height, flags),
                   static_cast<HICON>(nullptr));
}

BOOL WINAPI wrapDestroyIcon(HICON icon)
{
    // Has no forced failure: a destroy that was made to fail would leave a true leak in the count.
    // The real result is passed to released, so a refused destroy can be told from one that gave
    // the icon back.
    BOOL done = realDestroyIcon(icon);
    released(kUserObjects, done);
    return done;
}

HDC WINAPI wrapGetDC(HWND window)
{
    if (failsNow(kCall_GetDC, FAULT_SITE))
        return failWith<HDC>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    // Contexts from GetDC, CreateCompatibleDC and BeginPaint share the one kind, kDeviceContexts.
    // ReleaseDC, DeleteDC and EndPaint are their matching ways back.
    return counted(kDeviceContexts, realGetDC(window), static_cast<HDC>(nullptr));
}

int WINAPI wrapReleaseDC(HWND window, HDC context)
{
    // A null context, as a failed GetDC leaves, is not passed to the real call; the answer is 0,
    // meaning not released, and released is told the same.
    int done = context != nullptr ? realReleaseDC(window, context) : 0;
    released(kDeviceContexts, done != 0);
    return done;
}

HBITMAP WINAPI wrapCreateCompatibleBitmap(HDC context, int width, int height)
{
    if (failsNow(kCall_CreateCompatibleBitmap, FAULT_SITE))
        return failWith<HBITMAP>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kGdiObjects, realCreateCompatibleBitmap(context, width, height), static_cast<HBITMAP>(nullptr));
}

int WINAPI wrapSetDIBits(HDC context, HBITMAP bitmap, UINT start, UINT lines, const VOID* bits,
                         const BITMAPINFO* info, UINT usage)
{
    // The real call returns the number of scan lines it set, so 0 says none were copied and the
    // bitmap keeps its former contents.
    if (failsNow(kCall_SetDIBits, FAULT_SITE))
        return failWith(0, ERROR_INVALID_PARAMETER);
    return realSetDIBits(context, bitmap, start, lines, bits, info, usage);
}

int WINAPI wrapGetObjectA(HANDLE object, int size, LPVOID into)
{
    // On a forced failure nothing is written to into, so a caller that ignores the 0 reads
    // whatever its structure held before.
    if (failsNow(kCall_GetObjectA, FAULT_SITE))
        return failWith(0, ERROR_INVALID_HANDLE);
    return realGetObjectA(object, size, into);
}

HBITMAP WINAPI wrapCreateBitmap(int width, int height, UINT planes, UINT bits, const VOID* initial)
{
    if (failsNow(kCall_CreateBitmap, FAULT_SITE))
        return failWith<HBITMAP>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kGdiObjects, realCreateBitmap(width, height, planes, bits, initial), static_cast<HBITMAP>(nullptr));
}

HDC WINAPI wrapCreateCompatibleDC(HDC context)
{
    if (failsNow(kCall_CreateCompatibleDC, FAULT_SITE))
        return failWith<HDC>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kDeviceContexts, realCreateCompatibleDC(context), static_cast<HDC>(nullptr));
}

BOOL WINAPI wrapDeleteDC(HDC context)
{
    // For contexts from CreateCompatibleDC; those from GetDC go back through ReleaseDC.
    BOOL done = realDeleteDC(context);
    released(kDeviceContexts, done);
    return done;
}

HGDIOBJ WINAPI wrapSelectObject(HDC context, HGDIOBJ object)
{
    // Failed, the context keeps the object it had, so later drawing goes to that one. The real
    // call returns the previous object, which the caller needs in order to put it back; no
    // ownership changes, hence no count.
    if (failsNow(kCall_SelectObject, FAULT_SITE))
        return failWith<HGDIOBJ>(nullptr, ERROR_INVALID_PARAMETER);
    return realSelectObject(context, object);
}

COLORREF WINAPI wrapSetBkColor(HDC context, COLORREF colour)
{
    // Zero cannot mark failure here, since it is the colour black; CLR_INVALID, 0xFFFFFFFF, is
    // outside the colours.
    if (failsNow(kCall_SetBkColor, FAULT_SITE))
        return failWith<COLORREF>(CLR_INVALID, ERROR_INVALID_PARAMETER);
    return realSetBkColor(context, colour);
}

BOOL WINAPI wrapBitBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD operation)
{
    if (failsNow(kCall_BitBlt, FAULT_SITE))
        return failWith(FALSE, ERROR_INVALID_PARAMETER);
    return realBitBlt(target, x, y, width, height, source, sx, sy, operation);
}

BOOL WINAPI wrapDeleteObject(HGDIOBJ object)
{
    // Bitmaps from the two bitmap wrappers and fonts from CreateFontA are counted under
    // kGdiObjects and come back here.
    BOOL done = realDeleteObject(object);
    released(kGdiObjects, done);
    return done;
}

HCURSOR WINAPI wrapLoadCursorA(HINSTANCE instance, LPCSTR name)
{
    if (failsNow(kCall_LoadCursorA, FAULT_SITE))
        return failWith<HCURSOR>(nullptr, ERROR_RESOURCE_NAME_NOT_FOUND);
    // Shared system cursors: never released, not counted.
    return realLoadCursorA(instance, name);
}

HFONT WINAPI wrapCreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                             DWORD underline, DWORD strikeOut, DWORD charset, DWORD precision, DWORD clipping,
                             DWORD quality, DWORD pitch, LPCSTR face)
{
    if (failsNow(kCall_CreateFontA, FAULT_SITE))
        return failWith<HFONT>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return counted(kGdiObjects,
                   realCreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                   charset, precision, clipping, quality, pitch, face),
                   static_cast<HFONT>(nullptr));
}

HDC WINAPI wrapBeginPaint(HWND window, LPPAINTSTRUCT paint)
{
    if (failsNow(kCall_BeginPaint, FAULT_SITE)) {
        // Validated all the same, or the failed paint would come back for
        // good; the caller gets no context.
        ValidateRect(window, nullptr);
        // Clearing the record sets its hdc to null, which is how wrapEndPaint later knows that
        // there was no paint to end.
        ZeroMemory(paint, sizeof *paint);
        return failWith<HDC>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    }
    return counted(kDeviceContexts, realBeginPaint(window, paint), static_cast<HDC>(nullptr));
}

BOOL WINAPI wrapEndPaint(HWND window, const PAINTSTRUCT* paint)
{
    // After a failed BeginPaint hdc is null: released is told false, the real EndPaint is skipped
    // and TRUE is returned. The usual pairing of the two calls therefore holds without a count
    // that was never raised being lowered.
    released(kDeviceContexts, paint->hdc != nullptr);
    return paint->hdc != nullptr ? realEndPaint(window, paint) : TRUE;
}

BOOL WINAPI wrapGetCursorPos(LPPOINT at)
{
    if (failsNow(kCall_GetCursorPos, FAULT_SITE))
        return failWith(FALSE, ERROR_ACCESS_DENIED);
    return realGetCursorPos(at);
}

BOOL WINAPI wrapScreenToClient(HWND window, LPPOINT at)
{
    // The point is left unconverted on a forced failure, still in screen coordinates.
    if (failsNow(kCall_ScreenToClient, FAULT_SITE))
        return failWith(FALSE, ERROR_INVALID_WINDOW_HANDLE);
    return realScreenToClient(window, at);
}

BOOL WINAPI wrapSetWindowTextA(HWND window, LPCSTR text)
{
    // Read once into a local, so that failsNow and trail are given the same site.
    const uint32_t site = FAULT_SITE;
    if (failsNow(kCall_SetWindowTextA, site))
        return failWith(FALSE, ERROR_NOT_ENOUGH_MEMORY);
    // Only a call that is really carried out is put on the trail; a forced failure has returned
    // already.
    trail(kCall_SetWindowTextA, site);
    return realSetWindowTextA(window, text);
}

int WINAPI wrapGetWindowTextLengthA(HWND window)
{
    // Zero is also the honest length of an empty text; only the last error tells the two apart.
    if (failsNow(kCall_GetWindowTextLengthA, FAULT_SITE))
        return failWith(0, ERROR_INVALID_WINDOW_HANDLE);
    return realGetWindowTextLengthA(window);
}

int WINAPI wrapGetWindowTextA(HWND window, LPSTR text, int size)
{
    if (failsNow(kCall_GetWindowTextA, FAULT_SITE)) {
        // The text is emptied on failure, so a caller that ignores the result reads an empty
        // string and not stale bytes. The size check keeps the NUL from being written into a
        // buffer of no length.
        if (text && size > 0)
            text[0] = '\0';
        return failWith(0, ERROR_INVALID_WINDOW_HANDLE);
    }
    return realGetWindowTextA(window, text, size);
}

int WINAPI wrapMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    const uint32_t site = FAULT_SITE;
    // No button has the id 0, IDOK being 1, so a caller can tell a box that never showed from an
    // answer.
    if (failsNow(kCall_MessageBoxA, site))
        return failWith(0, ERROR_NOT_ENOUGH_MEMORY);
    // Put on the trail before the real call, which does not return until the box is closed;
    // afterwards would be too late to show that a box is open.
    trail(kCall_MessageBoxA, site);
    return realMessageBoxA(owner, text, caption, style);
}

BOOL WINAPI wrapSetWindowTextW(HWND window, LPCWSTR text)
{
    const uint32_t site = FAULT_SITE;
    // The W form has a call number of its own, so it can be failed apart from the A form.
    if (failsNow(kCall_SetWindowTextW, site))
        return failWith(FALSE, ERROR_NOT_ENOUGH_MEMORY);
    trail(kCall_SetWindowTextW, site);
    return realSetWindowTextW(window, text);
}

int WINAPI wrapMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style)
{
    const uint32_t site = FAULT_SITE;
    if (failsNow(kCall_MessageBoxW, site))
        return failWith(0, ERROR_NOT_ENOUGH_MEMORY);
    // As in the A form, the trail comes before the call that blocks.
    trail(kCall_MessageBoxW, site);
    return realMessageBoxW(owner, text, caption, style);
}

} // namespace

// ---- the slots ----

STAND_IN(InitCommonControls, 0)
STAND_IN(DialogBoxParamA, 20)
STAND_IN(GetEnvironmentVariableA, 12)
STAND_IN(GetSystemDirectoryA, 8)
STAND_IN(MultiByteToWideChar, 24)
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
// The runtime's cdecl slot, without a byte count.
extern "C" __attribute__((used)) decltype(&_beginthread) const slotBeginThread __asm__("__imp___beginthread") =
    wrapBeginThread;

