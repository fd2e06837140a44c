/*
 * The transfer operations the maintenance session talks through: a command
 * written, a reply read, and a read of what an earlier session left behind;
 * and the clock its reply's deadline is measured on.
 * The program defines them over the printer's pipes (link/pipe_transfer_win.cpp)
 * and the system's clock (link/session_clock_win.cpp); tests define them with
 * a scripted printer and a clock of their own. Nothing else moves bytes to or
 * from the printer.
 */
#pragma once
#include <cstdint>

// True only when all `count` bytes were written to the command pipe.
bool writeCommand(const uint8_t* bytes, uint32_t count);

// One read of at most `count` bytes from the response pipe. True when the read
// completed within about three seconds; `received` then holds its byte count.
bool readResponse(uint8_t* buffer, uint32_t count, uint32_t& received);

// What one read of leftovers came to.
enum class Leftover {
    Taken,   // the device handed bytes over (`received` of them, possibly 0)
    Nothing, // it held none: nothing came in time, or the read failed
    Lost,    // the read could not be cancelled; the response pipe was closed to end it
};

// One read of at most `count` bytes of what the response pipe already holds
// (a reply that came after an earlier read's time limit): a device hands
// that over at once or within two 10 ms polls. Nothing is written to the
// printer. A read that does not complete by then has ended when this
// returns, as every cancelled read has.
Leftover readLeftover(uint8_t* buffer, uint32_t count, uint32_t& received);

// Milliseconds on a clock that never goes back, from any start: the session
// uses only differences of two readings, taken with unsigned arithmetic.
uint64_t monotonicMilliseconds();
