/*
 * The maintenance exchange as the printer speaks it: the commands, the
 * greeting, the chunk header's layout and the limits a reply works within.
 * The session speaks it, and the printer simulator and its plan play the
 * printer's side of it from the same lines.
 *
 * Every message goes over the pipes as exactly these bytes, without the
 * terminating NUL the arrays carry; the sizes below say how many.
 */
#pragma once
#include <cstdint>

// In an unnamed namespace, as a file's own constants are: each file that
// includes this has copies of its own.
namespace {

const char kStartCommand[] = "\x1BwMAASTART";
const char kGreeting[] = "\x1BwMAA-OK";
const char kQuery[] = "SPI_GET_SYSTEM_DATA()\n";
const char kStopCommand[] = "MAA-STOP\n";

constexpr uint32_t kStartCommandSize = sizeof kStartCommand - 1;
constexpr uint32_t kGreetingSize = sizeof kGreeting - 1;
constexpr uint32_t kQuerySize = sizeof kQuery - 1;
constexpr uint32_t kStopCommandSize = sizeof kStopCommand - 1;
// What the session reads for the printer's answer to the stop command; its
// content is not looked at.
constexpr uint32_t kStopReplySize = 8;

// A chunk header: three 32-bit words, each most significant byte first.
// The end flag, nonzero on the header that ends the reply (no payload
// follows it); a word nobody interprets; the length of the payload that
// follows a header whose end flag is zero.
constexpr uint32_t kHeaderWords = 3;
constexpr uint32_t kHeaderSize = 4 * kHeaderWords;
constexpr uint32_t kEndFlagWord = 0;
constexpr uint32_t kPayloadLengthWord = 2;

// Everything the session reads passes through its receive buffer.
constexpr uint32_t kReceiveBufferSize = 1024;
// Payload and the 0x0D put behind it must both fit in the receive buffer.
constexpr uint32_t kMaxPayloadLength = kReceiveBufferSize - 1;

} // namespace
