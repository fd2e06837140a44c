/*
 * printer-sim: a console program that plays a USB printer for the printer
 * information utility. It registers a printing interface, listens on the
 * interface's two pipes and answers the maintenance session as its scenario
 * says, one read cycle after another, logging every command it receives.
 * All pipe I/O is overlapped so that one thread can watch the command pipe,
 * its own writes and the stop conditions at the same time. The replay
 * scenario plays a printer-capture recording back, step by step.
 */
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include <windows.h>

#include "query/maintenance_protocol.h"
#include "sim_device.h"
#include "sim_plan.h"

namespace {

using Command = SessionCommand;

enum class WaitResult { Done, Timeout, Gone, Stopped };

// One command as it came from the program.
struct Received {
    Command command;
    Bytes bytes;
};

constexpr DWORD kPollMs = 20;

SimOptions options;
SimPlan plan;
HANDLE stopEvent = nullptr;

struct Pipe {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED connect = {};
    OVERLAPPED io = {};
};

Pipe commandPipe;  // the program writes, we read
Pipe responsePipe; // we write, the program reads
uint8_t commandBytes[4096];
bool commandReadPending = false;
bool clientGone = false;
std::deque<Received> commands;

BOOL WINAPI onConsoleEvent(DWORD)
{
    SetEvent(stopEvent);
    return TRUE;
}

bool stopRequested()
{
    if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0)
        return true;
    return !options.stopFile.empty() && GetFileAttributesA(options.stopFile.c_str()) != INVALID_FILE_ATTRIBUTES;
}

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

// Waits for `io` while keeping the command pipe read and the stop
// conditions served. With no `io`, waits out `timeoutMs`, or with INFINITE
// until the next command has arrived.
WaitResult waitFor(HANDLE io, DWORD timeoutMs)
{
    const bool untilCommand = !io && timeoutMs == INFINITE;
    DWORD waited = 0;
    for (;;) {
        if (stopRequested())
            return WaitResult::Stopped;
        if (clientGone)
            return WaitResult::Gone;
        // The command pipe first, so that what the program sent is logged
        // before a failed write ends the connection.
        HANDLE handles[2];
        DWORD count = 0;
        if (commandReadPending)
            handles[count++] = commandPipe.io.hEvent;
        if (io)
            handles[count++] = io;
        DWORD result = count ? WaitForMultipleObjects(count, handles, FALSE, kPollMs) : (Sleep(kPollMs), WAIT_TIMEOUT);
        if (result == WAIT_TIMEOUT) {
            waited += kPollMs;
            if (timeoutMs != INFINITE && waited >= timeoutMs)
                return WaitResult::Timeout;
            continue;
        }
        HANDLE signalled = handles[result - WAIT_OBJECT_0];
        if (signalled == io)
            return WaitResult::Done;
        size_t before = commands.size();
        finishCommandRead();
        if (untilCommand && commands.size() > before)
            return WaitResult::Done;
    }
}

// Waits until a command is queued (Done), or the program left (Gone) or we
// stop (Stopped).
WaitResult waitForCommand()
{
    while (commands.empty()) {
        WaitResult result = waitFor(nullptr, INFINITE);
        if (result == WaitResult::Stopped || result == WaitResult::Gone)
            return result;
    }
    return WaitResult::Done;
}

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
// Writes that ended without being read (the program left), oldest first.
std::vector<Bytes> unreadWrites;

// Waits for the oldest pending write; false when it failed, or (leaving it
// pending for drainWrites to cancel) when the program left or we stop.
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

