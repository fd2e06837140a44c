/*
 * Captures and their replays, for the groups roundtrip, roundtrip-usb and
 * captures: what one read left in the dialog, printer-capture run into a
 * folder (the group's first extra argument is the tool), the files it wrote
 * beside the capture, and the round trip of one scenario: captured, read by
 * the program, replayed to the program and captured again.
 */
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "e2e.h"

// What one read left in the dialog. The failure box, if any, is closed.
struct Shown {
    bool failed = false;
    std::string status, box;
    Fields fields;
};

bool readShown(App& app, Shown& shown);

void checkSameShown(const Shown& replayed, const Shown& original);

// The tool never writes into an existing folder: clear the last run's.
void removeCaptureFolder(const std::string& folder);

// Runs printer-capture into `folder`, its console output beside it in
// FOLDER.out; its exit code.
int runCapture(const std::string& folder);

// fields.txt as the tool writes it: "name: value" lines, values escaped,
// CR LF line ends (LF alone in captures made before).
bool parseFields(const std::string& text, Fields& fields);

// What the tool wrote beside the capture matches what the dialog showed.
void checkCaptureFiles(const std::string& folder, const Shown& shown);

// How many of the capture's reads end in `outcome` (" timeout", " failed").
int readsEndingIn(const std::string& capture, const std::string& outcome);

// The replay notes every step it could not play as recorded.
void checkReplayedAsRecorded(const SimulatorProcess& sim);

// Each with the time-outs and failed reads its capture must show: the
// recorder's one judgement that the replay cannot check on its own.
// `opens`: false when the program cannot open the printer, so no read
// cycle begins. `heap`: false (kNotHeap) for a case the heap tier leaves out.
struct RoundTripCase {
    const char* name;
    std::vector<std::string> scenario;
    int timeouts, failedReads;
    bool opens = true;
    bool heap = true;
};
constexpr bool kOpens = true, kHeap = true, kNotHeap = false;

// Its name, for GoogleTest's list of cases and its messages.
void PrintTo(const RoundTripCase& c, std::ostream* out);

// GoogleTest's name for a case: its name, "-" as "_" (ctest's registration
// reads it back).
std::string caseName(const testing::TestParamInfo<RoundTripCase>& info);

// The cases of `cases` that the heap tier runs (`heap` true), or those it
// leaves out.
std::vector<RoundTripCase> casesWhere(const std::vector<RoundTripCase>& cases, bool heap);

// Captures the scenario, reads it with the program, replays the capture to
// the program and captures the replay: the same dialog, the same files.
void roundTrip(App& app, const RoundTripCase& c);
