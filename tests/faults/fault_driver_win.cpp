/*
 * The fault table: runs the fault copy of the program (the program's own
 * objects linked beside fault_harness_win.cpp) against the printer
 * simulator, first once without a fault, counting its calls in each phase
 * (start-up, two reads, one export, the banner, close), then once for every
 * call and every index counted, with that one call failed, and checks what
 * the user gets: the read or export fails, or succeeds where the failed
 * call's result is not used, with exactly the texts the program promises
 * (a fallback included: the A call with the same bytes, the box with its
 * text and caption); the buttons come back; the next read is good; the exit
 * code is 0 (-1 when the worker or the dialog cannot be had); no crash, no
 * hang; and nothing the program made is left after any phase or at exit.
 *
 * Beyond the calls of a good run, the table takes three paths that only a
 * failure opens. A read whose first command pipe open fails (the failure
 * text and its box) and a start-up whose worker cannot be started (the
 * thread-start box) are counted, and each call on them is failed in turn
 * after that first failure. Where a fault made the program take a fallback
 * (the A call for a text, MessageBoxA for the box), the fallback's own call
 * is failed too. And a printer that stays silent (a simulator whose first
 * reply comes late) makes the transfer cancel its read after the wait: the
 * cancel and the wait after it are failed too.
 *
 *   fault_driver count|all EXE REPORT WORK
 *   fault_driver sample LIST PART PARTS EXE REPORT WORK
 *   fault_driver case [silent] CALL INDEX [CALL INDEX...] EXE REPORT WORK
 *
 * A case names up to three calls and their indices; the first of several
 * opens the path the last is on (CreateFileA 1 for a failed read). "sample"
 * runs a run without a fault, then its part of LIST's cases (the command
 * line, the cases and the shared block are fault_table.h's, shared with
 * printer-capture's driver).
 *
 * One line per case and a totals line; exit code 1 when a case failed.
 * With FAULTS_REACH_ONLY set (script/coverage, against its -O0 build) the
 * cases run for the paths they reach and are not judged: the outcomes are
 * written against the sites of the shipped -Os build, where the helpers are
 * inlined, and the win32 suite judges them there.
 * The dialog is worked from outside through window messages, as the
 * end-to-end driver does (tests/support). A call's site is the function it
 * was made from, named from the copy's symbols (code_sites.h): a static
 * helper the compiler inlined is named as the function it went into.
 */
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fault_table.h"
#include "program_dialog.h"
#include "scrambled_assets.h"

