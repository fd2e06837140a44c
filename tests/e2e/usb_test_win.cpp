/*
 * A printer as USB has it: one row of docs/usb-behaviours.md each, the
 * simulator in USB mode with one knob, the reads the program makes of it in
 * turn and the commands it logged. All rows in one program run; a good read
 * closes them.
 */
#include <cstdio>

#include "e2e.h"

namespace {

class Usb : public SharedProgram {};

TEST_F(Usb, EveryBehaviourInTurn)
{
    // A failure at once takes well under the 3 s a read may wait; one
    // after a wait has spent them.
    enum Outcome { Shown, FailsAtOnce, FailsAfterWait };
    constexpr DWORD kWaitedMs = 2500;
    const std::string full = reportsDir + "\\" + kSample.file;
    const std::vector<std::string> session = {"START", "QUERY", "STOP"};
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<Outcome> reads;
        std::vector<std::string> log;
        const Sample* shown = &kSample; // what a read Shown shows
    };
    const Row rows[] = {
        {"one transfer per reply, leftover kept", {"report", full}, {Shown}, session},
        {"one transfer per reply, leftover lost", {"--leftover", "lost", "report", full}, {Shown}, session},
        {"zero-length completion before the greeting", {"--zero-reads", "1", "report", full}, {FailsAtOnce},
         {"START"}},
        {"zero-length packet behind a 64-byte payload", {"--zlp", "64", "--chunk", "64", "report", full},
         {FailsAtOnce}, session},
        {"no transfer fills a 512-byte packet", {"--zlp", "512", "report", full}, {Shown}, session},
        {"transfers in 8-byte packets 20 ms apart", {"--packets", "8:20", "report", full}, {Shown}, session},
        // The greeting in four packets 3 s apart: 9 s, past the limit
        // however far a loaded machine stretches the program's 300 sleeps.
        {"a transfer slower than the time limit", {"--packets", "2:3000", "report", full}, {FailsAfterWait},
         {"START"}},
        {"first reply late, within the limit", {"--late-first", "1000", "report", full}, {Shown}, session},
        {"first reply after the limit", {"--late-first", "8000", "report", full}, {FailsAfterWait, Shown},
         {"START", "START", "QUERY", "STOP"}},
        // The late greeting stays in the printer: the next read takes it
        // before its start command and drops it, then shows the report.
        {"late reply as stale data, leftover kept", {"--late-first", "8000", "--stale", "report", full},
         {FailsAfterWait, Shown, Shown}, {"START", "START", "QUERY", "STOP", "START", "QUERY", "STOP"}},
        {"late reply as stale data, leftover lost",
         {"--leftover", "lost", "--late-first", "8000", "--stale", "report", full}, {FailsAfterWait, Shown, Shown},
         {"START", "START", "QUERY", "STOP", "START", "QUERY", "STOP"}},
        // Still asleep at the second press, awake at the third.
        {"asleep for two presses", {"--late-first", "8000", "--late-cycles", "2", "report", full},
         {FailsAfterWait, FailsAfterWait, Shown}, {"START", "START", "START", "QUERY", "STOP"}},
        // The 1,500-byte payload the session refused, but for the 8 bytes
        // the stop's reply read took, stays in the printer: the next read
        // takes its 1,492 bytes in two reads of leftovers (1,024 and 468),
        // then the rest of that reply, and shows the sound printer's report.
        // The short sample, so that the leftovers are few pieces (14).
        {"stale transfer longer than a read of leftovers",
         {"--stale", "--sound-after", "1", "oversize", reportsDir + "\\" + kSecondSample.file}, {FailsAtOnce, Shown},
         {"START", "QUERY", "STOP", "START", "QUERY", "STOP"}, &kSecondSample},
        {"device held open by another program", {"--held-open", "report", full}, {FailsAtOnce}, {}},
        // Not a printer's behaviour: the simulator's old byte pipe still serves.
        {"byte pipe in place of transfers", {"--pipe", "report", full}, {Shown}, session},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row whose simulator came to its leftovers too late is made again
        // with a fresh one, up to three times: a program that does not read
        // leftovers meets that every time and fails.
        for (int attempt = 1;; ++attempt) {
            SimulatorProcess sim;
            if (!EXPECTED(startSim(row.arguments, sim))) break;
            bool late = false;
            for (size_t i = 0; i < row.reads.size(); ++i) {
                if (i > 0 && !EXPECTED(waitUntilListening(sim, static_cast<unsigned>(i + 1)))) break;
                DWORD elapsed = 0;
                HWND box;
                if (!EXPECTED(readOnce(app, box, &elapsed))) break;
                std::printf("  %-44s read %zu: %s after %lu ms\n", row.name, i + 1, box ? "failed" : "shown",
                            static_cast<unsigned long>(elapsed));
                if (attempt < 3 && lateLeftovers(sim) > 0) {
                    std::printf("  %-44s the simulator was late with the leftovers: the row again\n", row.name);
                    if (box)
                        checkFailure(app, box);
                    late = true;
                    break;
                }
                if (row.reads[i] == Shown) {
                    if (!EXPECTED(box == nullptr)) {
                        checkFailure(app, box);
                        continue;
                    }
                    checkShown(app, *row.shown);
                    continue;
                }
                checkFailure(app, box);
                if (row.reads[i] == FailsAtOnce && elapsed >= kWaitedMs)
                    ADD_FAILURE() << "read " << i + 1 << " failed only after " << elapsed << " ms";
                if (row.reads[i] == FailsAfterWait && elapsed < kWaitedMs)
                    ADD_FAILURE() << "read " << i + 1 << " failed after " << elapsed << " ms, before the time limit";
            }
            if (late) {
                stopSimulator(sim);
                continue;
            }
            EXPECT_EQ(loggedCommands(sim), row.log);
            stopSimulator(sim);
            break;
        }
    }

    SCOPED_TRACE("good read after them");
    SimulatorProcess good;
    if (EXPECTED(startSim(sampleScenario(kSample), good)) && readGood(app)) checkShown(app, kSample);
    stopSimulator(good);
}

} // namespace
