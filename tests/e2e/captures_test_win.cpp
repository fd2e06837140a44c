/*
 * Every folder under REPORTS (tests/e2e/captures) is a capture as
 * printer-capture wrote it: replayed, the dialog shows its report.txt and
 * fields.txt, or, when it has no report.txt (the session failed), the
 * failure message. One program run for all of them.
 */
#include <algorithm>
#include <cstdio>

#include "capture_round_trip.h"

namespace {

// One dialog shows all the captures in turn, so each pass has to leave it ready for the next read;
// readShown closes the failure box for that.
class Captures : public SharedProgram {};

TEST_F(Captures, ReplayedShowTheirReports)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((reportsDir + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    // The search promises no order; sorted, the runs are alike on every file system.
    std::sort(names.begin(), names.end());
    // Without a folder the loop below would check nothing and the test would pass.
    EXPECT_TRUE(!names.empty()) << "capture folders";

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string folder = reportsDir + "\\" + name;
        SimulatorProcess sim;
        // A capture that cannot be served fails the test, but the rest are still tried.
        if (!EXPECTED(startSim({"replay", folder + "\\session.txt"}, sim))) continue;
        Shown shown;
        bool read = readShown(app, shown);
        // Departures from the recording are only printed here, unlike in checkReplayedAsRecorded;
        // the verdict rests on what the dialog shows.
        for (const std::string& line : loggedCommands(sim))
            if (line.compare(0, 5, "line ") == 0)
                std::printf("  %s: replay %s\n", name.c_str(), line.c_str());
        stopSimulator(sim);
        if (!read) continue;
        std::string expected;
        // The failure message itself was already checked inside readShown, so the flag is enough.
        if (!readFile(folder + "\\report.txt", expected)) {
            EXPECT_TRUE(shown.failed);
            continue;
        }
        EXPECT_TRUE(!shown.failed);
        EXPECT_TEXT(shown.status, doneText);
        EXPECT_TEXT(shown.box, expected);
        std::string fields;
        // fields.txt may be absent, and then the four fields go unchecked.
        if (readFile(folder + "\\fields.txt", fields)) {
            Fields want;
            if (EXPECTED(parseFields(fields, want))) {
                EXPECT_TEXT(shown.fields.model, want.model);
                EXPECT_TEXT(shown.fields.serial, want.serial);
                EXPECT_TEXT(shown.fields.version, want.version);
                EXPECT_TEXT(shown.fields.crum, want.crum);
            }
        }
    }
}

} // namespace
