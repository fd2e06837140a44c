/*
 * Every kind of fault, each followed by a read from a good printer, in one
 * program run: a failure leaves nothing behind that spoils the next read.
 * Then the printer unplugged between two reads and plugged back in, and a
 * second printer appearing while the program runs.
 */
#include <cstdio>

#include "e2e.h"

namespace {

class Recovery : public SharedProgram {};

TEST_F(Recovery, EveryFaultThenAGoodRead)
{
    // The first good read fills the dialog, so the first fault shows the clearing.
    auto goodRead = [&](const std::string& after) {
        SCOPED_TRACE("good read after " + after);
        SimulatorProcess sim;
        ASSERT_TRUE(startSim(sampleScenario(kSample), sim));
        if (readGood(app)) checkShown(app, kSample);
        stopSimulator(sim);
    };
    goodRead("start-up");

    const std::string full = reportsDir + "\\" + kSample.file;
    struct Fault { const char* name; std::vector<std::string> arguments; bool fails; };
    const Fault faults[] = {
        {"no printer", {}, true},
        {"bad greeting", {"bad-greeting"}, true},
        {"short greeting", {"short-greeting"}, true},
        {"no greeting", {"no-greeting"}, true},
        {"silence", {"silent"}, true},
        {"split header", {"split-header"}, true},
        {"oversize payload", {"oversize"}, true},
        // The fault is the size: whole 1,023-byte chunks make it about 120
        // reads instead of 2,100, the chunking is the session tests' concern.
        {"too large", {"--chunk", "1023", "too-large"}, true},
        // No stop reply costs one more wait and nothing else: the read succeeds.
        {"no stop reply", {"no-stop-reply", full}, false},
        {"printer gone mid-reply", {"gone"}, true},
        {"response pipe missing", {"--no-response-pipe", "empty"}, true},
    };
    for (const Fault& f : faults) {
        {
            SCOPED_TRACE(f.name);
            SimulatorProcess sim;
            if (!f.arguments.empty() && !EXPECTED(startSim(f.arguments, sim))) continue;
            DWORD elapsed = 0;
            if (f.fails) {
                HWND box;
                EXPECT_TRUE(readOnce(app, box, &elapsed));
                checkFailure(app, box);
            } else if (readGood(app, &elapsed)) {
                checkShown(app, kSample);
            }
            std::printf("  %-22s %s after %lu ms\n", f.name, f.fails ? "failed" : "succeeded",
                        static_cast<unsigned long>(elapsed));
            stopSimulator(sim);
        }
        goodRead(f.name);
    }
}

// The same printer (same id, so the same device path) gone and back.
TEST_F(Recovery, UnpluggedBetweenTwoReads)
{
    const std::string full = reportsDir + "\\" + kSample.file;
    const std::string plugId = "E2E" + std::to_string(GetCurrentProcessId()) + "PLUG";
    SimulatorProcess plugged;
    if (EXPECTED(startSimulator(plugged, {"--id", plugId, "report", full}))) {
        if (readGood(app)) checkShown(app, kSample);
        EXPECT_TRUE(stopSimulator(plugged));
        HWND box;
        EXPECT_TRUE(readOnce(app, box));
        checkFailure(app, box);
        SCOPED_TRACE("plugged back in");
        if (EXPECTED(startSimulator(plugged, {"--id", plugId, "report", full})) && readGood(app))
            checkShown(app, kSample);
    }
    stopSimulator(plugged);
}

// Wine lists interfaces in the order of their registry keys, so vendor
// 03f0 comes before 04e8 and the newcomer is the first supported printer.
TEST_F(Recovery, ASecondPrinterAppears)
{
    SimulatorProcess first, second;
    if (EXPECTED(startSim(sampleScenario(kSample), first))) {
        if (readGood(app)) checkShown(app, kSample);
        if (EXPECTED(startSim({"--vid", "03f0", "report", reportsDir + "\\" + kSecondSample.file}, second)) &&
            readGood(app)) {
            checkShown(app, kSecondSample);
            const std::vector<std::string> session = {"START", "QUERY", "STOP"};
            EXPECT_EQ(loggedCommands(second), session);
            // The first printer saw only its own read.
            EXPECT_EQ(loggedCommands(first), session);
        }
    }
    stopSimulator(second);
    stopSimulator(first);
}

} // namespace
