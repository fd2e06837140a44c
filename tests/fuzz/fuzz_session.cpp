/*
 * Fuzz target: the maintenance session against a printer whose every answer,
 * and the time each read takes, comes from the input. It defines the two
 * transfer operations and the session's clock itself and records the
 * exchange, then checks it against the protocol:
 *   - nothing is written at or past `capacity`;
 *   - no read asks for more than the 1,024-byte receive buffer;
 *   - the start command goes first, and the stop command is sent exactly
 *     when the greeting was accepted, followed by one 8-byte read;
 *   - the reply is read header by header until it ends: by an end header, a
 *     failed or short read, a payload longer than a chunk holds, the first
 *     chunk that does not fit (read whole, then nothing more), or the
 *     deadline (no read of the reply begins 60 s or more after the query,
 *     and none is left unmade before then); so never more chunks than the
 *     buffer has bytes;
 *   - the buffer holds each stored chunk's payload followed by one CR, in
 *     order, and `length` counts them, whatever the result;
 *   - the result is true exactly when the reply ended with its end header,
 *     and then `length < capacity`;
 *   - the session's end names the step, fault, chunk and bytes stored as
 *     the exchange went, and tells the stop as it went.
 *
 * Input: capacity (2 bytes, little-endian), a byte whose bits 0-2 fail the
 * first three writes, then one entry per read, consumed as the session reads:
 * a control byte and what follows it. Its low 2 bits: 1 the read fails, 2 a
 * short read whose length is the next byte modulo the count asked for, 0 a
 * full read; for those its high 6 bits are how long the read takes, in
 * 100 ms, and the bytes delivered follow. 3 repeats: the last 1 to 4 reads'
 * answers (bits 2-3, plus one) are given again, as often as the next two
 * bytes say (little-endian), before the input is read on: a printer that
 * sends one chunk over and over. When the input runs out, reads fail, as a
 * silent printer's do. The clock starts half the deadline before it wraps.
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
constexpr uint64_t kDeadlineMs = 60000;
constexpr uint64_t kClockStart = ~uint64_t(0) - kDeadlineMs / 2;
constexpr uint32_t kStepMs = 100;

const std::string kStart("\x1BwMAASTART", 10);
const std::string kGreeting("\x1BwMAA-OK", 8);
const std::string kQuery("SPI_GET_SYSTEM_DATA()\n", 22);
const std::string kStop("MAA-STOP\n", 9);

struct Event {
    bool isWrite;
    bool ok;
    uint32_t count;     // bytes offered (write) or asked for (read)
    std::string bytes;  // written, or delivered
    uint64_t began;     // the clock when it began
};

// A read's answer as the input gave it, to give again.
struct Answer {
    bool ok;
    std::string bytes;
    uint32_t ms;
};

const uint8_t* input;
size_t inputLeft;
uint8_t failingWrites;
std::vector<Event> events;
uint64_t now;
std::vector<Answer> answers;
// The answers being given again: from `first`, `count` of them, `rounds`
// more times, the next at `next`.
struct Repeat {
    size_t first = 0, count = 0, next = 0;
    uint32_t rounds = 0;
} repeat;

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

// How the record says the reply ended.
enum class Ending { QueryNotSent, Failed, Ended, TooLong, TooLarge, Deadline };

// What the session must have done with the exchange it had, worked out from
// the record alone. `result`, `buffer`, `length` and `end` are what it gave.
void checkExchange(uint32_t capacity, bool result, const uint8_t* buffer, uint32_t length, const SessionEnd& end)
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
    // followed by its payload, until one of them ends the reply. The next
    // read's beginning is its own, or, for the read not made, the stop's.
    const size_t stop = n - 2;
    const uint64_t query = events[2].began;
    auto pastDeadline = [&](size_t at) { return (at < stop ? events[at] : events[stop]).began - query >= kDeadlineMs; };
    std::string stored;
    Ending ending = Ending::QueryNotSent;
    uint32_t chunk = 0;
    size_t at = 3;
    while (events[2].ok) {
        ++chunk;
        if (pastDeadline(at)) {
            ending = Ending::Deadline;
            break;
        }
        if (at == stop)
            fail("the reply's reading stopped before the deadline with nothing to end it");
        const Event& header = events[at];
        if (header.count != 12)
            fail("a header read not of 12 bytes");
        at += 1;
        if (!isFull(header)) {
            ending = Ending::Failed;
            break;
        }
        const uint32_t endFlag = word(header.bytes, 0);
        const uint32_t payloadLength = word(header.bytes, 8);
        if (endFlag != 0) {
            --chunk;
            ending = Ending::Ended;
            break;
        }
        if (payloadLength > kMaxPayload) {
            ending = Ending::TooLong; // cannot be received: the reply ends here
            break;
        }
        if (pastDeadline(at)) {
            ending = Ending::Deadline;
            break;
        }
        if (at == stop)
            fail("a payload that fits the receive buffer was never read");
        const Event& payload = events[at];
        if (payload.count != payloadLength)
            fail("a payload read not of the announced length");
        at += 1;
        if (!isFull(payload)) {
            ending = Ending::Failed;
            break;
        }
        const std::string piece = payload.bytes + '\r';
        if (stored.size() + piece.size() >= capacity) {
            ending = Ending::TooLarge;
            break;
        }
        stored += piece;
    }
    if (at != stop)
        fail(ending == Ending::Deadline ? "a read of the reply began after its deadline"
                                        : "read on after the reply had ended");
    if (chunk > capacity)
        fail("more chunks read than the buffer has bytes");

    const bool expected = ending == Ending::Ended;
    if (result != expected)
        fail(result ? "success for a reply that failed or did not fit" : "failure for a complete reply that fits");
    if (result && length >= capacity)
        fail("length not below capacity on success");
    if (length != stored.size() || std::memcmp(buffer, stored.data(), length) != 0)
        fail("the buffer does not hold exactly the chunks stored, each payload followed by one CR");
    if (end.stored != length)
        fail("the session's end counts other bytes stored than `length`");
    const StepFault fault = end.fault;
    const bool faultAsWent = ending == Ending::QueryNotSent ? fault == StepFault::NotSent
                             : ending == Ending::Failed ? fault == StepFault::NoAnswer || fault == StepFault::ShortAnswer
                             : ending == Ending::Ended  ? fault == StepFault::None
                             : ending == Ending::TooLong ? fault == StepFault::TooLong
                             : ending == Ending::TooLarge ? fault == StepFault::TooLarge
                                                          : fault == StepFault::OutOfTime;
    if (!faultAsWent)
        fail("the session's end names another fault than the reply's end");
    if (end.chunk != chunk)
        fail("the session's end names another chunk than the one the reply ended at");
}

} // namespace

bool writeCommand(const uint8_t* bytes, uint32_t count)
{
    const size_t index = events.size();
    Event write{true, true, count, std::string(reinterpret_cast<const char*>(bytes), count), now};
    uint32_t writesBefore = 0;
    for (size_t i = 0; i < index; ++i)
        writesBefore += events[i].isWrite;
    if (writesBefore < 3 && (failingWrites >> writesBefore & 1))
        write.ok = false;
    events.push_back(write);
    return write.ok;
}

// The next answer: given again, or read from the input.
Answer nextAnswer(uint32_t count)
{
    for (;;) {
        if (repeat.rounds > 0) {
            const Answer answer = answers[repeat.first + repeat.next];
            if (++repeat.next == repeat.count) {
                repeat.next = 0;
                --repeat.rounds;
            }
            return answer;
        }
        uint8_t control = 0;
        if (!take(control))
            return {false, {}, 0};
        if ((control & 3) == 3) {
            const size_t entries = ((control >> 2) & 3) + 1u;
            uint8_t low = 0, high = 0;
            take(low);
            take(high);
            // Nothing to give again yet: read on.
            if (answers.size() >= entries) {
                repeat.first = answers.size() - entries;
                repeat.count = entries;
                repeat.next = 0;
                repeat.rounds = uint32_t(low) | uint32_t(high) << 8;
            }
            continue;
        }
        Answer answer{(control & 3) != 1, {}, (control >> 2) * kStepMs};
        if (answer.ok) {
            uint32_t size = count;
            uint8_t shortBy = 0;
            if ((control & 3) == 2 && count > 0 && take(shortBy))
                size = shortBy % count;
            if (size > inputLeft)
                size = uint32_t(inputLeft);
            answer.bytes.assign(reinterpret_cast<const char*>(input), size);
            input += size;
            inputLeft -= size;
        }
        answers.push_back(answer);
        return answer;
    }
}

bool readResponse(uint8_t* buffer, uint32_t count, uint32_t& received)
{
    if (count > kReceiveBufferSize)
        fail("a read asks for more than the receive buffer holds");
    const Answer answer = nextAnswer(count);
    Event read{false, answer.ok, count, {}, now};
    received = 0;
    if (answer.ok) {
        received = uint32_t(answer.bytes.size()) < count ? uint32_t(answer.bytes.size()) : count;
        std::memcpy(buffer, answer.bytes.data(), received);
        read.bytes.assign(answer.bytes, 0, received);
    }
    now += answer.ms;
    events.push_back(read);
    return read.ok;
}

uint64_t monotonicMilliseconds() { return now; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t capacity = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    failingWrites = data[2];
    input = data + 3;
    inputLeft = size - 3;
    events.clear();
    answers.clear();
    repeat = Repeat();
    now = kClockStart;

    // The caller's buffer with a guard behind it; ASan sees anything further.
    std::vector<uint8_t> buffer(capacity + kGuard, kUntouched);
    uint32_t length = 0xDEADBEEF;
    SessionEnd end;
    const bool result = runMaintenanceSession(buffer.data(), capacity, length, &end);

    for (uint32_t i = capacity; i < buffer.size(); ++i)
        if (buffer[i] != kUntouched)
            fail("a byte written at or past capacity");
    checkExchange(capacity, result, buffer.data(), length, end);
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
