/*
 * The session's start against what an earlier session left in the device:
 * a printer waking from sleep answers its first command after the read's
 * time limit, and that late reply must not spoil the next read. The
 * scripted printer keeps leftovers at the front of its one queue, so a
 * session that did not take them first would read them as its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/maintenance_session.h"
#include "scripted_printer.h"

using namespace scripted;

namespace {

constexpr uint32_t kCapacity = 256;

std::string commandLetters()
{
    std::string letters;
    for (const std::string& w : writes())
        letters += w == kStart ? 'S' : w == kQuery ? 'Q' : w == kStop ? 'X' : '?';
    return letters;
}

// A whole good exchange after the greeting: two chunks, the end, the stop reply.
void reportAndStop()
{
    queueReply(header(0, 0, 5));
    queueReply(std::string("Model"));
    queueReply(header(0, 1, 3));
    queueReply(std::string("abc"));
    queueReply(endHeader());
    queueReply(std::string(kGreeting)); // what a printer answers the stop with
}

const char kReport[] = "Model\rabc\r";

class Leftovers : public ::testing::Test {
protected:
    void SetUp() override { reset(); }

    bool run()
    {
        buffer.assign(kCapacity, 0);
        length = 0xDEAD;
        return runMaintenanceSession(buffer.data(), kCapacity, length, &end);
    }
    std::string stored() const { return std::string(buffer.begin(), buffer.begin() + length); }

    std::vector<uint8_t> buffer;
    SessionEnd end;
    uint32_t length = 0;
};

TEST_F(Leftovers, LateFirstReplyThenTheNextReadShowsTheReport)
{
    // Read 1: the printer is asleep and answers after the time limit.
    EXPECT_FALSE(run());
    EXPECT_EQ("S", commandLetters());
    EXPECT_EQ((std::vector<uint32_t>{8}), readCounts());

    // Its greeting is in the device when read 2 starts; the printer now
    // answers at once.
    reset();
    queueLeftover(std::string(kGreeting));
    queueReply(std::string(kGreeting));
    reportAndStop();
    ASSERT_TRUE(run());
    EXPECT_EQ(kReport, stored());
    EXPECT_EQ("SQX", commandLetters());
    EXPECT_EQ((std::vector<uint32_t>{8, 12, 5, 12, 3, 12, 8}), readCounts());
    // Taken before the start command, and only the one reply.
    EXPECT_EQ((std::vector<uint32_t>{0, 0}), writesBeforeLeftoverReads());
    EXPECT_EQ(0u, repliesLeft());
}

struct LeftoverCase {
    const char* name;
    std::vector<Bytes> leftovers;
    uint32_t leftoverReads; // the last one finds nothing
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverKinds : public Leftovers, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverKinds, AreTakenAndTheReportFollows)
{
    const LeftoverCase& c = GetParam();
    for (const Bytes& bytes : c.leftovers)
        queueLeftover(bytes);
    queueReply(std::string(kGreeting));
    reportAndStop();
    ASSERT_TRUE(run());
    EXPECT_EQ(kReport, stored());
    EXPECT_EQ("SQX", commandLetters());
    EXPECT_EQ(std::vector<uint32_t>(c.leftoverReads, 0), writesBeforeLeftoverReads());
    // Each asks for the receive buffer's 1,024 bytes.
    EXPECT_EQ(std::vector<uint32_t>(c.leftoverReads, 1024), leftoverCounts());
}

const Bytes kGreetingBytes(kGreeting, kGreeting + 8);

const LeftoverCase kLeftoverCases[] = {
    {"NothingLeft", {}, 1},
    {"LateGreeting", {kGreetingBytes}, 2},
    // A late session's whole tail: the end header, then the stop's reply.
    {"SeveralTransfers", {endHeader(), kGreetingBytes}, 3},
    // A zero-length packet behind a transfer that filled its last packet.
    {"ZeroLengthReadBetween", {payload(64), {}, kGreetingBytes}, 4},
    // More than one read takes: the rest comes with the next.
    {"LargerThanOneRead", {payload(1024), payload(1000)}, 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, LeftoverKinds, ::testing::ValuesIn(kLeftoverCases),
                         [](const ::testing::TestParamInfo<LeftoverCase>& info) { return info.param.name; });

TEST_F(Leftovers, ResponsePipeLostFailsBeforeAnythingIsSent)
{
    loseOnLeftoverRead();
    queueReply(std::string(kGreeting));
    reportAndStop();
    EXPECT_FALSE(run());
    EXPECT_EQ(0u, length);
    EXPECT_EQ("", commandLetters());
    EXPECT_TRUE(readCounts().empty());
    EXPECT_EQ(1u, leftoverCounts().size());
    // Named as its own step, owing no stop.
    EXPECT_EQ(SessionStep::Leftovers, end.step);
    EXPECT_EQ(StepFault::PipeClosed, end.fault);
    EXPECT_EQ(StopOutcome::NotOwed, end.stop);
}

// A device that never stops handing bytes over is read no further than the
// report buffer's size; the session then goes on and fails or not on its own.
TEST_F(Leftovers, EndlessLeftoversAreBoundedByTheReportBuffer)
{
    struct Endless {
        Bytes bytes;
        size_t reads;
    };
    for (const Endless& e : {Endless{payload(1024), kReportBufferSize / 1024},
                             Endless{payload(1000), (kReportBufferSize + 999) / 1000},
                             Endless{Bytes(), kReportBufferSize}}) {
        reset();
        leftoverForever(e.bytes);
        queueReply(std::string(kGreeting));
        reportAndStop();
        EXPECT_TRUE(run()) << e.bytes.size();
        EXPECT_EQ(kReport, stored());
        ASSERT_EQ(e.reads, leftoverCounts().size()) << e.bytes.size();
        // The last read asks only for what is left of the bound.
        EXPECT_EQ(e.bytes.size() == 1000 ? kReportBufferSize % 1000 : e.bytes.empty() ? 1u : 1024u,
                  leftoverCounts().back());
    }
}

// A device that hands a byte over at every read, each as slow as a read of
// leftovers may be, is read for 10 s, not for the 102,400 reads the byte
// bound alone would allow; the session then goes on to its start command.
TEST_F(Leftovers, EndlessSlowLeftoversAreBoundedInTime)
{
    setClock(~uint64_t(0) - 3000); // across the clock's wrap
    setReadMilliseconds(20);
    leftoverForever(payload(1));
    queueReply(std::string(kGreeting));
    reportAndStop();
    EXPECT_TRUE(run());
    EXPECT_EQ(kReport, stored());
    EXPECT_EQ(10000u / 20, leftoverCounts().size());
    ASSERT_FALSE(writes().empty());
    EXPECT_EQ(std::string(kStart), writes().front());
}

// Refused sessions stay refused before the printer is asked anything.
TEST_F(Leftovers, NoCapacityReadsNoLeftover)
{
    queueLeftover(kGreetingBytes);
    uint32_t none = 7;
    EXPECT_FALSE(runMaintenanceSession(nullptr, 0, none));
    EXPECT_TRUE(leftoverCounts().empty());
}

} // namespace
