/*
 * The recorder of printer-capture. It defines writeCommand and readResponse,
 * the two functions the maintenance session talks through, in place of the
 * program's printer_io_win.cpp: the session (linked from the program's core
 * unchanged) calls the recorder, which passes each call on to the program's
 * own transfer (link/pipe_transfer.h, in the printer_link library the
 * program links) and appends the exchange to session.txt as it happens, so
 * that a capture cut short by a hang or a Ctrl+C still holds every step.
 */
#pragma once
#include <cstdio>
#include <string>

// Starts recording into `file` (a new, empty session.txt): the format line.
void startRecording(std::FILE* file);

// The device line and the outcome of the pipe opens, from the printer link's
// state after openPrinterPipes: the response pipe was tried only when the
// command pipe opened.
void recordPipes(const std::string& devicePath, bool commandOpened, bool responseOpened);

// Writes the end line. False if any line could not be written.
bool finishRecording();
