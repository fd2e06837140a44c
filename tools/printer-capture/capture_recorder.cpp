/*
 * The recorder between the session and the real transfer: every command
 * written with its result, every read with the count asked for and what came
 * of it, one line each, written and flushed before the session goes on.
 */
#include "capture_recorder.h"

#include "capture_format.h"
#include "link/pipe_transfer.h"
#include "query/printer_io.h"

namespace {

std::FILE* recording = nullptr;
bool recordingOk = true;

void put(const std::string& line)
{
    if (!recording)
        return;
    if (std::fputs(line.c_str(), recording) == EOF || std::fflush(recording) != 0)
        recordingOk = false;
}

} // namespace

void startRecording(std::FILE* file)
{
    recording = file;
    recordingOk = true;
    put(formatLine());
}

void recordPipes(const std::string& devicePath, bool commandOpened, bool responseOpened)
{
    put(deviceLine(devicePath));
    put(openLine(true, commandOpened));
    if (commandOpened)
        put(openLine(false, responseOpened));
}

bool finishRecording()
{
    put(endLine());
    return recordingOk;
}

bool writeCommand(const uint8_t* bytes, uint32_t count)
{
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
    uint32_t got = 0;
    ReadEnd end = ReadEnd::Data;
    uint32_t error = 0;
    const bool delivered = pipeRead(buffer, count, got, end, error);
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
