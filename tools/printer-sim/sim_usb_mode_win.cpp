/*
 * USB mode, the simulator's default: a reply goes out as the bulk transfers
 * a USB printer sends, each piece at most what the maintenance session's
 * next read asks for (the plan's ReadModel works that out: the simulator
 * cannot see the size of the program's reads), with the zero-length
 * completions and packets, the packet delays and the late first reply the
 * command line asks for; what a read leaves of a transfer is kept or lost,
 * and what the program leaves unread goes with the cycle or, stale, comes
 * first in the next.
 */
#include <deque>
#include <vector>

#include <windows.h>

#include "query/maintenance_protocol.h"
#include "sim_win.h"

namespace {

// A transfer the printer has ready and the program has not read yet.
struct Transfer {
    Bytes bytes;
    DWORD delayMs = 0; // still to wait before it goes out
};

std::deque<Transfer> transfers;
ReadModel model;
// --late-first: the read cycles that began asleep so far, and whether this
// cycle's first reply is still to go out.
uint32_t lateCyclesDone = 0;
bool firstReplyOfCycle = true;
// The stuck scenario: the query was answered with the endless report, and
// where that stands.
bool endless = false;
EndlessReport endlessReport;

// One transfer as the printer sends it: as late as its packets make it,
// and with a zero-length packet behind it when it fills its last packet.
void queueTransfer(Bytes bytes, DWORD delayMs)
{
    // An empty payload is no transfer: the session's read of 0 bytes takes
    // nothing.
    if (bytes.empty())
        return;
    DWORD delay = delayMs + options.delayMs;
    if (options.packetSize && bytes.size() > options.packetSize)
        delay += static_cast<DWORD>((bytes.size() - 1) / options.packetSize) * options.packetDelayMs;
    const bool packetFilled = options.zlpSize && bytes.size() % options.zlpSize == 0;
    transfers.push_back({std::move(bytes), delay});
    if (packetFilled)
        transfers.push_back({});
}

// One reply as the printer sends it: the zero-length completions asked for
// first, then its transfers.
void queueReply(const std::vector<Bytes>& reply)
{
    for (uint32_t i = 0; i < options.zeroReads; ++i)
        transfers.push_back({});
    for (const Bytes& bytes : reply)
        queueTransfer(bytes, 0);
}

// Writes the pieces the program's coming reads take, as far as the model
// foresees them: each piece at most what its read asks for, the rest of the
// transfer kept for the next read or lost. False when the program left or
// the simulator is to stop.
bool pumpTransfers()
{
    using Next = ReadModel::Next;
    while (model.next != Next::Nothing) {
        if (model.next == Next::Payload && model.count == 0) {
            // A read of 0 bytes takes nothing from the printer.
            modelDelivered(model, Bytes());
            continue;
        }
        if (transfers.empty()) {
            // A stuck printer makes its next chunk as the session comes to
            // read a header, as long as no command has come: then it turns
            // to that (the stop). So what it holds stays one chunk, however
            // long the session reads.
            if (!endless || model.next != Next::Header || !commands.empty())
                return true;
            Bytes header, payload;
            nextEndlessChunk(plan.endlessText, endlessReport, header, payload);
            queueTransfer(std::move(header), options.paceMs);
            queueTransfer(std::move(payload), 0);
        }
        Transfer& transfer = transfers.front();
        DWORD wait = transfer.delayMs;
        transfer.delayMs = 0;
        // Asleep: the first reply of each of the first --late-cycles cycles
        // comes late, whether or not the program waited for it the last time.
        if (firstReplyOfCycle) {
            firstReplyOfCycle = false;
            if (lateCyclesDone < options.lateCycles) {
                ++lateCyclesDone;
                wait += options.lateFirstMs;
            }
        }
        if (wait) {
            if (!drainWrites())
                return false;
            // The stuck printer's pace ends at a command; every other wait
            // is the printer's own and runs out.
            const WaitResult waited = endless ? waitForCommandWithin(wait) : waitFor(nullptr, wait);
            if (waited == WaitResult::Done)
                return true;
            if (waited != WaitResult::Timeout)
                return false;
        }
        Bytes piece;
        if (transfer.bytes.size() <= model.count) {
            piece = std::move(transfer.bytes);
            transfers.pop_front();
        } else {
            piece.assign(transfer.bytes.begin(), transfer.bytes.begin() + model.count);
            if (options.leftoverLost)
                transfers.pop_front();
            else
                transfer.bytes.erase(transfer.bytes.begin(), transfer.bytes.begin() + model.count);
        }
        // A zero-length message behind unread data would be passed over by
        // the read that takes the data.
        if (piece.empty() && !drainWrites())
            return false;
        if (!sendReply(piece, false))
            return false;
        modelDelivered(model, piece);
    }
    return true;
}

// What a read of leftovers asks for: the session's receive buffer.
constexpr size_t kLeftoverRead = kReceiveBufferSize;

// What the printer still holds from the last cycle (stale data) it hands to
// any read, before any command: the program's reads of leftovers take it
// at the start of the cycle, one piece each, every piece at most what such
// a read asks for (what is left of a longer transfer kept or lost as for
// any read). Each piece is read before the next goes out, or a read in byte
// read mode would take several together.
bool handOverLeftovers()
{
    while (!transfers.empty()) {
        Transfer& transfer = transfers.front();
        Bytes piece;
        if (transfer.bytes.size() <= kLeftoverRead) {
            piece = std::move(transfer.bytes);
            transfers.pop_front();
        } else {
            piece.assign(transfer.bytes.begin(), transfer.bytes.begin() + kLeftoverRead);
            if (options.leftoverLost)
                transfers.pop_front();
            else
                transfer.bytes.erase(transfer.bytes.begin(), transfer.bytes.begin() + kLeftoverRead);
        }
        if (!sendReply(piece, true))
            return false;
    }
    return true;
}

} // namespace

