/*
 * printer-capture's fault table: runs the tool's fault copy (its own objects
 * linked beside the harness) against the printer simulator, first once
 * without a fault, counting its calls in each phase of a capture (start-up,
 * folder, discovery, session, the files, end), then once for every call and
 * every index counted, with that one call failed, and judges what the
 * technician gets: the exit code and the message, word for word as the
 * tool's README and source give them; what the capture folder holds
 * (nothing, or a session.txt that ends where the tool stopped, and
 * report.raw, report.txt and fields.txt only whole, byte for byte as the
 * run without a fault wrote them); that no stream, pipe handle, device set
 * or heap block the tool made is left at exit; and that it never ends with
 * 0 while a file is incomplete.
 *
 * Beyond the calls of a good capture, the first failing case of each call
 * and outcome in each phase opens a path: its calls after the first failure
 * (the message, taking the folder back, taking a cut file back) are failed
 * in turn after it. A silent printer (the first reply after the read's
 * wait) makes the transfer cancel: the cancel and the wait after it are
 * failed too.
 *
 *   capture_fault_driver count|all EXE REPORT WORK
 *   capture_fault_driver sample LIST PART PARTS EXE REPORT WORK
 *   capture_fault_driver case [silent] CALL INDEX [CALL INDEX...] EXE REPORT WORK
 *
 * A driver of its own rather than a mode of the program's: the program's
 * is about a dialog worked through window messages, this one about a
 * console run and the files it leaves; they share the harness, the block,
 * the naming of sites, the simulator and the table's skeleton (the command
 * line, the cases and the lines it prints: fault_table.h).
 *
 * How the judge knows what a fault had already done: the harness logs every
 * counted call, and the log of a faulted run up to the fault is the log of
 * the run it departs from (checked), so the lines session.txt had and the
 * files closed before it are known exactly.
 */
#include <windows.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "capture_format.h"
#include "fault_table.h"
#include "report/normalizer.h"
#include "report/summary.h"

namespace {

// Generous for a loaded machine: waiting costs nothing when it ends.
constexpr DWORD kRunLimitMs = 60000;
constexpr uint32_t kReportBuffer = 102400;
constexpr uint32_t kPathBuffer = 260;

const char kFolder[] = "capture";
const char* const kReportFiles[] = {"report.raw", "report-partial.txt", "report.txt", "fields.txt"};

enum Phase { kStart, kFolderPhase, kDiscovery, kSession, kFiles, kEnd, kPhaseCount };
const char* const kPhaseNames[] = {"start-up", "folder", "discovery", "session", "files", "end"};

// The command line: the copy, the report served, the work folder, the
// copy's symbols.
Table table;
SimulatorProcess simulator;
unsigned simulatorCycles = 0;

// ---- what a failed session leaves readable ----

} // namespace

// The normalizer's one way out; the fields are the tool's business.
void setSummaryField(SummaryField, const char*) {}

namespace {

// report-partial.txt for a failed session's raw report: the program's own
// rewrite of it, as the report box would show it; none for nothing stored.
std::string partialOf(const std::string& raw)
{
    if (raw.empty())
        return "";
    std::vector<char> buffer(kReportBuffer);
    std::memcpy(buffer.data(), raw.data(), raw.size());
    buffer[raw.size()] = 0;
    normalizeReport(buffer.data());
    return buffer.data();
}

// ---- a case ----

// The case a path departs from: all its faults but the last.
Case opener(const Case& c)
{
    Case o = c;
    o.faults.pop_back();
    return o;
}

// ---- one run of the copy ----

struct Run {
    Case plan;
    int exitCode = -3;
    std::string out, err;
    bool folder = false;                      // the capture folder exists
    std::vector<std::string> strays;          // anything else the tool made beside it
    std::map<std::string, std::string> files; // what the capture folder holds
    std::vector<CallRecord> log;
    int32_t logCount = 0;
    int32_t calls[kFaultCallCount] = {};
    int32_t live[kFaultObjectCount] = {};
    std::vector<TrackedObject> left;
    int32_t trackedOverflow = 0;
    std::vector<PlannedFault> faults;
    int32_t startupAllocations = 0;
    unsigned cycles = 0; // read cycles the printer saw
    unsigned long ms = 0;
    std::vector<std::string> failures;
};

void problem(Run& run, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    addProblem(run.failures, format, args);
    va_end(args);
}

unsigned runNumber = 0;

// Starts the copy in `folder` with its standard output and error in files of
// their own, so that each is judged as it is.
bool startCopy(const std::string& line, const std::string& folder, const std::string& outPath,
               const std::string& errPath, ChildProcess& child)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    bool started = false;
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION info = {};
        std::string commandLine = line;
        started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                                 &startup, &info);
        if (started) {
            CloseHandle(info.hThread);
            child.handle = info.hProcess;
            child.id = info.dwProcessId;
        }
    }
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE)
        CloseHandle(err);
    return started;
}

std::string withoutCarriageReturns(const std::string& text)
{
    std::string result;
    for (char c : text)
        if (c != '\r')
            result += c;
    return result;
}

// A printer whose first reply comes after the read's wait, fresh for each
// run (only its first reply is late) but under one name, so that every
// silent run's device path is its reference's: the one the tool takes, since
// its vendor sorts first.
bool startSilentPrinter(SimulatorProcess& sim)
{
    return ::startSilentPrinter(sim, "CAPSLATE" + std::to_string(GetCurrentProcessId()), table.reportPath);
}

