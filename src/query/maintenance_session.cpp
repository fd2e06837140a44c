/*
 * The maintenance session over an open printer link: what an earlier session
 * left in the response pipe taken and dropped, start command and greeting,
 * one system-data query, the reply's chunks collected into the caller's
 * buffer, and the stop command owed once the greeting was accepted.
 *
 * Everything passes through a 1,024-byte receive buffer on the stack; a
 * chunk is copied out of it exactly once. The session never reads past that
 * buffer: a chunk announcing more than it can hold ends the session.
 */
#include "query/maintenance_session.h"

#include <cstring>

#include "query/printer_io.h"

namespace {

constexpr uint32_t kReceiveBufferSize = 1024;
constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kStopReplySize = 8;
// Payload and the 0x0D put behind it must both fit in the receive buffer.
constexpr uint32_t kMaxPayloadLength = kReceiveBufferSize - 1;

const char kStartCommand[] = "\x1BwMAASTART";
const char kGreeting[] = "\x1BwMAA-OK";
const char kQuery[] = "SPI_GET_SYSTEM_DATA()\n";
const char kStopCommand[] = "MAA-STOP\n";

constexpr uint32_t kGreetingSize = sizeof kGreeting - 1;

bool sendText(const char* text, uint32_t count)
{
    return writeCommand(reinterpret_cast<const uint8_t*>(text), count);
}

// One read that must deliver exactly `count` bytes; a short read is a failure
// and is never completed by a second read.
bool readExactly(uint8_t* into, uint32_t count)
{
    uint32_t received = 0;
    return readResponse(into, count, received) && received == count;
}

// Rewrites the header's three big-endian words in host order, in place.
// Built from shifts so it is right whatever the host's byte order.
void headerToHostOrder(uint8_t* header)
{
    for (uint32_t word = 0; word < 3; ++word) {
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

// From the query on; true only when an end header arrived and nothing overflowed.
bool collectReply(uint8_t* buffer, uint32_t capacity, uint32_t& length, uint8_t* receive)
{
    if (!sendText(kQuery, sizeof kQuery - 1))
        return false;

    bool overflow = false;
    for (;;) {
        if (!readExactly(receive, kHeaderSize))
            return false;
        headerToHostOrder(receive);
        const uint32_t endFlag = hostWord(receive, 0);
        const uint32_t payloadLength = hostWord(receive, 2);
        if (endFlag != 0)
            return !overflow;
        // No room for it in the receive buffer: give up rather than read a
        // part of it, which would leave the reply out of step anyway.
        if (payloadLength > kMaxPayloadLength)
            return false;
        if (!readExactly(receive, payloadLength))
            return false;
        receive[payloadLength] = 0x0D;
        const uint32_t chunkSize = payloadLength + 1;
        // length never exceeds capacity, so the subtraction cannot wrap, and
        // the caller's NUL at offset length always has its byte.
        if (!overflow && chunkSize < capacity - length) {
            std::memcpy(buffer + length, receive, chunkSize);
            length += chunkSize;
        } else {
            overflow = true;
        }
    }
}

// A reply that came after its read's time limit stays in the device (a
// printer waking from sleep answers its first command late): this session
// would take it for its own greeting and be out of step from there. Reads
// that complete are kept going until one does not, every read counted as
// at least one byte so that a device answering with nothing but zero-length
// reads is bounded too. False only when the response pipe is gone.
bool dropLeftovers(uint8_t* receive)
{
    for (uint32_t taken = 0; taken < kReportBufferSize;) {
        const uint32_t room = kReportBufferSize - taken;
        uint32_t received = 0;
        switch (readLeftover(receive, room < kReceiveBufferSize ? room : kReceiveBufferSize, received)) {
        case Leftover::Taken: taken += received > 0 ? received : 1; break;
        case Leftover::Nothing: return true;
        case Leftover::Lost: return false;
        }
    }
    return true;
}

} // namespace

bool runMaintenanceSession(uint8_t* buffer, uint32_t capacity, uint32_t& length)
{
    length = 0;
    // Not even the caller's NUL would fit: refused before the printer is told
    // anything, so no stop is owed either.
    if (capacity < 1)
        return false;
    uint8_t receive[kReceiveBufferSize];

    // Before the start command: the printer has been told nothing yet, so
    // a pipe that is gone owes no stop.
    if (!dropLeftovers(receive))
        return false;
    if (!sendText(kStartCommand, sizeof kStartCommand - 1))
        return false;
    if (!readExactly(receive, kGreetingSize))
        return false;
    if (std::memcmp(receive, kGreeting, kGreetingSize) != 0)
        return false;

    // The greeting was accepted: the printer is in its maintenance mode now
    // and is told to leave it whatever happens next.
    const bool result = collectReply(buffer, capacity, length, receive);

    sendText(kStopCommand, sizeof kStopCommand - 1);
    uint32_t ignored = 0;
    readResponse(receive, kStopReplySize, ignored);
    return result;
}
