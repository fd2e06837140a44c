/*
 * printer-capture's console: started with a console of its own it waits
 * for Enter before it ends, and Ctrl+C, Ctrl+Break or the console's close
 * end a capture with its last lines; in a console of its own a Ctrl+C, too,
 * says where the capture is and waits for Enter.
 */
#include <cstdio>
#include <string>

#include <windows.h>

#include "capture_recorder.h"
#include "capture_win.h"
#include "capture_words.h"

namespace {

// Judged once, at start (judgeConsole): the exit's wait and a Ctrl+C's ask
// the same, and a Ctrl+C's answer must not change with a process that
// attached to the console only to send it.
bool ownConsole = false;

// A byte at a time, so that nothing is buffered; the end of the input (a
// pipe closed) or a failed read ends the wait too. Takes no memory.
void askForEnter()
{
    std::fflush(stderr);
    std::printf("\nPress Enter to close this window.\n");
    std::fflush(stdout);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char typed = 0;
    DWORD count = 0;
    while (ReadFile(input, &typed, 1, &count, nullptr) && count == 1 && typed != '\n') {
    }
}

// After an interruption in a console of its own: Enter, or the end of the
// input, ends the tool. Takes no memory, and comes to no recorder, where
// it would wait too.
DWORD WINAPI endAfterEnter(void*)
{
    askForEnter();
    ExitProcess(kInterrupted);
    return 0;
}

// The width of the console window a stream writes to; 0 for a stream that
// is no console (a file, a pipe: nobody's columns to fit).
unsigned columnsOf(DWORD stream)
{
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(stream), &screen))
        return 0;
    return unsigned(screen.srWindow.Right - screen.srWindow.Left + 1);
}

} // namespace

// Started by a double-click, the tool has a console of its own, which
// Windows closes as the tool ends: the technician would not see its last
// lines. So then it waits for Enter. A console shared with a Command Prompt
// (more processes in its list), or none (0: the list cannot be had), never
// waits. Its lines are fitted to the console's width.
void judgeConsole()
{
    DWORD processes[2];
    ownConsole = GetConsoleProcessList(processes, 2) == 1;
    outputColumns = columnsOf(STD_OUTPUT_HANDLE);
    errorColumns = columnsOf(STD_ERROR_HANDLE);
}

// At every end of the tool. Takes no memory: the end for lack of memory
// waits too.
void waitIfOwnConsole()
{
    // Its last line is out; an interruption ending the tool holds it here.
    reachExit();
    if (ownConsole)
        askForEnter();
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const bool pressed = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    const char* why = event == CTRL_C_EVENT       ? "Ctrl+C"
                      : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                      : event == CTRL_CLOSE_EVENT ? "the console window was closed"
                                                  : "Windows is ending the session";
    switch (interruptRecording(why)) {
    case Interruption::Recorded:
        stop(kInterrupted, std::string("interrupted (") + why + "); the capture up to there is in " +
                               unbroken(inFolder("session.txt")) + ".\nIf the printer hung, send that folder: the " +
                               "steps before the hang are the interesting part.");
        break;
    case Interruption::NothingCaptured:
        stop(kInterrupted, std::string("interrupted (") + why + "); nothing was captured.");
        break;
    case Interruption::Finishing:
        // The session is over and its files follow in a moment, each whole;
        // a closing window gives no moment.
        if (pressed)
            return TRUE;
        ExitProcess(kInterrupted);
    case Interruption::AtExit:  // at the wait for Enter, or past it
    case Interruption::Again:   // a second Ctrl+C, or the window closed, while this waits
        ExitProcess(kInterrupted);
    }
    // The other threads wait in the recorder now, the session among them,
    // which may be stuck in a write the printer never takes. In a console
    // of its own, the tool waits for Enter on a thread of its own: a second
    // Ctrl+C or the window's close must find this handler returned, since
    // Wine calls the handlers one at a time, holding a lock. Without that
    // thread it ends at once, as in a shared console.
    std::fflush(stderr);
    if (pressed && ownConsole) {
        if (HANDLE waiter = CreateThread(nullptr, 0, endAfterEnter, nullptr, 0, nullptr)) {
            CloseHandle(waiter);
            return TRUE;
        }
    }
    ExitProcess(kInterrupted);
    return TRUE;
}