Run runCopy(const Case& plan)
{
    Run run;
    run.plan = plan;
    const unsigned number = ++runNumber;
    SharedBlock shared;
    if (!makeBlock(shared, "TarvikCaptureFaults", number)) {
        problem(run, "cannot make the shared block");
        dropBlock(shared);
        return run;
    }
    const FaultBlock* block = shared.data;
    SimulatorProcess silent;
    SimulatorProcess* printer = &simulator;
    unsigned cycleBase = simulatorCycles;
    if (plan.silent) {
        if (!startSilentPrinter(silent)) {
            problem(run, "the silent printer did not start");
            dropBlock(shared);
            return run;
        }
        printer = &silent;
        cycleBase = 0;
    }
    // The simulator's pipes take the next cycle once they listen again.
    if (!waitUntilListening(*printer, cycleBase + 1))
        problem(run, "the simulator does not listen for cycle %u", cycleBase + 1);

    const std::string folder = table.workDir + "\\run-" + std::to_string(number);
    removeTree(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
    SetEnvironmentVariableA(kFaultVariable, planText(shared.name, plan).c_str());
    ChildProcess child;
    const DWORD began = GetTickCount();
    const std::string outPath = folder + ".out", errPath = folder + ".err";
    const bool started = startCopy(quoted(table.exePath) + " --out " + kFolder, folder, outPath, errPath, child);
    SetEnvironmentVariableA(kFaultVariable, nullptr);
    if (!started) {
        problem(run, "cannot start the copy");
    } else {
        run.exitCode = finishProcess(child, kRunLimitMs);
        run.ms = GetTickCount() - began;
        if (run.exitCode == -2)
            problem(run, "the copy did not end within %lu ms", static_cast<unsigned long>(kRunLimitMs));
    }
    run.out = withoutCarriageReturns(fileBytes(outPath));
    run.err = withoutCarriageReturns(fileBytes(errPath));
    DeleteFileA(outPath.c_str());
    DeleteFileA(errPath.c_str());
    for (const std::string& entry : entriesOf(folder)) {
        if (entry != kFolder) {
            run.strays.push_back(entry);
            continue;
        }
        run.folder = true;
        const std::string capture = folder + "\\" + kFolder;
        for (const std::string& file : entriesOf(capture))
            run.files[file] = fileBytes(capture + "\\" + file);
    }
    removeTree(folder);

    if (started && !load(block->attached))
        problem(run, "the copy did not find the driver's block: is it the fault copy?");
    run.logCount = block->logCount;
    for (int32_t i = 0; i < block->logCount && i < kLogSize; ++i)
        run.log.push_back(block->log[i]);
    std::memcpy(run.calls, block->calls, sizeof run.calls);
    std::memcpy(run.live, block->live, sizeof run.live);
    for (const TrackedObject& t : block->tracked)
        if (t.value != 0)
            run.left.push_back(t);
    run.trackedOverflow = block->trackedOverflow;
    for (int32_t f = 0; f < block->faultCount; ++f)
        run.faults.push_back(block->faults[f]);
    run.startupAllocations = block->startupAllocations;
    run.cycles = static_cast<unsigned>(block->commandPipeOpens);
    dropBlock(shared);
    if (plan.silent)
        stopSimulator(silent);
    else
        simulatorCycles += run.cycles;
    if (run.logCount > kLogSize)
        problem(run, "%d calls, more than the log's %d", run.logCount, kLogSize);
    if (run.trackedOverflow != 0)
        problem(run, "%d objects beyond the harness's table", run.trackedOverflow);
    return run;
}

// ---- what a run did ----

std::string siteOf(uint32_t site)
{
    return functionAt(table.symbols, site);
}

bool isFault(const CallRecord& r, const Case& c)
{
    for (const Fault& f : c.faults)
        if (f.call == r.call && f.index == r.index)
            return true;
    return false;
}

// Where the judged fault's call stands in the run's log; -1 when not made.
int positionOf(const Run& run, const Fault& f)
{
    for (size_t i = 0; i < run.log.size(); ++i)
        if (run.log[i].call == f.call && run.log[i].index == f.index)
            return static_cast<int>(i);
    return -1;
}

bool startsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "617 bytes to report.raw": the stream a write or close was for.
std::string streamOf(const CallRecord& r)
{
    const std::string detail = r.detail;
    const size_t to = detail.find(" bytes to ");
    if (to != std::string::npos)
        return detail.substr(to + 10);
    if (r.call == kCall_fopen)
        return detail.substr(0, detail.find(' '));
    return detail;
}

// The phase of each call of a log: a capture's calls in the tool's order.
std::vector<Phase> phasesOf(const std::vector<CallRecord>& log)
{
    std::vector<Phase> phases;
    Phase phase = kStart;
    bool after = false; // the phase moves on at the next call
    Phase next = kStart;
    for (const CallRecord& r : log) {
        if (after) {
            phase = next;
            after = false;
        }
        if (r.call == kCall_CreateDirectoryA && phase == kStart) {
            phase = kFolderPhase;
            after = true;
            next = kDiscovery;
        } else if (r.call == kCall_fopen && streamOf(r) == "session.txt") {
            phase = kSession;
        } else if (r.call == kCall_fclose && streamOf(r) == "session.txt") {
            after = true;
            next = kFiles;
        } else if (r.call == kCall_fclose && streamOf(r) == "fields.txt") {
            after = true;
            next = kEnd;
        }
        phases.push_back(phase);
    }
    return phases;
}

// ---- the run a case departs from ----

struct Reference {
    Run run;
    std::vector<std::string> lines; // session.txt's, each with its CR LF
    std::string device;             // the tool's device line
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(from, end - from));
        from = end;
    }
    return lines;
}

Reference makeReference(const Run& run)
{
    Reference r;
    r.run = run;
    auto session = run.files.find("session.txt");
    if (session != run.files.end())
        r.lines = linesOf(session->second);
    const size_t end = run.out.find('\n');
    if (startsWith(run.out, "device:   ") && end != std::string::npos)
        r.device = run.out.substr(0, end + 1);
    return r;
}

Reference good; // the capture without a fault

// ---- the judge ----

const char kCloseOthers[] =
    "Most likely another program has the printer open: the printer information\n"
    "utility (TarvikPrinterInfo.exe) or a status monitor or print monitor of the\n"
    "printer. Close them (look for their icons by the clock too) and run\n"
    "printer-capture again.";

const char kNoPrinter[] =
    "printer-capture: no supported printer found.\n"
    "Check that the printer is switched on and connected to this PC by its USB\n"
    "cable, wait until Windows has found it, and run printer-capture again.\n"
    "It looks for device paths holding vid_04e8, vid_0924, vid_413c or vid_03f0;\n"
    "printer-capture.exe --list shows every printer interface it finds.\n";

const char kUnreadable[] =
    "printer-capture: printer interface 1 has a device path the program cannot read: the path is longer than "
    "the 255 characters the program holds (Windows error 122).\nThe program stops looking at such an interface, "
    "so it reads no printer on this PC; printer-capture.exe --list shows them all, --device N captures one of "
    "the others.\n";

const char kFolderNote[] = "printer-capture: the empty folder capture could not be removed: another program is "
                           "using it (Windows error 32); delete it.\n";

// What a case must give.
struct Expect {
    std::string outcome = "unknown";
    int exitCode = 0;
    // Standard output: exactly, or (outLines) some whole lines of the good
    // capture's, at least `outAtLeast` of them and never its last.
    std::string out;
    bool outLines = false;
    size_t outAtLeast = 0;
    std::string err;              // standard error, exactly
    std::string errEnd;           // when not empty: err is only the start, this the end
    bool folder = false;          // the capture folder stays
    std::map<std::string, std::string> files; // exactly these, byte for byte
    bool sessionFailedStep = false; // session.txt is judged step by step (a failed step)
    std::string sessionPrefix;    // ... beginning with these lines
    bool stopOwed = false;        // ... and the stop's two steps after the failed one
    bool heapMayStay = false;     // ended for lack of memory: the abandoned code's blocks
    bool setMayStay = false;      // ... and the device set being listed
};

// The good capture's standard output, line by line.
std::vector<std::string> outLines(const Run& run)
{
    std::vector<std::string> lines;
    for (const std::string& l : linesOf(run.out))
        lines.push_back(l);
    return lines;
}

// The state a fault found: what the run had done before it, from its log.
struct Before {
    int sessionLines = 0;    // session.txt's lines written whole
    int sessionFailed = -1;  // the line whose write failed (a path's first fault), -1 none
    bool sessionClosed = false;
    bool deviceShown = false; // the device line printed (and flushed)
    bool setOpened = false;
    bool memoryEnded = false; // a path's first fault ran out of memory: the new handler is ending the tool
    int listings = 0;         // enumerations begun (member 0): the tool's list, then the program's search
    bool unreadableListed = false; // the list's read of a member's path failed
    std::vector<std::string> closed; // report files written whole
    Phase phase = kStart;
};

