/*
 * The reply's bounds, against printers that never end it: the session gives
 * up at the first chunk that does not fit the report buffer, and at the
 * reply's deadline of 60 s from the query, whatever the printer's pace, and
 * sends the stop after either. The scripted clock moves only with the
 * reads, each taking the time set for it; the reply's reads are counted
 * from the query on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/maintenance_session.h"
#include "scripted_printer.h"

using namespace scripted;

namespace {

constexpr uint64_t kDeadlineMs = 60000;

std::string commandLetters()
{
    std::string letters;
    for (const std::string& w : writes())
        letters += w == kStart ? 'S' : w == kQuery ? 'Q' : w == kStop ? 'X' : '?';
    return letters;
}

class ReplyBounds : public ::testing::Test {
protected:
    void SetUp() override { reset(); }

    bool run()
    {
        buffer.assign(kReportBufferSize, 0);
        length = 0xDEAD;
        return runMaintenanceSession(buffer.data(), kReportBufferSize, length, &end);
    }

    std::vector<uint8_t> buffer;
    SessionEnd end;
    uint32_t length = 0;
};

struct EndlessCase {
    const char* name;
    std::vector<Bytes> sent; // one chunk, sent round and round
    uint32_t readMs;         // how long each read takes
    uint64_t clockStart;
    // Where it ended, the bytes stored by then, and the reads of the reply
    // (neither the greeting's nor the stop reply's).
    SessionStep step;
    StepFault fault;
    uint32_t chunk;
    uint32_t stored;
    size_t replyReads;
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

class EndlessReply : public ReplyBounds, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessReply, EndsAtItsBoundAndStops)
{
    const EndlessCase& c = GetParam();
    setClock(c.clockStart);
    setReadMilliseconds(c.readMs);
    queueReply(std::string(kGreeting));
    repeatForever(c.sent);
    EXPECT_FALSE(run());
    EXPECT_EQ(int(c.step), int(end.step));
    EXPECT_EQ(int(c.fault), int(end.fault));
    EXPECT_EQ(c.chunk, end.chunk);
    EXPECT_EQ(c.stored, end.stored);
    EXPECT_EQ(c.stored, length);
    // The stop goes out, and the printer's next bytes are its reply.
    EXPECT_EQ("SQX", commandLetters());
    EXPECT_EQ(int(StopOutcome::Answered), int(end.stop));
    ASSERT_EQ(c.replyReads + 2, readCounts().size());
    EXPECT_EQ(8u, readCounts().back());
}

const Bytes kLine = payload(30);

const EndlessCase kEndlessCases[] = {
    // Full payloads as fast as they are read: the 100th chunk does not fit
    // behind 99 of 1,024 bytes, and is the last read.
    {"FullPayloadsAtOnce", {header(0, 0, 1023), payload(1023)}, 0, 0, SessionStep::Payload, StepFault::TooLarge,
     100, 99 * 1024, 200},
    // Headers of empty payloads, each storing its CR: the size bound is the
    // chunks' bound too, 102,399 of them and the one that does not fit.
    {"EmptyPayloadsAtOnce", {header(0, 0, 0), {}}, 0, 0, SessionStep::Payload, StepFault::TooLarge,
     kReportBufferSize, kReportBufferSize - 1, 2 * kReportBufferSize},
    // The same at a millisecond a read: 60,000 reads, then the deadline.
    {"EmptyPayloadsAMillisecondARead", {header(0, 0, 0), {}}, 1, 0, SessionStep::Header, StepFault::OutOfTime,
     30001, 30000, 60000},
    // A trickle, every read well within its limit: a chunk every 2.5 s.
    {"Trickle", {header(0, 0, 30), kLine}, 1250, 0, SessionStep::Header, StepFault::OutOfTime, 25, 24 * 31, 48},
    // A pace whose deadline falls before a payload's read.
    {"TrickleToAPayload", {header(0, 0, 30), kLine}, 2400, 0, SessionStep::Payload, StepFault::OutOfTime, 13,
     12 * 31, 25},
    // The clock wraps during the reply: only the difference counts.
    {"TrickleAcrossTheClocksWrap", {header(0, 0, 30), kLine}, 1250, ~uint64_t(0) - kDeadlineMs / 2,
     SessionStep::Header, StepFault::OutOfTime, 25, 24 * 31, 48},
};

INSTANTIATE_TEST_SUITE_P(Cases, EndlessReply, ::testing::ValuesIn(kEndlessCases),
                         [](const ::testing::TestParamInfo<EndlessCase>& info) { return info.param.name; });

// The deadline is on the reads' beginnings: a report whose end header's read
// begins 2 ms before it is shown; at it, that read is not made.
TEST_F(ReplyBounds, DeadlineIsOnTheReadsBeginning)
{
    for (const uint32_t readMs : {29999u, 30000u}) {
        SCOPED_TRACE(readMs);
        reset();
        setReadMilliseconds(readMs);
        queueReply(std::string(kGreeting));
        queueReply(header(0, 0, 3));
        queueReply(payload(3));
        queueReply(endHeader());
        const bool shown = readMs == 29999;
        EXPECT_EQ(shown, run());
        EXPECT_EQ(shown ? int(SessionStep::None) : int(SessionStep::Header), int(end.step));
        EXPECT_EQ(shown ? int(StepFault::None) : int(StepFault::OutOfTime), int(end.fault));
        EXPECT_EQ("SQX", commandLetters());
        const std::vector<uint32_t> reads = shown ? std::vector<uint32_t>{8, 12, 3, 12, 8} : std::vector<uint32_t>{8, 12, 3, 8};
        EXPECT_EQ(reads, readCounts());
        EXPECT_EQ(4u, end.stored);
    }
}

// Up to the buffer but for the caller's NUL, with a read taking a
// millisecond: no bound is met.
TEST_F(ReplyBounds, ReportFillingTheBufferIsShown)
{
    setReadMilliseconds(1);
    queueReply(std::string(kGreeting));
    for (int i = 0; i < 99; ++i) {
        queueReply(header(0, 0, 1023));
        queueReply(payload(1023));
    }
    queueReply(header(0, 0, 1022));
    queueReply(payload(1022));
    queueReply(endHeader());
    ASSERT_TRUE(run());
    EXPECT_EQ(kReportBufferSize - 1, length);
    EXPECT_EQ(100u, end.chunk);
    EXPECT_EQ(0x0D, buffer[length - 1]);
}

} // namespace