// Waits until every queued write has been read; false if one failed, in
// which case the rest are cancelled.
bool drainWrites()
{
    bool ok = true;
    while (ok && writesPending > 0)
        ok = finishOldestWrite();
    if (writesPending > 0) {
        CancelIo(responsePipe.handle);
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
    return pipe.handle != INVALID_HANDLE_VALUE;
}

void listen(Pipe& pipe)
{
    if (pipe.handle == INVALID_HANDLE_VALUE)
        return;
    ResetEvent(pipe.connect.hEvent);
    if (!ConnectNamedPipe(pipe.handle, &pipe.connect) && GetLastError() == ERROR_PIPE_CONNECTED)
        SetEvent(pipe.connect.hEvent);
}

// Logs what the program sent before it closed its pipes.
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

// Answers commands until the program closes its pipes. False when the
// simulator is to stop.
bool serveConnection()
{
    for (;;) {
        if (WaitResult waited = waitForCommand(); waited != WaitResult::Done)
            return waited == WaitResult::Gone;
        Command command = commands.front().command;
        commands.pop_front();
        bool ok = true;
        if (command == Command::Start && plan.sendGreeting) {
            ok = sendReply(plan.greeting, true);
        } else if (command == Command::Query && plan.answerQuery) {
            for (size_t i = 0; ok && i < plan.replyWrites.size(); ++i)
                ok = sendReply(plan.replyWrites[i], plan.alone[i]);
            ok = drainWrites() && ok;
            if (ok && plan.goneAfterReply) {
                // Unplugged mid-reply: the program's pending read fails, and
                // the stop it sends then finds no printer. The command pipe
                // goes first, so that the stop never slips in between.
                hangUp(commandPipe);
                hangUp(responsePipe);
                return true;
            }
        } else if (command == Command::Stop && plan.answerStop) {
            ok = sendReply(plan.stopReply, true);
        }
        if (!ok)
            return !stopRequested();
    }
}

// ---- USB mode ----

// A transfer the printer has ready and the program has not read yet.
struct Transfer {
    Bytes bytes;
    DWORD delayMs = 0; // still to wait before it goes out
};

std::deque<Transfer> transfers;
ReadModel model;
bool firstReplyDone = false;

// One reply as the printer sends it: the zero-length completions asked for
// first, a zero-length packet behind every transfer that fills its last
// packet, each transfer as late as its packets make it.
void queueReply(const std::vector<Bytes>& reply)
{
    for (uint32_t i = 0; i < options.zeroReads; ++i)
        transfers.push_back({});
    for (const Bytes& bytes : reply) {
        // An empty payload is no transfer: the session's read of 0 bytes
        // takes nothing.
        if (bytes.empty())
            continue;
        DWORD delay = options.delayMs;
        if (options.packetSize && bytes.size() > options.packetSize)
            delay += static_cast<DWORD>((bytes.size() - 1) / options.packetSize) * options.packetDelayMs;
        transfers.push_back({bytes, delay});
        if (options.zlpSize && bytes.size() % options.zlpSize == 0)
            transfers.push_back({});
    }
}

// Writes the pieces the program's coming reads take, as far as the model
// foresees them: each piece at most what its read asks for, the rest of the
// transfer kept for the next read or lost. False when the program left or
// the simulator is to stop.
bool pumpTransfers()
{
    using Next = ReadModel::Next;
    while (model.next != Next::Nothing) {
        if (model.next == Next::Payload && model.count == 0) {
            // A read of 0 bytes takes nothing from the printer.
            modelDelivered(model, Bytes());
            continue;
        }
        if (transfers.empty())
            return true;
        Transfer& transfer = transfers.front();
        DWORD wait = transfer.delayMs;
        transfer.delayMs = 0;
        if (!firstReplyDone) {
            firstReplyDone = true;
            wait += options.lateFirstMs;
        }
        if (wait && (!drainWrites() || waitFor(nullptr, wait) != WaitResult::Timeout))
            return false;
        Bytes piece;
        if (transfer.bytes.size() <= model.count) {
            piece = std::move(transfer.bytes);
            transfers.pop_front();
        } else {
            piece.assign(transfer.bytes.begin(), transfer.bytes.begin() + model.count);
            if (options.leftoverLost)
                transfers.pop_front();
            else
                transfer.bytes.erase(transfer.bytes.begin(), transfer.bytes.begin() + model.count);
        }
        // A zero-length message behind unread data would be passed over by
        // the read that takes the data.
        if (piece.empty() && !drainWrites())
            return false;
        if (!sendReply(piece, false))
            return false;
        modelDelivered(model, piece);
    }
    return true;
}

// What a read of leftovers asks for: the session's receive buffer.
constexpr size_t kLeftoverRead = kReceiveBufferSize;

// What the printer still holds from the last cycle (stale data) it hands to
// any read, before any command: the program's reads of leftovers take it
// at the start of the cycle, one piece each, every piece at most what such
// a read asks for (what is left of a longer transfer kept or lost as for
// any read). Each piece is read before the next goes out, or a read in byte
// read mode would take several together.
bool handOverLeftovers()
{
    while (!transfers.empty()) {
        Transfer& transfer = transfers.front();
        Bytes piece;
        if (transfer.bytes.size() <= kLeftoverRead) {
            piece = std::move(transfer.bytes);
            transfers.pop_front();
        } else {
            piece.assign(transfer.bytes.begin(), transfer.bytes.begin() + kLeftoverRead);
            if (options.leftoverLost)
                transfers.pop_front();
            else
                transfer.bytes.erase(transfer.bytes.begin(), transfer.bytes.begin() + kLeftoverRead);
        }
        if (!sendReply(piece, true))
            return false;
    }
    return true;
}

// Answers commands until the program closes its pipes, one transfer per
// reply. False when the simulator is to stop.
bool serveTransfers()
{
    const bool heldLeftovers = !transfers.empty();
    if (!handOverLeftovers())
        return !stopRequested();
    // A device hands what it holds to a read at once; the simulator is a
    // process like any other, and on a loaded machine it may come to its
    // writes only after the program's reads of leftovers have given up.
    // Then a command came before the leftovers went out: noted beside the
    // log (LOG.late), so that a test tells its own lateness from a program
    // that does not read leftovers, which meets this every time.
    if (heldLeftovers && !commands.empty())
        noteLateLeftovers();
    for (;;) {
        if (!pumpTransfers())
            return !stopRequested();
        if (WaitResult waited = waitForCommand(); waited != WaitResult::Done)
            return waited == WaitResult::Gone;
        Command command = commands.front().command;
        commands.pop_front();
        modelCommand(model, command);
        if (command == Command::Start && plan.sendGreeting) {
            queueReply({plan.greeting});
        } else if (command == Command::Query && plan.answerQuery) {
            queueReply(plan.replyWrites);
            if (plan.goneAfterReply) {
                // Unplugged mid-reply, once the last transfer has been read.
                if (!pumpTransfers() || !drainWrites())
                    return !stopRequested();
                // The command pipe first, as above.
                hangUp(commandPipe);
                hangUp(responsePipe);
                return true;
            }
        } else if (command == Command::Stop && plan.answerStop) {
            queueReply({plan.stopReply});
        }
    }
}

// What the program left unread at the end of a cycle: kept by a printer
// that does not drain (stale data), else gone with the cycle.
void endTransfers()
{
    if (options.stale) {
        for (auto unread = unreadWrites.rbegin(); unread != unreadWrites.rend(); ++unread)
            transfers.push_front({*unread, 0});
    } else {
        transfers.clear();
    }
    unreadWrites.clear();
    model = ReadModel();
}

// ---- replay ----

// The program gives up a read after about three seconds (300 sleeps of
// 10 ms); a recorded step that must come after it has done so waits this
// long, with room for a slow machine.
constexpr DWORD kProgramTimeoutMs = 5000;

// A replay note in the log and on stderr: something it could not play as
// recorded.
void replayNote(const CaptureStep& step, const std::string& what)
{
    std::string line = "line " + std::to_string(step.line) + ": " + what;
    logLine(line);
    std::fprintf(stderr, "printer-sim: replay %s\n", line.c_str());
}

// Ends the connection on one pipe, as an unplugged printer would: what the
// program does on it next fails.
void dropCommandPipe()
{
    CancelIo(commandPipe.handle);
    if (commandReadPending) {
        DWORD got = 0;
        GetOverlappedResult(commandPipe.handle, &commandPipe.io, &got, TRUE);
        commandReadPending = false;
    }
    DisconnectNamedPipe(commandPipe.handle);
}

// The index of the step after which the command pipe is dropped, so that
// the program's next write fails as recorded: right after the last write
// that succeeded before the first that failed. Dropped that early, it is
// gone before the program can write again, whatever the reads in between do.
size_t commandDropPoint(const std::vector<CaptureStep>& steps)
{
    size_t afterLastWritten = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind != StepKind::Write)
            continue;
        if (!steps[i].written)
            return afterLastWritten;
        afterLastWritten = i + 1;
    }
    return steps.size() + 1; // never
}

