/*
 * The simulated printer's behaviour, worked out before any pipe exists: the
 * command line, and for one scenario the bytes it answers each command with.
 * Plain C++ so the choices stay apart from the Win32 plumbing.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "capture_format.h"

struct SimOptions {
    std::string id = "SIM0001";
    std::string vid = "04e8";
    std::string pid = "3441";
    std::string reference;   // interface reference string, empty for none
    uint32_t pathLength = 0; // pad the reference so the device path has this length
    std::string logFile;
    std::string readyFile;
    std::string stopFile;
    uint32_t cycles = 0;     // 0: serve until stopped
    uint32_t chunk = 0;      // 0: one chunk per report line
    uint32_t delayMs = 0;
    bool clean = false;      // only clear stale registrations, then end
    bool noResponsePipe = false;
    std::string scenario;
    std::string argument;
};

// False with a message in `error` on a bad command line.
bool parseOptions(int argc, char** argv, SimOptions& options, std::string& error);

using Bytes = std::vector<uint8_t>;

// What the printer sends, command by command. An empty optional reply is
// expressed by the matching `send...` flag being false.
struct SimPlan {
    bool sendGreeting = true;
    Bytes greeting;
    bool answerQuery = true;
    std::vector<Bytes> replyWrites; // each goes out in one write, in order
    // Writes that must reach the program by themselves, one read each;
    // the others are queued ahead so the program never waits for them.
    std::vector<bool> alone;
    bool goneAfterReply = false;    // drop the connection after the last write
    bool answerStop = true;
    Bytes stopReply;
    // Pipes the program finds missing, so that opening them fails.
    bool noCommandPipe = false;
    bool noResponsePipe = false;
    // The replay scenario: everything above is unused, the capture says what
    // each read gets.
    bool replay = false;
    Capture capture;
};

// False with a message in `error` when the scenario or its file is unusable.
bool buildPlan(const SimOptions& options, SimPlan& plan, std::string& error);

// Bytes of the chunk header: end flag, a sequence word, the payload length,
// each big-endian.
Bytes chunkHeader(uint32_t endFlag, uint32_t sequence, uint32_t payloadLength);

// The payloads a report is sent as: one per line (line ends dropped, long
// lines cut at 1,023 bytes), or the file's bytes cut every `chunk` bytes.
std::vector<Bytes> reportChunks(const Bytes& text, uint32_t chunk);

// Lower-case hex of the bytes, for the command log.
std::string hexOf(const uint8_t* bytes, size_t count);
