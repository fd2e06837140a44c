/*
 * Forced in (-include) ahead of the test's copy of interface_text_win.cpp,
 * and only there: its window calls go to recorders in the test instead of
 * real windows. A console test program that has made windows now and then
 * hangs on its way out under Wine 8 (after its last test has passed), and
 * the real windows are the end-to-end suite's to check, in every locale.
 * <windows.h> comes first, so its own declarations keep their names.
 */
#pragma once
#include <windows.h>

BOOL recordSetWindowTextA(HWND window, LPCSTR text);
BOOL recordSetWindowTextW(HWND window, LPCWSTR text);
int recordMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
int recordMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style);

#undef SetWindowTextA
#undef SetWindowTextW
#undef MessageBoxA
#undef MessageBoxW
#define SetWindowTextA recordSetWindowTextA
#define SetWindowTextW recordSetWindowTextW
#define MessageBoxA recordMessageBoxA
#define MessageBoxW recordMessageBoxW