namespace {

// Generous for a loaded machine: waiting costs nothing when it comes.
constexpr DWORD kStartLimitMs = 30000;
constexpr DWORD kReadLimitMs = 40000;
constexpr DWORD kSettleMs = 15000;

// Control identifiers of the dialog's labels and buttons (res/resource.h).
constexpr int kModelLabelControl = 4003;
constexpr int kSerialLabelControl = 4005;
constexpr int kVersionLabelControl = 4010;
constexpr int kCrumLabelControl = 4012;
constexpr int kGroupBoxControl = 4013;

enum Phase { kStartup, kRead1, kRead2, kExport, kRead3, kBanner, kClose, kPhaseCount };
const char* const kPhaseNames[] = {"start-up", "read 1", "read 2", "export", "read 3", "banner", "close"};

// What a phase in which the judged call failed must show.
enum Outcome {
    kNormal,         // as without a fault
    kReadFails,      // failure text in the status bar and in a box owned by the dialog
    kStatusMissing,  // a good read one of whose status texts was not set (the reading text may stay)
    kStatusEmpty,    // a good read whose done text could not be revealed: an empty status
    kNoReport,       // done, but the report box and open-report stay empty
    kRawReport,      // done, the raw report shown as it came, no fields
    kFieldMissing,   // a good read, one summary field empty
    kNoOpenReport,   // a good read, open-report stays disabled
    kNoExport,       // no file, no Notepad
    kNoNotepad,      // the file, but no Notepad
    kNoLink,         // the banner's click opens nothing
    kEmptyLink,      // the banner's click opens the empty text
    kFileStays,      // the report file is not deleted at close
    kNoDialog,       // no window, exit code -1
    kThreadBox,      // the thread-start message without owner, exit code -1
    kThreadBoxNoText,   // the same box with an empty text
    kThreadBoxNoCaption, // the same box with an empty caption
    kThreadNoBox,    // no box, exit code -1
    kTextEmpty,      // start-up: the control whose text could not be revealed is empty
    kTextMissing,    // start-up: one control keeps its template's text
    kFailsNoText,    // a failed read whose failure text could not be revealed: status and box empty
    kFailsNoCaption, // a failed read whose box has an empty caption
    kFailsStatusMissing, // a failed read whose failure text was not set: the reading text stays
    kFailsNoBox,     // a failed read without its box
    kUnknown,
};
const char* const kOutcomeNames[] = {
    "as without fault", "read fails", "good read, a status text may be missing", "good read, empty status",
    "done, no report", "done, the raw report", "good read, a field empty", "good read, open-report disabled",
    "no export", "file, no Notepad", "no link opened", "the empty link opened", "file stays",
    "no dialog, exit -1", "thread box, exit -1", "thread box without text, exit -1",
    "thread box without caption, exit -1", "no thread box, exit -1", "a text empty", "a text left as in the template",
    "read fails, its text empty", "read fails, its box without caption", "read fails, the reading text stays",
    "read fails, no box", "unknown site"};

// The command line: the copy, the report served, the copy's symbols.
Table table;
std::string tempDir, exportFile;
std::string readingText, doneText, failureText, captionText, threadText, linkText;
// The interface texts start-up puts in place: control (0: the dialog) and text.
struct ShownText {
    int control;
    std::string text;
};
std::vector<ShownText> startupTexts;
// The report as the session stores it: the simulator's 300-byte chunks, each
// followed by its CR.
std::string rawReport;
SimulatorProcess simulator;
unsigned simulatorCycles = 0; // cycles the shared simulator has seen
unsigned silentSimulators = 0;

struct Reference {
    std::string report;
    Fields fields;
};
Reference reference;

unsigned runNumber = 0;

// ---- one run ----

struct Run {
    Case plan;
    App app;
    SharedBlock block;
    std::vector<std::string> failures;
    int32_t calls[kPhaseCount][kFaultCallCount] = {};
    int faultPhase = -1; // where the judged fault fell
    Outcome expected = kNormal;
    SimulatorProcess* printer = &simulator;
    unsigned cycleBase = 0; // cycles the printer had seen before this run
    // The banner phase's WM_SETCURSOR: the calls of the pointer's position
    // it made, from index `first` to `last`.
    int32_t cursorFirst[2] = {0, 0}, cursorLast[2] = {-1, -1};
};

void problem(Run& run, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    addProblem(run.failures, format, args);
    va_end(args);
}

const PlannedFault& judged(const Run& run)
{
    return run.block.data->faults[run.block.data->faultCount - 1];
}

bool hasFaults(const Run& run)
{
    return !run.plan.faults.empty();
}

int32_t provokingCall(const Run& run)
{
    return run.plan.faults.size() > 1 ? run.plan.faults.front().call : -1;
}

// "malloc 29 bytes": the size a heap call asked for.
uint32_t sizeIn(const std::string& detail)
{
    return static_cast<uint32_t>(std::strtoul(detail.c_str(), nullptr, 10));
}

std::string siteName(const PlannedFault& fault)
{
    return ::siteName(table.symbols, fault.site, fault.detail);
}

bool isStartupText(uint32_t length)
{
    for (const ShownText& t : startupTexts)
        if (t.text.size() == length)
            return true;
    return false;
}

// The outcome of the judged fault, from the function it was called in, what
// it was about and the phase it fell in. The program's static helpers are
// inlined into the functions named here (mainDialogProc holds the dialog's
// set-up, painting, cursor, banner link and close; ReadWorker the read
// cycle; exportReport the file's writing).
Outcome expectedOutcome(const Run& run, Phase phase)
{
    const PlannedFault& fault = judged(run);
    const int32_t call = fault.call;
    const std::string where = functionAt(table.symbols, fault.site);
    const std::string detail = fault.detail;
    const uint32_t size = sizeIn(detail);
    // Where a revealed text's block could not be had, that text is empty.
    const bool reveal = where == "RevealedBlock::RevealedBlock";
    // The UTF-16 copy: without it the A call takes the same bytes, which
    // read the same in code page 1251.
    const bool widen = where == "widenText";
    // The window text or the box itself, in its W or its fallback's A form.
    const bool textCall = where == "setInterfaceText";
    const bool boxCall = where == "showInterfaceMessage";
    const int32_t provoker = provokingCall(run);

    if (provoker == kCall__beginthread) {
        if (phase != kStartup)
            return kUnknown;
        if (reveal)
            return size == threadText.size() + 1 ? kThreadBoxNoText
                   : size == captionText.size() + 1 ? kThreadBoxNoCaption
                                                    : kUnknown;
        if (widen)
            return kThreadBox;
        if (boxCall)
            return kThreadNoBox;
        return kUnknown;
    }
    // The banner is drawn (and the cursor chosen) whenever the window system
    // asks: nothing reads what those calls give but the picture.
    const bool painting = where == "mainDialogProc" &&
                          (call == kCall_BeginPaint || call == kCall_CreateCompatibleDC || call == kCall_SelectObject ||
                           call == kCall_GetObjectA || call == kCall_BitBlt);
    const bool onFailurePath = (provoker == kCall_CreateFileA || run.plan.silent) && phase == kRead1;
    if (painting && phase != kStartup)
        return onFailurePath ? kReadFails : kNormal;
    // A pointer that crossed the dialog outside the banner phase: the
    // cursor's shape, until it moves again.
    const bool cursor = where == "mainDialogProc" && (call == kCall_GetCursorPos || call == kCall_ScreenToClient);
    if (cursor && phase != kBanner)
        return onFailurePath ? kReadFails : kNormal;
    if (run.plan.silent) {
        // Only the cancel after the wait and the wait itself are judged here:
        // the silent read fails whatever they give.
        if (phase == kRead1 && (where == "pipeRead" || where == "pipeReadLeftover") &&
            (call == kCall_CancelIo || call == kCall_GetOverlappedResult))
            return kReadFails;
        return kUnknown;
    }
    if (onFailurePath) {
        if (reveal)
            return size == failureText.size() + 1 ? kFailsNoText
                   : size == captionText.size() + 1 ? kFailsNoCaption
                                                    : kUnknown;
        if (widen)
            return kReadFails;
        if (textCall)
            return kFailsStatusMissing;
        if (boxCall)
            return kFailsNoBox;
        // Whether the report box holds text: it does not.
        if (where == "ReadWorker" && call == kCall_GetWindowTextLengthA)
            return kReadFails;
        return kUnknown;
    }
    switch (phase) {
    case kStartup:
        if (call == kCall_DialogBoxParamA)
            return kNoDialog;
        if (call == kCall__beginthread)
            return kThreadBox;
        // The common controls' classes, the icon, the banner, the cursors,
        // the font, the DLL search narrowed: the dialog runs without them.
        if (where == "WinMain" || where == "mainDialogProc" || where == "narrowDllSearch")
            return kNormal;
        if (reveal)
            return size == kWindowIcon.length + 1 || size == kBannerPixels.length + 1 ? kNormal
                   : isStartupText(size - 1)                                      ? kTextEmpty
                                                                                  : kUnknown;
        if (widen)
            return kNormal;
        if (textCall)
            return kTextMissing;
        return kUnknown;
    case kRead1:
    case kRead2:
    case kRead3:
        if (where == "ReadWorker")
            return call == kCall_GetWindowTextLengthA ? kNoOpenReport
                   : call == kCall_SetWindowTextA     ? kNoReport
                   : call == kCall_malloc             ? kReadFails // the report buffer
                                                      : kUnknown;
        // Discovery and the pipes.
        if (where == "openPrinterLink" || where == "openInterfaceSet" || where == "readInterface" ||
            where == "findPrinter" || where == "openPipe" || where == "openPrinterPipes")
            return kReadFails;
        // A read of leftovers that failed found none, and the session goes
        // on; one whose cancel failed has had its pipe closed to end it, and
        // the read fails before anything is sent.
        if (where == "pipeReadLeftover")
            return call == kCall_CancelIo ? kReadFails : kNormal;
        // Once the stop is owed its write and reply do not count.
        if (where == "pipeWrite" || where == "pipeRead")
            return detail.find("STOP") != std::string::npos ? kNormal : kReadFails;
        // Without room for the rewrite the report is shown as it came.
        if (where == "normalizeReport")
            return kRawReport;
        if (where == "setSummaryField")
            return kFieldMissing;
        if (where == "clearFields")
            return kNormal;
        // The reading text is replaced by the done text; only the latter shows.
        if (reveal)
            return size == doneText.size() + 1      ? kStatusEmpty
                   : size == readingText.size() + 1 ? kNormal
                                                    : kUnknown;
        if (widen)
            return kNormal;
        if (textCall)
            return kStatusMissing;
        return kUnknown;
    case kExport:
        if (where == "exportReport")
            return call == kCall_ShellExecuteA || call == kCall_GetSystemDirectoryA ? kNoNotepad : kNoExport;
        return kUnknown;
    case kBanner:
        if (where == "mainDialogProc") {
            if (call == kCall_ShellExecuteA)
                return kNoLink;
            if (cursor) {
                // Only a failure in the phase's own WM_SETCURSOR leaves the
                // banner cold for the click; one while the pointer settled
                // was followed by that WM_SETCURSOR.
                const int which = call == kCall_GetCursorPos ? 0 : 1;
                const int32_t index = fault.index;
                return index >= run.cursorFirst[which] && index <= run.cursorLast[which] ? kNoLink : kNormal;
            }
        }
        if (reveal && size == linkText.size() + 1)
            return kEmptyLink;
        return kUnknown;
    case kClose:
        return where == "removeReportFile" ? kFileStays : where == "mainDialogProc" ? kNormal : kUnknown;
    default:
        return kUnknown;
    }
}

// The counts so far, for this phase and, until they are taken, the later
// ones (a phase that does not run made no calls).
void snapshot(Run& run, Phase phase)
{
    for (int p = phase; p < kPhaseCount; ++p)
        for (int32_t c = 0; c < kFaultCallCount; ++c)
            run.calls[p][c] = load(run.block.data->calls[c]);
}

// Called at the end of each phase: if the judged fault happened in it, this
// phase is judged by what that failure must give; the first of several
// faults makes its own phase fail as it does alone.
Outcome outcomeOf(Run& run, Phase phase)
{
    if (hasFaults(run) && run.faultPhase < 0 && load(judged(run).injected)) {
        run.faultPhase = phase;
        run.expected = expectedOutcome(run, phase);
        if (run.expected == kUnknown)
            problem(run, "no outcome written down for %s at %s in %s", faultCallName(judged(run).call),
                    siteName(judged(run)).c_str(), kPhaseNames[phase]);
        return run.expected;
    }
    if (phase == kRead1 && (run.plan.silent || provokingCall(run) == kCall_CreateFileA))
        return kReadFails;
    // The silent printer's read 1 lost its pipe before the start command:
    // the printer's first reply, the late one, is read 2's.
    if (phase == kRead2 && run.plan.silent && run.faultPhase == kRead1 &&
        functionAt(table.symbols, judged(run).site) == "pipeReadLeftover")
        return kReadFails;
    return kNormal;
}

// What the program holds between phases: nothing of a read or an export.
void checkTransient(Run& run, const char* when)
{
    for (FaultObject kind : {kHeapBlocks, kKernelHandles, kDeviceSets, kStreams}) {
        int32_t live = load(run.block.data->live[kind]);
        if (live != 0)
            problem(run, "%d %s left after %s", live, faultObjectName(kind), when);
    }
}

bool isMessageBox(HWND window)
{
    return GetDlgItem(window, kMessageText) != nullptr && GetDlgItem(window, kGetData) == nullptr;
}

// A message box's text is in place a moment after the box shows; one that
// could not be had stays empty, so the wait is bounded.
void waitForBoxText(HWND box)
{
    waitUntil([&] { return GetWindowTextLengthA(GetDlgItem(box, kMessageText)) > 0; }, 1500);
}

// Every interface text start-up put in place, as its asset says; where the
// fault emptied one (its reveal failed) or left one as the template has it
// (its window call failed), that one control.
void checkStartupTexts(Run& run, Outcome outcome)
{
    int odd = 0;
    std::string seen;
    for (const ShownText& t : startupTexts) {
        HWND window = t.control == 0 ? run.app.dialog : run.app.item(t.control);
        const std::string text = windowText(window);
        if (text == t.text)
            continue;
        const uint32_t size = outcome == kTextEmpty ? sizeIn(judged(run).detail) : 0;
        const bool allowed = (outcome == kTextEmpty && text.empty() && t.text.size() + 1 == size) ||
                             outcome == kTextMissing;
        if (!allowed || ++odd > 1)
            seen += " \"" + text + "\" for \"" + t.text + "\"";
    }
    if (!seen.empty())
        problem(run, "start-up: interface texts not as specified:%s", seen.c_str());
    if ((outcome == kTextEmpty) && odd == 0)
        problem(run, "start-up: no text empty although its reveal failed");
}

// Starts the copy; true with its dialog initialised, false when it showed
// none (then the exit code, or the thread-start box, has been checked).
bool startRun(Run& run, std::string plan)
{
    SetEnvironmentVariableA("TEMP", tempDir.c_str());
    SetEnvironmentVariableA(kFaultVariable, plan.c_str());
    bool started = startProcess(quoted(table.exePath), run.app.process);
    SetEnvironmentVariableA(kFaultVariable, nullptr);
    if (!started) {
        problem(run, "cannot start the copy");
        return false;
    }
    HWND window = nullptr;
    waitUntil([&] {
        window = findDialog(run.app.process.id, nullptr, 0);
        return window != nullptr || WaitForSingleObject(run.app.process.handle, 0) == WAIT_OBJECT_0;
    }, kStartLimitMs);
    // Only a failed worker start shows a box before the dialog.
    const bool threadFailed = hasFaults(run) && run.plan.faults.front().call == kCall__beginthread;
    if (window != nullptr && isMessageBox(window)) {
        waitForBoxText(window);
        const std::string text = windowText(GetDlgItem(window, kMessageText));
        const std::string caption = windowText(window);
        const bool ownerless = GetWindow(window, GW_OWNER) == nullptr;
        click(GetDlgItem(window, IDOK));
        // Judged once the faults' sites are known.
        snapshot(run, kStartup);
        Outcome outcome = outcomeOf(run, kStartup);
        if (run.faultPhase < 0 && threadFailed)
            outcome = kThreadBox;
        const std::string wantText = outcome == kThreadBoxNoText ? "" : threadText;
        const std::string wantCaption = outcome == kThreadBoxNoCaption ? "" : captionText;
        if ((outcome != kThreadBox && outcome != kThreadBoxNoText && outcome != kThreadBoxNoCaption) ||
            text != wantText || caption != wantCaption || !ownerless)
            problem(run, "a box at start-up: \"%s\", caption \"%s\"%s, where %s is specified", text.c_str(),
                    caption.c_str(), ownerless ? "" : ", owned", kOutcomeNames[outcome]);
        window = nullptr;
    }
    if (window == nullptr) {
        int code = finishProcess(run.app.process, kSettleMs);
        snapshot(run, kStartup);
        Outcome outcome = run.faultPhase >= 0 ? run.expected : outcomeOf(run, kStartup);
        if (run.faultPhase < 0 && threadFailed)
            outcome = kThreadBox;
        if (outcome != kNoDialog && outcome != kThreadBox && outcome != kThreadBoxNoText &&
            outcome != kThreadBoxNoCaption && outcome != kThreadNoBox)
            problem(run, "no dialog; exit code %d, where %s is specified", code, kOutcomeNames[outcome]);
        else if (code != -1)
            problem(run, "exit code %d where -1 is specified", code);
        return false;
    }
    run.app.dialog = window;
    if (!waitUntil([&] { return run.app.enabled(kGetData); }, kSettleMs))
        problem(run, "get-data not enabled after start-up");
    return true;
}

struct ReadSeen {
    bool box = false;
    std::string boxText, boxCaption;
    HWND boxOwner = nullptr;
    std::string status, report;
    Fields fields;
    bool getData = false, openReport = false;
};

// Clicks get-data and waits for the cycle's end; closes a failure box.
bool readCycle(Run& run, ReadSeen& seen)
{
    const unsigned cycle = run.cycleBase + load(run.block.data->commandPipeOpens) + 1;
    // The simulator's pipes take the next cycle once they listen again.
    if (!waitUntilListening(*run.printer, cycle)) {
        problem(run, "the simulator does not listen for cycle %u", cycle);
        return false;
    }
    click(run.app.item(kGetData));
    HWND box = nullptr;
    bool ended = waitUntil([&] {
        if (run.app.enabled(kGetData))
            return true;
        box = findDialog(run.app.process.id, run.app.dialog, 0);
        return box != nullptr && GetDlgItem(box, IDOK) != nullptr;
    }, kReadLimitMs);
    if (!ended) {
        problem(run, "the read did not end within %lu ms", static_cast<unsigned long>(kReadLimitMs));
        return false;
    }
    if (box != nullptr && !run.app.enabled(kGetData)) {
        waitForBoxText(box);
        seen.box = true;
        seen.boxText = windowText(GetDlgItem(box, kMessageText));
        seen.boxCaption = windowText(box);
        seen.boxOwner = GetWindow(box, GW_OWNER);
        // The buttons stay disabled while the box is open.
        if (run.app.enabled(kGetData) || run.app.enabled(kOpenReport))
            problem(run, "a button enabled while the failure box is open");
        click(GetDlgItem(box, IDOK));
        if (!waitUntil([&] { return run.app.enabled(kGetData); }, kSettleMs)) {
            problem(run, "get-data not enabled after the box was closed");
            return false;
        }
    }
    seen.status = run.app.status();
    seen.report = run.app.text(kReportBox);
    seen.fields = fieldsOf(run.app);
    seen.getData = run.app.enabled(kGetData);
    seen.openReport = run.app.enabled(kOpenReport);
    return true;
}

bool sameFields(const Fields& a, const Fields& b)
{
    return a.model == b.model && a.serial == b.serial && a.version == b.version && a.crum == b.crum;
}

bool noFields(const Fields& f)
{
    return f.model.empty() && f.serial.empty() && f.version.empty() && f.crum.empty();
}

// The fields as the good read shows them, but for exactly one empty.
bool oneFieldEmpty(const Fields& f, const Fields& good)
{
    const std::string* seen[] = {&f.model, &f.serial, &f.version, &f.crum};
    const std::string* want[] = {&good.model, &good.serial, &good.version, &good.crum};
    int empty = 0;
    for (int i = 0; i < 4; ++i) {
        if (*seen[i] == *want[i])
            continue;
        if (!seen[i]->empty())
            return false;
        ++empty;
    }
    return empty == 1;
}

void checkRead(Run& run, const ReadSeen& seen, Outcome outcome, const char* phase)
{
    auto expect = [&](bool condition, const char* what) {
        if (!condition)
            problem(run, "%s: %s (status \"%s\", %zu report bytes%s%s%s%s%s)", phase, what, seen.status.c_str(),
                    seen.report.size(), seen.box ? ", a box \"" : "", seen.box ? seen.boxText.c_str() : "",
                    seen.box ? "\" captioned \"" : "", seen.box ? seen.boxCaption.c_str() : "", seen.box ? "\"" : "");
    };
    const bool fails = outcome == kReadFails || outcome == kFailsNoText || outcome == kFailsNoCaption ||
                       outcome == kFailsStatusMissing || outcome == kFailsNoBox;
    if (fails) {
        const std::string text = outcome == kFailsNoText ? "" : failureText;
        if (outcome == kFailsNoBox)
            expect(!seen.box, "no box");
        else
            expect(seen.box && seen.boxText == text &&
                       seen.boxCaption == (outcome == kFailsNoCaption ? "" : captionText) &&
                       seen.boxOwner == run.app.dialog,
                   "the failure box owned by the dialog, with its text and caption");
        expect(seen.status == (outcome == kFailsStatusMissing ? readingText : text),
               outcome == kFailsStatusMissing ? "the reading text left in the status bar"
                                              : "the failure text in the status bar");
        expect(seen.report.empty() && noFields(seen.fields), "report box and fields empty");
        expect(seen.getData && !seen.openReport, "get-data back, open-report disabled");
        return;
    }
    expect(!seen.box, "no message box");
    expect(seen.getData, "get-data back");
    // Which of the two the failed call was for is not told apart: the
    // reading text's leaves the done text, the done text's the reading text.
    if (outcome == kStatusMissing)
        expect(seen.status == readingText || seen.status == doneText, "the reading or the done text");
    else if (outcome == kStatusEmpty)
        expect(seen.status.empty(), "an empty status");
    else
        expect(seen.status == doneText, "the done text");
    if (outcome == kNoReport) {
        expect(seen.report.empty() && !seen.openReport, "report box empty, open-report disabled");
        return;
    }
    if (outcome == kRawReport) {
        expect(seen.report == rawReport && noFields(seen.fields) && seen.openReport,
               "the raw report, no fields, open-report enabled");
        return;
    }
    expect(seen.report == reference.report, "the report as shown without a fault");
    if (outcome == kFieldMissing)
        expect(oneFieldEmpty(seen.fields, reference.fields), "the fields as without a fault, one empty");
    else
        expect(sameFields(seen.fields, reference.fields), "the fields as shown without a fault");
    if (outcome == kNoOpenReport)
        expect(!seen.openReport, "open-report disabled");
    else
        expect(seen.openReport, "open-report enabled");
}

struct ExportSeen {
    std::string shown, written, notepad, parameters;
    bool file = false, opened = false, buttons = false;
};

void exportOnce(Run& run, ExportSeen& seen)
{
    DeleteFileA(exportFile.c_str());
    seen.shown = run.app.text(kReportBox);
    const int32_t opensBefore = load(run.block.data->notepadOpens);
    // The export runs inside the click.
    click(run.app.item(kOpenReport));
    seen.opened = load(run.block.data->notepadOpens) == opensBefore + 1;
    seen.notepad = run.block.data->notepadFile;
    seen.parameters = run.block.data->notepadParameters;
    seen.file = readFile(exportFile, seen.written);
    seen.buttons = run.app.enabled(kOpenReport) && run.app.enabled(kGetData);
}

void checkExport(Run& run, const ExportSeen& seen, Outcome outcome)
{
    if (!seen.buttons)
        problem(run, "export: buttons not enabled after it");
    if (outcome == kNoExport) {
        if (seen.file || seen.opened)
            problem(run, "export: %s%s where the export must do nothing", seen.file ? "a file" : "",
                    seen.opened ? " and Notepad" : "");
        return;
    }
    if (!seen.file || seen.written != seen.shown)
        problem(run, "export: %s", seen.file ? "the file differs from the report box" : "no file");
    if (outcome == kNoNotepad) {
        if (seen.opened)
            problem(run, "export: Notepad counted although its start failed");
        return;
    }
    // The system's Notepad by its full path, never a notepad.exe found
    // in the current folder.
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    if (!seen.opened)
        problem(run, "export: Notepad not opened");
    else if (seen.notepad != std::string(system) + "\\notepad.exe")
        problem(run, "export: %s started, not the system's Notepad", seen.notepad.c_str());
    else if (seen.parameters != "\"" + exportFile + "\"")
        problem(run, "export: Notepad given %s", seen.parameters.c_str());
}

// Puts the real pointer in the screen's far corner, away from the centred
// dialogs of this and other runs (as the end-to-end driver does).
void parkPointer()
{
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
}

struct BannerSeen {
    int32_t opened = 0;
    std::string target;
};

// The pointer onto the banner, then the cursor asked for there
// (WM_SETCURSOR: the program asks where the pointer is) and a click
// without a move between, which opens the link only if that answer made
// the banner hot. The pointer's own move reaches the dialog first and is
// given time to settle.
void bannerOnce(Run& run, BannerSeen& seen)
{
    POINT at = {300, 50};
    ClientToScreen(run.app.dialog, &at);
    SetCursorPos(at.x, at.y);
    Sleep(waitLimitMs(300));
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(run.app.dialog, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored);
    const int32_t before[2] = {load(run.block.data->calls[kCall_GetCursorPos]),
                               load(run.block.data->calls[kCall_ScreenToClient])};
    SendMessageA(run.app.dialog, WM_SETCURSOR, reinterpret_cast<WPARAM>(run.app.dialog),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    run.cursorFirst[0] = before[0] + 1;
    run.cursorFirst[1] = before[1] + 1;
    run.cursorLast[0] = load(run.block.data->calls[kCall_GetCursorPos]);
    run.cursorLast[1] = load(run.block.data->calls[kCall_ScreenToClient]);
    const int32_t opensBefore = load(run.block.data->linkOpens);
    SendMessageA(run.app.dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 50));
    SendMessageA(run.app.dialog, WM_LBUTTONUP, 0, MAKELPARAM(300, 50));
    parkPointer();
    seen.opened = load(run.block.data->linkOpens) - opensBefore;
    seen.target = run.block.data->linkTarget;
}

void checkBanner(Run& run, const BannerSeen& seen, Outcome outcome)
{
    if (outcome == kNoLink) {
        if (seen.opened != 0)
            problem(run, "banner: %d link opens where none is specified", seen.opened);
        return;
    }
    const std::string want = outcome == kEmptyLink ? "" : linkText;
    if (seen.opened != 1 || seen.target != want)
        problem(run, "banner: %d link opens, the last of \"%s\", where one of \"%s\" is specified", seen.opened,
                seen.target.c_str(), want.c_str());
}

// One whole run: start-up, two reads, an export, a third read when the
// fault fell in the second read or the export, the banner, close. Against
// the silent printer: start-up, the read that times out, a good one, close.
void runOnce(Run& run, bool counting)
{
    bool dialog = startRun(run, planText(run.block.name, run.plan));
    if (!load(run.block.data->attached)) {
        problem(run, "the copy did not find the driver's block: is it the fault copy?");
        finishProcess(run.app.process, 0);
        return;
    }
    if (dialog) {
        snapshot(run, kStartup);
        Outcome outcome = outcomeOf(run, kStartup);
        if (outcome == kNoDialog || outcome == kThreadBox || outcome == kThreadNoBox)
            problem(run, "the dialog showed, where %s is specified", kOutcomeNames[outcome]);
        checkStartupTexts(run, run.faultPhase == kStartup ? run.expected : kNormal);
        checkTransient(run, "start-up");
        const std::vector<Phase> phases = run.plan.silent ? std::vector<Phase>{kRead1, kRead2}
                                                          : std::vector<Phase>{kRead1, kRead2, kExport, kRead3, kBanner};
        for (Phase phase : phases) {
            if (!run.failures.empty())
                break;
            if (phase == kRead3 && run.faultPhase != kRead2 && run.faultPhase != kExport)
                continue;
            if (phase == kExport) {
                // A user can click only an enabled button.
                if (run.app.enabled(kOpenReport)) {
                    ExportSeen seen;
                    exportOnce(run, seen);
                    snapshot(run, phase);
                    checkExport(run, seen, outcomeOf(run, phase));
                } else {
                    snapshot(run, phase);
                }
            } else if (phase == kBanner) {
                BannerSeen seen;
                bannerOnce(run, seen);
                snapshot(run, phase);
                checkBanner(run, seen, outcomeOf(run, phase));
            } else {
                ReadSeen seen;
                if (!readCycle(run, seen))
                    break;
                snapshot(run, phase);
                if (counting && phase == kRead1)
                    reference = {seen.report, seen.fields};
                checkRead(run, seen, outcomeOf(run, phase), kPhaseNames[phase]);
            }
            checkTransient(run, kPhaseNames[phase]);
        }
        PostMessageA(run.app.dialog, WM_CLOSE, 0, 0);
        int code = finishProcess(run.app.process, kSettleMs);
        if (code != 0)
            problem(run, "exit code %d after close", code);
    }
    snapshot(run, kClose);
    Outcome closing = outcomeOf(run, kClose);
    const bool stays = fileExists(exportFile);
    if (stays != (closing == kFileStays))
        problem(run, stays ? "the report file is left after close" : "the report file was deleted");
    DeleteFileA(exportFile.c_str());
    for (int32_t kind = 0; kind < kFaultObjectCount; ++kind) {
        int32_t live = load(run.block.data->live[kind]);
        if (live != 0)
            problem(run, "%d %s left after close", live, faultObjectName(kind));
    }
}

// Calls whose number varies from run to run: the banner's painting and the
// cursor follow the window system, and a reply's polls the timing. An index
// counted once may not come again.
bool mayBeUnreached(int32_t call)
{
    switch (call) {
    case kCall_BeginPaint: case kCall_GetCursorPos: case kCall_ScreenToClient: case kCall_CreateCompatibleDC:
    case kCall_SelectObject: case kCall_GetObjectA: case kCall_BitBlt: case kCall_GetOverlappedResult:
        return true;
    default:
        return false;
    }
}

// A printer whose first reply comes after the read's wait, for one run: the
// first printer the program finds (its vendor sorts first), and fresh for
// each run, since only its first reply is late.
bool startSilentPrinter(SimulatorProcess& sim)
{
    return ::startSilentPrinter(
        sim, "FAULTSLATE" + std::to_string(GetCurrentProcessId()) + "N" + std::to_string(++silentSimulators),
        table.reportPath);
}

bool runCase(Run& run, const Case& plan, bool counting = false)
{
    run.plan = plan;
    if (!makeBlock(run.block, "TarvikFaults", ++runNumber)) {
        problem(run, "cannot make the shared block");
        return false;
    }
    SimulatorProcess silent;
    if (plan.silent) {
        if (!startSilentPrinter(silent)) {
            problem(run, "the silent printer did not start");
            return false;
        }
        run.printer = &silent;
        run.cycleBase = 0;
    } else {
        run.cycleBase = simulatorCycles;
    }
    runOnce(run, counting);
    if (plan.silent)
        stopSimulator(silent);
    else
        simulatorCycles += load(run.block.data->commandPipeOpens);
    run.printer = nullptr;
    return true;
}

void printCounts(const Run& run, const char* title, const std::vector<Phase>& shown)
{
    std::printf("%s, calls counted per phase (", title);
    for (size_t p = 0; p < shown.size(); ++p)
        std::printf("%s%s", p ? ", " : "", kPhaseNames[shown[p]]);
    std::printf("; total):\n");
    std::string never;
    std::vector<int32_t> sums(shown.size(), 0);
    for (int32_t c = 0; c < kFaultCallCount; ++c) {
        if (run.calls[kClose][c] == 0) {
            never += std::string(never.empty() ? "" : ", ") + faultCallName(c);
            continue;
        }
        std::printf("  %-34s", faultCallName(c));
        int32_t before = 0;
        for (size_t p = 0; p < shown.size(); ++p) {
            std::printf(" %5d", run.calls[shown[p]][c] - before);
            sums[p] += run.calls[shown[p]][c] - before;
            before = run.calls[shown[p]][c];
        }
        std::printf("  %5d\n", run.calls[kClose][c]);
    }
    std::printf("  %-34s", "all");
    int32_t total = 0;
    for (int32_t s : sums) {
        std::printf(" %5d", s);
        total += s;
    }
    std::printf("  %5d\n", total);
    std::printf("  never called: %s\n", never.empty() ? "none" : never.c_str());
    std::printf("  the runtime's start-up allocations, passed on and not counted: %d\n",
                load(run.block.data->startupAllocations));
}

// The calls a path opened, after its first failure: each failed in turn.
void addPathCases(const Run& path, const Fault& first, Phase upTo, std::vector<Case>& cases)
{
    for (int32_t c = 0; c < kFaultCallCount; ++c) {
        const int32_t from = path.block.data->callsAtFirst[c], to = path.calls[upTo][c];
        for (int32_t i = from + 1; i <= to; ++i)
            if (!(c == first.call && i == first.index))
                cases.push_back({false, {first, {c, i}}});
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (const int code = openTable("fault_driver", argc, argv, table); code >= 0)
        return code;
    tempDir = table.workDir + "\\temp";
    CreateDirectoryA(tempDir.c_str(), nullptr);
    exportFile = tempDir + "\\Info.sgi";
    readingText = assetText(kReadingStatus);
    doneText = assetText(kDoneStatus);
    failureText = assetText(kFailureStatus);
    captionText = assetText(kMessageCaption);
    threadText = assetText(kThreadStartFailure);
    linkText = assetText(kBannerLink);
    startupTexts = {{kGetData, assetText(kGetDataButtonText)}, {kOpenReport, assetText(kOpenReportButtonText)},
                    {kModelLabelControl, assetText(kModelLabel)}, {kSerialLabelControl, assetText(kSerialLabel)},
                    {kVersionLabelControl, assetText(kVersionLabel)}, {kCrumLabelControl, assetText(kCrumLabel)},
                    {kGroupBoxControl, assetText(kGroupBoxTitle)}, {0, assetText(kDialogCaption)}};
    // The reveals of a phase are told apart by their sizes.
    if (doneText.size() == readingText.size() || failureText.size() == captionText.size() ||
        threadText.size() == captionText.size()) {
        std::printf("FAIL two texts of one phase have the same length: the table cannot tell their reveals apart\n");
        return 1;
    }
    const DWORD began = GetTickCount();
    std::string served;
    if (!readFile(table.reportPath, served)) {
        std::printf("FAIL cannot read %s\n", table.reportPath.c_str());
        return 1;
    }
    for (size_t at = 0; at < served.size(); at += kChunk)
        rawReport += served.substr(at, kChunk) + "\r";
    parkPointer();

    // Two chunks of the small report: every kind of reply read, few calls.
    if (!startTablePrinter(simulator, "FAULTS" + std::to_string(GetCurrentProcessId()), table.reportPath)) {
        std::printf("FAIL the simulator did not start\n");
        return 1;
    }
    Run count;
    runCase(count, Case(), true);
    const std::vector<Phase> shownPhases = {kStartup, kRead1, kRead2, kExport, kBanner, kClose};
    printCounts(count, "without a fault", shownPhases);
    if (reference.report.empty() || noFields(reference.fields))
        problem(count, "the run without a fault showed no report or no fields");
    printFailures(count.failures, "without a fault");
    if (!count.failures.empty()) {
        stopSimulator(simulator);
        return 1;
    }

    if (table.mode == "all") {
        addEveryCall(table.cases, count.calls[kClose]);
        // The paths only a failure opens: a read whose first command pipe
        // open fails, a start-up without its worker, a silent printer.
        struct Path {
            const char* title;
            Case opening;
            Phase upTo;
        };
        const Path openers[] = {
            {"failure path (read 1 after its command pipe failed)", {false, {{kCall_CreateFileA, 1}}}, kRead1},
            {"failure path (start-up without its worker)", {false, {{kCall__beginthread, 1}}}, kStartup},
        };
        for (const Path& p : openers) {
            Run path;
            runCase(path, p.opening);
            printFailures(path.failures, p.title);
            if (!path.failures.empty() || !load(path.block.data->faults[0].injected)) {
                std::printf("FAIL %s: the path was not taken\n", p.title);
                stopSimulator(simulator);
                return 1;
            }
            std::printf("%s, calls counted after the first failure:", p.title);
            for (int32_t c = 0; c < kFaultCallCount; ++c) {
                const int32_t n = path.calls[p.upTo][c] - path.block.data->callsAtFirst[c];
                if (n > 0)
                    std::printf(" %s %d", faultCallName(c), n);
            }
            std::printf("\n");
            addPathCases(path, p.opening.faults[0], p.upTo, table.cases);
            dropBlock(path.block);
        }
        Run silent;
        runCase(silent, {true, {}}, false);
        printCounts(silent, "against a silent printer", {kStartup, kRead1, kRead2, kClose});
        printFailures(silent.failures, "against a silent printer");
        if (!silent.failures.empty()) {
            stopSimulator(simulator);
            return 1;
        }
        // The cancel after the wait, and the wait after it: the last poll of
        // the read that timed out.
        for (int32_t i = 1; i <= silent.calls[kRead1][kCall_CancelIo]; ++i)
            table.cases.push_back({true, {{kCall_CancelIo, i}}});
        table.cases.push_back({true, {{kCall_GetOverlappedResult, silent.calls[kRead1][kCall_GetOverlappedResult]}}});
        dropBlock(silent.block);
    }
    dropBlock(count.block);
    if (table.mode == "count") {
        stopSimulator(simulator);
        return 0;
    }

    Tally tally;
    const bool reachOnly = std::getenv("FAULTS_REACH_ONLY") != nullptr;
    for (size_t at = 0; at < table.cases.size(); ++at) {
        const Case c = table.cases[at];
        Run run;
        const DWORD caseBegan = GetTickCount();
        runCase(run, c);
        const unsigned long caseMs = GetTickCount() - caseBegan;
        const bool reached = run.block.data && load(judged(run).injected);
        for (size_t f = 0; f + 1 < c.faults.size() && run.block.data; ++f)
            if (!load(run.block.data->faults[f].injected))
                problem(run, "the path's %s %d was not made", faultCallName(c.faults[f].call), c.faults[f].index);
        if (!reached && run.failures.empty() && !mayBeUnreached(c.faults.back().call))
            problem(run, "the planned call was not made");
        std::string phase = run.faultPhase >= 0 ? kPhaseNames[run.faultPhase] : "-";
        if (c.faults.size() > 1 || c.silent)
            phase += "*";
        const std::string site = reached ? siteName(judged(run)) : "-";
        std::printf("%-44s %-10s %-44s ", describe(c).c_str(), phase.c_str(), site.c_str());
        printVerdict(tally, run.failures, reached, kOutcomeNames[run.expected], caseMs, reachOnly);
        // In the whole table, a fallback the fault led to is failed too:
        // the A call of a text, MessageBoxA for the box.
        if (table.mode == "all" && reached && c.faults.size() < static_cast<size_t>(kMaxFaults)) {
            const FaultBlock& b = *run.block.data;
            for (int32_t t = 0; t < b.trailCount && t < kTrailSize; ++t) {
                const std::string where = functionAt(table.symbols, b.trail[t].site);
                if ((b.trail[t].call == kCall_SetWindowTextA && where == "setInterfaceText") ||
                    (b.trail[t].call == kCall_MessageBoxA && where == "showInterfaceMessage")) {
                    Case next = c;
                    next.faults.push_back({b.trail[t].call, b.trail[t].index});
                    table.cases.push_back(next);
                    break;
                }
            }
        }
        dropBlock(run.block);
    }
    stopSimulator(simulator);
    printTotals("faults", table.cases.size(), tally, began);
    if (reachOnly)
        std::printf("faults: %d cases run for their reach only, not judged (FAULTS_REACH_ONLY)\n", tally.unjudged);
    return tally.failed == 0 ? 0 : 1;
}