// Plays the capture's steps once: each recorded command is awaited (and
// compared), each read gets the recorded bytes in one write of its own size,
// a time-out gets silence, a failure a dropped pipe. False when the
// simulator is to stop.
bool serveReplay()
{
    // What the device held at the start, for the program's reads of
    // leftovers, each piece by itself; a failed one is noted at start.
    for (const CaptureStep& read : plan.capture.leftovers) {
        if (read.outcome != ReadOutcome::Data || (options.pipe && read.bytes.empty()))
            continue;
        if (!sendReply(read.bytes, true))
            return !stopRequested();
    }
    const std::vector<CaptureStep>& steps = plan.capture.steps;
    const size_t dropCommandAt = commandDropPoint(steps);
    bool commandDropped = false;
    bool responseDropped = false;
    bool afterTimeout = false;
    for (size_t i = 0; i < steps.size(); ++i) {
        const CaptureStep& step = steps[i];
        if (i == dropCommandAt) {
            dropCommandPipe();
            commandDropped = true;
        }
        if (step.kind == StepKind::Write) {
            if (!step.written)
                continue; // the pipe is gone: the program's write fails
            if (commandDropped)
                continue; // noted at start: not reproducible
            if (WaitResult waited = waitForCommand(); waited != WaitResult::Done)
                return waited == WaitResult::Gone;
            Received received = commands.front();
            commands.pop_front();
            // Played on as recorded all the same: the capture says what comes next.
            if (received.bytes != step.bytes)
                replayNote(step, "the program wrote " + hexOf(received.bytes.data(), received.bytes.size()) +
                                     ", recorded " + hexOf(step.bytes.data(), step.bytes.size()));
            afterTimeout = false;
            continue;
        }
        if (responseDropped)
            continue; // fails too; noted at start where it did not
        if (afterTimeout) {
            // A read right after a time-out, with no command between: the
            // program's timed-out read must have ended before anything moves.
            WaitResult result = waitFor(nullptr, kProgramTimeoutMs);
            if (result == WaitResult::Stopped)
                return false;
            if (result == WaitResult::Gone)
                return true;
            afterTimeout = false;
        }
        if (step.outcome == ReadOutcome::Timeout) {
            // Silence, once the program has read everything before it.
            if (!drainWrites())
                return !stopRequested();
            afterTimeout = true;
            continue;
        }
        if (step.outcome == ReadOutcome::Failed) {
            bool ok = drainWrites();
            hangUp(responsePipe);
            responseDropped = true;
            if (!ok)
                return !stopRequested();
            continue;
        }
        if (!options.pipe) {
            // A read of 0 bytes takes nothing from the printer: under Wine it
            // ends when the next piece arrives.
            if (step.asked == 0)
                continue;
            // A zero-byte completion: a message of its own, which a read
            // passes over when data is queued behind it, so nothing may be.
            if (step.bytes.empty()) {
                if (!drainWrites() || !sendReply(step.bytes, false))
                    return !stopRequested();
                continue;
            }
        }
        // A short piece must reach a read by itself, or the pipe would join
        // it with the next one.
        if (!sendReply(step.bytes, step.bytes.size() < step.asked))
            return !stopRequested();
    }
    if (!drainWrites())
        return !stopRequested();
    if (commandDropped) {
        // The program's leaving cannot be seen any more. A last time-out is
        // still to run out before the response pipe closes with the cycle.
        if (afterTimeout && waitFor(nullptr, kProgramTimeoutMs) == WaitResult::Stopped)
            return false;
        return true;
    }
    // Past the capture: whatever the program still sends is logged and not
    // answered, until it closes its pipes.
    for (;;) {
        if (WaitResult waited = waitForCommand(); waited != WaitResult::Done)
            return waited == WaitResult::Gone;
        commands.pop_front();
        logLine("beyond the capture's end");
    }
}

