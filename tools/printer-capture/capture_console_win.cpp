/*
 * printer-capture's console: started with a console of its own it waits
 * for Enter before it ends, and Ctrl+C, Ctrl+Break or the console's close
 * end a capture with its last lines.
 */
#include <cstdio>
#include <string>

#include <windows.h>

#include "capture_recorder.h"
#include "capture_win.h"
#include "capture_words.h"

// Started by a double-click, the tool has a console of its own, which
// Windows closes as the tool ends: the technician would not see its last
// lines. So then it waits for Enter. A console shared with a Command Prompt
// (more processes in its list), or none (0: the list cannot be had), never
// waits. Takes no memory: the end for lack of memory waits too.
void waitIfOwnConsole()
{
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1)
        return;
    std::fflush(stderr);
    std::printf("\nPress Enter to close this window.\n");
    std::fflush(stdout);
    // A byte at a time, so that nothing is buffered; the end of the input
    // (a pipe closed) or a failed read ends the wait too.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char typed = 0;
    DWORD count = 0;
    while (ReadFile(input, &typed, 1, &count, nullptr) && count == 1 && typed != '\n') {
    }
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const char* why = event == CTRL_C_EVENT       ? "Ctrl+C"
                      : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                      : event == CTRL_CLOSE_EVENT ? "the console window was closed"
                                                  : "Windows is ending the session";
    if (interruptRecording(why))
        stop(kInterrupted, std::string("interrupted (") + why + "); the capture up to there is in " +
                               inFolder("session.txt") + ".\nIf the printer hung, send that folder: the " +
                               "steps before the hang are the interesting part.");
    else
        stop(kInterrupted, std::string("interrupted (") + why + "); nothing was captured.");
    std::fflush(stderr);
    // The session may be stuck in a write the printer never takes.
    ExitProcess(kInterrupted);
    return TRUE;
}
