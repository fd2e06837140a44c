/*
 * The maintenance session: start, greeting, one system-data query, the
 * chunked reply collected as the raw report, stop.
 *
 * How a session ended is kept apart from its result, for the capture tool,
 * which tells the technician which step the printer failed and how; the
 * program needs only the result.
 */
#pragma once
#include <cstdint>

// Size of the per-read report buffer; the raw report holds at most one byte
// less, so the NUL the caller puts behind it always fits.
constexpr uint32_t kReportBufferSize = 102400;

// The whole reply, from the query on, must come within this: no read of it
// is begun later, so a printer that never ends its report holds a read no
// longer than this, one read's limit (about 3 s) and the stop's reply. A
// real printer needs far less: the largest report (100 KB) crosses USB full
// speed in under a second, and one that sends it a line a chunk, slowly,
// in tens of seconds. A report cut off is lost to the technician, a read
// held costs only a wait, so the figure leans long.
constexpr uint32_t kReplyDeadlineMs = 60000;

// What an earlier session left in the device is taken for no longer than
// this before the start command. A device hands over what it holds as fast
// as its reads complete: the most taken, 102,400 bytes, cut as a report is
// (a header and a line a chunk, some 3,300 transfers), is about 3.3 s at one
// transfer a 1 ms USB frame. Past it the device is sending, not holding: the
// session goes on to its start command, as it does once that many bytes
// were taken.
constexpr uint32_t kLeftoverDeadlineMs = 10000;

// The step a session ended at, in the order the session takes them.
enum class SessionStep : uint8_t {
    None,     // nothing failed: the reply ended with its end header
    Refused,  // no room even for the caller's NUL: nothing sent
    Leftovers, // what the device still held from before, read before the start command
    Start,    // the start command
    Greeting, // the greeting read after it
    Query,    // the system-data query
    Header,   // a chunk's 12-byte header
    Payload,  // a chunk's payload
};

// What went wrong at that step.
enum class StepFault : uint8_t {
    None,
    NotSent,     // the command could not be written
    NoAnswer,    // the read got nothing in time, or failed
    ShortAnswer, // fewer bytes than the step needs
    WrongAnswer, // the greeting's bytes are other ones
    TooLong,     // the header announced more than a chunk can hold
    TooLarge,    // Payload: the chunk, read whole, does not fit the caller's buffer; nothing more is read
    PipeClosed,  // a read that could not be cancelled was ended by closing the response pipe
    OutOfTime,   // the reply's deadline passed before this read could begin; nothing more is read
};

// How the stop command went, once it was owed (after the greeting).
enum class StopOutcome : uint8_t { NotOwed, NotSent, NoAnswer, Answered };

struct SessionEnd {
    SessionStep step = SessionStep::None;
    StepFault fault = StepFault::None;
    uint32_t chunk = 0;    // Header, Payload: the chunk's number, from 1; None: the chunks read
    uint32_t asked = 0;    // the bytes the failed read needed (TooLong: those announced;
                           // TooLarge: the chunk's, its CR included)
    uint32_t received = 0; // ShortAnswer: the bytes it delivered
    uint32_t stored = 0;   // the report's bytes stored when the session ended
    StopOutcome stop = StopOutcome::NotOwed;
};

// Stores at most capacity - 1 bytes in `buffer`, so that buffer[length] is
// always the caller's to write the NUL into; a capacity of 0 is refused
// (false, nothing sent). `length` is 0 until a chunk is stored. With `end`,
// how the session ended goes there too; step is None exactly when the
// result is true.
bool runMaintenanceSession(uint8_t* buffer, uint32_t capacity, uint32_t& length, SessionEnd* end = nullptr);
