/*
 * Entry point: registers the common controls, starts the read worker and runs
 * the main dialog until it is closed. The dialog's result is the exit code.
 */
#include <process.h>

#include "app/app_win.h"
#include <commctrl.h>
#include "app/revealed_block.h"
#include "resource.h"
#include "scrambled_assets.h"

HINSTANCE instanceHandle = nullptr;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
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
