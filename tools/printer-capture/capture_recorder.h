/*
 * The recorder of printer-capture. It defines writeCommand and readResponse,
 * the two functions the maintenance session talks through, so the session
 * (linked from the program's core unchanged) calls the recorder; each call is
 * passed on to the real transfer and the exchange appended to session.txt as
 * it happens, so that a capture cut short by a hang or a Ctrl+C still holds
 * every step up to it.
 *
 * The real transfer is the program's own src/link/pipe_transfer_win.cpp,
 * compiled a second time for this tool with its two functions renamed (see
 * capture_hooks.h); the program's build has none of this.
 */
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// The tool's copy of the program's transfer, under the names it gets there.
bool transferWriteCommand(const uint8_t* bytes, uint32_t count);
bool transferReadResponse(uint8_t* buffer, uint32_t count, uint32_t& received);

// Starts recording into `file` (a new, empty session.txt): the format line.
void startRecording(std::FILE* file);

// One pipe opened (or not) by the discovery: `pipePath` is the device path
// followed by \PIPE00 (command pipe) or \PIPE01 (response pipe).
void recordPipeOpen(const char* pipePath, bool opened);

// Called when the transfer cancels its read at the time limit; that is the
// only place it cancels, so this tells a time-out from a failed read.
void noteReadCancelled();

// Writes the end line. False if any line could not be written.
bool finishRecording();

// Whether the discovery got as far as opening a pipe, and the device path.
bool pipeOpenTried();
const std::string& recordedDevicePath();
