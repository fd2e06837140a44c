/*
 * The maintenance session end to end over real pipes: the printer link finds
 * the simulated printer, the session runs through the Win32 transfer, and the
 * simulator's command log shows what the printer was sent. How many reads
 * ran out of time is counted in the CancelIo slot (the transfer cancels each
 * such read once), not told from the clock: a loaded machine stretches the
 * transfer's 300 polls, a count it cannot change. A cancel before the
 * session's first write (counted in the WriteFile slot) is the read of
 * leftovers that found nothing, counted apart.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "link/printer_link.h"
#include "query/maintenance_session.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using Log = std::vector<std::string>;

struct SessionRun {
    bool opened = false;
    bool result = false;
    std::string report;
    double seconds = 0;
    unsigned timeouts = 0;        // reads that ran out of time and were cancelled
    unsigned leftoverCancels = 0; // reads of leftovers that found nothing
};

// Reads the transfer cancelled, counted on their way to the real CancelIo,
// apart by whether the session had written anything yet.
unsigned cancelledReads = 0;
unsigned cancelledBeforeAnyWrite = 0;
unsigned writes = 0;
unsigned writesAtSessionStart = 0;
decltype(&CancelIo) realCancelIo = nullptr;
decltype(&WriteFile) realWriteFile = nullptr;

template <typename T>
void findReal(T& pointer, const char* name)
{
    if (pointer == nullptr)
        pointer = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

BOOL WINAPI countingCancelIo(HANDLE file)
{
    findReal(realCancelIo, "CancelIo");
    ++(writes == writesAtSessionStart ? cancelledBeforeAnyWrite : cancelledReads);
    return realCancelIo(file);
}
static_assert(std::is_same<decltype(&CancelIo), decltype(&countingCancelIo)>::value, "CancelIo");

BOOL WINAPI countingWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    findReal(realWriteFile, "WriteFile");
    ++writes;
    return realWriteFile(file, bytes, count, written, overlapped);
}
static_assert(std::is_same<decltype(&WriteFile), decltype(&countingWriteFile)>::value, "WriteFile");

// One read cycle as the worker runs it, against a simulator playing `arguments`.
SessionRun readOnce(SimulatorProcess& sim, const std::vector<std::string>& arguments)
{
    SessionRun run;
    std::vector<std::string> all = {"--cycles", "1"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (!startSimulator(sim, all))
        return run;
    std::vector<uint8_t> buffer(kReportBufferSize);
    uint32_t length = 0;
    run.opened = openPrinterLink();
    if (run.opened) {
        const unsigned cancelledBefore = cancelledReads, leftoversBefore = cancelledBeforeAnyWrite;
        writesAtSessionStart = writes;
        Clock::time_point start = Clock::now();
        run.result = runMaintenanceSession(buffer.data(), kReportBufferSize, length);
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        run.timeouts = cancelledReads - cancelledBefore;
        run.leftoverCancels = cancelledBeforeAnyWrite - leftoversBefore;
        if (run.result)
            run.report.assign(reinterpret_cast<char*>(buffer.data()), length);
    }
    closePrinterLink();
    // The cycle ends when the pipes close: after that the log is complete.
    // A limit only for giving up; a loaded machine may take seconds.
    waitForExit(sim, 20000);
    return run;
}

// What the session must store for a report sent a line per chunk: each line,
// without its line end, followed by one carriage return.
std::string rawReportOf(const std::string& text)
{
    std::string raw;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        size_t stop = (end > start && text[end - 1] == '\r') ? end - 1 : end;
        raw.append(text, start, stop - start);
        raw += '\r';
        start = end + 1;
    }
    return raw;
}

// The same for a report cut every `chunk` bytes regardless of lines.
std::string rawReportOf(const std::string& text, size_t chunk)
{
    std::string raw;
    for (size_t at = 0; at < text.size(); at += chunk)
        raw += text.substr(at, chunk) + '\r';
    return raw;
}

class SessionOverPipes : public ::testing::Test {
protected:
    void TearDown() override
    {
        stopSimulator(sim);
        EXPECT_TRUE(sim.exitCode == 0 || sim.exitCode == -1) << "simulator exit code " << sim.exitCode;
    }
    SimulatorProcess sim;
};

const Log kFullSession = {"START", "QUERY", "STOP"};

TEST_F(SessionOverPipes, ReportArrivesByteForByte)
{
    std::string file = sampleReport("demo-laser-100.txt");
    SessionRun run = readOnce(sim, {"report", file});
    ASSERT_TRUE(run.opened);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(rawReportOf(fileBytes(file)), run.report);
    EXPECT_EQ(kFullSession, loggedCommands(sim));
    EXPECT_EQ(0, sim.exitCode);
}

TEST_F(SessionOverPipes, FixedSizeChunksKeepEveryByte)
{
    // Cut regardless of lines, so payloads carry CR LF pairs of their own.
    std::string file = sampleReport("demo-laser-200.txt");
    SessionRun run = readOnce(sim, {"--chunk", "1023", "report", file});
    ASSERT_TRUE(run.result);
    EXPECT_EQ(rawReportOf(fileBytes(file), 1023), run.report);
}

TEST_F(SessionOverPipes, HundredKilobyteReportFitsAndIsTimed)
{
    std::string file = sampleReport("demo-laser-500-100k.txt");
    SessionRun run = readOnce(sim, {"report", file});
    ASSERT_TRUE(run.result);
    std::string expected = rawReportOf(fileBytes(file));
    ASSERT_LT(expected.size(), kReportBufferSize);
    EXPECT_GT(expected.size(), 99000u);
    EXPECT_EQ(expected, run.report);
    std::printf("100 KB report (%zu bytes raw) read in %.3f s\n", run.report.size(), run.seconds);
}

TEST_F(SessionOverPipes, EmptyReportStillSendsTheStop)
{
    SessionRun run = readOnce(sim, {"empty"});
    ASSERT_TRUE(run.result);
    EXPECT_EQ("", run.report);
    EXPECT_EQ(kFullSession, loggedCommands(sim));
}

TEST_F(SessionOverPipes, SlowRepliesAreWaitedFor)
{
    // Every reply comes a while after the read was issued, so each one is
    // caught by polling rather than found waiting.
    std::string file = sampleReport("demo-laser-100.txt");
    SessionRun run = readOnce(sim, {"--delay", "50", "--chunk", "1023", "report", file});
    ASSERT_TRUE(run.result);
    EXPECT_EQ(rawReportOf(fileBytes(file), 1023), run.report);
    EXPECT_EQ(kFullSession, loggedCommands(sim));
}

// A read limit is about 3 s, counted in 300 polls of 10 ms; load only
// stretches it. So a wait is told by its count, proven real by a lower
// bound, and bounded above only against a hang, with room for a machine
// three times slower.
constexpr double kLimitSeconds = 3.0;
constexpr double kLongestLimit = 3 * kLimitSeconds;

TEST_F(SessionOverPipes, MissingStopReplyOnlyCostsTheWait)
{
    SessionRun run = readOnce(sim, {"no-stop-reply"});
    EXPECT_TRUE(run.result);
    EXPECT_EQ(kFullSession, loggedCommands(sim));
    EXPECT_EQ(1u, run.timeouts);
    // The printer held nothing: one read of leftovers, cancelled.
    EXPECT_EQ(1u, run.leftoverCancels);
    EXPECT_GT(run.seconds, 2.5);
    EXPECT_LT(run.seconds, kLongestLimit + 3.0);
}

// Time is part of a failure only where a printer is silent: one read limit
// before the greeting, two after it; every other failure comes at once.
struct FailureCase {
    const char* scenario;
    Log log;
    unsigned timeouts;
    double minSeconds;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.scenario; }

class SessionFailure : public SessionOverPipes, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SessionFailure, FailsWithTheRightStop)
{
    const FailureCase& c = GetParam();
    SessionRun run = readOnce(sim, {c.scenario});
    ASSERT_TRUE(run.opened);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(c.log, loggedCommands(sim));
    EXPECT_EQ(c.timeouts, run.timeouts);
    EXPECT_EQ(1u, run.leftoverCancels);
    EXPECT_GE(run.seconds, c.minSeconds);
    // Against a hang: a failure at once still moves its reply, which takes
    // as long as the machine needs (the too-large one 120 KB of it).
    EXPECT_LE(run.seconds, c.timeouts * kLongestLimit + 30.0);
    std::printf("%s: false after %.3f s, %u reads out of time\n", c.scenario, run.seconds, run.timeouts);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, SessionFailure,
    ::testing::Values(
        // Before the greeting is accepted the printer is not told to stop.
        FailureCase{"bad-greeting", {"START"}, 0, 0},
        FailureCase{"short-greeting", {"START"}, 0, 0},
        FailureCase{"no-greeting", {"START"}, 1, 2.7},
        // Afterwards it always is: the reply wait, then the stop reply wait.
        FailureCase{"silent", kFullSession, 2, 5.5},
        FailureCase{"split-header", kFullSession, 0, 0},
        FailureCase{"oversize", kFullSession, 0, 0},
        // Given up at the chunk that does not fit, about 100 KB in 2,300 chunks.
        FailureCase{"too-large", kFullSession, 0, 0},
        // Never ends its report: given up at the 100th chunk of 1,023 bytes.
        FailureCase{"stuck", kFullSession, 0, 0},
        // Unplugged mid-reply: the read fails at once and the stop cannot go out.
        FailureCase{"gone", {"START", "QUERY"}, 0, 0}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        std::string name = info.param.scenario;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

} // namespace

// Taken by the linker before the import library's slot.
extern "C" __attribute__((used)) decltype(&CancelIo) const slotCancelIo __asm__("__imp__CancelIo@4") =
    countingCancelIo;
extern "C" __attribute__((used)) decltype(&WriteFile) const slotWriteFile __asm__("__imp__WriteFile@20") =
    countingWriteFile;
