/*
 * A scripted printer for the session tests: it stands in for the pipe
 * transfer operations and the session's clock at link time. Each queued
 * reply is what one read delivers (or a failed read); every command written
 * and every count asked for is recorded so tests can check the exchange
 * byte for byte. A reply queued as left over is already in the device when
 * the session starts: a read of leftovers takes it, and so would the
 * session's first read. The clock stands still but for the reads, each of
 * which (a read of leftovers too) takes the time set for it.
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
// Already in the device: what a late reply of an earlier session left.
// Queued before the session's own replies.
void queueLeftover(const Bytes& bytes);
void queueLeftover(const std::string& bytes);
// The next read of leftovers cannot be cancelled (the pipe is then lost).
void loseOnLeftoverRead();
// Every read of leftovers hands over `bytes`, however many are made.
void leftoverForever(const Bytes& bytes);
// Write number `index` (0 = the first) returns false, as a failed or a
// partial write does; the bytes offered are still recorded.
void failWrite(uint32_t index);
// Once the queue is empty, reads deliver these in turn, round and round:
// a printer that never ends its reply.
void repeatForever(const std::vector<Bytes>& replies);

// The clock: where it stands, and how long each read takes from now on.
void setClock(uint64_t milliseconds);
void setReadMilliseconds(uint32_t milliseconds);
uint64_t clockNow();

// Record of the exchange.
const std::vector<std::string>& writes();
const std::vector<uint32_t>& readCounts();
// Each read of leftovers: the count asked for, and the writes made before it.
const std::vector<uint32_t>& leftoverCounts();
const std::vector<uint32_t>& writesBeforeLeftoverReads();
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
