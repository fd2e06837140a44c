/*
 * Forced in (-include) ahead of every Windows source of the fault copy of
 * the program, and only there: each call that can fail goes through a
 * wrapper of fault_hooks_win.cpp that counts it, fails it when it is the
 * planned one (its failure value and error code, as the real call fails),
 * and counts the objects it creates and releases. Each wrapper is told the
 * function it is called from. The platform headers come first, so their own
 * declarations keep their names and the sources' later includes change
 * nothing. The shipped exe is built without this header.
 */
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <process.h>
#include <setupapi.h>
#include <shellapi.h>

#include "fault_alloc.h"

#define FAULT_WRAP(name) fault_##name
/* ## pastes the name without expanding it first, so CloseHandle gives fault_CloseHandle even where
   a macro of that name stands. The site comes first, as a plain C string, ahead of the real call's
   own arguments. No WINAPI is given, so these are ordinary functions to be called by name; their
   addresses could not take the place of the platform's. */
#define FAULT_DECLARE(ret, name, ...) ret fault_##name(const char* site, __VA_ARGS__)

/* The real name begins with an underscore, so the pasted one has two in a row: fault__beginthread,
   as the macro below spells it. */
FAULT_DECLARE(uintptr_t, _beginthread, void(__cdecl* start)(void*), unsigned stack, void* argument);
/* Written out by hand because the call has no arguments: FAULT_DECLARE with an empty list would
   leave a comma before the closing bracket, which does not compile. */
void fault_InitCommonControls(const char* site);
FAULT_DECLARE(INT_PTR, DialogBoxParamA, HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM);
/* Like CreateFileA, this one reports failure as INVALID_HANDLE_VALUE and not as null, so a
   caller's null test would not notice it. */
FAULT_DECLARE(HDEVINFO, SetupDiGetClassDevsA, const GUID*, PCSTR, HWND, DWORD);
FAULT_DECLARE(BOOL, SetupDiEnumDeviceInterfaces, HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
              PSP_DEVICE_INTERFACE_DATA);
FAULT_DECLARE(BOOL, SetupDiGetDeviceInterfaceDetailA, HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
              PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, PDWORD, PSP_DEVINFO_DATA);