// One read cycle: both pipes connected, the session answered, the program
// gone again. False when the simulator is to stop.
bool serveCycle()
{
    commands.clear();
    clientGone = false;
    commandReadPending = false;
    // The program opens the command pipe first.
    if (waitFor(commandPipe.connect.hEvent, INFINITE) != WaitResult::Done)
        return false;
    issueCommandRead();
    bool keepGoing = true;
    bool connected = false;
    if (responsePipe.handle != INVALID_HANDLE_VALUE) {
        WaitResult result = waitFor(responsePipe.connect.hEvent, INFINITE);
        keepGoing = result != WaitResult::Stopped;
        connected = result == WaitResult::Done;
    }
    if (connected) {
        keepGoing = plan.replay ? serveReplay() : options.pipe ? serveConnection() : serveTransfers();
    } else {
        // No response pipe: log what comes until the program gives up.
        while (keepGoing) {
            WaitResult result = waitFor(nullptr, INFINITE);
            keepGoing = result != WaitResult::Stopped;
            if (result == WaitResult::Gone)
                break;
        }
    }
    drainWrites();
    endTransfers();
    if (keepGoing)
        takeLastCommands();
    hangUp(responsePipe);
    hangUp(commandPipe);
    return keepGoing;
}

// The device path, then how often the pipes have begun to listen: 1 at
// first, one more after each cycle. A test waits for the count before it
// opens the printer again, since each pipe takes one client at a time and
// is ready for the next only once the last cycle has been wound up.
bool writeReadyFile(const std::string& devicePath, uint32_t listenCount)
{
    std::string temporary = options.readyFile + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    std::fprintf(file, "%s\n%u\n", devicePath.c_str(), listenCount);
    if (std::fclose(file) != 0)
        return false;
    // Windows refuses to replace a file that a reader has open: try again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (MoveFileExA(temporary.c_str(), options.readyFile.c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;
        Sleep(10);
    }
    return false;
}

