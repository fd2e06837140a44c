/*
 * The recorder of printer-capture. It defines writeCommand and readResponse,
 * the two functions the maintenance session talks through, in place of the
 * program's printer_io_win.cpp: the session (linked from the program's core
 * unchanged) calls the recorder, which passes each call on to the program's
 * own transfer (link/pipe_transfer.h, in the printer_link library the
 * program links) and appends the exchange to session.txt as it happens, so
 * that a capture cut short by a hang or a Ctrl+C still holds every step.
 *
 * A line that cannot be written (a full disk) ends the recording: nothing
 * after it is written, so the file never has a hole in the middle and reads
 * as a capture that ended early, up to its last whole line.
 */
#pragma once
#include <cstdio>
#include <string>

// Starts recording into `file` (a new, empty session.txt): the format line
// and the tool's version.
void startRecording(std::FILE* file, const std::string& version);

// The device line and the outcome of the pipe opens, from the printer link's
// state after openPrinterPipes: the response pipe was tried only when the
// command pipe opened.
void recordPipes(const std::string& devicePath, bool commandOpened, bool responseOpened);

// A comment line (`text` without its "# "), e.g. where the session gave up.
void recordComment(const std::string& text);

// Whether the last read of a reply ran into the transfer's time limit (as
// opposed to delivering bytes or failing).
bool lastReadTimedOut();

// Writes the end line and stops recording. False if any line could not be
// written; recordingError() then says why.
bool finishRecording();

// The C runtime's error (errno) of the line that could not be written, 0
// when every line was.
int recordingError();

// Lines written whole so far (0: the file holds nothing readable).
int recordedLines();

// What an interruption found: no recording begun (nothing is kept), the
// recording under way (its interrupted and end lines are written now), the
// recording ended (the tool is writing its files, or is at its exit), or
// an interruption already ending the tool.
enum class Interruption { NothingCaptured, Recorded, Finishing, AtExit, Again };

// From the console's control handler, on its own thread, while the session
// may still run. Before or during the recording, it takes the tool's end
// over: the interrupted line (`why` as its comment) and the end line, if
// recording; then nothing more is recorded, and every other thread that
// comes to the recorder waits there until the process ends.
Interruption interruptRecording(const std::string& why);

// The tool's last line has been said: from here an interruption finds it
// at its exit. A thread that comes here while an interruption ends the tool
// waits for that end.
void reachExit();

// The same for a tool that has run out of memory, taking none: the
// interrupted line ("out of memory") and the end line. False when no
// recording was open or nothing had been written yet.
bool abandonRecording();
