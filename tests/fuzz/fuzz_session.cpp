/*
 * Fuzz target: the maintenance session against a printer whose every answer
 * comes from the input. It defines the two transfer operations itself and
 * records the exchange, then checks it against the protocol:
 *   - nothing is written at or past `capacity`;
 *   - no read asks for more than the 1,024-byte receive buffer;
 *   - the start command goes first, and the stop command is sent exactly
 *     when the greeting was accepted, followed by one 8-byte read;
 *   - the result is true exactly when a complete reply that fits arrived, and
 *     then `length < capacity` and the buffer holds each chunk's payload
 *     followed by one CR, in order;
 *   - the session's end names a failed step exactly when the result is
 *     false, and tells the stop as it went.
 *
 * Input: capacity (2 bytes, little-endian), a byte whose bits 0-2 fail the
 * first three writes, then one entry per read, consumed as the session reads:
 * a control byte (low 2 bits: 1 the read fails, 2 a short read whose length
 * is the next byte modulo the count asked for, else a full read) and the bytes
 * delivered. When the input runs out, reads fail, as a silent printer's do.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "query/maintenance_session.h"
#include "query/printer_io.h"

namespace {

constexpr uint32_t kReceiveBufferSize = 1024;
constexpr uint32_t kMaxPayload = kReceiveBufferSize - 1;
constexpr uint32_t kGuard = 64;
constexpr uint8_t kUntouched = 0xA5;

const std::string kStart("\x1BwMAASTART", 10);
const std::string kGreeting("\x1BwMAA-OK", 8);
const std::string kQuery("SPI_GET_SYSTEM_DATA()\n", 22);
const std::string kStop("MAA-STOP\n", 9);

struct Event {
    bool isWrite;
    bool ok;
    uint32_t count;     // bytes offered (write) or asked for (read)
    std::string bytes;  // written, or delivered
};

const uint8_t* input;
size_t inputLeft;
uint8_t failingWrites;
std::vector<Event> events;

void fail(const char* invariant)
{
    std::fprintf(stderr, "session invariant broken: %s\n", invariant);
    std::abort();
}

bool take(uint8_t& byte)
{
    if (inputLeft == 0)
        return false;
    byte = *input++;
    --inputLeft;
    return true;
}

uint32_t word(const std::string& bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

bool isFull(const Event& read) { return read.ok && read.bytes.size() == read.count; }

// What the session must have done with the exchange it had, worked out from
// the record alone. `result`, `buffer` and `length` are what it returned.
void checkExchange(uint32_t capacity, bool result, const uint8_t* buffer, uint32_t length)
{
    if (capacity == 0) {
        // No room even for the caller's NUL: refused before anything is sent.
        if (result || !events.empty())
            fail("capacity 0 not refused before the start command");
        return;
    }
    if (events.empty() || !events[0].isWrite || events[0].bytes != kStart)
        fail("the start command is not the first thing sent");
    const bool greeted = events[0].ok && events.size() > 1 && !events[1].isWrite &&
                         events[1].count == 8 && isFull(events[1]) && events[1].bytes == kGreeting;
    if (!greeted) {
        const size_t expected = events[0].ok ? 2 : 1; // the greeting read, if the start went out
        if (events.size() != expected || (expected == 2 && (events[1].isWrite || events[1].count != 8)))
            fail("more than the start and the greeting read before the greeting was accepted");
        if (result)
            fail("success without an accepted greeting");
        return;
    }

    // From here on: query, reads, stop command, one 8-byte read, nothing else.
    const size_t n = events.size();
    if (n < 5 || !events[2].isWrite || events[2].bytes != kQuery)
        fail("the query does not follow the greeting");
    if (!events[n - 2].isWrite || events[n - 2].bytes != kStop || events[n - 1].isWrite || events[n - 1].count != 8)
        fail("the exchange does not end with the stop command and an 8-byte read");
    for (size_t i = 3; i < n - 2; ++i)
        if (events[i].isWrite)
            fail("a command other than the stop after the query");

    // The reads between query and stop: headers, each but an end header
    // followed by its payload, until one of them ends the reply.
    std::string stored;
    bool overflow = false;
    bool ended = false;
    size_t at = 3;
    const size_t stop = n - 2;
    if (!events[2].ok && at != stop)
        fail("read on after the query was not written");
    while (at < stop) {
        const Event& header = events[at];
        if (header.count != 12)
            fail("a header read not of 12 bytes");
        if (!isFull(header)) {
            at += 1;
            break;
        }
        const uint32_t endFlag = word(header.bytes, 0);
        const uint32_t payloadLength = word(header.bytes, 8);
        if (endFlag != 0) {
            ended = true;
            at += 1;
            break;
        }
        if (payloadLength > kMaxPayload) {
            at += 1; // cannot be received: the reply ends here
            break;
        }
        if (at + 1 >= stop)
            fail("a payload that fits the receive buffer was never read");
        const Event& payload = events[at + 1];
        if (payload.count != payloadLength)
            fail("a payload read not of the announced length");
        at += 2;
        if (!isFull(payload))
            break;
        const std::string chunk = payload.bytes + '\r';
        if (!overflow && stored.size() + chunk.size() < capacity)
            stored += chunk;
        else
            overflow = true;
    }
    if (at != stop)
        fail("read on after the reply had ended");

    const bool expected = events[2].ok && ended && !overflow;
    if (result != expected)
        fail(result ? "success for a reply that failed or did not fit" : "failure for a complete reply that fits");
    if (result) {
        if (length >= capacity)
            fail("length not below capacity on success");
        if (length != stored.size() || std::memcmp(buffer, stored.data(), length) != 0)
            fail("the buffer does not hold exactly the payloads, each followed by one CR");
    }
}

} // namespace

bool writeCommand(const uint8_t* bytes, uint32_t count)
{
    const size_t index = events.size();
    Event write{true, true, count, std::string(reinterpret_cast<const char*>(bytes), count)};
    uint32_t writesBefore = 0;
    for (size_t i = 0; i < index; ++i)
        writesBefore += events[i].isWrite;
    if (writesBefore < 3 && (failingWrites >> writesBefore & 1))
        write.ok = false;
    events.push_back(write);
    return write.ok;
}

bool readResponse(uint8_t* buffer, uint32_t count, uint32_t& received)
{
    if (count > kReceiveBufferSize)
        fail("a read asks for more than the receive buffer holds");
    Event read{false, false, count, {}};
    received = 0;
    uint8_t control = 0;
    if (take(control) && (control & 3) != 1) {
        uint32_t size = count;
        uint8_t shortBy = 0;
        if ((control & 3) == 2 && count > 0 && take(shortBy))
            size = shortBy % count;
        if (size > inputLeft)
            size = uint32_t(inputLeft);
        std::memcpy(buffer, input, size);
        read.bytes.assign(reinterpret_cast<const char*>(input), size);
        input += size;
        inputLeft -= size;
        read.ok = true;
        received = size;
    }
    events.push_back(read);
    return read.ok;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t capacity = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    failingWrites = data[2];
    input = data + 3;
    inputLeft = size - 3;
    events.clear();

    // The caller's buffer with a guard behind it; ASan sees anything further.
    std::vector<uint8_t> buffer(capacity + kGuard, kUntouched);
    uint32_t length = 0xDEADBEEF;
    SessionEnd end;
    const bool result = runMaintenanceSession(buffer.data(), capacity, length, &end);

    for (uint32_t i = capacity; i < buffer.size(); ++i)
        if (buffer[i] != kUntouched)
            fail("a byte written at or past capacity");
    checkExchange(capacity, result, buffer.data(), length);
    if (result != (end.step == SessionStep::None))
        fail("the session's end names a failed step other than exactly when its result is false");
    // The stop as the record has it: owed once sent, then its reply's read.
    const size_t n = events.size();
    const bool owed = n >= 2 && events[n - 2].isWrite && events[n - 2].bytes == kStop;
    const StopOutcome stop = !owed                ? StopOutcome::NotOwed
                             : !events[n - 2].ok  ? StopOutcome::NotSent
                             : events[n - 1].ok   ? StopOutcome::Answered
                                                  : StopOutcome::NoAnswer;
    if (end.stop != stop)
        fail("the session's end tells the stop otherwise than it went");
    return 0;
}

// The device holds nothing from an earlier session here (the session tests
// hold the leftovers); a read of them after the first command would be one
// the printer could answer with this session's own reply.
Leftover readLeftover(uint8_t*, uint32_t, uint32_t& received)
{
    for (const Event& event : events)
        if (event.isWrite)
            fail("leftovers read after a command was written");
    received = 0;
    return Leftover::Nothing;
}