const char kUsage[] =
    "usage: printer-sim.exe [--id SIM0001] [--vid 04e8] [--pid 3441] [--reference STRING]\n"
    "         [--path-length N] [--log FILE] [--ready FILE] [--stop-file FILE] [--cycles N]\n"
    "         [--chunk N] [--delay MS] [--no-response-pipe] [--held-open]\n"
    "         [--pipe | [--leftover kept|lost] [--zero-reads N] [--zlp SIZE] [--packets SIZE:MS]\n"
    "          [--late-first MS] [--stale]] SCENARIO [ARG]\n"
    "       printer-sim.exe --clean\n"
    "SCENARIO: report FILE | empty | bad-greeting | short-greeting | no-greeting | silent |\n"
    "          split-header | oversize | too-large | no-stop-reply | gone | replay FILE\n";

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "printer-sim: %s\n%s", error.c_str(), kUsage);
        return 1;
    }
    if (options.clean) {
        clearStaleRegistrations();
        return 0;
    }
    if (!buildPlan(options, plan, error)) {
        std::fprintf(stderr, "printer-sim: %s\n", error.c_str());
        return 1;
    }

    stopEvent = CreateEventA(nullptr, TRUE, FALSE, stopEventName(options.id).c_str());
    if (!stopEvent || GetLastError() == ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "printer-sim: a simulator with id %s is already running\n", options.id.c_str());
        return 2;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    clearStaleRegistrations(options.id);
    if (!options.logFile.empty()) {
        FILE* log = std::fopen(options.logFile.c_str(), "wb");
        if (log)
            std::fclose(log);
    }
    // A capture interrupted or cut short plays up to where it ended; said
    // once, at the start.
    if (plan.replay && !plan.capture.note.empty()) {
        const std::string note = plan.capture.note + "; replayed up to there, then no answer";
        logLine("note: " + note);
        std::fprintf(stderr, "printer-sim: %s %s\n", options.argument.c_str(), note.c_str());
    }

    if (plan.replay) {
        for (const ReplayNote& note : unreproducibleSteps(plan.capture, options.pipe)) {
            std::string line = "line " + std::to_string(note.line) + ": not reproducible: " + note.why;
            logLine(line);
            std::fprintf(stderr, "printer-sim: replay %s\n", line.c_str());
        }
    }

    std::string pipeBase = "printer-sim." + options.id;
    bool ok = plan.noCommandPipe || makePipe(commandPipe, "\\\\.\\pipe\\" + pipeBase + ".PIPE00", sizeof commandBytes, false);
    if (ok && !plan.noCommandPipe && !plan.noResponsePipe)
        ok = makePipe(responsePipe, "\\\\.\\pipe\\" + pipeBase + ".PIPE01", 0, !options.pipe);
    if (!ok) {
        std::fprintf(stderr, "printer-sim: cannot create the pipes (error %lu)\n", GetLastError());
        return 2;
    }

    for (OVERLAPPED& write : writes)
        write.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::string devicePath;
    int exitCode = 0;
    if (!registerDevice(options, pipeBase, devicePath, error)) {
        std::fprintf(stderr, "printer-sim: %s\n", error.c_str());
        exitCode = 2;
    } else {
        listen(commandPipe);
        listen(responsePipe);
        if (!options.readyFile.empty() && !writeReadyFile(devicePath, 1)) {
            std::fprintf(stderr, "printer-sim: cannot write %s\n", options.readyFile.c_str());
            exitCode = 2;
        }
        // Another program (a spooler, a status monitor) holding the device:
        // both pipes taken by clients of our own, so the program's opens fail.
        HANDLE holders[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
        if (options.heldOpen) {
            for (int i = 0; i < 2; ++i)
                holders[i] = CreateFileA(("\\\\.\\pipe\\" + pipeBase + (i ? ".PIPE01" : ".PIPE00")).c_str(),
                                         GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (holders[0] == INVALID_HANDLE_VALUE || holders[1] == INVALID_HANDLE_VALUE) {
                std::fprintf(stderr, "printer-sim: cannot hold the pipes open (error %lu)\n", GetLastError());
                exitCode = 2;
            }
        }
        // Without a command pipe, or with the pipes held, the program's opens
        // fail and no cycle can be seen: wait to be stopped.
        while (exitCode == 0 && (plan.noCommandPipe || options.heldOpen) &&
               waitFor(nullptr, INFINITE) != WaitResult::Stopped) {
        }
        for (HANDLE holder : holders)
            if (holder != INVALID_HANDLE_VALUE)
                CloseHandle(holder);
        for (uint32_t served = 0; exitCode == 0 && !plan.noCommandPipe && !options.heldOpen;) {
            if (!serveCycle() || ++served == options.cycles) // never, with cycles 0
                break;
            listen(commandPipe);
            listen(responsePipe);
            // A reader left waiting would only report it: keep serving.
            if (!options.readyFile.empty() && !writeReadyFile(devicePath, served + 1))
                std::fprintf(stderr, "printer-sim: cannot update %s\n", options.readyFile.c_str());
        }
    }
    unregisterDevice();
    if (commandPipe.handle != INVALID_HANDLE_VALUE)
        CloseHandle(commandPipe.handle);
    if (responsePipe.handle != INVALID_HANDLE_VALUE)
        CloseHandle(responsePipe.handle);
    CloseHandle(stopEvent);
    return exitCode;
}
