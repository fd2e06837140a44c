/*
 * The round trip of the simulator's USB behaviours (EXTRA: printer-capture),
 * beside the one of roundtrip so that the two run side by side: a case per
 * behaviour, then a printer whose reads differ one from the next (stale) and
 * a capture Wine cannot replay as it stands (not-reproducible). ctest runs
 * every case in a program run of its own (e2e.roundtrip-usb.CASE).
 */
#include <cstdio>
#include <set>

#include "capture_round_trip.h"

namespace {

// Made when GoogleTest makes the tests, once the run's arguments are known.
std::vector<RoundTripCase> cases()
{
    const std::string full = reportsDir + "\\" + kSample.file;
    return {
        {"zero-read", {"--zero-reads", "1", "report", full}, 0, 0},
        {"zero-length-packet", {"--zlp", "64", "--chunk", "64", "report", full}, 0, 0},
        {"packets", {"--packets", "8:20", "report", full}, 0, 0},
        {"oversize-leftover-lost", {"--leftover", "lost", "oversize"}, 0, 0},
        {"held-open", {"--held-open", "report", full}, 0, 0, false},
    };
}

class RoundTripUsb : public SharedProgram, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripUsb, Matches) { roundTrip(app, GetParam()); }

INSTANTIATE_TEST_SUITE_P(, RoundTripUsb, testing::ValuesIn(casesWhere(cases(), kHeap)), caseName);
INSTANTIATE_TEST_SUITE_P(NotHeap, RoundTripUsb, testing::ValuesIn(casesWhere(cases(), kNotHeap)), caseName);

// The cases that are not one scenario's round trip; their names are the
// ctest cases' ("_" for "-").
class RoundTripUsbSequence : public SharedProgram {};

// A printer whose reads differ one from the next: its first reply after the
// time limit, kept as stale data for the reads after it. One simulator is
// captured read after read, a second with the same options read by the
// program as often, and each capture replayed and captured again.
TEST_F(RoundTripUsbSequence, stale)
{
    const std::vector<std::string> scenario = {"--late-first", "8000", "--stale", "empty"};
    const int reads = 3;
    const std::vector<int> timeouts = {1, 0, 0};
    std::vector<std::string> identity = {"--id", simulatorId("RT")};
    std::vector<std::string> arguments = identity;
    arguments.insert(arguments.end(), scenario.begin(), scenario.end());
    int attempt = 1;
    auto folder = [&](int read, const char* kind) {
        return workDir + "\\stale-" + std::to_string(attempt) + "-" + std::to_string(read + 1) + "-" + kind;
    };
    std::vector<int> codes;
    std::vector<Shown> shown;
    SimulatorProcess sim;
    // Made again, up to three times, when a simulator came to its leftovers
    // too late for the reads of them (see usb_test_win.cpp).
    for (;; ++attempt) {
        codes.clear();
        shown.assign(reads, Shown());
        ASSERT_TRUE(startSimulator(sim, arguments));
        for (int i = 0; i < reads && (i == 0 || EXPECTED(waitUntilListening(sim, i + 1))); ++i)
            codes.push_back(runCapture(folder(i, "original")));
        int late = lateLeftovers(sim);
        stopSimulator(sim);
        ASSERT_TRUE(startSimulator(sim, arguments));
        for (int i = 0; i < reads; ++i)
            if ((i > 0 && !EXPECTED(waitUntilListening(sim, i + 1))) || !readShown(app, shown[i])) break;
        late += lateLeftovers(sim);
        stopSimulator(sim);
        if (late == 0 || attempt == 3)
            break;
        std::printf("  stale: a simulator was late with the leftovers: the sequence again\n");
    }
    ASSERT_EQ(codes.size(), static_cast<size_t>(reads));
    for (int i = 0; i < reads; ++i) {
        SCOPED_TRACE("read " + std::to_string(i + 1));
        const std::string first = folder(i, "original");
        EXPECT_EQ(codes[i], (shown[i].failed ? 3 : 0));
        checkCaptureFiles(first, shown[i]);
        std::string capture = fileBytes(first + "\\session.txt");
        EXPECT_EQ(readsEndingIn(capture, " timeout"), timeouts[i]);
        // Read 2 took the late greeting before its start command, and says so.
        EXPECT_EQ((capture.find("\nleftover 1024 got 8 1b774d41 412d4f4b") != std::string::npos), (i == 1));
        arguments = identity;
        arguments.insert(arguments.end(), {"replay", first + "\\session.txt"});
        Shown replayed;
        bool read = false;
        int code = -1;
        std::string second;
        // Made again, up to three times, when the replay came to its
        // leftovers too late for the reads of them (as above).
        for (int again = 1;; ++again) {
            second = folder(i, "replayed") + "-" + std::to_string(again);
            if (!EXPECTED(startSimulator(sim, arguments))) break;
            replayed = Shown();
            read = readShown(app, replayed);
            code = EXPECTED(waitUntilListening(sim, 2)) ? runCapture(second) : -1;
            if (again == 3 || lateLeftovers(sim) == 0) {
                checkReplayedAsRecorded(sim);
                stopSimulator(sim);
                break;
            }
            stopSimulator(sim);
            std::printf("  stale, read %d: the replay was late with the leftovers: again\n", i + 1);
        }
        if (!read) continue;
        checkSameShown(replayed, shown[i]);
        EXPECT_EQ(code, codes[i]);
        EXPECT_TEXT(fileBytes(second + "\\session.txt"), capture);
    }
}

