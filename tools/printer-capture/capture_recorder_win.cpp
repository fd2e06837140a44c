/*
 * The recorder between the session and the real transfer: every command
 * written with its result, every read with the count asked for and what came
 * of it, one line each, written and flushed before the session goes on.
 * Of the reads of leftovers only those that took something or failed: the
 * one that finds nothing ends them in every session.
 *
 * The lock is a slim reader/writer lock, which needs neither making nor
 * memory: std::mutex (winpthreads) takes its record from the heap on the
 * first lock, and a lock that fails there throws, which a tool built
 * without exceptions cannot catch. No line is made (no memory is taken)
 * while it is held, so the tool's end for lack of memory can take it.
 *
 * The same lock hands the tool's end over to an interruption: once a
 * Ctrl+C has written its lines, any other thread that comes to the
 * recorder waits there for good, while the console's thread says where the
 * capture is and, in a console of its own, waits for Enter before it ends
 * the process. So nothing is recorded, written or said after the
 * interruption's lines.
 */
#include "capture_recorder.h"

#include <cerrno>

#include <windows.h>

#include "capture_format.h"
#include "link/pipe_transfer.h"
#include "query/printer_io.h"

namespace {

// A Ctrl+C comes on a thread of its own: the lock keeps its lines whole and
// after the session's.
SRWLOCK lock = SRWLOCK_INIT;
enum class Stage { NotBegun, Recording, Finished, AtExit, Interrupted };
Stage stage = Stage::NotBegun;
// The thread ending the tool after an interruption: the one not held.
DWORD endingThread = 0;
std::FILE* recording = nullptr;
int failure = 0; // errno of the line that could not be written
int linesWritten = 0;
// Only the main thread's session reads and asks it.
bool readTimedOut = false;

// Once an interruption is ending the tool, a thread that comes here waits
// for that end: only ExitProcess, on the ending thread, ends the wait.
struct Hold {
    Hold()
    {
        AcquireSRWLockExclusive(&lock);
        if (stage == Stage::Interrupted && GetCurrentThreadId() != endingThread) {
            ReleaseSRWLockExclusive(&lock);
            for (;;)
                Sleep(INFINITE);
        }
    }
    ~Hold() { ReleaseSRWLockExclusive(&lock); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

void putLocked(const char* line)
{
    if (!recording || failure != 0)
        return;
    if (std::fputs(line, recording) == EOF || std::fflush(recording) != 0) {
        failure = errno != 0 ? errno : EIO;
        return;
    }
    ++linesWritten;
}

void put(const std::string& line)
{
    Hold hold;
    putLocked(line.c_str());
}

// Before a transfer: after an interruption nothing more goes to the printer.
void waitIfEnding() { Hold hold; }

} // namespace

void startRecording(std::FILE* file, const std::string& version)
{
    const std::string first = formatLine(), second = toolLine(version);
    Hold hold;
    stage = Stage::Recording;
    recording = file;
    failure = 0;
    linesWritten = 0;
    putLocked(first.c_str());
    putLocked(second.c_str());
}

void recordPipes(const std::string& devicePath, bool commandOpened, bool responseOpened)
{
    put(deviceLine(devicePath));
    put(openLine(true, commandOpened));
    if (commandOpened)
        put(openLine(false, responseOpened));
}

void recordComment(const std::string& text) { put(commentLine(text)); }

bool lastReadTimedOut() { return readTimedOut; }

bool finishRecording()
{
    const std::string last = endLine();
    Hold hold;
    putLocked(last.c_str());
    recording = nullptr;
    stage = Stage::Finished;
    return failure == 0;
}

int recordingError()
{
    Hold hold;
    return failure;
}

int recordedLines()
{
    Hold hold;
    return linesWritten;
}

Interruption interruptRecording(const std::string& why)
{
    const std::string text = interruptedLine(why) + endLine();
    // Not Hold: a second interruption must find the first.
    AcquireSRWLockExclusive(&lock);
    const Stage found = stage;
    if (found == Stage::NotBegun || found == Stage::Recording) {
        if (found == Stage::Recording)
            putLocked(text.c_str());
        recording = nullptr;
        stage = Stage::Interrupted;
        endingThread = GetCurrentThreadId();
    }
    ReleaseSRWLockExclusive(&lock);
    switch (found) {
    case Stage::NotBegun: return Interruption::NothingCaptured;
    case Stage::Recording: return Interruption::Recorded;
    case Stage::Finished: return Interruption::Finishing;
    case Stage::AtExit: return Interruption::AtExit;
    case Stage::Interrupted: break;
    }
    return Interruption::Again;
}

void reachExit()
{
    Hold hold;
    stage = Stage::AtExit;
}

bool abandonRecording()
{
    Hold hold;
    if (!recording || linesWritten == 0)
        return false;
    putLocked(kOutOfMemoryEnd);
    recording = nullptr;
    return true;
}

bool writeCommand(const uint8_t* bytes, uint32_t count)
{
    waitIfEnding();
    const bool written = pipeWrite(bytes, count);
    CaptureStep step;
    step.kind = StepKind::Write;
    step.written = written;
    step.bytes.assign(bytes, bytes + count);
    put(stepLine(step));
    return written;
}

bool readResponse(uint8_t* buffer, uint32_t count, uint32_t& received)
{
    waitIfEnding();
    uint32_t got = 0;
    ReadEnd end = ReadEnd::Data;
    uint32_t error = 0;
    const bool delivered = pipeRead(buffer, count, got, end, error);
    readTimedOut = end == ReadEnd::Timeout;
    CaptureStep step;
    step.kind = StepKind::Read;
    step.asked = count;
    switch (end) {
    case ReadEnd::Data:
        step.outcome = ReadOutcome::Data;
        step.bytes.assign(buffer, buffer + got);
        received = got;
        break;
    case ReadEnd::Timeout: step.outcome = ReadOutcome::Timeout; break;
    case ReadEnd::Failed:
        step.outcome = ReadOutcome::Failed;
        step.error = error;
        break;
    }
    put(stepLine(step));
    return delivered;
}

Leftover readLeftover(uint8_t* buffer, uint32_t count, uint32_t& received)
{
    waitIfEnding();
    uint32_t got = 0;
    ReadEnd end = ReadEnd::Data;
    uint32_t error = 0;
    const Leftover result = pipeReadLeftover(buffer, count, got, end, error);
    received = got;
    if (result == Leftover::Nothing && end != ReadEnd::Failed)
        return result;
    CaptureStep read;
    read.kind = StepKind::Read;
    read.asked = count;
    if (result == Leftover::Taken) {
        read.outcome = ReadOutcome::Data;
        read.bytes.assign(buffer, buffer + got);
    } else {
        read.outcome = ReadOutcome::Failed;
        read.error = error;
        read.lost = result == Leftover::Lost;
    }
    put(leftoverLine(read));
    return result;
}
