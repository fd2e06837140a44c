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
bool firstReplyDone = false;

// One reply as the printer sends it: the zero-length completions asked for
// first, a zero-length packet behind every transfer that fills its last
// packet, each transfer as late as its packets make it.
void queueReply(const std::vector<Bytes>& reply)
{
    for (uint32_t i = 0; i < options.zeroReads; ++i)
        transfers.push_back({});
    for (const Bytes& bytes : reply) {
        // An empty payload is no transfer: the session's read of 0 bytes
        // takes nothing.
        if (bytes.empty())
            continue;
        DWORD delay = options.delayMs;
        if (options.packetSize && bytes.size() > options.packetSize)
            delay += static_cast<DWORD>((bytes.size() - 1) / options.packetSize) * options.packetDelayMs;
        transfers.push_back({bytes, delay});
        if (options.zlpSize && bytes.size() % options.zlpSize == 0)
            transfers.push_back({});
    }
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
        if (transfers.empty())
            return true;
        Transfer& transfer = transfers.front();
        DWORD wait = transfer.delayMs;
        transfer.delayMs = 0;
        if (!firstReplyDone) {
            firstReplyDone = true;
            wait += options.lateFirstMs;
        }
        if (wait && (!drainWrites() || waitFor(nullptr, wait) != WaitResult::Timeout))
            return false;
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
    const bool heldLeftovers = !transfers.empty();
    if (!handOverLeftovers())
        return !stopRequested();
    // A device hands what it holds to a read at once; the simulator is a
    // process like any other, and on a loaded machine it may come to its
    // writes only after the program's reads of leftovers have given up.
    // Then a command came before the leftovers went out: noted beside the
    // log (LOG.late), so that a test tells its own lateness from a program
    // that does not read leftovers, which meets this every time.
    if (heldLeftovers && !commands.empty())
        noteLateLeftovers();
    for (;;) {
        if (!pumpTransfers())
            return !stopRequested();
        if (WaitResult waited = waitForCommand(); waited != WaitResult::Done)
            return waited == WaitResult::Gone;
        Command command = commands.front().command;
        commands.pop_front();
        modelCommand(model, command);
        if (command == Command::Start && plan.sendGreeting) {
            queueReply({plan.greeting});
        } else if (command == Command::Query && plan.answerQuery) {
            queueReply(plan.replyWrites);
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
}
