/*
 * Forced in (-include) when printer-capture compiles its own copy of the
 * program's discovery and transfer sources, and only then:
 *   - the transfer's writeCommand/readResponse become transferWriteCommand/
 *     transferReadResponse, so that the recorder can define the real names,
 *     which the session calls;
 *   - the discovery's CreateFileA calls go through the recorder, which learns
 *     the device path and whether each pipe opened;
 *   - the transfer's CancelIo call goes through the recorder too: the
 *     transfer cancels only at its time limit, so that is what tells a
 *     time-out from a failed read.
 * <windows.h> comes first, so its own declarations keep their names and the
 * sources' later #include of it changes nothing.
 */
#pragma once
#include <windows.h>

#define writeCommand transferWriteCommand
#define readResponse transferReadResponse
#define CreateFileA recordedCreateFileA
#define CancelIo recordedCancelIo

HANDLE WINAPI recordedCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL WINAPI recordedCancelIo(HANDLE file);
