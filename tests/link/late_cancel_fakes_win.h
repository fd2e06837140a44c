/*
 * Forced in (-include) ahead of the test copy of pipe_transfer_win.cpp, and
 * only there: the read, its poll, the cancel and the sleeps go to the fakes of
 * transfer_test_win.cpp, and the copy's operations get names of their own so
 * that the real ones link beside them. Wine ends a cancelled read at once;
 * the fake read does what Windows may do, go on until it is waited for, so
 * the copy shows whether the transfer waits. <windows.h> comes first, so its
 * own declarations keep their names. Nothing that ships is built with this.
 */
#pragma once
#include <windows.h>

BOOL fakeReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED overlapped);
BOOL fakeGetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD got, BOOL wait);
BOOL fakeCancelIo(HANDLE file);
void fakeSleep(DWORD milliseconds);

#define ReadFile fakeReadFile
#define GetOverlappedResult fakeGetOverlappedResult
#define CancelIo fakeCancelIo
#define Sleep fakeSleep
#define pipeWrite lateCancelPipeWrite
#define pipeRead lateCancelPipeRead
