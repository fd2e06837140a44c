/*
 * The transfer over the open printer's pipes (pipe_transfer_win.cpp), under
 * names of its own: the program's writeCommand/readResponse are thin layers
 * over it (printer_io_win.cpp), and printer-capture puts its recorder in
 * their place, so it also learns why a read ended.
 */
#pragma once
#include <cstdint>

#include "query/printer_io.h"

// Why a read ended: it delivered bytes (possibly none), it ran out of time
// (about three seconds, then cancelled), or the platform reported an error.
enum class ReadEnd { Data, Timeout, Failed };

// True only when all `count` bytes were written to the command pipe.
bool pipeWrite(const uint8_t* bytes, uint32_t count);

// One read of at most `count` bytes from the response pipe. True when it
// completed in time (`end` Data, `received` its byte count); otherwise `end`
// says why not and, for Failed, `error` holds the platform's error code
// (0 for the others). A read out of time whose cancel fails is ended by
// closing the response pipe, and printerLink says it is closed; a read on
// the closed pipe fails at once (Failed, ERROR_INVALID_HANDLE).
bool pipeRead(uint8_t* buffer, uint32_t count, uint32_t& received, ReadEnd& end, uint32_t& error);

// One read of what the response pipe already holds, at most `count` bytes:
// Taken when it completed at once, within two 10 ms polls or as it was
// cancelled (`received` its byte count); Nothing when it was cancelled with
// nothing (`end` Timeout) or the platform reported an error (`end` Failed,
// `error` its code); Lost when the cancel failed: the response pipe is then
// closed, which ends the read, and printerLink says it is closed.
Leftover pipeReadLeftover(uint8_t* buffer, uint32_t count, uint32_t& received, ReadEnd& end, uint32_t& error);
