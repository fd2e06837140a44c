/*
 * The transfer operations over the open printer's pipes: a synchronous
 * write of one whole command, one overlapped read of a reply that is
 * polled in 10 ms steps for about three seconds and then cancelled, and
 * the same read of leftovers, which waits only two of those steps.
 *
 * No read's wait depends on the printer alone: the polls are counted, a
 * cancelled read is awaited (the system completes it), and a read that
 * cannot be cancelled is ended by closing the response pipe. A command's
 * write lasts as long as the platform takes to complete or fail it.
 */
#include "link/pipe_transfer.h"

#include <windows.h>

#include "link/printer_link.h"

namespace {

// About three seconds, counted in sleeps rather than on a clock.
constexpr int kPollSleeps = 300;
constexpr DWORD kPollStepMs = 10;
// What a device holds it hands over within a USB frame or two.
constexpr int kLeftoverPollSleeps = 2;

// Ends a read that could not be cancelled by closing the response pipe:
// the system cancels a file's reads with its last handle. The record and
// the buffer are free once the read has ended. printerLink then says the
// pipe is closed: the transfer's later reads fail at once, and the link's
// close closes only the command pipe.
void closeToEnd(OVERLAPPED& overlapped)
{
    CloseHandle(printerLink.responsePipe);
    printerLink.responsePipe = INVALID_HANDLE_VALUE;
    // Defensive: under Wine the close has ended the read when it returns; a
    // Windows driver may complete it a moment later, as it must complete
    // every request cancelled with its file.
    while (!HasOverlappedIoCompleted(&overlapped))
        Sleep(kPollStepMs);
}

} // namespace

bool pipeWrite(const uint8_t* bytes, uint32_t count)
{
    DWORD written = 0;
    // No time limit of its own: the platform completes or fails the write.
    // A printer that never takes a command holds the read worker here (the
    // dialog stays free, and closing it ends the process); the command
    // pipe is synchronous, and no other thread is there to cancel it.
    if (!WriteFile(printerLink.commandPipe, bytes, count, &written, nullptr))
        return false;
    // A partial write is a failure; the rest is not sent.
    return written == count;
}

bool pipeRead(uint8_t* buffer, uint32_t count, uint32_t& received, ReadEnd& end, uint32_t& error)
{
    OVERLAPPED overlapped = {};
    DWORD got = 0;
    end = ReadEnd::Data;
    error = 0;
    // Closed to end an earlier read whose cancel failed: no read to make.
    // Defensive: ReadFile fails on it as on any handle that is no file
    // (under Wine with this error), but INVALID_HANDLE_VALUE is also the
    // process's own pseudo-handle, which is better not handed on.
    if (printerLink.responsePipe == INVALID_HANDLE_VALUE) {
        end = ReadEnd::Failed;
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (ReadFile(printerLink.responsePipe, buffer, count, &got, &overlapped)) {
        // The reply was already waiting.
        received = got;
        return true;
    }
    DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) {
        end = ReadEnd::Failed;
        error = code;
        return false;
    }

    for (int sleeps = 0;; ++sleeps) {
        if (GetOverlappedResult(printerLink.responsePipe, &overlapped, &got, FALSE)) {
            received = got;
            return true;
        }
        code = GetLastError();
        if (code != ERROR_IO_INCOMPLETE) {
            end = ReadEnd::Failed;
            error = code;
            return false;
        }
        if (sleeps == kPollSleeps)
            break;
        Sleep(kPollStepMs);
    }

    // Out of time: cancel, then wait until the read has really ended so that
    // neither the buffer nor the record is written after we return; the
    // system completes a cancelled read. A read that completed just before
    // the cancel still counts as too late.
    if (CancelIo(printerLink.responsePipe)) {
        GetOverlappedResult(printerLink.responsePipe, &overlapped, &got, TRUE);
    } else {
        // The read runs on until the reply comes, which a printer that has
        // fallen silent may never send: waiting for it could last for ever.
        closeToEnd(overlapped);
    }
    end = ReadEnd::Timeout;
    return false;
}

Leftover pipeReadLeftover(uint8_t* buffer, uint32_t count, uint32_t& received, ReadEnd& end, uint32_t& error)
{
    OVERLAPPED overlapped = {};
    DWORD got = 0;
    received = 0;
    end = ReadEnd::Data;
    error = 0;
    if (ReadFile(printerLink.responsePipe, buffer, count, &got, &overlapped)) {
        received = got;
        return Leftover::Taken;
    }
    DWORD code = GetLastError();
    // An error says nothing is waiting that could be taken: the session's
    // own reads then meet the same pipe and fail or not on their own.
    if (code != ERROR_IO_PENDING) {
        end = ReadEnd::Failed;
        error = code;
        return Leftover::Nothing;
    }
    for (int sleeps = 0;; ++sleeps) {
        if (GetOverlappedResult(printerLink.responsePipe, &overlapped, &got, FALSE)) {
            received = got;
            return Leftover::Taken;
        }
        code = GetLastError();
        if (code != ERROR_IO_INCOMPLETE) {
            end = ReadEnd::Failed;
            error = code;
            return Leftover::Nothing;
        }
        if (sleeps == kLeftoverPollSleeps)
            break;
        Sleep(kPollStepMs);
    }

    if (CancelIo(printerLink.responsePipe)) {
        // A read that completed just before the cancel took leftovers all
        // the same: they are gone from the device, and more may follow.
        if (GetOverlappedResult(printerLink.responsePipe, &overlapped, &got, TRUE)) {
            received = got;
            return Leftover::Taken;
        }
        code = GetLastError();
        // Cancelled: the device held nothing. Any other end is an error.
        if (code != ERROR_OPERATION_ABORTED) {
            end = ReadEnd::Failed;
            error = code;
            return Leftover::Nothing;
        }
        end = ReadEnd::Timeout;
        return Leftover::Nothing;
    }
    // Nothing was asked of the printer, so nothing may ever come to end
    // this one: waiting for it could last for ever.
    end = ReadEnd::Failed;
    error = GetLastError();
    closeToEnd(overlapped);
    return Leftover::Lost;
}