FAULT_DECLARE(BOOL, SetupDiDestroyDeviceInfoList, HDEVINFO);
FAULT_DECLARE(HANDLE, CreateFileA, LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
FAULT_DECLARE(BOOL, CloseHandle, HANDLE);
FAULT_DECLARE(BOOL, WriteFile, HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
FAULT_DECLARE(BOOL, ReadFile, HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
FAULT_DECLARE(BOOL, GetOverlappedResult, HANDLE, LPOVERLAPPED, LPDWORD, BOOL);
FAULT_DECLARE(DWORD, GetEnvironmentVariableA, LPCSTR, LPSTR, DWORD);
FAULT_DECLARE(FILE*, fopen, const char*, const char*);
FAULT_DECLARE(size_t, fwrite, const void*, size_t, size_t, FILE*);
FAULT_DECLARE(int, fclose, FILE*);
FAULT_DECLARE(int, remove, const char*);
FAULT_DECLARE(HINSTANCE, ShellExecuteA, HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);
FAULT_DECLARE(int, LookupIconIdFromDirectoryEx, PBYTE, BOOL, int, int, UINT);
FAULT_DECLARE(HICON, CreateIconFromResourceEx, PBYTE, DWORD, BOOL, DWORD, int, int, UINT);
FAULT_DECLARE(BOOL, DestroyIcon, HICON);
FAULT_DECLARE(HDC, GetDC, HWND);
FAULT_DECLARE(int, ReleaseDC, HWND, HDC);
FAULT_DECLARE(HBITMAP, CreateCompatibleBitmap, HDC, int, int);
FAULT_DECLARE(int, SetDIBits, HDC, HBITMAP, UINT, UINT, const VOID*, const BITMAPINFO*, UINT);
FAULT_DECLARE(int, GetObjectA, HANDLE, int, LPVOID);
FAULT_DECLARE(HBITMAP, CreateBitmap, int, int, UINT, UINT, const VOID*);
/* A context made here ends with DeleteDC, one from GetDC with ReleaseDC and one from BeginPaint
   with EndPaint. The pairs cannot be mixed, so both ends of each are declared. */
FAULT_DECLARE(HDC, CreateCompatibleDC, HDC);
FAULT_DECLARE(BOOL, DeleteDC, HDC);
FAULT_DECLARE(HGDIOBJ, SelectObject, HDC, HGDIOBJ);
FAULT_DECLARE(COLORREF, SetBkColor, HDC, COLORREF);
FAULT_DECLARE(BOOL, BitBlt, HDC, int, int, int, int, HDC, int, int, DWORD);
FAULT_DECLARE(BOOL, DeleteObject, HGDIOBJ);
FAULT_DECLARE(HCURSOR, LoadCursorA, HINSTANCE, LPCSTR);
FAULT_DECLARE(HFONT, CreateFontA, int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
              DWORD, LPCSTR);
FAULT_DECLARE(HDC, BeginPaint, HWND, LPPAINTSTRUCT);
FAULT_DECLARE(BOOL, EndPaint, HWND, const PAINTSTRUCT*);
FAULT_DECLARE(BOOL, GetCursorPos, LPPOINT);
FAULT_DECLARE(BOOL, ScreenToClient, HWND, LPPOINT);
FAULT_DECLARE(BOOL, SetWindowTextA, HWND, LPCSTR);
FAULT_DECLARE(int, GetWindowTextLengthA, HWND);
FAULT_DECLARE(int, GetWindowTextA, HWND, LPSTR, int);
FAULT_DECLARE(int, MessageBoxA, HWND, LPCSTR, LPCSTR, UINT);
FAULT_DECLARE(int, MultiByteToWideChar, UINT, DWORD, LPCCH, int, LPWSTR, int);
/* Window text setting and message boxes have both an A and a W wrapper. The other calls with an A
   name have none for their W form, so code that moves to that form reaches the platform directly. */
FAULT_DECLARE(BOOL, SetWindowTextW, HWND, LPCWSTR);
FAULT_DECLARE(int, MessageBoxW, HWND, LPCWSTR, LPCWSTR, UINT);
FAULT_DECLARE(LPVOID, HeapAlloc, HANDLE, DWORD, SIZE_T);
FAULT_DECLARE(BOOL, HeapFree, HANDLE, DWORD, LPVOID);

/* A function-like macro acts only where an opening bracket follows the name: calls are redirected,
   while an address taken with & still means the real function. Macros ignore scope, so a member
   function of the same name would be rewritten too. */
#define _beginthread(...) fault__beginthread(__func__, __VA_ARGS__)
#define InitCommonControls() fault_InitCommonControls(__func__)
/* DialogBoxA is itself a platform macro that calls DialogBoxParamA, and its result is scanned
   again, so it ends up here as well. In the same way CreateFile becomes CreateFileA in an ANSI
   build and then the wrapper. */
#define DialogBoxParamA(...) fault_DialogBoxParamA(__func__, __VA_ARGS__)
#define SetupDiGetClassDevsA(...) fault_SetupDiGetClassDevsA(__func__, __VA_ARGS__)
#define SetupDiEnumDeviceInterfaces(...) fault_SetupDiEnumDeviceInterfaces(__func__, __VA_ARGS__)
#define SetupDiGetDeviceInterfaceDetailA(...) fault_SetupDiGetDeviceInterfaceDetailA(__func__, __VA_ARGS__)
#define SetupDiDestroyDeviceInfoList(...) fault_SetupDiDestroyDeviceInfoList(__func__, __VA_ARGS__)
#define CreateFileA(...) fault_CreateFileA(__func__, __VA_ARGS__)
/* __func__ is taken in the caller: CloseHandle(pipe) inside a function closePipe becomes
   fault_CloseHandle("closePipe", pipe). Inside a lambda the name is operator(), which does not
   tell one lambda from another. */
#define CloseHandle(...) fault_CloseHandle(__func__, __VA_ARGS__)
#define WriteFile(...) fault_WriteFile(__func__, __VA_ARGS__)
#define ReadFile(...) fault_ReadFile(__func__, __VA_ARGS__)
#define GetOverlappedResult(...) fault_GetOverlappedResult(__func__, __VA_ARGS__)
#define GetEnvironmentVariableA(...) fault_GetEnvironmentVariableA(__func__, __VA_ARGS__)
#define fopen(...) fault_fopen(__func__, __VA_ARGS__)
#define fwrite(...) fault_fwrite(__func__, __VA_ARGS__)
#define fclose(...) fault_fclose(__func__, __VA_ARGS__)
/* The std::remove of <algorithm> shares this name. While the macro is in force, std::remove(first,
   last, value) turns into std::fault_remove(...), which does not compile. */
#define remove(...) fault_remove(__func__, __VA_ARGS__)
#define ShellExecuteA(...) fault_ShellExecuteA(__func__, __VA_ARGS__)
#define LookupIconIdFromDirectoryEx(...) fault_LookupIconIdFromDirectoryEx(__func__, __VA_ARGS__)
#define CreateIconFromResourceEx(...) fault_CreateIconFromResourceEx(__func__, __VA_ARGS__)
#define DestroyIcon(...) fault_DestroyIcon(__func__, __VA_ARGS__)
#define GetDC(...) fault_GetDC(__func__, __VA_ARGS__)
#define ReleaseDC(...) fault_ReleaseDC(__func__, __VA_ARGS__)
#define CreateCompatibleBitmap(...) fault_CreateCompatibleBitmap(__func__, __VA_ARGS__)
#define SetDIBits(...) fault_SetDIBits(__func__, __VA_ARGS__)
#define GetObjectA(...) fault_GetObjectA(__func__, __VA_ARGS__)
#define CreateBitmap(...) fault_CreateBitmap(__func__, __VA_ARGS__)
#define CreateCompatibleDC(...) fault_CreateCompatibleDC(__func__, __VA_ARGS__)
#define DeleteDC(...) fault_DeleteDC(__func__, __VA_ARGS__)
#define SelectObject(...) fault_SelectObject(__func__, __VA_ARGS__)
#define SetBkColor(...) fault_SetBkColor(__func__, __VA_ARGS__)
#define BitBlt(...) fault_BitBlt(__func__, __VA_ARGS__)
#define DeleteObject(...) fault_DeleteObject(__func__, __VA_ARGS__)
#define LoadCursorA(...) fault_LoadCursorA(__func__, __VA_ARGS__)
#define CreateFontA(...) fault_CreateFontA(__func__, __VA_ARGS__)
#define BeginPaint(...) fault_BeginPaint(__func__, __VA_ARGS__)
#define EndPaint(...) fault_EndPaint(__func__, __VA_ARGS__)
#define GetCursorPos(...) fault_GetCursorPos(__func__, __VA_ARGS__)
#define ScreenToClient(...) fault_ScreenToClient(__func__, __VA_ARGS__)
#define SetWindowTextA(...) fault_SetWindowTextA(__func__, __VA_ARGS__)
#define GetWindowTextLengthA(...) fault_GetWindowTextLengthA(__func__, __VA_ARGS__)
#define GetWindowTextA(...) fault_GetWindowTextA(__func__, __VA_ARGS__)
#define MessageBoxA(...) fault_MessageBoxA(__func__, __VA_ARGS__)
#define MultiByteToWideChar(...) fault_MultiByteToWideChar(__func__, __VA_ARGS__)
#define SetWindowTextW(...) fault_SetWindowTextW(__func__, __VA_ARGS__)
#define MessageBoxW(...) fault_MessageBoxW(__func__, __VA_ARGS__)
/* A new call needs both its declaration and its macro. With the declaration alone the sources
   still compile, but go on calling the platform. */
#define HeapAlloc(...) fault_HeapAlloc(__func__, __VA_ARGS__)
#define HeapFree(...) fault_HeapFree(__func__, __VA_ARGS__)
