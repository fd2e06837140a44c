/*
 * The replay scenario: plays a printer-capture recording back in every
 * read cycle, step by step: each recorded command awaited and compared,
 * each read answered with the recorded bytes in one write of its own, a
 * time-out with silence, a failure with a dropped pipe.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include "sim_win.h"

namespace {

// The program gives up a read after about three seconds (300 sleeps of
// 10 ms, which a loaded machine stretches); a recorded step that must come
// after it has done so waits this long on the clock, with room for a
// machine two or three times slower.
constexpr DWORD kProgramTimeoutMs = 8000;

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
    // Cancelled, the read ends at once, and the wait for it below.
    cancelPipeIo(commandPipe.handle);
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

} // namespace

// Plays the capture's steps once: each recorded command is awaited (and
// compared), each read gets the recorded bytes in one write of its own size,
// a time-out gets silence, a failure a dropped pipe. False when the
// simulator is to stop.
bool serveReplay()
{
    // What the device held at the start, for the program's reads of
    // leftovers, each piece by itself; a failed one is noted at start. A
    // command before they were all seen read: the replay came too late for
    // those reads, noted beside the log as in USB mode (LOG.late).
    bool handedOver = true, held = false;
    for (const CaptureStep& read : plan.capture.leftovers) {
        if (read.outcome != ReadOutcome::Data || (options.pipe && read.bytes.empty()))
            continue;
        held = true;
        if (!(handedOver = sendReply(read.bytes, true)))
            break;
    }
    if (held && !commands.empty())
        noteLateLeftovers();
    if (!handedOver)
        return !stopRequested();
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
