/*
 * The round trip through printer-capture and the replay scenario (EXTRA:
 * the tool), a case per sample report and fault scenario: captured, read
 * by the program, replayed and captured again, each compared with its
 * original. ctest runs every case in a program run of its own (e2e.roundtrip.CASE);
 * the program run whole takes them in turn with one dialog.
 */
#include "capture_round_trip.h"

namespace {

// Made when GoogleTest makes the tests, once the run's arguments are known.
std::vector<RoundTripCase> cases()
{
    const std::string full = reportsDir + "\\" + kSample.file;
    return {
        // The sample reports, a chunk per line as the simulator sends them...
        {"demo-laser-100", reportScenario(sampleReport("demo-laser-100.txt")), 0, 0},
        {"demo-laser-200", reportScenario(sampleReport("demo-laser-200.txt")), 0, 0},
        // Under the heap tier's checks the simulator, holding a block per line of
        // these long reports, takes its start or the read past the 30 s limits;
        // the heap tier reads a full and a too large report in sizes.
        {"demo-laser-500-100k", reportScenario(sampleReport("demo-laser-500-100k.txt")), 0, 0, kOpens, kNotHeap},
        {"too-large-file", reportScenario(sampleReport("too-large.txt")), 0, 0, kOpens, kNotHeap},
        {"full", reportScenario(full), 0, 0},
        // ...and once in full 1,023-byte payloads that carry line ends inside.
        {"full-chunked", {"--chunk", "1023", "report", full}, 0, 0},
        {"empty", {"empty"}, 0, 0},
        // Every fault the simulator plays.
        {"bad-greeting", {"bad-greeting"}, 0, 0},
        {"short-greeting", {"short-greeting"}, 0, 0},
        {"no-greeting", {"no-greeting"}, 1, 0},
        {"silent", {"silent"}, 2, 0},
        {"split-header", {"split-header"}, 0, 0},
        {"oversize", {"oversize"}, 0, 0},
        {"too-large", {"too-large"}, 0, 0, kOpens, kNotHeap},
        {"no-stop-reply", {"no-stop-reply"}, 1, 0},
        {"gone", {"gone"}, 0, 2},
        {"no-response-pipe", {"--no-response-pipe", "report", full}, 0, 0},
    };
}

class RoundTrip : public SharedProgram, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, Matches) { roundTrip(app, GetParam()); }

INSTANTIATE_TEST_SUITE_P(, RoundTrip, testing::ValuesIn(casesWhere(cases(), kHeap)), caseName);
INSTANTIATE_TEST_SUITE_P(NotHeap, RoundTrip, testing::ValuesIn(casesWhere(cases(), kNotHeap)), caseName);

} // namespace
