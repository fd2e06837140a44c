/*
 * Entry point: narrows the DLL search, registers the common controls, starts
 * the read worker and runs the main dialog until it is closed. The dialog's
 * result is the exit code.
 */
#include <process.h>

#include "app/app_win.h"
#include <commctrl.h>
#include "resource.h"
#include "reveal/revealed_block.h"
#include "scrambled_assets.h"
#include "startup/dll_search.h"

HINSTANCE instanceHandle = nullptr;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // Before anything loads a DLL (the common controls' comctl32 is bound at
    // start, shell32's helpers load later).
    narrowDllSearch();
    instanceHandle = instance;
    // The template's status bar is a common control: its class must exist first.
    InitCommonControls();

    // We don't keep the thread handle: the worker lives until the process ends.
    if (_beginthread(ReadWorker, 0, nullptr) == static_cast<uintptr_t>(-1)) {
        RevealedBlock message(kThreadStartFailure.bytes, kThreadStartFailure.length, kAssetKey);
        showMessage(message.text());
        return -1;
    }
    return static_cast<int>(DialogBoxParamA(instanceHandle, MAKEINTRESOURCEA(IDD_MAIN_DIALOG),
                                            nullptr, mainDialogProc, 0));
}