// Answers commands until the program closes its pipes, one transfer per
// reply. False when the simulator is to stop.
bool serveTransfers()
{
    // A device hands what it holds to a read at once; the simulator is a
    // process like any other, and on a loaded machine it may come to its
    // writes only after the program's reads of leftovers have given up.
    // Then a command came before the leftovers were all read: noted beside
    // the log (LOG.late), so that a test tells its own lateness from a
    // program that does not read leftovers, which meets this every time. A
    // command that comes after the last piece was read counts too when the
    // simulator sees both at once, as it cannot tell which came first: a
    // note too many costs a test a second try, one too few a failure. The
    // program's command comes two polls (20 ms) after its last read of
    // leftovers, so a timely simulator has seen the read by then.
    // Noted also when the handover failed: a program whose start command
    // came first reads a piece as its greeting, fails, and leaves.
    const bool heldLeftovers = !transfers.empty();
    const bool handedOver = handOverLeftovers();
    if (heldLeftovers && !commands.empty())
        noteLateLeftovers();
    if (!handedOver)
        return !stopRequested();
    for (;;) {
        if (!pumpTransfers())
            return !stopRequested();
        if (WaitResult waited = waitForCommand(); waited != WaitResult::Done)
            return waited == WaitResult::Gone;
        Command command = commands.front().command;
        commands.pop_front();
        modelCommand(model, command);
        // A stuck printer leaves its report for any command (the program
        // sends the stop): what it had not sent yet is dropped; what went
        // out ahead of the reads is the program's to read, or to leave.
        if (endless) {
            endless = false;
            transfers.clear();
        }
        if (command == Command::Start && plan.sendGreeting) {
            queueReply({plan.greeting});
        } else if (command == Command::Query && plan.answerQuery) {
            queueReply(plan.replyWrites);
            if (plan.endless) {
                endless = true;
                endlessReport = EndlessReport();
            }
            if (plan.goneAfterReply) {
                // Unplugged mid-reply, once the last transfer has been read.
                if (!pumpTransfers() || !drainWrites())
                    return !stopRequested();
                // The command pipe first, as above.
                hangUp(commandPipe);
                hangUp(responsePipe);
                return true;
            }
        } else if (command == Command::Stop && plan.answerStop) {
            queueReply({plan.stopReply});
        }
    }
}

// What the program left unread at the end of a cycle: kept by a printer
// that does not drain (stale data), else gone with the cycle.
void endTransfers()
{
    if (options.stale) {
        for (auto unread = unreadWrites.rbegin(); unread != unreadWrites.rend(); ++unread)
            transfers.push_front({*unread, 0});
    } else {
        transfers.clear();
    }
    unreadWrites.clear();
    model = ReadModel();
    firstReplyOfCycle = true;
    endless = false;
}
