/*
 * Forced in (-include) ahead of every source of the benchmark's copy of the
 * program, and only there: Sleep, SetWindowTextA and SetWindowTextW (the
 * interface texts' way in) go through the counting
 * wrappers of bench_hooks_win.cpp, each told the source file it is called
 * from, so that the worker's poll and the transfer's reply polls count
 * apart. <windows.h> comes first, so its own declarations keep their names
 * and the sources' later #include of it changes nothing. The shipped exe is
 * built without this header.
 */
#pragma once
#include <windows.h>

void benchSleep(DWORD milliseconds, const char* sourceFile);
BOOL benchSetWindowTextA(HWND window, LPCSTR text);
BOOL benchSetWindowTextW(HWND window, LPCWSTR text);

#define Sleep(milliseconds) benchSleep((milliseconds), __FILE__)
#define SetWindowTextA(window, text) benchSetWindowTextA((window), (text))
#define SetWindowTextW(window, text) benchSetWindowTextW((window), (text))
