/*
 * The two transfer operations the maintenance session talks through.
 * The program defines them over the printer's pipes (link/pipe_transfer_win.cpp);
 * tests define them with a scripted printer. Nothing else moves bytes to or
 * from the printer.
 */
#pragma once
#include <cstdint>

// True only when all `count` bytes were written to the command pipe.
bool writeCommand(const uint8_t* bytes, uint32_t count);

// One read of at most `count` bytes from the response pipe. True when the read
// completed within about three seconds; `received` then holds its byte count.
bool readResponse(uint8_t* buffer, uint32_t count, uint32_t& received);
