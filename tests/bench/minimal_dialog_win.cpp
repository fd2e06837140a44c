/*
 * The benchmark's yardstick for start-up: one empty modal dialog from a
 * template, built with the program's flags and static linking. What the
 * program takes beyond this to show its dialog is its own doing (common
 * controls, the worker thread, the revealed texts, icon and banner); the
 * rest is Wine's. Ends, with 0, when it gets WM_CLOSE.
 */
#include <windows.h>

static INT_PTR CALLBACK minimalDialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_CLOSE:
        EndDialog(window, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return static_cast<int>(DialogBoxParamA(instance, MAKEINTRESOURCEA(100), nullptr, minimalDialogProc, 0));
}
