/*
 * The maintenance session over an open printer link: what an earlier session
 * left in the response pipe taken and dropped, start command and greeting,
 * one system-data query, the reply's chunks collected into the caller's
 * buffer, and the stop command owed once the greeting was accepted.
 *
 * Everything passes through a 1,024-byte receive buffer on the stack; a
 * chunk is copied out of it exactly once. The session never reads past that
 * buffer: a chunk announcing more than it can hold ends the session. Nor
 * does a printer that never ends its reply hold it: the reply is given up
 * at the first chunk that does not fit the caller's buffer, and at its
 * deadline.
 */
#include "query/maintenance_session.h"

#include <cstring>

#include "query/maintenance_protocol.h"
#include "query/printer_io.h"

namespace {

bool sendText(const char* text, uint32_t count)
{
    return writeCommand(reinterpret_cast<const uint8_t*>(text), count);
}

// One read that must deliver exactly `count` bytes; a short read is a failure
// and is never completed by a second read. A failure is written into `end`
// as the fault of `step`.
bool readExactly(uint8_t* into, uint32_t count, SessionStep step, SessionEnd& end)
{
    uint32_t received = 0;
    if (!readResponse(into, count, received)) {
        end.step = step;
        end.fault = StepFault::NoAnswer;
        end.asked = count;
        return false;
    }
    if (received != count) {
        end.step = step;
        end.fault = StepFault::ShortAnswer;
        end.asked = count;
        end.received = received;
        return false;
    }
    return true;
}

bool failAt(SessionEnd& end, SessionStep step, StepFault fault)
{
    end.step = step;
    end.fault = fault;
    return false;
}

// Rewrites the header's three big-endian words in host order, in place.
// Built from shifts so it is right whatever the host's byte order.
void headerToHostOrder(uint8_t* header)
{
    for (uint32_t word = 0; word < kHeaderWords; ++word) {
        uint8_t* p = header + 4 * word;
        const uint32_t value = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                               (uint32_t(p[2]) << 8) | uint32_t(p[3]);
        std::memcpy(p, &value, sizeof value);
    }
}

uint32_t hostWord(const uint8_t* header, uint32_t word)
{
    uint32_t value;
    std::memcpy(&value, header + 4 * word, sizeof value);
    return value;
}

// True while a read of the reply begun now is within its deadline. The
// difference is taken unsigned, so it is right across a wrap of the clock.
bool withinDeadline(uint64_t began) { return monotonicMilliseconds() - began < kReplyDeadlineMs; }

// From the query on; true only when an end header arrived and every chunk
// was stored. Bounded whatever the printer sends: in time by the deadline,
// checked before every read; in size by the caller's buffer, given up at the
// first chunk that does not fit (what follows could not be shown). So the
// chunks are bounded too, with no count of their own: each stores at least
// its CR, so at most capacity - 1 fit and the next one ends the reply.
bool collectReply(uint8_t* buffer, uint32_t capacity, uint32_t& length, uint8_t* receive, SessionEnd& end)
{
    const uint64_t began = monotonicMilliseconds();
    if (!sendText(kQuery, kQuerySize))
        return failAt(end, SessionStep::Query, StepFault::NotSent);

    for (end.chunk = 1;; ++end.chunk) {
        if (!withinDeadline(began)) {
            end.asked = kHeaderSize;
            return failAt(end, SessionStep::Header, StepFault::OutOfTime);
        }
        if (!readExactly(receive, kHeaderSize, SessionStep::Header, end))
            return false;
        headerToHostOrder(receive);
        const uint32_t endFlag = hostWord(receive, kEndFlagWord);
        const uint32_t payloadLength = hostWord(receive, kPayloadLengthWord);
        if (endFlag != 0) {
            // The end header is no chunk: the count is of those before it.
            --end.chunk;
            return true;
        }
        // No room for it in the receive buffer: give up rather than read a
        // part of it, which would leave the reply out of step anyway.
        if (payloadLength > kMaxPayloadLength) {
            end.asked = payloadLength;
            return failAt(end, SessionStep::Header, StepFault::TooLong);
        }
        if (!withinDeadline(began)) {
            end.asked = payloadLength;
            return failAt(end, SessionStep::Payload, StepFault::OutOfTime);
        }
        if (!readExactly(receive, payloadLength, SessionStep::Payload, end))
            return false;
        receive[payloadLength] = 0x0D;
        const uint32_t chunkSize = payloadLength + 1;
        // length never exceeds capacity, so the subtraction cannot wrap, and
        // the caller's NUL at offset length always has its byte. The chunk
        // that does not fit has been read whole, so the session stands at a
        // header, in step, when it sends the stop.
        if (chunkSize >= capacity - length) {
            end.asked = chunkSize;
            return failAt(end, SessionStep::Payload, StepFault::TooLarge);
        }
        std::memcpy(buffer + length, receive, chunkSize);
        length += chunkSize;
    }
}

// A reply that came after its read's time limit stays in the device (a
// printer waking from sleep answers its first command late): this session
// would take it for its own greeting and be out of step from there. Reads
// that complete are kept going until one does not, every read counted as
// at least one byte so that a device answering with nothing but zero-length
// reads is bounded too. Each waits two polls at most: the drain takes 100
// reads of a device that hands over what it holds in full ones, about 8,500
// of one that hands over a 12-byte header a read (as fast as USB frames
// come, seconds). A byte or none a read, each just before the second poll,
// would make 102,400 reads of about 20 ms: the drain's own deadline ends
// that long before. False only when the read could not be ended but by
// closing the response pipe.
bool dropLeftovers(uint8_t* receive)
{
    const uint64_t began = monotonicMilliseconds();
    for (uint32_t taken = 0; taken < kReportBufferSize && monotonicMilliseconds() - began < kLeftoverDeadlineMs;) {
        const uint32_t room = kReportBufferSize - taken;
        uint32_t received = 0;
        const Leftover leftover =
            readLeftover(receive, room < kReceiveBufferSize ? room : kReceiveBufferSize, received);
        if (leftover == Leftover::Nothing)
            return true;
        if (leftover == Leftover::Lost)
            return false;
        taken += received > 0 ? received : 1;
    }
    return true;
}

bool runSession(uint8_t* buffer, uint32_t capacity, uint32_t& length, SessionEnd& end)
{
    length = 0;
    // Not even the caller's NUL would fit: refused before the printer is told
    // anything, so no stop is owed either.
    if (capacity < 1)
        return failAt(end, SessionStep::Refused, StepFault::None);
    uint8_t receive[kReceiveBufferSize];

    // Before the start command: the printer has been told nothing yet, so
    // a pipe that is gone owes no stop.
    if (!dropLeftovers(receive))
        return failAt(end, SessionStep::Leftovers, StepFault::PipeClosed);
    if (!sendText(kStartCommand, kStartCommandSize))
        return failAt(end, SessionStep::Start, StepFault::NotSent);
    if (!readExactly(receive, kGreetingSize, SessionStep::Greeting, end))
        return false;
    if (std::memcmp(receive, kGreeting, kGreetingSize) != 0)
        return failAt(end, SessionStep::Greeting, StepFault::WrongAnswer);

    // The greeting was accepted: the printer is in its maintenance mode now
    // and is told to leave it whatever happens next. Its reply is not judged.
    const bool result = collectReply(buffer, capacity, length, receive, end);
    end.stored = length;

    // The reply is read even when the write failed, as a write may fail
    // after the printer took the command.
    const bool stopSent = sendText(kStopCommand, kStopCommandSize);
    uint32_t ignored = 0;
    const bool stopAnswered = readResponse(receive, kStopReplySize, ignored);
    end.stop = !stopSent ? StopOutcome::NotSent : stopAnswered ? StopOutcome::Answered : StopOutcome::NoAnswer;
    return result;
}

} // namespace

bool runMaintenanceSession(uint8_t* buffer, uint32_t capacity, uint32_t& length, SessionEnd* end)
{
    SessionEnd ended;
    const bool result = runSession(buffer, capacity, length, ended);
    if (end != nullptr)
        *end = ended;
    return result;
}
