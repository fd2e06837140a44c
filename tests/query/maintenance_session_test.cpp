/*
 * The maintenance session against a scripted printer: how each failure ends
 * the exchange, what the raw report holds, the capacity limit and the stop
 * command. Every test checks the commands written and the counts asked for.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "query/maintenance_session.h"
#include "scripted_printer.h"

using namespace scripted;

namespace {

constexpr uint8_t kUntouched = 0xEE;
constexpr uint32_t kGuard = 64;

// Commands as letters, so expectations read as the exchange does:
// S start, Q query, X stop.
std::string commandLetters()
{
    std::string letters;
    for (const std::string& w : writes()) {
        if (w == kStart) letters += 'S';
        else if (w == kQuery) letters += 'Q';
        else if (w == kStop) letters += 'X';
        else letters += '?';
    }
    return letters;
}

void greet() { queueReply(std::string(kGreeting)); }

void chunk(const Bytes& bytes, uint32_t second = 0)
{
    queueReply(header(0, second, uint32_t(bytes.size())));
    queueReply(bytes);
}

std::string text(const uint8_t* bytes, uint32_t count)
{
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

// The caller's buffer with a guard region behind `capacity`.
struct Session {
    explicit Session(uint32_t capacity)
        : capacity(capacity), buffer(capacity + kGuard, kUntouched) {}

    bool run(SessionEnd* end = nullptr)
    {
        length = 0xDEAD;
        return runMaintenanceSession(buffer.data(), capacity, length, end);
    }
    std::string stored() const { return text(buffer.data(), length); }
    bool untouchedFrom(uint32_t offset) const
    {
        for (uint32_t i = offset; i < buffer.size(); ++i)
            if (buffer[i] != kUntouched) return false;
        return true;
    }

    uint32_t capacity;
    Bytes buffer;
    uint32_t length = 0;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
};

struct ExchangeCase {
    const char* name;
    std::function<void()> script;
    uint32_t capacity;
    bool result;
    const char* commands;
    std::vector<uint32_t> reads;
    // How it ended: the step, its fault, the chunk, the stop; with the
    // asked and received counts of a read that fell short, and the bytes
    // stored by then.
    SessionEnd end;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class SessionExchange : public ::testing::TestWithParam<ExchangeCase> {
protected:
    void SetUp() override { reset(); }
};

TEST_P(SessionExchange, EndsAsExpected)
{
    const ExchangeCase& c = GetParam();
    c.script();
    Session s(c.capacity);
    SessionEnd end;
    EXPECT_EQ(s.run(&end), c.result);
    EXPECT_EQ(int(end.step), int(c.end.step));
    EXPECT_EQ(int(end.fault), int(c.end.fault));
    EXPECT_EQ(end.chunk, c.end.chunk);
    EXPECT_EQ(end.asked, c.end.asked);
    EXPECT_EQ(end.received, c.end.received);
    EXPECT_EQ(end.stored, c.end.stored);
    EXPECT_EQ(int(end.stop), int(c.end.stop));
    EXPECT_EQ(commandLetters(), c.commands);
    EXPECT_EQ(readCounts(), c.reads);
    EXPECT_TRUE(s.untouchedFrom(c.capacity));
}

const ExchangeCase kExchangeCases[] = {
    // No byte for the caller's NUL: refused before the start command.
    {"CapacityZero", [] { greet(); queueReply(endHeader()); }, 0, false, "", {},
     {SessionStep::Refused, StepFault::None, 0, 0, 0, 0, StopOutcome::NotOwed}},
    {"StartNotWritten", [] { failWrite(0); greet(); }, 64, false, "S", {},
     {SessionStep::Start, StepFault::NotSent, 0, 0, 0, 0, StopOutcome::NotOwed}},
    {"GreetingReadFails", [] { queueReadFailure(); }, 64, false, "S", {8},
     {SessionStep::Greeting, StepFault::NoAnswer, 0, 8, 0, 0, StopOutcome::NotOwed}},
    {"GreetingSilent", [] {}, 64, false, "S", {8},
     {SessionStep::Greeting, StepFault::NoAnswer, 0, 8, 0, 0, StopOutcome::NotOwed}},
    {"GreetingOfSevenBytes", [] { queueReply(std::string(kGreeting, 7)); }, 64, false, "S", {8},
     {SessionStep::Greeting, StepFault::ShortAnswer, 0, 8, 7, 0, StopOutcome::NotOwed}},
    {"GreetingInOtherCase", [] { queueReply(std::string("\x1BwMAA-ok")); }, 64, false, "S", {8},
     {SessionStep::Greeting, StepFault::WrongAnswer, 0, 0, 0, 0, StopOutcome::NotOwed}},
    {"GreetingWithoutEscape", [] { queueReply(std::string("ewMAA-OK")); }, 64, false, "S", {8},
     {SessionStep::Greeting, StepFault::WrongAnswer, 0, 0, 0, 0, StopOutcome::NotOwed}},
    {"QueryNotWritten", [] { failWrite(1); greet(); }, 64, false, "SQX", {8, 8},
     {SessionStep::Query, StepFault::NotSent, 0, 0, 0, 0, StopOutcome::NoAnswer}},
    {"HeaderReadFails", [] { greet(); queueReadFailure(); }, 64, false, "SQX", {8, 12, 8},
     {SessionStep::Header, StepFault::NoAnswer, 1, 12, 0, 0, StopOutcome::NoAnswer}},
    {"HeaderInTwoPieces",
     [] {
         greet();
         const Bytes h = header(0, 0, 4);
         queueReply(Bytes(h.begin(), h.begin() + 5));
         queueReply(Bytes(h.begin() + 5, h.end()));
         queueReply(payload(4));
         queueReply(endHeader());
     },
     64, false, "SQX", {8, 12, 8}, {SessionStep::Header, StepFault::ShortAnswer, 1, 12, 5, 0, StopOutcome::Answered}},
    {"PayloadReadFails",
     [] { greet(); queueReply(header(0, 0, 5)); queueReadFailure(); },
     64, false, "SQX", {8, 12, 5, 8}, {SessionStep::Payload, StepFault::NoAnswer, 1, 5, 0, 0, StopOutcome::NoAnswer}},
    {"PayloadInTwoPieces",
     [] {
         greet();
         queueReply(header(0, 0, 5));
         queueReply(std::string("abc"));
         queueReply(std::string("de"));
         queueReply(endHeader());
     },
     64, false, "SQX", {8, 12, 5, 8}, {SessionStep::Payload, StepFault::ShortAnswer, 1, 5, 3, 0, StopOutcome::Answered}},
    // The chunk that does not fit is read whole, then nothing more.
    {"ChunkTooLarge", [] { greet(); chunk(payload(20)); queueReply(endHeader()); },
     16, false, "SQX", {8, 12, 20, 8},
     {SessionStep::Payload, StepFault::TooLarge, 1, 21, 0, 0, StopOutcome::Answered}},
    {"EndWithEverythingStored", [] { greet(); chunk(payload(5)); queueReply(endHeader()); },
     16, true, "SQX", {8, 12, 5, 12, 8}, {SessionStep::None, StepFault::None, 1, 0, 0, 6, StopOutcome::NoAnswer}},
    {"EndHeaderFirst", [] { greet(); queueReply(endHeader()); }, 16, true, "SQX", {8, 12, 8},
     {SessionStep::None, StepFault::None, 0, 0, 0, 0, StopOutcome::NoAnswer}},
    {"ReplyNeverEnds", [] { greet(); chunk(payload(3)); }, 64, false, "SQX", {8, 12, 3, 12, 8},
     {SessionStep::Header, StepFault::NoAnswer, 2, 12, 0, 4, StopOutcome::NoAnswer}},
    // The largest payload the receive buffer holds together with its 0x0D.
    {"PayloadOf1023", [] { greet(); chunk(payload(1023)); queueReply(endHeader()); },
     2048, true, "SQX", {8, 12, 1023, 12, 8}, {SessionStep::None, StepFault::None, 1, 0, 0, 1024, StopOutcome::NoAnswer}},
    // Larger ones are refused before anything of them is read.
    {"PayloadOf1024",
     [] { greet(); queueReply(header(0, 0, 1024)); queueReply(payload(1024)); queueReply(endHeader()); },
     4096, false, "SQX", {8, 12, 8}, {SessionStep::Header, StepFault::TooLong, 1, 1024, 0, 0, StopOutcome::Answered}},
    {"PayloadOfMaximumLength",
     [] { greet(); queueReply(header(0, 0, 0xFFFFFFFF)); queueReply(payload(1024)); },
     4096, false, "SQX", {8, 12, 8},
     {SessionStep::Header, StepFault::TooLong, 1, 0xFFFFFFFF, 0, 0, StopOutcome::Answered}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SessionExchange, ::testing::ValuesIn(kExchangeCases),
                         [](const ::testing::TestParamInfo<ExchangeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SessionTest, LengthIsClearedBeforeAnythingIsSent)
{
    failWrite(0);
    Session s(64);
    EXPECT_FALSE(s.run());
    EXPECT_EQ(s.length, 0u);
}

TEST_F(SessionTest, EndHeaderFirstStoresNothing)
{
    greet();
    queueReply(endHeader());
    Session s(64);
    ASSERT_TRUE(s.run());
    EXPECT_EQ(s.length, 0u);
    EXPECT_TRUE(s.untouchedFrom(0));
}

// Payload bytes are stored as they came, whatever they are; the second header
// word and an end header's length mean nothing; lengths are big-endian (258
// read the other way round would be far too large).
TEST_F(SessionTest, RawReportHoldsEachPayloadFollowedByCarriageReturn)
{
    const std::string first("Model Name : X-1\0tail\r\nmore", 27);
    const Bytes wide = payload(258, 'A');
    greet();
    chunk(Bytes(first.begin(), first.end()), 0xDEADBEEF);
    chunk(wide, 0x00000102);
    chunk({}, 7);
    queueReply(header(0x00000001, 0xFFFFFFFF, 50));
    queueReply(payload(50)); // not asked for: the end header has no payload

    Session s(1024);
    ASSERT_TRUE(s.run());
    const std::string expected = first + "\r" + text(wide.data(), 258) + "\r" + "\r";
    EXPECT_EQ(s.stored(), expected);
    EXPECT_EQ(s.length, 27u + 1 + 258 + 1 + 1);
    EXPECT_TRUE(s.untouchedFrom(s.length));
    EXPECT_EQ(readCounts(), (std::vector<uint32_t>{8, 12, 27, 12, 258, 12, 0, 12, 8}));
    EXPECT_EQ(commandLetters(), "SQX");
}

TEST_F(SessionTest, EveryNonzeroEndFlagEndsTheReply)
{
    for (uint32_t endFlag : {0x00000001u, 0x80000000u, 0x00010000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(endFlag);
        reset();
        greet();
        chunk(payload(2));
        queueReply(header(endFlag, 0, 0));
        Session s(64);
        EXPECT_TRUE(s.run());
        EXPECT_EQ(s.stored(), "ab\r");
        EXPECT_EQ(readCounts(), (std::vector<uint32_t>{8, 12, 2, 12, 8}));
    }
}

// Capacity 20: 19 bytes leave the last byte for the caller's NUL; 20 do not fit.
TEST_F(SessionTest, ReplyOfCapacityLessOneFits)
{
    greet();
    chunk(payload(9));
    chunk(payload(8, 'k'));
    queueReply(endHeader());
    Session s(20);
    ASSERT_TRUE(s.run());
    EXPECT_EQ(s.length, 19u);
    EXPECT_EQ(s.stored(), "abcdefghi\rklmnopqr\r");
    EXPECT_TRUE(s.untouchedFrom(19));
}

// The chunk that reaches the capacity is read whole, so the session stands
// at the next header when it sends the stop; the rest is left unread.
TEST_F(SessionTest, ReplyOfCapacityFailsAtTheChunkThatReachesIt)
{
    greet();
    chunk(payload(9));
    chunk(payload(9, 'k'));
    queueReply(endHeader());
    Session s(20);
    SessionEnd end;
    EXPECT_FALSE(s.run(&end));
    EXPECT_EQ(readCounts(), (std::vector<uint32_t>{8, 12, 9, 12, 9, 8}));
    EXPECT_EQ(commandLetters(), "SQX");
    EXPECT_EQ(int(end.step), int(SessionStep::Payload));
    EXPECT_EQ(int(end.fault), int(StepFault::TooLarge));
    EXPECT_EQ(end.chunk, 2u);
    EXPECT_EQ(end.stored, 10u);
    EXPECT_TRUE(s.untouchedFrom(10));
}

// After the overflow, a later chunk that would fit on its own is not read.
TEST_F(SessionTest, OverflowMidReplyReadsNothingMore)
{
    greet();
    chunk(payload(5));
    chunk(payload(40));
    chunk(payload(2));
    chunk(payload(3));
    queueReply(endHeader());
    Session s(32);
    SessionEnd end;
    EXPECT_FALSE(s.run(&end));
    EXPECT_EQ(readCounts(), (std::vector<uint32_t>{8, 12, 5, 12, 40, 8}));
    EXPECT_EQ(commandLetters(), "SQX");
    EXPECT_EQ(end.chunk, 2u);
    EXPECT_EQ(end.asked, 41u);
    EXPECT_EQ(text(s.buffer.data(), 6), "abcde\r");
    EXPECT_EQ(s.length, 6u);
    EXPECT_TRUE(s.untouchedFrom(6));
}

TEST_F(SessionTest, StopReplyAndStopWriteDoNotChangeTheResult)
{
    const struct {
        const char* name;
        std::function<void()> stop;
        StopOutcome outcome;
    } cases[] = {
        {"missing", [] {}, StopOutcome::NoAnswer},
        {"failed", [] { queueReadFailure(); }, StopOutcome::NoAnswer},
        {"short", [] { queueReply(std::string("OK")); }, StopOutcome::Answered},
        {"long", [] { queueReply(payload(40)); }, StopOutcome::Answered},
        {"stop not written", [] { failWrite(2); queueReply(std::string("MAA-OK\r\n")); }, StopOutcome::NotSent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        greet();
        chunk(payload(3));
        queueReply(endHeader());
        c.stop();
        const StopOutcome outcome = c.outcome;
        Session s(64);
        SessionEnd end;
        EXPECT_TRUE(s.run(&end));
        EXPECT_EQ(int(end.step), int(SessionStep::None));
        EXPECT_EQ(int(end.stop), int(outcome));
        EXPECT_EQ(s.stored(), "abc\r");
        EXPECT_EQ(commandLetters(), "SQX");
        EXPECT_EQ(readCounts(), (std::vector<uint32_t>{8, 12, 3, 12, 8}));
    }
}

} // namespace
