/*
 * The simulated printer's behaviour, worked out before any pipe exists: the
 * command line, and for one scenario the bytes it answers each command with.
 * Plain C++ so the choices stay apart from the Win32 plumbing.
 */
#pragma once
#include <cstddef>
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
    // The old byte pipe: replies merge and split as the reads take them.
    bool pipe = false;
    // USB mode: what a read shorter than its transfer leaves is lost, not
    // kept for the next read.
    bool leftoverLost = false;
    uint32_t zeroReads = 0;     // zero-length completions before each reply
    uint32_t zlpSize = 0;       // a zero-length packet after transfers of a multiple of this
    uint32_t packetSize = 0;    // transfers go out in packets of this size...
    uint32_t packetDelayMs = 0; // ...this far apart
    uint32_t lateFirstMs = 0;   // the first reply of the simulator's life this late
    bool stale = false;         // unread reply bytes come first in the next cycle
    bool heldOpen = false;      // another handle holds the device open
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

// The largest capture the replay reads, held whole in a 32-bit simulator
// beside its steps. A capture of the largest report is well under 1 MB; one
// of a printer stuck in its report, which the session gives up on after
// 102,399 chunks, at most about 8 MB (a header and an empty payload a chunk,
// after as many reads of leftovers as the session makes).
constexpr size_t kMaxCaptureBytes = 16 * 1024 * 1024;

// The replay scenario's plan from the text of a capture, as buildPlan makes
// it from the file that options.argument names.
bool buildReplayPlan(const SimOptions& options, const std::string& text, SimPlan& plan, std::string& error);

// Bytes of the chunk header: end flag, a sequence word, the payload length,
// each big-endian.
Bytes chunkHeader(uint32_t endFlag, uint32_t sequence, uint32_t payloadLength);

// The payloads a report is sent as: one per line (line ends dropped, long
// lines cut at 1,023 bytes), or the file's bytes cut every `chunk` bytes.
std::vector<Bytes> reportChunks(const Bytes& text, uint32_t chunk);

// Which read the maintenance session makes next, told from the commands it
// sent and the pieces it got. A USB mode printer writes a piece only for a
// read the session will make and never more than that read asks for, so
// that every piece is read whole by one read and the simulator knows what
// was read: it cannot see the size of the program's reads.
struct ReadModel {
    enum class Next { Nothing, Greeting, Header, Payload, StopReply };
    Next next = Next::Nothing;
    uint32_t count = 0; // what that read asks for
};

enum class SessionCommand { Start, Query, Stop, Other };

void modelCommand(ReadModel& model, SessionCommand command);
// The piece the read got; a piece shorter than the read ends the session's
// reading until its next command.
void modelDelivered(ReadModel& model, const Bytes& piece);

// A recorded step the replay cannot play as it happened, and why.
struct ReplayNote {
    uint32_t line;
    std::string why;
};

// The capture's steps that Wine cannot reproduce, in the order they stand;
// `pipe`: played on a byte pipe rather than as USB transfers.
std::vector<ReplayNote> unreproducibleSteps(const Capture& capture, bool pipe);

// Lower-case hex of the bytes, for the command log.
std::string hexOf(const uint8_t* bytes, size_t count);