Before before(const Run& run, int position, const Case& plan)
{
    Before b;
    const std::vector<Phase> phases = phasesOf(run.log);
    if (position >= 0 && position < static_cast<int>(phases.size()))
        b.phase = phases[static_cast<size_t>(position)];
    for (int i = 0; i < position; ++i) {
        const CallRecord& r = run.log[static_cast<size_t>(i)];
        const bool failed = isFault(r, plan);
        const std::string stream = streamOf(r);
        if (failed && r.call == kCall_malloc && siteOf(r.site) == "operator new")
            b.memoryEnded = true;
        switch (r.call) {
        case kCall_SetupDiGetClassDevsA: b.setOpened = !failed; break;
        case kCall_SetupDiEnumDeviceInterfaces:
            if (std::strcmp(r.detail, "member 0") == 0)
                ++b.listings;
            break;
        case kCall_SetupDiGetDeviceInterfaceDetailA:
            if (failed && b.listings == 1)
                b.unreadableListed = true;
            break;
        case kCall_fflush:
            if (stream == "stdout")
                b.deviceShown = true;
            else if (stream == "session.txt" && b.sessionFailed < 0) {
                if (failed)
                    b.sessionFailed = b.sessionLines;
                else
                    ++b.sessionLines;
            }
            break;
        case kCall_fputs:
            if (stream == "session.txt" && failed && b.sessionFailed < 0)
                b.sessionFailed = b.sessionLines;
            break;
        case kCall_fclose:
            if (stream == "session.txt") {
                b.sessionClosed = true;
            } else if (!failed) {
                b.closed.push_back(stream);
            }
            break;
        case kCall_remove:
            for (size_t f = 0; f < b.closed.size() && !failed; ++f)
                if (b.closed[f] == r.detail)
                    b.closed.erase(b.closed.begin() + static_cast<long>(f));
            break;
        default: break;
        }
    }
    return b;
}

// A file the run left, or "" when it left none of that name.
std::string fileOf(const Run& run, const std::string& name)
{
    auto file = run.files.find(name);
    return file != run.files.end() ? file->second : "";
}

// session.txt as the reference wrote it, its first `lines` lines.
std::string firstLines(const Reference& ref, int lines)
{
    std::string text;
    for (int i = 0; i < lines && i < static_cast<int>(ref.lines.size()); ++i)
        text += ref.lines[static_cast<size_t>(i)];
    return text;
}

// The report files the reference had written whole before the fault.
void keepClosed(Expect& e, const Reference& ref, const Before& b)
{
    for (const std::string& name : b.closed) {
        auto file = ref.run.files.find(name);
        if (file != ref.run.files.end())
            e.files[name] = file->second;
    }
}

std::string streamWords(int error)
{
    return error == ENOSPC ? "the disk is full (C runtime error 28)" : "access is denied (C runtime error 13)";
}

std::string writeAdvice(int error)
{
    return error == ENOSPC ? "Make room on the disk and run printer-capture again."
                           : "Run printer-capture again with --out and a folder you can write to.";
}

// The files written whole before `name`, as the tool lists them.
std::string writtenBefore(const std::string& name)
{
    return name == "report.raw"                                    ? "session.txt"
           : name == "report.txt" || name == "report-partial.txt" ? "session.txt and report.raw"
                                                                   : "session.txt, report.raw and report.txt";
}

// The failed session's message after its words: where the capture is and
// what to do next; after a greeting that came too late, run it again first.
std::string failedSessionEnd(bool greetingLate)
{
    return std::string(" The capture up to the failure is in capture.\n") +
           (greetingLate ? "A printer that was asleep often answers late the first time: run\nprinter-capture "
                           "again. If it fails the same way, send that folder (zipped)\nwith a line on what the "
                           "program showed.\n"
                         : "Send that folder (zipped) with a line on what the program showed.\n");
}

// The failed step of the small report's session in the tool's words, from
// its line in session.txt (0 the format line; the start's write is line 5,
// the greeting 6, the query 7, then each chunk's header and payload, of two
// chunks and the end header), and whether its write or its read failed.
std::string failedStepWords(int line, bool write)
{
    if (line <= 6)
        return line == 5 ? "the start command: the command could not be sent to the printer."
                         : "the greeting: the printer did not answer.";
    if (line == 7)
        return write ? "the query: the command could not be sent to the printer."
                     : "the query: the printer stopped answering.";
    const int read = line - 8;
    return std::string(read % 2 == 0 ? "header " : "payload ") + std::to_string(read / 2 + 1) +
           ": the printer stopped answering.";
}

// How the run's own session.txt has the stop: its write and its reply.
std::string stopWords(const Run& run)
{
    Capture capture;
    std::string error;
    const auto session = run.files.find("session.txt");
    if (session == run.files.end() || !parseCapture(session->second, capture, error) || capture.steps.size() < 2)
        return "\n(no stop in session.txt)";
    const CaptureStep& write = capture.steps[capture.steps.size() - 2];
    const CaptureStep& reply = capture.steps.back();
    return !write.written                      ? "\nThe stop command could not be sent."
           : reply.outcome == ReadOutcome::Data ? "\nIt answered the stop command."
                                                : "\nIt did not answer the stop command.";
}

// The judged fault as the run's log has it, and what the run had done
// before it; `ref` is the run it departs from.
struct Failure {
    const Run& run;
    const Reference& ref;
    Fault judged;
    std::string where;  // the function it was called from
    std::string detail; // what it was about
    std::string stream; // the stream a write or close was for
    uint32_t size;      // a heap call's or a write's
    Before before;
};

// The outcome the run departs from, with its files.
void asReference(Expect& e, const Failure& f, const char* outcome)
{
    e.outcome = outcome;
    e.exitCode = f.ref.run.exitCode;
    e.out = f.ref.run.out;
    e.err = f.ref.run.err;
    e.folder = f.ref.run.folder;
    e.files = f.ref.run.files;
}

void noMemory(Expect& e, const char* outcome, const std::string& err)
{
    e.outcome = outcome;
    e.exitCode = 5;
    e.err = err;
}

// ---- the paths a first fault opened ----

// The new handler's own calls, ending the tool after a memory failure.
void expectMemoryEnding(Expect& e, const Failure& f)
{
    const Before& b = f.before;
    asReference(e, f, "the end for lack of memory goes on");
    e.heapMayStay = true;
    for (const TrackedObject& t : f.ref.run.left)
        e.setMayStay = e.setMayStay || t.kind == kDeviceSets;
    if (f.judged.call == kCall_fputs && f.stream == "session.txt") {
        const std::string ending = kOutOfMemoryEnd;
        e.files["session.txt"] = firstLines(f.ref, b.sessionLines) + ending.substr(0, ending.size() / 2);
        return;
    }
    if ((f.judged.call == kCall_fflush || f.judged.call == kCall_fclose) && f.stream == "session.txt")
        return;
    if (f.judged.call == kCall_remove && f.detail == "session.txt") {
        e.folder = true;
        e.files["session.txt"] = "";
        e.err += "printer-capture: capture\\session.txt holds nothing and could not be removed; delete it.\n";
        return;
    }
    if (f.judged.call == kCall_RemoveDirectoryA) {
        e.folder = true;
        e.files.clear();
        e.err += kFolderNote;
        return;
    }
    e.outcome = "unknown";
}

// A path whose first fault was a line of session.txt that could not be
// written: the recording has stopped, and that failure is what the tool
// ends with, whatever the printer's pipes and the session do after it.
// False for a call that path does not decide.
bool expectAfterCutRecording(Expect& e, const Failure& f)
{
    const Before& b = f.before;
    const int32_t call = f.judged.call;
    const bool pipes = call == kCall_CreateFileA || call == kCall_WriteFile || call == kCall_ReadFile ||
                       call == kCall_GetOverlappedResult || call == kCall_CancelIo;
    if (pipes || (call == kCall_fclose && f.stream == "session.txt")) {
        asReference(e, f, "the failed recording decides");
        return true;
    }
    if (call == kCall_malloc && f.where == "operator new") {
        // The end for lack of memory adds nothing to a recording that
        // has stopped; one without a whole line it takes back.
        e.outcome = "out of memory, exit 5";
        e.exitCode = 5;
        e.heapMayStay = true;
        e.out = f.ref.device;
        const bool kept = b.sessionLines > 0;
        e.err = std::string("printer-capture: not enough memory; ") +
                (kept ? "the capture up to there is in capture." : "nothing was captured.") +
                "\nClose other programs and run printer-capture again.\n";
        e.folder = kept;
        if (kept)
            e.files["session.txt"] = fileOf(f.ref.run, "session.txt");
        return true;
    }
    return false;
}

