/*
 * The simulator's Win32 side: the state and the calls that its main
 * (printer_sim_win.cpp), its pipes (sim_pipes_win.cpp), its two ways of
 * answering (sim_usb_mode_win.cpp, sim_pipe_mode_win.cpp) and its replay
 * (sim_replay_win.cpp) share. One thread runs them all, one read cycle at
 * a time.
 */
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <windows.h>

#include "sim_plan.h"

using Command = SessionCommand;

enum class WaitResult { Done, Timeout, Gone, Stopped };

// One command as it came from the program.
struct Received {
    Command command;
    Bytes bytes;
};

// The command line, and what the printer answers under it: main's to fill,
// and after --sound-after cycles main's to replace with soundPlan.
inline SimOptions options;
inline SimPlan plan;
inline SimPlan soundPlan;

// The pipes and the stop conditions they are watched beside
// (sim_pipes_win.cpp): the event main makes under the simulator's id,
// which Ctrl+C sets too, and the stop file.
extern HANDLE stopEvent;
BOOL WINAPI onConsoleEvent(DWORD);
bool stopRequested();
// Something the simulator cannot serve on without (a wait that failed): the
// first such reason, which stopRequested() then answers with true and main
// reports with exit code kSimCannotGoOn.
extern std::string servingFailure;
void failServing(const std::string& why);

struct Pipe {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED connect = {};
    OVERLAPPED io = {};
};

extern Pipe commandPipe;  // the program writes, we read
extern Pipe responsePipe; // we write, the program reads
extern uint8_t commandBytes[4096];
extern bool commandReadPending;
extern bool clientGone;
// The commands read and not yet answered, oldest first.
extern std::deque<Received> commands;
// Writes that ended without being read (the program left), oldest first.
extern std::vector<Bytes> unreadWrites;

// A line of the command log (--log); a note beside it (LOG.late) that the
// leftovers went out only after a command.
void logLine(const std::string& line);
void noteLateLeftovers();

void issueCommandRead();
// Waits for `io` (or, with none, out `timeoutMs`, or with INFINITE until
// the next command has come) while the command pipe is read.
WaitResult waitFor(HANDLE io, DWORD timeoutMs);
// Until the next command has come (Done) or `timeoutMs` has passed.
WaitResult waitForCommandWithin(DWORD timeoutMs);
WaitResult waitForCommand();
// Cancels what is pending on our end of `pipe`, so that a wait for it ends.
void cancelPipeIo(HANDLE pipe);

bool drainWrites();
bool sendReply(const Bytes& bytes, bool alone);

bool makePipe(Pipe& pipe, const std::string& name, DWORD inBuffer, bool message);
// The write window's events, made once before the first cycle; false when
// one cannot be.
bool makeWriteEvents();
void listen(Pipe& pipe);
void takeLastCommands();
void hangUp(Pipe& pipe);

// The ways of answering a connection; false when the simulator is to stop.
bool serveTransfers();   // USB mode (sim_usb_mode_win.cpp)
void endTransfers();     // ...and what it keeps at a cycle's end
bool serveConnection();  // --pipe (sim_pipe_mode_win.cpp)
bool serveReplay();      // the replay scenario (sim_replay_win.cpp)
