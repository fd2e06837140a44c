/*
 * What the end-to-end groups share: the run's arguments, the printer
 * simulator started with an id of its own, the test reports, and the checks
 * on what the dialog shows, reported through GoogleTest. Each group is a
 * GoogleTest program of its own (GROUP_test_win.cpp, the list of groups in
 * CMakeLists.txt), run as
 *
 *   e2e_GROUP [--gtest_...] EXE SIM REPORTS WORK [EXTRA...]
 *
 * EXE and SIM are the program and the simulator, REPORTS the folder of the
 * test reports beside their expected displayed text (FILE.displayed), WORK a
 * scratch folder of the run's own; EXTRA is the group's (its file says what).
 * Expected interface texts come from the scrambled assets, the expected
 * report texts from files written by hand.
 */
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "program_dialog.h"
#include "scrambled_assets.h"
#include "test_support.h"

// ---- the run ----

// The run's arguments, in Windows form; `extraArguments` as given.
extern std::string exePath, reportsDir, workDir;
extern std::vector<std::string> extraArguments;

// The status texts the reads end in, revealed once.
extern std::string doneText, failureText, readingText;

constexpr uint32_t kReportBufferSize = 102400;

// How long to wait for what follows at once (buttons after OK, a text after
// a click) before calling it missing: generous, since a loaded machine can
// be slow and waiting costs nothing when it comes.
constexpr DWORD kSettleMs = 15000;

// ---- checks, through GoogleTest ----

// EXPECT_TRUE that gives the condition's value, for a check that guards what
// follows it (`if (!EXPECTED(startSim(...))) continue;`); a failure reads as
// EXPECT_TRUE's does.
#define EXPECTED(condition) expectTrue((condition), #condition, __FILE__, __LINE__)
bool expectTrue(bool condition, const char* text, const char* file, int line);

// Two byte strings the same; a failure shows both sizes and both texts from
// a little before their first difference, control bytes escaped. The
// expression is named as written (IDC_ names unexpanded).
#define EXPECT_TEXT(actual, expected) \
    GTEST_ASSERT_(sameText(#actual, (actual), (expected)), GTEST_NONFATAL_FAILURE_)
testing::AssertionResult sameText(const char* what, const std::string& actual, const std::string& expected);

// ---- the simulator ----

// An id for a simulator of its own, KIND, this process and a count (so that
// one still ending never clashes with the next).
std::string simulatorId(const char* kind);

// Starts a simulator with such an id and waits until its interface and
// pipes are up.
bool startSim(std::vector<std::string> arguments, SimulatorProcess& sim);

// The scenario that serves a report file.
std::vector<std::string> reportScenario(const std::string& file);

// ---- test reports ----

struct Sample {
    const char* file; // in REPORTS; its displayed form is FILE.displayed
    Fields fields;
};

extern const Sample kSample, kSecondSample;

std::vector<std::string> sampleScenario(const Sample& sample);

// ---- checks on the dialog ----

// The dialog's controls whose texts are interface texts, and the assets
// they come from (the caption apart: the dialog's own).
struct ControlText {
    int id;
    const ScrambledAsset* asset;
};
extern const std::vector<ControlText> kControlTexts;

void checkEmpty(const App& app);

// Expects the failure box: its text, the locked buttons, then OK.
void checkFailure(App& app, HWND box);

// Expects the end of a good read of `sample`: the done text, the whole
// displayed report, its four fields and both buttons enabled.
void checkShown(const App& app, const Sample& sample);

// A read that is to succeed; false, after reporting and closing it, when the
// failure box came instead.
bool readGood(App& app, DWORD* elapsedMs = nullptr);

// ---- one program run for a group's tests ----

// The program run that the tests of a fixture deriving from this one share,
// as a user works one window: the first test starts it, the last test's end
// (that of the whole program run) closes it and checks its exit code. A test
// may close it itself (closeApp); then nothing more is checked at the end.
class SharedProgram : public testing::Test {
protected:
    App& app;
    SharedProgram();
    // Fails the test at once when the program did not start.
    void SetUp() override;
};

// Ends the shared run, if one was started: called once the tests are done.
void closeSharedProgram();

// ---- Notepad and the pointer ----

std::set<HWND> notepads();

// Waits for a Notepad window not in `before`.
HWND newNotepad(const std::set<HWND>& before, DWORD timeoutMs);

void endNotepad(HWND notepad);

// Puts the real pointer in the screen's far corner, away from where the
// centred dialogs of this and the other prefix's runs appear: one that opens
// under the pointer gets a real mouse move, which would make its banner hot.
void parkPointer();
