/*
 * Every way a read fails, in one program run: the failure box, its text, the
 * cleared dialog and the buttons locked until OK; then closing in the
 * middle of a read.
 */
#include <cstdio>
#include <cstring>

#include "e2e.h"

namespace {

class Failures : public SharedProgram {};

TEST_F(Failures, EachFaultShowsTheFailureBox)
{
    // The first read fills the dialog, so the first failure shows the clearing.
    // A report too large for the buffer is the sizes group's.
    const char* scenarios[] = {
        "report", "no printer", "bad-greeting", "short-greeting", "no-greeting", "silent",
        "split-header", "oversize", "gone",
    };
    for (const char* scenario : scenarios) {
        SCOPED_TRACE(scenario);
        SimulatorProcess sim;
        bool good = std::strcmp(scenario, "report") == 0;
        if (std::strcmp(scenario, "no printer") != 0) {
            auto line = good ? sampleScenario(kSample) : std::vector<std::string>{scenario};
            if (!EXPECTED(startSim(line, sim))) continue;
        }
        HWND box;
        DWORD elapsed = 0;
        EXPECT_TRUE(readOnce(app, box, &elapsed));
        if (good) {
            EXPECT_TRUE(box == nullptr);
            EXPECT_TEXT(fieldsOf(app).model, kSample.fields.model);
        } else {
            checkFailure(app, box);
            std::printf("  %-14s failed after %lu ms\n", scenario, static_cast<unsigned long>(elapsed));
        }
        stopSimulator(sim);
    }
}

// Closing in the middle of a read neither waits for the printer nor asks.
TEST_F(Failures, CloseDuringARead)
{
    SimulatorProcess sim;
    if (EXPECTED(startSim({"silent"}, sim))) {
        click(app.item(IDC_GET_DATA));
        EXPECT_TRUE(waitUntil([&] { return app.status() == readingText; }, kSettleMs));
        DWORD start = GetTickCount();
        EXPECT_EQ(closeApp(app), 0);
        DWORD elapsed = GetTickCount() - start;
        // A close that waited for the silent printer would take its six
        // seconds; anything well below that is the process just ending.
        std::printf("  closing during a read took %lu ms\n", static_cast<unsigned long>(elapsed));
        if (elapsed > 4500) ADD_FAILURE() << "closing took " << elapsed << " ms";
    } else {
        closeApp(app);
    }
    stopSimulator(sim);
}

} // namespace