// ---- the heap, in every phase ----

void expectHeap(Expect& e, const Failure& f)
{
    const Before& b = f.before;
    const Reference& ref = f.ref;
    // The C++ runtime's emergency room for exceptions, taken by its
    // static initialiser and kept for good: without it nothing changes.
    if (startsWith(f.where, "_GLOBAL__sub_I__ZN9__gnu_cxx9__freeres")) {
        asReference(e, f, "as without the fault (the C++ runtime's exception pool)");
        return;
    }
    if (f.where == "main" && f.size == kReportBuffer) {
        noMemory(e, "no memory for the report buffer, exit 5",
                 "printer-capture: not enough memory for the report buffer (102400 bytes). Close other "
                 "programs and run printer-capture again.\n");
        return;
    }
    if (f.where == "listInterfaces" && f.size == kPathBuffer) {
        noMemory(e, "no memory for the interface list, exit 5",
                 "printer-capture: not enough memory for the printer interfaces' list (260 bytes). Close "
                 "other programs and run printer-capture again.\n");
        return;
    }
    if (f.where == "main" && f.size == kPathBuffer) {
        noMemory(e, "no memory for the pipe paths, exit 5",
                 "printer-capture: not enough memory for the pipe paths (260 bytes). Close other programs and "
                 "run printer-capture again.\n");
        return;
    }
    // Without room for the rewrite the report stays as it came, and the
    // summary fields are never set: what the program would show.
    if (f.where == "normalizeReport" && ref.run.exitCode == 3) {
        asReference(e, f, "no room for the rewrite: report-partial.txt holds the raw report");
        e.files["report-partial.txt"] = fileOf(ref.run, "report.raw");
        return;
    }
    if (f.where == "normalizeReport") {
        e.outcome = "the raw report in report.txt, no fields, exit 0";
        e.exitCode = 0;
        e.out = ref.device + "model:    \nserial:   \nfirmware: \ncrum:     \ncapture:  capture (session.txt, report.raw, "
                             "report.txt, fields.txt)\n";
        e.folder = true;
        e.files = ref.run.files;
        e.files["report.txt"] = fileOf(ref.run, "report.raw");
        e.files["fields.txt"] = "model: \r\nserial: \r\nfirmware: \r\ncrum: \r\n";
        return;
    }
    // A string or list of the tool's, through the C++ runtime: the new
    // handler ends the capture with what it has.
    if (f.where == "operator new") {
        e.outcome = "out of memory, exit 5";
        e.exitCode = 5;
        e.heapMayStay = true;
        e.setMayStay = b.phase == kDiscovery && b.setOpened;
        e.outLines = true;
        e.outAtLeast = b.deviceShown ? 1 : 0;
        const bool kept = b.sessionLines > 0;
        e.err = std::string("printer-capture: not enough memory; ") +
                (kept ? "the capture up to there is in capture." : "nothing was captured.") +
                "\nClose other programs and run printer-capture again.\n";
        if (kept) {
            e.folder = true;
            const bool finished = b.sessionLines == static_cast<int>(ref.lines.size()) || b.sessionClosed;
            e.files["session.txt"] = firstLines(ref, b.sessionLines) + (finished ? "" : kOutOfMemoryEnd);
            keepClosed(e, ref, b);
        }
    }
}

// ---- start-up and exit: the DLL search, Ctrl+C, the console ----

void expectStartAndExit(Expect& e, const Failure& f)
{
    switch (f.judged.call) {
    case kCall_SetConsoleCtrlHandler:
        // Without it Ctrl+C ends the tool as Windows does: nothing a capture shows.
        asReference(e, f, "as without the fault");
        return;
    case kCall_SetDllDirectoryA:
        // The DLL search stays as Windows has it: nothing a capture shows.
        asReference(e, f, "as without the fault");
        return;
    case kCall_GetConsoleProcessList: {
        // At start, the question whether the console is the tool's own: as
        // the run it departs from, without a console (the table's runs have
        // none), so no wait at the end. A suggested folder's name holds the
        // time of its run.
        asReference(e, f, "as without the fault");
        const char suggestion[] = "printer-capture.exe --out \"";
        const size_t at = e.err.find(suggestion);
        if (at != std::string::npos) {
            e.err.resize(at + sizeof suggestion - 1);
            e.errEnd = "\"\n";
        }
        return;
    }
    default:
        return;
    }
}

// ---- the folder: made, or taken back empty ----

void expectFolder(Expect& e, const Failure& f)
{
    switch (f.judged.call) {
    case kCall_CreateDirectoryA:
        e.outcome = "folder refused, exit 4";
        e.exitCode = 4;
        e.err = "printer-capture: cannot create the folder capture: access is denied (Windows error 5).\n"
                "Run it again with a folder you can write to, for example:\n    printer-capture.exe --out \"";
        e.errEnd = "\"\n";
        return;
    case kCall_SHGetFolderPathA:
        e.outcome = "folder refused, no folder to suggest, exit 4";
        e.exitCode = 4;
        e.err = "printer-capture: cannot create the folder capture: access is denied (Windows error 5).\n"
                "Run it again with --out and a folder you can write to.\n";
        return;
    case kCall_RemoveDirectoryA:
        // Taking the empty folder back failed: it stays, and is said.
        asReference(e, f, "the empty folder stays, said");
        e.folder = true;
        e.files.clear();
        e.err = f.ref.run.err + kFolderNote;
        return;
    default:
        return;
    }
}

// ---- discovery: the interface set, its members, Windows' words ----

void expectDiscovery(Expect& e, const Failure& f)
{
    switch (f.judged.call) {
    case kCall_SetupDiGetClassDevsA:
        e.outcome = "no interface set, exit 2";
        e.exitCode = 2;
        e.err = "printer-capture: cannot ask Windows for the printer interfaces: ";
        e.errEnd = " (Windows error 8).\n";
        return;
    case kCall_FormatMessageA:
        asReference(e, f, "Windows gave no reason");
        e.errEnd.clear();
        e.err = "printer-capture: cannot ask Windows for the printer interfaces: Windows gave no reason (Windows "
                "error 8).\n";
        return;
    case kCall_SetupDiEnumDeviceInterfaces:
    case kCall_SetupDiGetDeviceInterfaceDetailA: {
        // The list's probe past its one member ends it as the platform would.
        if (f.detail == "member 1") {
            asReference(e, f, "as without the fault (the list's end)");
            return;
        }
        // The tool's list comes first, then the program's own search. A
        // member the list could not read is an interface whose path cannot
        // be read, which the program's search stops at; otherwise a member
        // missing from either leaves no printer to capture.
        const int listing = f.before.listings + (f.judged.call == kCall_SetupDiEnumDeviceInterfaces ? 1 : 0);
        if (f.before.unreadableListed || (f.judged.call == kCall_SetupDiGetDeviceInterfaceDetailA && listing == 1)) {
            e.outcome = "a path that cannot be read, exit 6";
            e.exitCode = 6;
            e.err = kUnreadable;
        } else {
            e.outcome = "no printer found, exit 2";
            e.exitCode = 2;
            e.err = kNoPrinter;
        }
        return;
    }
    default:
        return;
    }
}

// ---- the session: its lines in session.txt, the pipes, its steps ----