// A capture as the tool writes it, less what the edited one lacks: the CR
// of its CR LF line ends, its version line and a failed read's error code.
std::string withoutRecorderNotes(const std::string& capture)
{
    std::string out;
    for (size_t start = 0, end; (end = capture.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = capture.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 14, "# recorded by ") == 0) continue;
        size_t note = line.find(" failed  # error ");
        if (line.compare(0, 5, "read ") == 0 && note != std::string::npos) line.erase(note + 7);
        out += line + "\n";
    }
    return out;
}

// A capture Wine cannot replay as it stands: a header read that failed, and
// the printer answering on. The replay names at start every later read that
// did not fail, and only those; each comes out failed in the capture of the
// replay, which otherwise matches line for line.
TEST_F(RoundTripUsbSequence, not_reproducible)
{
    std::string capture;
    ASSERT_TRUE(readFile(reportsDir + "\\..\\captures\\demo-laser-100\\session.txt", capture));
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = capture.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(capture.substr(start, end - start));
    size_t failedAt = 0;
    std::set<std::string> expected;
    std::string edited;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (!failedAt && line.compare(0, 8, "read 12 ") == 0) {
            line = "read 12 failed";
            failedAt = i;
        } else if (failedAt && line.compare(0, 5, "read ") == 0) {
            expected.insert("line " + std::to_string(i + 1));
        }
        edited += line + "\n";
    }
    const std::string first = workDir + "\\unreproducible-original", second = workDir + "\\unreproducible-replayed";
    removeCaptureFolder(first);
    CreateDirectoryA(first.c_str(), nullptr);
    EXPECT_TRUE(writeFile(first + "\\session.txt", edited));
    SimulatorProcess sim;
    ASSERT_TRUE(startSim({"replay", first + "\\session.txt"}, sim));
    Shown replayed;
    readShown(app, replayed);
    EXPECT_TRUE(replayed.failed);
    int code = EXPECTED(waitUntilListening(sim, 2)) ? runCapture(second) : -1;
    std::set<std::string> noted;
    for (const std::string& line : loggedCommands(sim)) {
        size_t colon = line.find(": not reproducible: ");
        if (line.compare(0, 5, "line ") == 0 && colon != std::string::npos) noted.insert(line.substr(0, colon));
        else if (line.compare(0, 5, "line ") == 0) ADD_FAILURE() << "replay: " << line;
    }
    stopSimulator(sim);
    EXPECT_TRUE(!expected.empty());
    EXPECT_EQ(noted, expected);
    EXPECT_EQ(code, 3);
    // The replay's capture: the edited one, cut after the stop, every read
    // after the failure failed.
    std::string again = withoutRecorderNotes(fileBytes(second + "\\session.txt"));
    std::string want;
    for (size_t i = 0; i < failedAt; ++i) want += lines[i] + "\n";
    want += "read 12 failed\n";
    // The device line names the replay's printer.
    size_t device = again.find("\ndevice "), deviceEnd = again.find('\n', device + 1);
    if (EXPECTED(device != std::string::npos && deviceEnd != std::string::npos))
        want.replace(want.find("\ndevice "), want.find('\n', want.find("\ndevice ") + 1) - want.find("\ndevice "),
                     again.substr(device, deviceEnd - device));
    want += "write ok 4d41412d 53544f50 0a  # MAA-STOP\\n\nread 8 failed\nend\n";
    EXPECT_TEXT(again, want);
}

} // namespace
