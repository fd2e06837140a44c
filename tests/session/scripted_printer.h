/*
 * A scripted printer for the session tests: it stands in for the two pipe
 * transfer operations at link time. Each queued reply is what one read
 * delivers (or a failed read); every command written and every count asked
 * for is recorded so tests can check the exchange byte for byte.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace scripted {

using Bytes = std::vector<uint8_t>;

// Forgets the script and the record of the previous exchange.
void reset();

// The next read delivers these bytes (at most the count asked for).
void queueReply(const Bytes& bytes);
void queueReply(const std::string& bytes);
// The next read fails, as on an error or when the time limit runs out.
void queueReadFailure();
// Write number `index` (0 = the first) returns false, as a failed or a
// partial write does; the bytes offered are still recorded.
void failWrite(uint32_t index);

// Record of the exchange.
const std::vector<std::string>& writes();
const std::vector<uint32_t>& readCounts();
// Replies still queued when the exchange ended.
uint32_t repliesLeft();

// Messages of the protocol.
inline constexpr char kStart[] = "\x1BwMAASTART";
inline constexpr char kGreeting[] = "\x1BwMAA-OK";
inline constexpr char kQuery[] = "SPI_GET_SYSTEM_DATA()\n";
inline constexpr char kStop[] = "MAA-STOP\n";

// A 12-byte chunk header, big-endian words.
Bytes header(uint32_t endFlag, uint32_t second, uint32_t payloadLength);
Bytes endHeader();
Bytes payload(uint32_t size, uint8_t first = 'a');

} // namespace scripted
