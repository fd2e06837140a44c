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
    uint32_t lateFirstMs = 0;   // the first reply of each of the first lateCycles cycles this late
    uint32_t lateCycles = 1;    // read cycles that begin asleep (--late-first)
    bool stale = false;         // unread reply bytes come first in the next cycle
    bool heldOpen = false;      // another handle holds the device open
    uint32_t paceMs = 0;        // stuck: a chunk this long after the last was read; 0: as fast as read
    uint32_t soundAfter = 0;    // read cycles the scenario plays; then a sound report. 0: all of them
    std::string scenario;
    std::string argument;
};

// False with a message in `error` on a bad command line.
bool parseOptions(int argc, char** argv, SimOptions& options, std::string& error);

// The simulator's exit codes (README.md's table). 3 is never one of them:
// it is what the C runtime's abort() ends a program with.
enum SimExit {
    kSimStopped = 0,        // stopped as asked: stop event, stop file, Ctrl+C, --cycles, --clean
    kSimBadCommandLine = 1, // a bad command line, a file it cannot read, a capture it refuses
    kSimSetupFailed = 2,    // the pipes, the ready file or the registration failed
    kSimCannotGoOn = 4,     // out of memory, or a wait on its pipes failed, while it ran
};

// The longest --path-length: no Windows path is longer.
constexpr uint32_t kMaxPathLength = 32767;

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
    // The stuck scenario: no replyWrites; after the query, chunks without
    // end, made one at a time as the reads come (nextEndlessChunk).
    bool endless = false;
    Bytes endlessText;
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

// What a sound printer answers (the report scenario, with the scenario's
// FILE or the built-in report): the plan of the read cycles after
// options.soundAfter.
bool buildSoundPlan(const SimOptions& options, SimPlan& plan, std::string& error);

// Why the file just opened or read could not be, in words, from the C
// runtime's `error` (errno) and, where the platform knows more than errno
// says, from the platform: a link-time seam, called right after the call
// that failed. sim_read_failure.cpp words errno (the host's tests and
// tools); sim_read_failure_win.cpp, which the simulator links, Windows' own
// error (a file another program has open is only "access denied" to errno).
std::string readFailure(int error);
// The simulator's words for a C runtime error: its own for the ones a user
// meets here, the runtime's for the rest, with the number.
std::string errnoWords(int error);

// The largest capture the replay reads, held whole in a 32-bit simulator
// beside its steps. A capture of the largest report is well under 1 MB; one
// of a printer stuck in its report, which the session gives up on after
// 102,399 chunks, at most about 8 MB (a header and an empty payload a chunk,
// after as many reads of leftovers as the session makes).
constexpr size_t kMaxCaptureBytes = 16 * 1024 * 1024;

// The replay scenario's plan from the text of a capture, as buildPlan makes
// it from the file that options.argument names: a capture's session.txt, or
// a capture folder, whose session.txt it reads.
bool buildReplayPlan(const SimOptions& options, const std::string& text, SimPlan& plan, std::string& error);

// Bytes of the chunk header: end flag, a sequence word, the payload length,
// each big-endian.
Bytes chunkHeader(uint32_t endFlag, uint32_t sequence, uint32_t payloadLength);

// The payloads a report is sent as: one per line (line ends dropped, long
// lines cut at 1,023 bytes), or the file's bytes cut every `chunk` bytes.
std::vector<Bytes> reportChunks(const Bytes& text, uint32_t chunk);

// Where a stuck printer stands in its endless report.
struct EndlessReport {
    uint32_t sequence = 0; // the next header's sequence word
    size_t at = 0;         // where in the text the next payload begins
};

// The stuck scenario's next chunk: a header announcing a full payload
// (1,023 bytes, never an end header) and the payload, `text` (not empty)
// over and over.
void nextEndlessChunk(const Bytes& text, EndlessReport& report, Bytes& header, Bytes& payload);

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
