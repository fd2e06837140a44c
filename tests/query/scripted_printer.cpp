/*
 * Definitions of writeCommand, readResponse, readLeftover and
 * monotonicMilliseconds over one queue of scripted replies and a clock moved
 * by the reads, for the session tests: leftovers stand at the queue's
 * front, so that a session that did not take them would read them as its
 * own.
 */
#include "scripted_printer.h"

#include <cstring>
#include <deque>
#include <set>

#include "query/printer_io.h"

namespace scripted {
namespace {

struct Reply {
    bool ok;
    Bytes bytes;
    bool leftOver = false;
};

std::deque<Reply> replies;
std::set<uint32_t> failingWrites;
std::vector<std::string> writeLog;
std::vector<uint32_t> readLog;
std::vector<uint32_t> leftoverLog;
std::vector<uint32_t> writesAtLeftover;
bool loseNext = false;
bool forever = false;
Bytes foreverBytes;
std::vector<Bytes> endless;
size_t endlessNext = 0;
uint64_t now = 0;
uint32_t readMilliseconds = 0;

} // namespace

void reset()
{
    replies.clear();
    failingWrites.clear();
    writeLog.clear();
    readLog.clear();
    leftoverLog.clear();
    writesAtLeftover.clear();
    loseNext = false;
    forever = false;
    foreverBytes.clear();
    endless.clear();
    endlessNext = 0;
    now = 0;
    readMilliseconds = 0;
}

void queueReply(const Bytes& bytes) { replies.push_back({true, bytes}); }
void queueReply(const std::string& bytes) { queueReply(Bytes(bytes.begin(), bytes.end())); }
void queueReadFailure() { replies.push_back({false, {}}); }
void failWrite(uint32_t index) { failingWrites.insert(index); }
void repeatForever(const std::vector<Bytes>& replies)
{
    endless = replies;
    endlessNext = 0;
}
void setClock(uint64_t milliseconds) { now = milliseconds; }
void setReadMilliseconds(uint32_t milliseconds) { readMilliseconds = milliseconds; }
uint64_t clockNow() { return now; }

void queueLeftover(const Bytes& bytes)
{
    // Behind the leftovers already queued, before any reply of the session.
    auto at = replies.begin();
    while (at != replies.end() && at->leftOver)
        ++at;
    replies.insert(at, {true, bytes, true});
}
void queueLeftover(const std::string& bytes) { queueLeftover(Bytes(bytes.begin(), bytes.end())); }
void loseOnLeftoverRead() { loseNext = true; }
void leftoverForever(const Bytes& bytes)
{
    forever = true;
    foreverBytes = bytes;
}

const std::vector<uint32_t>& leftoverCounts() { return leftoverLog; }
const std::vector<uint32_t>& writesBeforeLeftoverReads() { return writesAtLeftover; }

const std::vector<std::string>& writes() { return writeLog; }
const std::vector<uint32_t>& readCounts() { return readLog; }
uint32_t repliesLeft() { return uint32_t(replies.size()); }

Bytes header(uint32_t endFlag, uint32_t second, uint32_t payloadLength)
{
    Bytes out;
    for (uint32_t word : {endFlag, second, payloadLength})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(word >> shift));
    return out;
}

Bytes endHeader() { return header(1, 0, 0); }

Bytes payload(uint32_t size, uint8_t first)
{
    Bytes out(size);
    for (uint32_t i = 0; i < size; ++i)
        out[i] = uint8_t(first + i % 26);
    return out;
}

} // namespace scripted

bool writeCommand(const uint8_t* bytes, uint32_t count)
{
    using namespace scripted;
    const uint32_t index = uint32_t(writeLog.size());
    writeLog.emplace_back(reinterpret_cast<const char*>(bytes), count);
    return failingWrites.count(index) == 0;
}

bool readResponse(uint8_t* buffer, uint32_t count, uint32_t& received)
{
    using namespace scripted;
    readLog.push_back(count);
    received = 0;
    now += readMilliseconds;
    // A session without its bounds would read on for ever: the endless
    // printer falls silent after far more reads than any bound allows, so
    // that such a session fails its test rather than hang it.
    constexpr size_t kEndlessReads = 1000000;
    if (replies.empty() && !endless.empty() && readLog.size() <= kEndlessReads) {
        replies.push_back({true, endless[endlessNext]});
        endlessNext = (endlessNext + 1) % endless.size();
    }
    if (replies.empty())
        return false; // a silent printer: the time limit runs out
    Reply reply = replies.front();
    replies.pop_front();
    if (!reply.ok)
        return false;
    received = uint32_t(reply.bytes.size()) < count ? uint32_t(reply.bytes.size()) : count;
    if (received != 0)
        std::memcpy(buffer, reply.bytes.data(), received);
    return true;
}

Leftover readLeftover(uint8_t* buffer, uint32_t count, uint32_t& received)
{
    using namespace scripted;
    leftoverLog.push_back(count);
    writesAtLeftover.push_back(uint32_t(writeLog.size()));
    received = 0;
    now += readMilliseconds;
    if (loseNext) {
        loseNext = false;
        return Leftover::Lost;
    }
    const Bytes* bytes = nullptr;
    if (forever)
        bytes = &foreverBytes;
    else if (!replies.empty() && replies.front().leftOver)
        bytes = &replies.front().bytes;
    else
        return Leftover::Nothing;
    received = uint32_t(bytes->size()) < count ? uint32_t(bytes->size()) : count;
    if (received != 0)
        std::memcpy(buffer, bytes->data(), received);
    if (!forever)
        replies.pop_front();
    return Leftover::Taken;
}

uint64_t monotonicMilliseconds() { return scripted::now; }