// A line of session.txt that could not be written or flushed, or the flush
// of the device line.
void expectRecording(Expect& e, const Failure& f)
{
    const Before& b = f.before;
    const Reference& ref = f.ref;
    if (f.judged.call == kCall_fflush && f.stream == "stdout") {
        // Its result is not used: the text goes out at the exit.
        asReference(e, f, "as without the fault");
        return;
    }
    if (f.stream != "session.txt")
        return;
    e.exitCode = 4;
    e.out = ref.device;
    if (b.sessionLines == 0) {
        e.outcome = "session.txt not written, nothing kept, exit 4";
        e.err = "printer-capture: cannot write capture\\session.txt: the disk is full (C runtime error 28).\n"
                "Nothing was captured. Make room on the disk and run printer-capture again.\n";
        return;
    }
    e.outcome = "session.txt cut at the line that failed, exit 4";
    e.err = "printer-capture: cannot write capture\\session.txt whole: the disk is full (C runtime error "
            "28).\nIt ends where writing failed: the replay reads it up to its last whole line. Make room on "
            "the disk and run printer-capture again.\n";
    e.folder = true;
    // The line that failed: half of it written (fputs), or all of it left
    // in the stream's buffer, which the close writes (fflush).
    const std::string line = ref.lines.size() > static_cast<size_t>(b.sessionLines)
                                 ? ref.lines[static_cast<size_t>(b.sessionLines)]
                                 : "";
    e.files["session.txt"] = firstLines(ref, b.sessionLines) +
                             (f.judged.call == kCall_fputs ? line.substr(0, line.size() / 2) : line);
}

// A pipe that could not be opened: recorded, and the session ends.
void expectPipeOpen(Expect& e, const Failure& f)
{
    const bool command = f.detail == "PIPE00";
    const std::string session = std::string(kFolder) + "\\session.txt";
    e.outcome = command ? "the command pipe refused, exit 3" : "the response pipe refused, exit 3";
    e.exitCode = 3;
    e.out = f.ref.device;
    e.err = std::string("printer-capture: the printer was found, but its ") + (command ? "command" : "response") +
            " pipe could not be opened: another program is using it (Windows error 32).\n" + kCloseOthers +
            "\nThis attempt is recorded in " + session + ".\n";
    e.folder = true;
    e.files["session.txt"] = firstLines(f.ref, 3) + "open command " + (command ? "failed" : "ok") + "\r\n" +
                             (command ? "" : "open response failed\r\n") + "end\r\n";
}

// A write, read, poll or cancel of the session's steps.
void expectTransfer(Expect& e, const Failure& f)
{
    const Before& b = f.before;
    const Reference& ref = f.ref;
    const int32_t call = f.judged.call;
    // The reads of leftovers come before any command. One that failed is
    // recorded so and found nothing: the session goes on. One whose cancel
    // failed is recorded lost: its pipe was closed to end it, and the
    // session fails before anything is sent.
    if (call != kCall_WriteFile && (f.detail == "none" || endsWith(f.detail, " after none"))) {
        const bool lost = call == kCall_CancelIo;
        const std::string line = lost ? "leftover 1024 lost  # error 6\r\n" : "leftover 1024 failed  # error 109\r\n";
        const std::string earlier = firstLines(ref, b.sessionLines);
        if (!lost) {
            e.outcome = "a failed read of leftovers, captured, exit 0";
            e.exitCode = 0;
            e.out = ref.run.out;
            e.folder = true;
            e.files = ref.run.files;
            e.files["session.txt"] = earlier + line + ref.run.files.at("session.txt").substr(earlier.size());
            return;
        }
        e.outcome = "leftovers lost, the session failed, exit 3";
        e.exitCode = 3;
        e.out = ref.device;
        e.err = "printer-capture: the session failed at the read of what the printer still held: that read "
                "could not be cancelled, so the response pipe was closed; nothing was sent." +
                failedSessionEnd(false);
        e.folder = true;
        e.sessionFailedStep = true;
        e.sessionPrefix = earlier + line;
        e.stopOwed = false;
        return;
    }
    const bool stop = f.detail.find("STOP") != std::string::npos;
    const std::string failedLine = ref.lines.size() > static_cast<size_t>(b.sessionLines)
                                       ? ref.lines[static_cast<size_t>(b.sessionLines)]
                                       : "";
    std::string failedStep;
    if (call == kCall_WriteFile) {
        failedStep = failedLine;
        const size_t ok = failedStep.find("write ok ");
        if (ok == 0)
            failedStep.replace(0, 9, "write failed ");
    } else {
        failedStep = failedLine.substr(0, failedLine.find(' ', 5)) + " failed  # error 109\r\n";
    }
    if (stop && ref.run.exitCode == 3) {
        // On the path of a session that failed already: its outcome stays,
        // the message tells how the stop went.
        asReference(e, f, "the stop failed after the session did, exit 3");
        for (const char* said : {"\nIt answered the stop command.", "\nIt did not answer the stop command."}) {
            const size_t at = e.err.find(said);
            if (at != std::string::npos)
                e.err.replace(at, std::strlen(said), call == kCall_WriteFile ? "\nThe stop command could not be sent."
                                                                             : "\nIt did not answer the stop command.");
        }
        // A stop that never left is not answered, but its reply's read
        // takes what the printer still sends of the reply the session gave
        // up on: whatever it got, one read of 8.
        const std::string text = firstLines(ref, b.sessionLines) + failedStep;
        std::string reply;
        if (call == kCall_WriteFile) {
            const std::string mine = fileOf(f.run, "session.txt");
            const size_t end = mine.find('\n', text.size());
            reply = startsWith(mine, text) && mine.compare(text.size(), 7, "read 8 ") == 0 && end != std::string::npos
                        ? mine.substr(text.size(), end + 1 - text.size())
                        : "read 8 (the stop reply's read)\r\n";
        }
        e.files["session.txt"] = text + reply + "end\r\n";
        return;
    }
    if (stop) {
        // The stop is owed once the greeting was taken; the session's
        // outcome does not hang on it. A stop that never left is never
        // answered: its reply's read runs out of time.
        e.outcome = "the stop failed, captured, exit 0";
        e.exitCode = 0;
        e.out = ref.run.out;
        e.folder = true;
        e.files = ref.run.files;
        std::string text = firstLines(ref, b.sessionLines) + failedStep;
        if (call == kCall_WriteFile)
            text += "read 8 timeout\r\n";
        e.files["session.txt"] = text + "end\r\n";
        return;
    }
    // The chunks stored before the failed step: the folder keeps them
    // readable too, in a file of their own.
    const int stored = b.sessionLines > 8 ? (b.sessionLines - 8) / 2 : 0;
    if (f.run.plan.silent) {
        // The greeting's read times out whatever the cancel and the wait
        // give: the session fails before a stop is owed.
        e.outcome = "the silent printer's read failed, exit 3";
        failedStep = failedLine;
    } else {
        e.outcome = stored > 0 ? "the session failed after a chunk was kept, exit 3" : "the session failed, exit 3";
    }
    e.exitCode = 3;
    e.out = ref.device;
    e.folder = true;
    e.sessionFailedStep = true;
    e.sessionPrefix = firstLines(ref, b.sessionLines) + failedStep;
    // Once the greeting was read, the stop is owed: its write and read follow.
    e.stopOwed = b.sessionLines > 6;
    e.err = "printer-capture: the session failed at " + failedStepWords(b.sessionLines, call == kCall_WriteFile) +
            (e.stopOwed ? stopWords(f.run) : "") + failedSessionEnd(f.run.plan.silent);
}

// ---- the files: session.txt's open and close, the report files ----

