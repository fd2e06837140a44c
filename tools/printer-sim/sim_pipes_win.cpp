/*
 * The simulator's two named pipes: the command pipe, read all the time and
 * split into the commands the program sends (each logged), the waits that
 * keep it read while the simulator waits for anything else, and the writes
 * on the response pipe, queued ahead of the program's reads in a window.
 * All pipe I/O is overlapped so that one thread can watch the command pipe,
 * its own writes and the stop conditions (here too) at the same time.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include <windows.h>

#include "query/maintenance_protocol.h"
#include "sim_win.h"

namespace {

constexpr DWORD kPollMs = 20;

// Writes on the response pipe. The pipe has no output buffer, so a write
// ends only when the program has read it. Up to kWriteWindow writes are
// queued ahead of the program's reads; without that every read would wait
// for the simulator to catch up. Under Wine a read in byte read mode takes
// queued writes together even on a message pipe, so in USB mode only pieces
// that fill the read they are meant for are queued ahead.
constexpr int kWriteWindow = 32;
OVERLAPPED writes[kWriteWindow];
Bytes writeData[kWriteWindow];
int writeHead = 0;    // oldest pending write
int writesPending = 0;

// Splits what one read delivered into the commands the program sends; the
// pipe is a byte stream, so two commands may arrive together.
void takeCommands(const uint8_t* bytes, size_t count)
{
    static const struct {
        const char* text;
        size_t length;
        Command command;
        const char* name;
    } known[] = {
        {kStartCommand, kStartCommandSize, Command::Start, "START"},
        {kQuery, kQuerySize, Command::Query, "QUERY"},
        {kStopCommand, kStopCommandSize, Command::Stop, "STOP"},
    };
    size_t at = 0;
    while (at < count) {
        bool matched = false;
        for (const auto& k : known) {
            if (count - at >= k.length && std::memcmp(bytes + at, k.text, k.length) == 0) {
                logLine(k.name);
                commands.push_back({k.command, Bytes(bytes + at, bytes + at + k.length)});
                at += k.length;
                matched = true;
                break;
            }
        }
        if (!matched) {
            logLine(hexOf(bytes + at, count - at));
            commands.push_back({Command::Other, Bytes(bytes + at, bytes + count)});
            return;
        }
    }
}

void finishCommandRead()
{
    DWORD got = 0;
    commandReadPending = false;
    if (!GetOverlappedResult(commandPipe.handle, &commandPipe.io, &got, FALSE)) {
        clientGone = true;
        return;
    }
    takeCommands(commandBytes, got);
    issueCommandRead();
}

// Waits for the oldest pending write; false when it failed, or (leaving it
// pending for drainWrites to cancel) when the program left or we stop. A
// program that keeps its pipes open and never reads holds it, as it would
// hold a printer, until the stop conditions.
bool finishOldestWrite()
{
    OVERLAPPED& write = writes[writeHead];
    if (waitFor(write.hEvent, INFINITE) != WaitResult::Done)
        return false;
    DWORD written = 0;
    bool ok = GetOverlappedResult(responsePipe.handle, &write, &written, FALSE) != 0;
    if (!ok)
        unreadWrites.push_back(writeData[writeHead]);
    writeHead = (writeHead + 1) % kWriteWindow;
    --writesPending;
    return ok;
}

} // namespace

HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD)
{
    SetEvent(stopEvent);
    return TRUE;
}

std::string servingFailure;

void failServing(const std::string& why)
{
    if (servingFailure.empty())
        servingFailure = why;
}

bool stopRequested()
{
    if (!servingFailure.empty())
        return true;
    if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0)
        return true;
    return !options.stopFile.empty() && GetFileAttributesA(options.stopFile.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Pipe commandPipe;  // the program writes, we read
Pipe responsePipe; // we write, the program reads
uint8_t commandBytes[4096];
bool commandReadPending = false;
bool clientGone = false;
std::deque<Received> commands;
std::vector<Bytes> unreadWrites;

void logLine(const std::string& line)
{
    if (options.logFile.empty())
        return;
    // Opened per line so that a reader always sees whole lines.
    FILE* log = std::fopen(options.logFile.c_str(), "ab");
    if (!log)
        return;
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
}

void noteLateLeftovers()
{
    if (options.logFile.empty())
        return;
    FILE* note = std::fopen((options.logFile + ".late").c_str(), "ab");
    if (!note)
        return;
    std::fprintf(note, "leftovers went out after a command\n");
    std::fclose(note);
}

void issueCommandRead()
{
    ResetEvent(commandPipe.io.hEvent);
    DWORD got = 0;
    if (ReadFile(commandPipe.handle, commandBytes, sizeof commandBytes, &got, &commandPipe.io) ||
        GetLastError() == ERROR_IO_PENDING) {
        commandReadPending = true;
        return;
    }
    clientGone = true;
}

namespace {

// Waits for `io` while keeping the command pipe read and the stop
// conditions served: until `io` is signalled (Done), until `timeoutMs` has
// passed (Timeout; never with INFINITE) or, `untilCommand`, until a command
// has arrived (Done). The time is the clock's, so that commands coming in
// all the while do not stretch it. Whatever it waits for, the stop
// conditions end it (Stopped), and so does the program leaving (Gone),
// which Windows tells as a failed command read; a wait that fails ends the
// simulator (failServing).
WaitResult waitOn(HANDLE io, DWORD timeoutMs, bool untilCommand)
{
    const ULONGLONG began = GetTickCount64();
    for (;;) {
        if (stopRequested())
            return WaitResult::Stopped;
        if (clientGone)
            return WaitResult::Gone;
        DWORD poll = kPollMs;
        if (timeoutMs != INFINITE) {
            const ULONGLONG waited = GetTickCount64() - began;
            if (waited >= timeoutMs)
                return WaitResult::Timeout;
            poll = static_cast<DWORD>(std::min<ULONGLONG>(kPollMs, timeoutMs - waited));
        }
        // The command pipe first, so that what the program sent is logged
        // before a failed write ends the connection.
        HANDLE handles[2];
        DWORD count = 0;
        if (commandReadPending)
            handles[count++] = commandPipe.io.hEvent;
        if (io)
            handles[count++] = io;
        const DWORD result =
            count ? WaitForMultipleObjects(count, handles, FALSE, poll) : (Sleep(poll), WAIT_TIMEOUT);
        if (result == WAIT_TIMEOUT)
            continue;
        if (result >= WAIT_OBJECT_0 + count) {
            // WAIT_FAILED: one of our own handles is not one; nothing here
            // can be waited for any more.
            failServing("a wait on the pipes failed (Windows error " + std::to_string(GetLastError()) + ")");
            return WaitResult::Stopped;
        }
        if (handles[result - WAIT_OBJECT_0] == io)
            return WaitResult::Done;
        const size_t before = commands.size();
        finishCommandRead();
        if (untilCommand && commands.size() > before)
            return WaitResult::Done;
    }
}

} // namespace

WaitResult waitFor(HANDLE io, DWORD timeoutMs) { return waitOn(io, timeoutMs, !io && timeoutMs == INFINITE); }

WaitResult waitForCommandWithin(DWORD timeoutMs) { return waitOn(nullptr, timeoutMs, true); }

// Waits until a command is queued (Done), or the program left (Gone) or we
// stop (Stopped): a program that holds its pipes open and sends nothing
// holds it, as it would hold a printer, until the stop conditions.
WaitResult waitForCommand()
{
    while (commands.empty()) {
        WaitResult result = waitFor(nullptr, INFINITE);
        if (result == WaitResult::Stopped || result == WaitResult::Gone)
            return result;
    }
    return WaitResult::Done;
}

// Waits until every queued write has been read; false if one failed, in
// which case the rest are cancelled.
bool drainWrites()
{
    bool ok = true;
    while (ok && writesPending > 0)
        ok = finishOldestWrite();
    if (writesPending > 0) {
        // Cancelled, the writes end at once, and the waits below with them.
        cancelPipeIo(responsePipe.handle);
        DWORD written = 0;
        for (; writesPending > 0; --writesPending, writeHead = (writeHead + 1) % kWriteWindow)
            if (!GetOverlappedResult(responsePipe.handle, &writes[writeHead], &written, TRUE))
                unreadWrites.push_back(writeData[writeHead]);
    }
    return ok;
}

// Queues one reply write. `alone`: the program is to read it by itself, so
// it waits for everything before it and is read before anything follows.
bool sendReply(const Bytes& bytes, bool alone)
{
    if (alone || options.delayMs) {
        if (!drainWrites())
            return false;
    }
    if (options.delayMs && waitFor(nullptr, options.delayMs) != WaitResult::Timeout)
        return false;
    if (writesPending == kWriteWindow && !finishOldestWrite()) {
        drainWrites();
        return false;
    }
    const int slot = (writeHead + writesPending) % kWriteWindow;
    OVERLAPPED& write = writes[slot];
    HANDLE event = write.hEvent;
    write = OVERLAPPED();
    write.hEvent = event;
    ResetEvent(event);
    writeData[slot] = bytes;
    ++writesPending;
    DWORD written = 0;
    if (!WriteFile(responsePipe.handle, writeData[slot].data(), static_cast<DWORD>(bytes.size()), &written, &write) &&
        GetLastError() != ERROR_IO_PENDING) {
        --writesPending; // never started
        drainWrites();
        unreadWrites.push_back(bytes);
        return false;
    }
    return alone || options.delayMs ? drainWrites() : true;
}

// `message`: each write is a message of its own, so that a write of 0 bytes
// completes the program's pending read with 0 bytes (under Wine a zero-byte
// write on a byte pipe completes nothing).
bool makePipe(Pipe& pipe, const std::string& name, DWORD inBuffer, bool message)
{
    pipe.handle = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   (message ? PIPE_TYPE_MESSAGE : PIPE_TYPE_BYTE) | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                                   0, inBuffer, 0, nullptr);
    pipe.connect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    pipe.io.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return pipe.handle != INVALID_HANDLE_VALUE && pipe.connect.hEvent && pipe.io.hEvent;
}

bool makeWriteEvents()
{
    for (OVERLAPPED& write : writes)
        if (!(write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr)))
            return false;
    return true;
}

void listen(Pipe& pipe)
{
    if (pipe.handle == INVALID_HANDLE_VALUE)
        return;
    ResetEvent(pipe.connect.hEvent);
    if (!ConnectNamedPipe(pipe.handle, &pipe.connect) && GetLastError() == ERROR_PIPE_CONNECTED)
        SetEvent(pipe.connect.hEvent);
}

void cancelPipeIo(HANDLE pipe)
{
    // A cancel fails only with nothing to cancel (ERROR_NOT_FOUND), or on a
    // handle that is none; should it fail otherwise, disconnecting ends
    // whatever is pending on our end of the pipe as well.
    if (!CancelIo(pipe) && GetLastError() != ERROR_NOT_FOUND)
        DisconnectNamedPipe(pipe);
}

// Logs what the program sent before it closed its pipes: a second at most
// (50 polls, counted whether a command came or not).
void takeLastCommands()
{
    for (int waited = 0; commandReadPending && !clientGone && waited < 1000; waited += kPollMs) {
        if (WaitForSingleObject(commandPipe.io.hEvent, kPollMs) == WAIT_OBJECT_0)
            finishCommandRead();
    }
}

void hangUp(Pipe& pipe)
{
    if (pipe.handle == INVALID_HANDLE_VALUE)
        return;
    CancelIo(pipe.handle);
    DisconnectNamedPipe(pipe.handle);
}
