/*
 * A printer stuck in its report: after the greeting and the query it sends
 * chunks of full payloads and never an end header, as fast as they are read
 * (fast: the report no longer fits the program's buffer within a second) or
 * a chunk every 2.5 s, each within its read's time limit (slow: the reply's
 * 60 s deadline ends it). Either way the read fails with the failure
 * message, the stop goes out, the buttons come back, and the next read of
 * the printer, sound again, shows its report. ctest runs each pace in a
 * program run of its own (e2e.stuck.fast, e2e.stuck.slow); the slow one
 * lasts over a minute of the session's own clock and is left out of the
 * heap tier, which meets nothing in it that the fast one does not make.
 */
#include <cstdio>

#include "e2e.h"

namespace {

struct Pace {
    const char* name;
    std::vector<std::string> options; // before the scenario
    DWORD atLeastMs;                  // the read fails no sooner
    DWORD withinMs;                   // ...and no later, from the press
};

void PrintTo(const Pace& pace, std::ostream* out) { *out << pace.name; }

// The reply's deadline is 60 s from the query; the read begun just before
// it may take its 3 s, the stop's reply 3 s more.
constexpr DWORD kDeadlineMs = 60000;
constexpr DWORD kReadLimitMs = 3000;

class Stuck : public SharedProgram, public testing::WithParamInterface<Pace> {};

TEST_P(Stuck, FailsThenTheSoundPrinterReads)
{
    const Pace& pace = GetParam();
    std::vector<std::string> arguments = pace.options;
    arguments.insert(arguments.end(), {"--sound-after", "1", "stuck", reportsDir + "\\" + kSample.file});
    SimulatorProcess sim;
    ASSERT_TRUE(startSim(arguments, sim));
    HWND box;
    DWORD elapsed = 0;
    // Room past the bound for a loaded machine to show the box.
    ASSERT_TRUE(readOnce(app, box, &elapsed, pace.withinMs + kSettleMs));
    std::printf("  stuck, %s: failed after %lu ms\n", pace.name, static_cast<unsigned long>(elapsed));
    checkFailure(app, box);
    EXPECT_GE(elapsed, pace.atLeastMs);
    EXPECT_LE(elapsed, pace.withinMs);
    // The log is whole once the cycle has ended.
    ASSERT_TRUE(waitUntilListening(sim, 2));
    EXPECT_EQ(loggedCommands(sim), (std::vector<std::string>{"START", "QUERY", "STOP"}));

    if (readGood(app))
        checkShown(app, kSample);
    EXPECT_EQ(loggedCommands(sim), (std::vector<std::string>{"START", "QUERY", "STOP", "START", "QUERY", "STOP"}));
    stopSimulator(sim);
}

INSTANTIATE_TEST_SUITE_P(, Stuck, testing::Values(Pace{"fast", {}, 0, 15000}),
                         [](const testing::TestParamInfo<Pace>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(NotHeap, Stuck,
                         testing::Values(Pace{"slow", {"--pace", "2500"}, kDeadlineMs,
                                              kDeadlineMs + 2 * kReadLimitMs}),
                         [](const testing::TestParamInfo<Pace>& info) { return std::string(info.param.name); });

} // namespace