// A stream of session.txt or of a report file that could not be opened,
// written or closed.
void expectFile(Expect& e, const Failure& f)
{
    const Reference& ref = f.ref;
    const int32_t call = f.judged.call;
    // Writing nothing cannot fail: the count asked for, 0, is written.
    if (call == kCall_fwrite && f.size == 0) {
        asReference(e, f, "as without the fault (a write of nothing)");
        return;
    }
    if (f.stream == "session.txt" && call == kCall_fopen) {
        e.outcome = "session.txt refused, nothing kept, exit 4";
        e.exitCode = 4;
        e.out = ref.device;
        e.err = "printer-capture: cannot write into capture: access is denied (Windows error 5).\n";
        return;
    }
    if (f.stream == "session.txt") {
        // The close wrote it all: the tool cannot know, and says it may be cut.
        e.outcome = "session.txt's close failed, exit 4";
        e.exitCode = 4;
        e.out = ref.device;
        e.err = "printer-capture: cannot write capture\\session.txt whole: the disk is full (C runtime error "
                "28).\nIt ends where writing failed: the replay reads it up to its last whole line. Make room "
                "on the disk and run printer-capture again.\n";
        e.folder = true;
        e.files["session.txt"] = fileOf(ref.run, "session.txt");
        return;
    }
    for (const char* file : kReportFiles) {
        if (f.stream != file)
            continue;
        const int error = call == kCall_fopen ? EACCES : ENOSPC;
        e.outcome = std::string(file) + " not written, taken back, exit 4";
        e.exitCode = 4;
        e.out = ref.device;
        e.err = "printer-capture: cannot write capture\\" + f.stream + ": " + streamWords(error) +
                ".\nThe capture is incomplete: capture holds " + writtenBefore(f.stream) + " only. " +
                writeAdvice(error) + "\n";
        e.folder = true;
        e.files["session.txt"] = fileOf(ref.run, "session.txt");
        keepClosed(e, ref, f.before);
        return;
    }
}

// A file that could not be taken back: session.txt without a whole line,
// or a cut report file.
void expectTakingBack(Expect& e, const Failure& f)
{
    if (f.detail == "session.txt") {
        // session.txt without a whole line could not be taken back.
        asReference(e, f, "session.txt without a whole line stays, said");
        const std::string nothing = "Nothing was captured. ";
        const size_t at = e.err.find(nothing);
        if (at != std::string::npos)
            e.err.replace(at, nothing.size(), "It holds no whole line and could not be removed; delete it. ");
        const std::string line = good.lines.empty() ? "" : good.lines[0];
        e.folder = true;
        e.files["session.txt"] = f.run.plan.faults.front().call == kCall_fputs ? line.substr(0, line.size() / 2)
                                                                                : line;
        return;
    }
    // Taking a cut file back failed: it stays, and is said to be cut.
    asReference(e, f, "the cut file stays, said");
    for (const char* file : kReportFiles) {
        if (f.detail != file)
            continue;
        const std::string plain = " only. ";
        const size_t at = e.err.find(plain);
        if (at != std::string::npos)
            e.err.replace(at, plain.size(), std::string(", and ") + file + " cut short: delete it. ");
        const Fault first = f.run.plan.faults.front();
        const std::string whole = good.run.files.count(file) ? good.run.files.at(file) : "";
        e.files[file] = first.call == kCall_fwrite ? whole.substr(0, whole.size() / 2) : whole;
    }
}

// ---- what a case must give ----

// What the judged fault must give, from its call, site, detail and what the
// run had done before it. `ref` is the run it departs from. A path whose
// first fault ended the tool for lack of memory, or cut the recording, is
// judged by that first; every other call by the judge of what it is for.
Expect expect(const Run& run, const Reference& ref, int position)
{
    const CallRecord& r = run.log[static_cast<size_t>(position)];
    const Failure f = {run,
                       ref,
                       run.plan.faults.back(),
                       siteOf(r.site),
                       r.detail,
                       streamOf(r),
                       static_cast<uint32_t>(std::strtoul(r.detail, nullptr, 10)),
                       before(run, position, run.plan)};
    Expect e;
    if (f.before.memoryEnded) {
        expectMemoryEnding(e, f);
        return e;
    }
    if (f.before.sessionFailed >= 0 && expectAfterCutRecording(e, f))
        return e;
    switch (f.judged.call) {
    case kCall_malloc:
    case kCall_calloc:
    case kCall_realloc:
        expectHeap(e, f);
        break;
    case kCall_SetConsoleCtrlHandler:
    case kCall_SetDllDirectoryA:
    case kCall_GetConsoleProcessList:
        expectStartAndExit(e, f);
        break;
    case kCall_CreateDirectoryA:
    case kCall_SHGetFolderPathA:
    case kCall_RemoveDirectoryA:
        expectFolder(e, f);
        break;
    case kCall_SetupDiGetClassDevsA:
    case kCall_FormatMessageA:
    case kCall_SetupDiEnumDeviceInterfaces:
    case kCall_SetupDiGetDeviceInterfaceDetailA:
        expectDiscovery(e, f);
        break;
    case kCall_fflush:
    case kCall_fputs:
        expectRecording(e, f);
        break;
    case kCall_CreateFileA:
        expectPipeOpen(e, f);
        break;
    case kCall_WriteFile:
    case kCall_ReadFile:
    case kCall_GetOverlappedResult:
    case kCall_CancelIo:
        expectTransfer(e, f);
        break;
    case kCall_fopen:
    case kCall_fwrite:
    case kCall_fclose:
        expectFile(e, f);
        break;
    case kCall_remove:
        expectTakingBack(e, f);
        break;
    default:
        break;
    }
    return e;
}

// The raw report the session stores from a capture's steps: each chunk's
// payload and a CR, read after a header that announced it, until a step
// fails or the end header comes (a plain model of the session).
std::string storedReport(const Capture& capture)
{
    std::string raw;
    size_t at = 0;
    while (at < capture.steps.size() && !(capture.steps[at].kind == StepKind::Write && at > 1))
        ++at;
    for (++at; at + 1 < capture.steps.size(); at += 2) {
        const CaptureStep& header = capture.steps[at];
        if (header.kind != StepKind::Read || header.outcome != ReadOutcome::Data || header.bytes.size() != 12 ||
            header.bytes[3] != 0)
            break;
        const uint32_t length = (uint32_t(header.bytes[10]) << 8) | header.bytes[11];
        const CaptureStep& payload = capture.steps[at + 1];
        if (payload.kind != StepKind::Read || payload.outcome != ReadOutcome::Data || payload.bytes.size() != length)
            break;
        raw.append(payload.bytes.begin(), payload.bytes.end());
        raw += '\r';
    }
    return raw;
}

// The run's log up to the fault must be the reference's: the run departs
// from it there and not before (the reply's polls vary and are left out).
void checkSameStart(Run& run, const Reference& ref, int position)
{
    std::vector<const CallRecord*> mine, theirs;
    for (int i = 0; i < position; ++i)
        if (run.log[static_cast<size_t>(i)].call != kCall_GetOverlappedResult)
            mine.push_back(&run.log[static_cast<size_t>(i)]);
    for (const CallRecord& r : ref.run.log)
        if (r.call != kCall_GetOverlappedResult && mine.size() > theirs.size())
            theirs.push_back(&r);
    for (size_t i = 0; i < mine.size(); ++i) {
        if (i >= theirs.size() || mine[i]->call != theirs[i]->call || mine[i]->index != theirs[i]->index ||
            std::strcmp(mine[i]->detail, theirs[i]->detail) != 0) {
            problem(run, "before the fault, call %zu (%s %d) is not the run's it departs from", i + 1,
                    faultCallName(mine[i]->call), mine[i]->index);
            return;
        }
    }
}

