/*
 * The recorder between the session and the real transfer: every command
 * written with its result, every read with the count asked for and what came
 * of it, one line each, written and flushed before the session goes on.
 */
#include "capture_recorder.h"

#include <cstring>

#include "capture_format.h"
#include "query/printer_io.h"

namespace {

std::FILE* recording = nullptr;
bool recordingOk = true;
bool readCancelled = false;
bool triedOpen = false;
std::string devicePath;

void put(const std::string& line)
{
    if (!recording)
        return;
    if (std::fputs(line.c_str(), recording) == EOF || std::fflush(recording) != 0)
        recordingOk = false;
}

bool endsWith(const std::string& text, const char* tail)
{
    size_t length = std::strlen(tail);
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

} // namespace

void startRecording(std::FILE* file)
{
    recording = file;
    recordingOk = true;
    triedOpen = false;
    devicePath.clear();
    put(formatLine());
}

void recordPipeOpen(const char* pipePath, bool opened)
{
    std::string path = pipePath ? pipePath : "";
    // The discovery opens the command pipe first, always.
    const bool command = !triedOpen;
    if (command) {
        triedOpen = true;
        devicePath = endsWith(path, "\\PIPE00") ? path.substr(0, path.size() - 7) : path;
        put(deviceLine(devicePath));
    }
    put(openLine(command, opened));
}

void noteReadCancelled() { readCancelled = true; }

bool finishRecording()
{
    put(endLine());
    return recordingOk;
}

bool pipeOpenTried() { return triedOpen; }

const std::string& recordedDevicePath() { return devicePath; }

bool writeCommand(const uint8_t* bytes, uint32_t count)
{
    const bool written = transferWriteCommand(bytes, count);
    CaptureStep step;
    step.kind = StepKind::Write;
    step.written = written;
    step.bytes.assign(bytes, bytes + count);
    put(stepLine(step));
    return written;
}

bool readResponse(uint8_t* buffer, uint32_t count, uint32_t& received)
{
    readCancelled = false;
    uint32_t got = 0;
    const bool delivered = transferReadResponse(buffer, count, got);
    CaptureStep step;
    step.kind = StepKind::Read;
    step.asked = count;
    if (delivered) {
        step.outcome = ReadOutcome::Data;
        step.bytes.assign(buffer, buffer + got);
        received = got;
    } else {
        step.outcome = readCancelled ? ReadOutcome::Timeout : ReadOutcome::Failed;
    }
    put(stepLine(step));
    return delivered;
}
