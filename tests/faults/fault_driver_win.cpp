/*
 * The fault table: runs the fault copy of the program (fault_hooks_win.h)
 * against the printer simulator, first once without a fault, counting its
 * calls in each phase (start-up, two reads, one export, close), then once
 * for every call and every index counted, with that one call failed, and
 * checks what the user gets: the read or export fails, or succeeds where the
 * failed call's result is not used, with the specified status text and
 * message box; the buttons come back; the next read is good; the exit code
 * is 0 (-1 when the worker or the dialog cannot be had); no crash, no hang;
 * and nothing the program made is left after any phase or after close.
 * Then the failure path: a run whose first command pipe open fails counts
 * the calls made only once a read has failed (the failure text and its
 * box), and each of them is failed in turn after that provoked failure.
 *
 *   fault_driver count|all|sample EXE REPORT WORK
 *   fault_driver case|failure-case CALL INDEX EXE REPORT WORK
 *
 * One line per case and a totals line; exit code 1 when a case failed.
 * The dialog is worked from outside through window messages, as the
 * end-to-end driver does (tests/support).
 */
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fault_block.h"
#include "program_dialog.h"
#include "scrambled_assets.h"
#include "test_support.h"

namespace {

// Generous for a loaded machine: waiting costs nothing when it comes.
constexpr DWORD kStartLimitMs = 30000;
constexpr DWORD kReadLimitMs = 30000;
constexpr DWORD kSettleMs = 15000;
// The simulator cuts the small report every kChunk bytes: two chunks.
constexpr size_t kChunk = 300;

struct Reference {
    std::string report;
    Fields fields;
};

enum Phase { kStartup, kRead1, kRead2, kExport, kRead3, kClose, kPhaseCount };
const char* const kPhaseNames[] = {"start-up", "read 1", "read 2", "export", "read 3", "close"};

// What a phase in which the planned call failed must show.
enum Outcome {
    kNormal,       // as without a fault
    kReadFails,    // failure text in the status bar and in a box owned by the dialog
    kStatusFree,   // a good read whose status text may be missing
    kNoReport,     // done, but the report box and open-report stay empty
    kRawReport,    // done, the raw report shown as it came, no fields
    kFieldFree,    // a good read, a summary field may be empty
    kNoOpenReport, // a good read, open-report stays disabled
    kNoExport,     // no file, no Notepad
    kNoNotepad,    // the file, but no Notepad
    kFileStays,    // the report file is not deleted at close
    kNoDialog,     // no window, exit code -1
    kThreadBox,    // the thread-start message without owner, exit code -1
    kFailsLoose,   // a failed read whose texts (status, box, caption) may be missing
    kFailsNoBox,   // a failed read without its box
    kUnknown,
};
const char* const kOutcomeNames[] = {"as without fault", "read fails", "good read, status may be missing",
                                     "done, no report", "done, the raw report", "good read, a field may be empty",
                                     "good read, open-report disabled", "no export", "file, no Notepad",
                                     "file stays", "no dialog, exit -1", "thread box, exit -1",
                                     "read fails, a text may be missing", "read fails, no box", "unknown site"};

std::string exePath, reportPath, workDir, tempDir, exportFile;
std::string doneText, failureText, captionText, threadText;
// The report as the session stores it: the simulator's 300-byte chunks, each
// followed by its CR.
std::string rawReport;
SimulatorProcess simulator;
bool counting = false;
Reference reference;

// ---- the shared block ----

struct Block {
    HANDLE mapping = nullptr;
    FaultBlock* data = nullptr;
    std::string name;
};

bool makeBlock(Block& block, unsigned number)
{
    block.name = "TarvikFaults-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(number);
    block.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(FaultBlock),
                                       block.name.c_str());
    if (block.mapping == nullptr)
        return false;
    block.data = static_cast<FaultBlock*>(MapViewOfFile(block.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    return block.data != nullptr;
}

void dropBlock(Block& block)
{
    if (block.data)
        UnmapViewOfFile(block.data);
    if (block.mapping)
        CloseHandle(block.mapping);
    block = Block();
}

int32_t load(const int32_t& value)
{
    return __atomic_load_n(&value, __ATOMIC_SEQ_CST);
}

// ---- one run ----

struct Run {
    App app;
    Block block;
    std::vector<std::string> failures;
    int32_t calls[kPhaseCount][kFaultCallCount] = {};
    int faultPhase = -1;
    Outcome expected = kNormal;
    unsigned simulatorCycles = 0; // before this run
    bool provoking = false;       // the command pipe of read 1 fails first
};

void problem(Run& run, const char* format, ...)
{
    char text[600];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    run.failures.push_back(text);
}

std::string firstWord(const std::string& site)
{
    return site.substr(0, site.find(' '));
}

Outcome expectedOutcome(int32_t call, const std::string& site, Phase phase)
{
    const std::string where = firstWord(site);
    auto any = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (where == name)
                return true;
        return false;
    };
    // The banner is drawn and its cursor chosen whenever the window system
    // asks; nothing reads what those calls give but the picture.
    if (any({"paintBanner", "pointerOnBanner"}))
        return kNormal;
    switch (phase) {
    case kStartup:
        if (call == kCall_DialogBoxParamA)
            return kNoDialog;
        if (call == kCall__beginthread)
            return kThreadBox;
        // Texts, icon, banner, cursors, font: the dialog runs without them.
        // The runtime's start-up takes a refused block from the reserve.
        if (any({"runtime", "WinMain", "initialiseDialog", "createWindowIcon", "createBannerBitmap", "createTransparencyMask",
                 "setRevealedText", "setInterfaceText", "widenText", "takeBlockMemory"}))
            return kNormal;
        return kUnknown;
    case kRead1:
    case kRead2:
    case kRead3:
        if (call == kCall_GetWindowTextLengthA && where == "runReadCycle")
            return kNoOpenReport;
        // The report buffer, discovery, the pipes.
        if (any({"runReadCycle", "openPrinterLink", "openInterfaceSet", "readInterface", "findPrinter", "openPipe"}))
            return kReadFails;
        // Without room for the rewrite the report is shown as it came.
        if (where == "normalizeReport")
            return kRawReport;
        // Once the stop is owed its write and reply do not count.
        if (any({"pipeWrite", "pipeRead"}))
            return site.find("STOP") != std::string::npos ? kNormal : kReadFails;
        // A status text: revealed, widened (the A call with the bytes when
        // that fails), set.
        if (any({"setRevealedText", "setInterfaceText", "widenText", "takeBlockMemory"}))
            return kStatusFree;
        if (where == "readReportInto")
            return kNoReport;
        if (where == "setSummaryField")
            return kFieldFree;
        if (where == "clearFields")
            return kNormal;
        return kUnknown;
    case kExport:
        if (any({"exportReport", "saveAndOpen"}))
            return call == kCall_ShellExecuteA ? kNoNotepad : kNoExport;
        return kUnknown;
    case kClose:
        return where == "removeReportFile" ? kFileStays : kUnknown;
    default:
        return kUnknown;
    }
}

// The counts so far, for this phase and, until they are taken, the later
// ones (a phase that does not run made no calls).
// A second failure on the failure path of read 1: the read still fails,
// and the user still learns it, as far as the failed call lets.
Outcome failurePathOutcome(int32_t call, const std::string& site, Phase phase)
{
    const std::string where = firstWord(site);
    // A paint can fall anywhere (the counting run may see it in read 1, the
    // case in start-up): nothing but the picture reads what it gives, so
    // read 1 fails as provoked and any other phase is as without a fault.
    if (where == "paintBanner" || where == "pointerOnBanner")
        return phase == kRead1 ? kReadFails : kNormal;
    if (phase != kRead1)
        return kUnknown;
    if (call == kCall_MessageBoxW || call == kCall_MessageBoxA)
        return kFailsNoBox;
    for (const char* name : {"runReadCycle", "showMessage", "showInterfaceMessage", "setInterfaceText", "widenText",
                             "takeBlockMemory", "setRevealedText", "enableButtons"})
        if (where == name)
            return kFailsLoose;
    return kUnknown;
}

void snapshot(Run& run, Phase phase)
{
    for (int p = phase; p < kPhaseCount; ++p)
        for (int32_t c = 0; c < kFaultCallCount; ++c)
            run.calls[p][c] = load(run.block.data->calls[c]);
}

// Called at the end of each phase: if the planned failure happened in it,
// this phase is judged by what that failure must give.
Outcome outcomeOf(Run& run, Phase phase)
{
    if (run.faultPhase < 0 && load(run.block.data->injected)) {
        run.faultPhase = phase;
        run.expected = run.provoking ? failurePathOutcome(run.block.data->plannedCall, run.block.data->site, phase)
                                     : expectedOutcome(run.block.data->plannedCall, run.block.data->site, phase);
        if (run.expected == kUnknown)
            problem(run, "no specified outcome for %s at %s in %s", faultCallName(run.block.data->plannedCall),
                    run.block.data->site, kPhaseNames[phase]);
        return run.expected;
    }
    return run.provoking && phase == kRead1 ? kReadFails : kNormal;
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

// Starts the copy; true with its dialog initialised, false when it showed
// none (then the exit code, or the thread-start box, has been checked).
bool startRun(Run& run, Outcome expected)
{
    SetEnvironmentVariableA("TEMP", tempDir.c_str());
    bool started = startProcess(quoted(exePath), run.app.process);
    SetEnvironmentVariableA(kFaultVariable, nullptr);
    if (!started) {
        problem(run, "cannot start the copy");
        return false;
    }
    HWND window = nullptr;
    bool ended = false;
    waitUntil([&] {
        window = findDialog(run.app.process.id, nullptr, 0);
        ended = WaitForSingleObject(run.app.process.handle, 0) == WAIT_OBJECT_0;
        return window != nullptr || ended;
    }, kStartLimitMs);
    if (window != nullptr && isMessageBox(window)) {
        // The box shows before its text is in place.
        waitUntil([&] { return GetWindowTextLengthA(GetDlgItem(window, kMessageText)) > 0; }, kSettleMs);
        const std::string text = windowText(GetDlgItem(window, kMessageText));
        if (expected != kThreadBox || text != threadText || windowText(window) != captionText ||
            GetWindow(window, GW_OWNER) != nullptr)
            problem(run, "a message box at start-up: \"%s\"", text.c_str());
        click(GetDlgItem(window, IDOK));
        window = nullptr;
    }
    if (window == nullptr) {
        int code = finishProcess(run.app.process, kSettleMs);
        if (expected != kNoDialog && expected != kThreadBox)
            problem(run, "no dialog; exit code %d", code);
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
    const unsigned cycle = run.simulatorCycles + load(run.block.data->commandPipeOpens) + 1;
    // The simulator's pipes take the next cycle once they listen again.
    if (!waitUntilListening(simulator, cycle)) {
        problem(run, "the simulator does not listen for cycle %u", cycle);
        return false;
    }
    click(run.app.item(kGetData));
    HWND box = nullptr;
    DWORD boxSince = 0;
    bool ended = waitUntil([&] {
        if (run.app.enabled(kGetData))
            return true;
        box = findDialog(run.app.process.id, run.app.dialog, 0);
        if (!box || !GetDlgItem(box, IDOK))
            return false;
        // The box shows before its text is in place; a text that could not
        // be had stays empty.
        if (boxSince == 0)
            boxSince = GetTickCount();
        HWND text = GetDlgItem(box, kMessageText);
        return (text && GetWindowTextLengthA(text) > 0) || GetTickCount() - boxSince > 1000;
    }, kReadLimitMs);
    if (!ended) {
        problem(run, "the read did not end within %lu ms", static_cast<unsigned long>(kReadLimitMs));
        return false;
    }
    if (box != nullptr && !run.app.enabled(kGetData)) {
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

// Each field as the good read shows it, or empty.
bool fieldsOrEmpty(const Fields& f, const Fields& good)
{
    auto one = [](const std::string& a, const std::string& b) { return a == b || a.empty(); };
    return one(f.model, good.model) && one(f.serial, good.serial) && one(f.version, good.version) &&
           one(f.crum, good.crum);
}

void checkRead(Run& run, const ReadSeen& seen, Outcome outcome, const char* phase)
{
    auto expect = [&](bool condition, const char* what) {
        if (!condition)
            problem(run, "%s: %s (status \"%s\", %zu report bytes%s)", phase, what, seen.status.c_str(),
                    seen.report.size(), seen.box ? ", a box" : "");
    };
    if (outcome == kFailsLoose || outcome == kFailsNoBox) {
        if (outcome == kFailsNoBox)
            expect(!seen.box, "no box");
        else
            expect(seen.box && (seen.boxText == failureText || seen.boxText.empty()) &&
                       (seen.boxCaption == captionText || seen.boxCaption.empty()) && seen.boxOwner == run.app.dialog,
                   "the failure box, its texts as far as they could be had");
        expect(seen.status != doneText, "no done text");
        expect(seen.report.empty() && noFields(seen.fields), "report box and fields empty");
        expect(seen.getData && !seen.openReport, "get-data back, open-report disabled");
        return;
    }
    if (outcome == kReadFails) {
        expect(seen.box && seen.boxText == failureText && seen.boxCaption == captionText &&
                   seen.boxOwner == run.app.dialog,
               "the failure box owned by the dialog");
        expect(seen.status == failureText, "the failure text in the status bar");
        expect(seen.report.empty() && noFields(seen.fields), "report box and fields empty");
        expect(seen.getData && !seen.openReport, "get-data back, open-report disabled");
        return;
    }
    expect(!seen.box, "no message box");
    expect(seen.getData, "get-data back");
    if (outcome == kStatusFree)
        expect(seen.status != failureText, "no failure text");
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
    if (outcome == kFieldFree)
        expect(fieldsOrEmpty(seen.fields, reference.fields), "fields as without a fault, or empty");
    else
        expect(sameFields(seen.fields, reference.fields), "the fields as shown without a fault");
    if (outcome == kNoOpenReport)
        expect(!seen.openReport, "open-report disabled");
    else
        expect(seen.openReport, "open-report enabled");
}

struct ExportSeen {
    std::string shown, written, parameters;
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
    if (!seen.opened)
        problem(run, "export: Notepad not opened");
    else if (seen.parameters != "\"" + exportFile + "\"")
        problem(run, "export: Notepad given %s", seen.parameters.c_str());
}

// One whole run: start-up, two reads, an export, a third read when the
// fault fell in the second read or the export, close.
void runOnce(Run& run, int32_t call, int32_t index)
{
    std::string plan = run.block.name;
    if (call >= 0 || run.provoking)
        plan += std::string(" ") + (call >= 0 ? faultCallName(call) : "-") + " " + std::to_string(index);
    if (run.provoking)
        plan += " CreateFileA 1";
    SetEnvironmentVariableA(kFaultVariable, plan.c_str());
    // The expectation of start-up is only known once it has happened; the
    // two that end the process are known by the call.
    Outcome startExpected = call == kCall_DialogBoxParamA ? kNoDialog : call == kCall__beginthread ? kThreadBox : kNormal;
    bool dialog = startRun(run, startExpected);
    if (!load(run.block.data->attached)) {
        problem(run, "the copy did not find the driver's block: is it the fault copy?");
        finishProcess(run.app.process, 0);
        return;
    }
    // The window system asks the dialog for its cursor whenever the pointer
    // moves over it, which nothing here does: asked once, the calls behind
    // the answer are in the table too.
    if (dialog)
        SendMessageA(run.app.dialog, WM_SETCURSOR, reinterpret_cast<WPARAM>(run.app.dialog),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    snapshot(run, kStartup);
    Outcome outcome = outcomeOf(run, kStartup);
    if (!dialog) {
        if (outcome != kNoDialog && outcome != kThreadBox && run.failures.empty())
            problem(run, "no dialog, where %s is specified", kOutcomeNames[outcome]);
    } else {
        if (outcome == kNoDialog || outcome == kThreadBox)
            problem(run, "the dialog showed, where %s is specified", kOutcomeNames[outcome]);
        checkTransient(run, "start-up");
        for (Phase phase : {kRead1, kRead2, kExport, kRead3}) {
            if (!run.failures.empty())
                break;
            if (phase == kRead3 && run.faultPhase != kRead2 && run.faultPhase != kExport)
                break;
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

// Calls whose number varies from run to run: the banner's painting and its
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

unsigned simulatorCycles = 0;
unsigned runNumber = 0;

bool runCase(Run& run, int32_t call, int32_t index, bool provoking = false)
{
    run.provoking = provoking;
    if (!makeBlock(run.block, ++runNumber)) {
        problem(run, "cannot make the shared block");
        return false;
    }
    run.simulatorCycles = simulatorCycles;
    runOnce(run, call, index);
    simulatorCycles += load(run.block.data->commandPipeOpens);
    return true;
}

void printCounts(const Run& run)
{
    std::printf("calls counted without a fault, per phase (start-up, read 1, read 2, export, close; total):\n");
    std::string never;
    const Phase shown[] = {kStartup, kRead1, kRead2, kExport, kClose};
    int32_t sums[kPhaseCount] = {};
    for (int32_t c = 0; c < kFaultCallCount; ++c) {
        if (run.calls[kClose][c] == 0) {
            never += std::string(never.empty() ? "" : ", ") + faultCallName(c);
            continue;
        }
        std::printf("  %-34s", faultCallName(c));
        int32_t before = 0;
        for (Phase p : shown) {
            std::printf(" %5d", run.calls[p][c] - before);
            sums[p] += run.calls[p][c] - before;
            before = run.calls[p][c];
        }
        std::printf("  %5d\n", run.calls[kClose][c]);
    }
    std::printf("  %-34s", "all");
    int32_t total = 0;
    for (Phase p : shown) {
        std::printf(" %5d", sums[p]);
        total += sums[p];
    }
    std::printf("  %5d\n", total);
    std::printf("never called: %s\n", never.empty() ? "none" : never.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    int32_t onlyCall = -1, onlyIndex = 0;
    int first = 2;
    const bool provokingOnly = mode == "failure-case";
    if ((mode == "case" || provokingOnly) && argc == 7) {
        for (int32_t c = 0; c < kFaultCallCount; ++c)
            if (std::strcmp(faultCallName(c), argv[2]) == 0)
                onlyCall = c;
        onlyIndex = std::atoi(argv[3]);
        first = 4;
    }
    if (argc != first + 3 || (mode != "count" && mode != "all" && mode != "sample" && !((mode == "case" || provokingOnly) && onlyCall >= 0))) {
        std::printf("usage: fault_driver count|all|sample EXE REPORT WORK\n"
                    "       fault_driver case|failure-case CALL INDEX EXE REPORT WORK\n");
        return 2;
    }
    exePath = windowsPath(argv[first]);
    reportPath = windowsPath(argv[first + 1]);
    workDir = windowsPath(argv[first + 2]);
    CreateDirectoryA(workDir.c_str(), nullptr);
    tempDir = workDir + "\\temp";
    CreateDirectoryA(tempDir.c_str(), nullptr);
    exportFile = tempDir + "\\Info.sgi";
    doneText = assetText(kDoneStatus);
    failureText = assetText(kFailureStatus);
    captionText = assetText(kMessageCaption);
    threadText = assetText(kThreadStartFailure);
    const DWORD began = GetTickCount();
    std::string served;
    if (!readFile(reportPath, served)) {
        std::printf("FAIL cannot read %s\n", reportPath.c_str());
        return 1;
    }
    for (size_t at = 0; at < served.size(); at += kChunk)
        rawReport += served.substr(at, kChunk) + "\r";

    // Two chunks of the small report: every kind of reply read, few calls.
    if (!startSimulator(simulator, {"--id", "FAULTS" + std::to_string(GetCurrentProcessId()), "--chunk", std::to_string(kChunk),
                                    "report", reportPath})) {
        std::printf("FAIL the simulator did not start\n");
        return 1;
    }
    int failed = 0;
    Run count;
    counting = true;
    runCase(count, -1, 0);
    counting = false;
    printCounts(count);
    if (reference.report.empty() || noFields(reference.fields))
        problem(count, "the run without a fault showed no report or no fields");
    for (const std::string& f : count.failures)
        std::printf("FAIL without a fault: %s\n", f.c_str());
    if (!count.failures.empty()) {
        stopSimulator(simulator);
        return 1;
    }

    struct Case { int32_t call, index; bool provoking; };
    std::vector<Case> cases;
    for (int32_t c = 0; c < kFaultCallCount; ++c) {
        if (onlyCall >= 0) {
            if (c == onlyCall)
                cases.push_back({c, onlyIndex, provokingOnly});
            continue;
        }
        if (mode == "all") {
            for (int32_t i = 1; i <= count.calls[kClose][c]; ++i)
                cases.push_back({c, i, false});
        } else if (mode == "sample") {
            // The first call of each phase that makes it.
            int32_t before = 0;
            for (Phase p : {kStartup, kRead1, kRead2, kExport, kClose}) {
                if (count.calls[p][c] > before)
                    cases.push_back({c, before + 1, false});
                before = count.calls[p][c];
            }
        }
    }
    dropBlock(count.block);

    // The failure path: calls made only once a read has failed (the failure
    // text, its box), counted in a run whose first command pipe open fails,
    // then failed in turn after that one.
    if (mode != "count" && (onlyCall < 0 || provokingOnly)) {
        Run provoked;
        runCase(provoked, -1, 0, true);
        for (const std::string& f : provoked.failures)
            std::printf("FAIL with the first command pipe failed: %s\n", f.c_str());
        if (!provoked.failures.empty() || !load(provoked.block.data->provoked)) {
            stopSimulator(simulator);
            return 1;
        }
        std::printf("failure path (read 1 after its command pipe failed), calls counted:");
        for (int32_t c = 0; c < kFaultCallCount; ++c) {
            const int32_t from = provoked.block.data->callsAtProvoking[c], to = provoked.calls[kRead1][c];
            if (to > from)
                std::printf(" %s %d", faultCallName(c), to - from);
            if (onlyCall >= 0)
                continue;
            for (int32_t i = from + 1; i <= to && c != kCall_CreateFileA; ++i) {
                cases.push_back({c, i, true});
                if (mode == "sample")
                    break;
            }
        }
        std::printf("\n");
        dropBlock(provoked.block);
    }

    int passed = 0, unreached = 0;
    for (const Case& c : cases) {
        Run run;
        const DWORD caseBegan = GetTickCount();
        runCase(run, c.call, c.index, c.provoking);
        const unsigned long caseMs = GetTickCount() - caseBegan;
        const bool reached = run.block.data && load(run.block.data->injected);
        if (!reached && run.failures.empty() && !mayBeUnreached(c.call))
            problem(run, "the planned call was not made");
        std::string phase = run.faultPhase >= 0 ? kPhaseNames[run.faultPhase] : "-";
        std::string site = reached ? run.block.data->site : "-";
        std::printf("%-34s #%-4d %-9s %-44s ", faultCallName(c.call), c.index,
                    (c.provoking ? phase + "*" : phase).c_str(), site.c_str());
        if (!run.failures.empty()) {
            ++failed;
            std::printf("FAIL");
            for (const std::string& f : run.failures)
                std::printf("; %s", f.c_str());
            std::printf("\n");
        } else if (!reached) {
            ++unreached;
            std::printf("not reached (this call's count varies)\n");
        } else {
            ++passed;
            std::printf("ok: %s (%lu ms)\n", kOutcomeNames[run.expected], caseMs);
        }
        std::fflush(stdout);
        dropBlock(run.block);
    }
    stopSimulator(simulator);
    std::printf("faults: %zu cases, %d passed, %d failed, %d not reached, %lu s\n", cases.size(), passed, failed,
                unreached, static_cast<unsigned long>((GetTickCount() - began) / 1000));
    return failed == 0 ? 0 : 1;
}