std::string shown(const std::string& text)
{
    std::string s;
    for (char c : text) {
        if (c == '\n')
            s += "\\n";
        else if (c == '\r')
            s += "\\r";
        else
            s += c;
    }
    return s.size() > 400 ? s.substr(0, 400) + "..." : s;
}

void judge(Run& run, const Expect& e)
{
    if (run.exitCode != e.exitCode)
        problem(run, "exit code %d where %d is specified", run.exitCode, e.exitCode);
    if (e.exitCode == 0 && (e.files.size() != 4 || e.sessionFailedStep))
        problem(run, "the table expects exit code 0 with an incomplete capture");
    // Standard output.
    if (e.outLines) {
        const std::vector<std::string> want = outLines(good.run), seen = outLines(run);
        bool prefix = seen.size() <= want.size() - 1 && seen.size() >= e.outAtLeast;
        for (size_t i = 0; prefix && i < seen.size(); ++i)
            prefix = seen[i] == want[i];
        if (!prefix)
            problem(run, "standard output \"%s\", where the good capture's first lines are specified",
                    shown(run.out).c_str());
    } else if (run.out != e.out) {
        problem(run, "standard output \"%s\" where \"%s\" is specified", shown(run.out).c_str(), shown(e.out).c_str());
    }
    // Standard error: the message, word for word.
    const bool errRight = e.errEnd.empty() ? run.err == e.err
                                           : startsWith(run.err, e.err) && endsWith(run.err, e.errEnd) &&
                                                 run.err.size() > e.err.size() + e.errEnd.size() &&
                                                 run.err.find('\n', e.err.size()) == run.err.size() - 1;
    if (!errRight)
        problem(run, "message \"%s\" where \"%s%s%s\" is specified", shown(run.err).c_str(), shown(e.err).c_str(),
                e.errEnd.empty() ? "" : "...", shown(e.errEnd).c_str());
    // The folder.
    if (!run.strays.empty())
        problem(run, "%s made beside the capture folder", run.strays[0].c_str());
    if (run.folder != e.folder)
        problem(run, run.folder ? "the capture folder is left" : "no capture folder");
    for (const auto& file : run.files) {
        if (e.sessionFailedStep && file.first == "session.txt")
            continue;
        if (e.sessionFailedStep && (file.first == "report.raw" || file.first == "report-partial.txt"))
            continue;
        auto want = e.files.find(file.first);
        if (want == e.files.end())
            problem(run, "the folder holds %s (%zu bytes), which is not specified", file.first.c_str(),
                    file.second.size());
        else if (want->second != file.second)
            problem(run, "%s differs: \"%s\" where \"%s\" is specified", file.first.c_str(),
                    shown(file.second).c_str(), shown(want->second).c_str());
    }
    for (const auto& file : e.files)
        if (!run.files.count(file.first))
            problem(run, "no %s in the folder", file.first.c_str());
    if (e.sessionFailedStep) {
        // The session's own steps up to the failure, exactly; then the stop,
        // when one was owed; the end line; report.raw as those steps stored it.
        const std::string text = run.files.count("session.txt") ? run.files.at("session.txt") : "";
        Capture capture;
        std::string error;
        if (!startsWith(text, e.sessionPrefix))
            problem(run, "session.txt \"%s\" does not begin with \"%s\"", shown(text).c_str(),
                    shown(e.sessionPrefix).c_str());
        else if (!parseCapture(text, capture, error))
            problem(run, "session.txt does not read: %s", error.c_str());
        else if (capture.interrupted || capture.endedEarly)
            problem(run, "session.txt is interrupted or without its end");
        else {
            Capture upTo;
            parseCapture(e.sessionPrefix + "end\r\n", upTo, error);
            const size_t extra = capture.steps.size() - upTo.steps.size();
            const bool stop = extra == 2 && capture.steps[upTo.steps.size()].kind == StepKind::Write &&
                              capture.steps[upTo.steps.size()].bytes == std::vector<uint8_t>{'M', 'A', 'A', '-', 'S',
                                                                                              'T', 'O', 'P', '\n'} &&
                              capture.steps.back().kind == StepKind::Read && capture.steps.back().asked == 8;
            if (e.stopOwed ? !stop : extra != 0)
                problem(run, "session.txt has %zu steps after the failed one, where %s is specified", extra,
                        e.stopOwed ? "the stop's write and read" : "none");
            const std::string raw = run.files.count("report.raw") ? run.files.at("report.raw") : "(none)";
            if (raw != storedReport(capture))
                problem(run, "report.raw (%zu bytes) is not what the session stored from its steps (%zu bytes)",
                        raw.size(), storedReport(capture).size());
            // What was stored, rewritten as the report box shows a report;
            // nothing stored, no such file.
            const std::string partial = partialOf(storedReport(capture));
            if (partial.empty() ? run.files.count("report-partial.txt") != 0
                                : fileOf(run, "report-partial.txt") != partial)
                problem(run, "report-partial.txt \"%s\" where \"%s\" is specified",
                        shown(fileOf(run, "report-partial.txt")).c_str(), shown(partial).c_str());
        }
    }
    // Never a success with an incomplete capture, whatever the table expects.
    if (run.exitCode == 0) {
        Capture capture;
        std::string error;
        const bool whole = run.files.size() == 4 && run.files.count("session.txt") &&
                           parseCapture(run.files.at("session.txt"), capture, error) && !capture.interrupted &&
                           !capture.endedEarly && run.files.count("report.raw") &&
                           run.files.at("report.raw") == storedReport(capture) && run.files.count("report.txt") &&
                           run.files.count("fields.txt") && !run.files.at("fields.txt").empty();
        if (!whole)
            problem(run, "exit code 0 with an incomplete capture");
    }
    // What the tool made and must have given back.
    for (const TrackedObject& t : run.left) {
        const std::string where = siteOf(t.site);
        if (t.kind == kHeapBlocks && startsWith(where, "_GLOBAL__sub_I__ZN9__gnu_cxx9__freeres"))
            continue; // the C++ runtime's exception pool, kept for good
        if (t.kind == kHeapBlocks && e.heapMayStay)
            continue;
        if (t.kind == kDeviceSets && e.setMayStay)
            continue;
        problem(run, "%s left at exit: made at %s%s%s (%u bytes)", faultObjectName(t.kind), where.c_str(),
                t.name[0] ? ", " : "", t.name, t.size);
    }
    for (int32_t kind = 0; kind < kFaultObjectCount; ++kind)
        if (run.live[kind] < 0)
            problem(run, "%d more %s given back than made", -run.live[kind], faultObjectName(kind));
}

// ---- the table ----

// Calls whose number varies from run to run: a reply's polls follow the
// timing. An index counted once may not come again.
bool mayBeUnreached(int32_t call)
{
    return call == kCall_GetOverlappedResult;
}

struct Judged {
    bool reached = false;
    std::string outcome;
    Phase phase = kStart;
    std::string line;
};

const Reference& referenceFor(const Case& c);

