/*
 * The Win32 side of the program: the process-wide window handles and the
 * functions the entry point, the dialog, the read worker and the export share.
 * The handles are written once at dialog initialisation, before any read can
 * be requested, and only read afterwards.
 */
#pragma once
#include <windows.h>

#include "app/app_state.h"
#include "reveal/revealed_block.h"

extern HINSTANCE instanceHandle;
extern HWND dialogWindow;
extern HWND modelField;
extern HWND serialField;
extern HWND reportBox;
extern HWND versionField;
extern HWND crumField;
extern HWND statusBar;

// Path of the temporary report file; empty until the first export.
extern char exportPath[256];

// Puts one text asset into a window, revealed for that call only.
void setRevealedText(HWND window, const ScrambledAsset& asset);

// The W calls for a revealed interface text (code page 1251), through a
// UTF-16 copy wiped right after; the A calls when that copy cannot be had.
void setInterfaceText(HWND window, const char* text);
void showInterfaceMessage(HWND owner, const char* text, const char* caption);

// The one message box of the program, owned by the dialog once it exists.
void showMessage(const char* text);

// Thread procedure of the read worker; never returns.
void __cdecl ReadWorker(void* argument);

INT_PTR CALLBACK mainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Get-data follows `enable`; open-report needs `enable` and reportPresent.
void enableButtons(bool enable);
// Posted by the worker to the dialog once a read has ended and the buttons
// are back: the dialog gives get-data its focus back.
constexpr UINT kReadEndedMessage = WM_APP;
// Posts that note.
void noteReadEnded();
// Empties the four summary fields and the report box.
void clearFields();

// The open-report command; false (not handled) unless `code` is a click.
BOOL exportReport(WORD code);
// Deletes the file named by exportPath, if any; at dialog close.
void removeReportFile();