Judged judgeCase(const Case& c, Run& run)
{
    Judged j;
    const Reference& ref = referenceFor(c);
    for (size_t f = 0; f + 1 < c.faults.size(); ++f)
        if (positionOf(run, c.faults[f]) < 0)
            problem(run, "the path's %s %d was not made", faultCallName(c.faults[f].call), c.faults[f].index);
    const int position = positionOf(run, c.faults.back());
    j.reached = position >= 0;
    if (!j.reached) {
        if (run.failures.empty() && !mayBeUnreached(c.faults.back().call))
            problem(run, "the planned call was not made");
        return j;
    }
    const CallRecord& r = run.log[static_cast<size_t>(position)];
    // A path is named by the phase it departs from.
    const int from = positionOf(run, c.faults.front());
    j.phase = phasesOf(run.log)[static_cast<size_t>(from >= 0 ? from : position)];
    checkSameStart(run, ref, position);
    const Expect e = expect(run, ref, position);
    j.outcome = e.outcome;
    if (e.outcome == "unknown")
        problem(run, "no outcome written down for %s at %s (%s) in %s; it gave exit code %d, \"%s\"",
                faultCallName(r.call), siteOf(r.site).c_str(), r.detail, kPhaseNames[j.phase], run.exitCode,
                shown(run.err).c_str());
    else
        judge(run, e);
    j.line = siteName(table.symbols, r.site, r.detail);
    return j;
}

std::map<std::string, Reference> cache;

const Reference& referenceFor(const Case& c)
{
    if (c.faults.size() <= 1 && !c.silent)
        return good;
    const Case o = opener(c);
    const std::string key = describe(o);
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    return cache[key] = makeReference(runCopy(o));
}

void printCounts(const Run& run)
{
    const std::vector<Phase> phases = phasesOf(run.log);
    std::printf("without a fault, calls counted per phase (");
    for (int p = 0; p < kPhaseCount; ++p)
        std::printf("%s%s", p ? ", " : "", kPhaseNames[p]);
    std::printf("; total):\n");
    int32_t sums[kPhaseCount] = {};
    std::string never;
    for (int32_t c = 0; c < kFaultCallCount; ++c) {
        int32_t per[kPhaseCount] = {}, total = 0;
        for (size_t i = 0; i < run.log.size(); ++i)
            if (run.log[i].call == c) {
                ++per[phases[i]];
                ++total;
            }
        if (total == 0) {
            never += std::string(never.empty() ? "" : ", ") + faultCallName(c);
            continue;
        }
        std::printf("  %-34s", faultCallName(c));
        for (int p = 0; p < kPhaseCount; ++p) {
            std::printf(" %5d", per[p]);
            sums[p] += per[p];
        }
        std::printf("  %5d\n", total);
    }
    std::printf("  %-34s", "all");
    int32_t total = 0;
    for (int p = 0; p < kPhaseCount; ++p) {
        std::printf(" %5d", sums[p]);
        total += sums[p];
    }
    std::printf("  %5d\n", total);
    std::printf("  never called: %s\n", never.empty() ? "none" : never.c_str());
    int32_t ownHeap = 0, runtimeHeap = 0;
    for (const CallRecord& r : run.log)
        if (r.call == kCall_malloc || r.call == kCall_calloc || r.call == kCall_realloc)
            ++(siteOf(r.site) == "operator new" || siteOf(r.site) == "main" || siteOf(r.site) == "listInterfaces" ||
                       siteOf(r.site) == "normalizeReport"
                   ? ownHeap
                   : runtimeHeap);
    std::printf("  heap calls: %d the tool's own (its code, its strings and lists through operator new), %d the "
                "runtime's; the runtime's start-up allocations, passed on and not counted: %d\n",
                ownHeap, runtimeHeap, run.startupAllocations);
}

} // namespace

int main(int argc, char** argv)
{
    if (const int code = openTable("capture_fault_driver", argc, argv, table); code >= 0)
        return code;
    const DWORD began = GetTickCount();
    if (!startTablePrinter(simulator, "CAPFAULTS" + std::to_string(GetCurrentProcessId()), table.reportPath)) {
        std::printf("FAIL the simulator did not start\n");
        return 1;
    }

    // The capture without a fault: every file whole, nothing left.
    good = makeReference(runCopy(Case()));
    printCounts(good.run);
    {
        Run& g = good.run;
        if (g.exitCode != 0 || good.device.empty() || g.files.size() != 4 || !g.err.empty())
            problem(g, "exit code %d, message \"%s\", %zu files: not a capture", g.exitCode, shown(g.err).c_str(),
                    g.files.size());
        Expect whole;
        whole.exitCode = 0;
        whole.out = g.out;
        whole.folder = true;
        whole.files = g.files;
        judge(g, whole);
        Capture capture;
        std::string error;
        if (g.files.count("session.txt") && (!parseCapture(g.files["session.txt"], capture, error) ||
                                              storedReport(capture) != g.files["report.raw"]))
            problem(g, "session.txt and report.raw do not agree: %s", error.c_str());
        printFailures(g.failures, "without a fault");
        if (!g.failures.empty()) {
            stopSimulator(simulator);
            return 1;
        }
    }

    if (table.mode == "all") {
        addEveryCall(table.cases, good.run.calls);
        // The silent printer: the cancel after the greeting's wait, and the
        // wait after the cancel.
        const Run silent = runCopy({true, {}});
        printFailures(silent.failures, "against a silent printer");
        int32_t cancels = 0, lastWait = 0;
        for (const CallRecord& r : silent.log) {
            if (r.call == kCall_CancelIo)
                ++cancels;
            if (r.call == kCall_GetOverlappedResult && startsWith(r.detail, "waiting"))
                lastWait = r.index;
        }
        std::printf("against a silent printer: exit code %d, %d cancels, the wait after the last is "
                    "GetOverlappedResult %d\n", silent.exitCode, cancels, lastWait);
        if (!silent.failures.empty() || silent.exitCode != 3 || cancels == 0 || lastWait == 0) {
            std::printf("FAIL against a silent printer: the read did not time out as it should\n");
            stopSimulator(simulator);
            return 1;
        }
        for (int32_t i = 1; i <= cancels; ++i)
            table.cases.push_back({true, {{kCall_CancelIo, i}}});
        table.cases.push_back({true, {{kCall_GetOverlappedResult, lastWait}}});
    }
    if (table.mode == "count") {
        stopSimulator(simulator);
        return 0;
    }

    Tally tally;
    std::map<std::string, bool> pathsOpened; // outcome and phase whose first case opened its path
    for (size_t at = 0; at < table.cases.size(); ++at) {
        const Case c = table.cases[at];
        Run run = runCopy(c);
        const Judged j = judgeCase(c, run);
        std::string phase = j.reached ? kPhaseNames[j.phase] : "-";
        if (c.faults.size() > 1)
            phase += "*";
        std::printf("%-40s %-11s %-44s ", describe(c).c_str(), phase.c_str(), j.reached ? j.line.c_str() : "-");
        printVerdict(tally, run.failures, j.reached, j.outcome, run.ms);
        // In the whole table, the first case of each failing outcome of each
        // call in each phase opens its path: the calls it made after its
        // fault, each failed in turn after it. A reply's polls are left out
        // there, and open none: their failure is the read's, judged without
        // a path, and their number varies.
        const std::string kind =
            j.outcome + " of " + faultCallName(c.faults.back().call) + " in " + kPhaseNames[j.phase];
        if (table.mode == "all" && j.reached && run.failures.empty() && c.faults.size() == 1 && !c.silent &&
            run.exitCode != 0 && !mayBeUnreached(c.faults.back().call) && !pathsOpened[kind]) {
            pathsOpened[kind] = true;
            const int position = positionOf(run, c.faults.back());
            for (size_t i = static_cast<size_t>(position) + 1; i < run.log.size(); ++i)
                if (run.log[i].call != kCall_GetOverlappedResult)
                    table.cases.push_back({false, {c.faults.back(), {run.log[i].call, run.log[i].index}}});
        }
    }
    stopSimulator(simulator);
    printTotals("capture faults", table.cases.size(), tally, began);
    return tally.failed == 0 ? 0 : 1;
}
