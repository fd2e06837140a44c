/*
 * The Windows half of script/bench: times the program under Wine from
 * outside, working its dialog through window messages as the end-to-end
 * driver does (tests/support), and reads what the benchmark's copy of the
 * program counted inside (bench_counters.h).
 *
 *   bench_driver full|quick BENCH_EXE PROGRAM_EXE MINIMAL_EXE
 *
 * Reads: BENCH_EXE (the program's objects linked beside the counting harness;
 * its symbols beside it name the sites of its sleeps) against the printer
 * simulator serving the 10 KB and the 100 KB sample, each in 1,023-byte
 * chunks and one chunk per line; per case one read to warm up, then five
 * timed ones, from the click to the done status with get-data enabled
 * again. Start-up: PROGRAM_EXE (the shipped program) and MINIMAL_EXE (one
 * empty dialog) in turn, ten times each, from CreateProcess to the dialog
 * being visible. "quick" makes one read of the first case, untimed warm-up
 * left out, and one start-up of each: a check that every piece still works.
 *
 * Prints one tab-separated line per measurement (the columns are named in
 * the lines that start with "#") for script/bench to sum up, and exits
 * with 1 when something did not work: a read that failed or showed other
 * than the one before, or counters that do not add up.
 */
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_counters.h"
#include "code_sites.h"
#include "program_dialog.h"
#include "scrambled_assets.h"
#include "test_support.h"

namespace {

// Far more than the slowest read seen (the 100 KB sample a line per chunk):
// a read that takes this long is broken, not slow.
constexpr DWORD kReadLimitMs = 120000;
constexpr DWORD kStartLimitMs = 30000;

int failures = 0;

void fail(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("FAIL %s\n", text);
    std::fflush(stdout);
    ++failures;
}

int64_t now()
{
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

double frequency()
{
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return static_cast<double>(value.QuadPart);
}

double milliseconds(int64_t ticks)
{
    return static_cast<double>(ticks) * 1000.0 / frequency();
}

// ---- start-up ----

// From CreateProcess until findDialog sees the dialog, asked every
// millisecond; then closed as the close box does. -1 when it did not show.
double timeStart(const std::string& exe)
{
    ChildProcess process;
    const int64_t start = now();
    if (!startProcess(quoted(exe), process)) {
        fail("cannot start %s", exe.c_str());
        return -1;
    }
    HWND dialog = nullptr;
    const DWORD begun = GetTickCount();
    while ((dialog = findDialog(process.id, nullptr, 0)) == nullptr && GetTickCount() - begun < kStartLimitMs)
        Sleep(1);
    const int64_t shown = now();
    if (dialog == nullptr) {
        fail("%s showed no dialog within %lu ms", exe.c_str(), static_cast<unsigned long>(kStartLimitMs));
        finishProcess(process, 0);
        return -1;
    }
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    int code = finishProcess(process, 10000);
    if (code != 0)
        fail("%s ended with %d", exe.c_str(), code);
    return milliseconds(shown - start);
}

// ---- reads ----

struct Case {
    const char* sample;   // size as the table names it
    const char* file;     // in tools/printer-sim/reports
    const char* chunking; // as the table names it
    std::vector<std::string> options;
};

const Case kCases[] = {
    {"10 KB", "demo-laser-100.txt", "1023-byte chunks", {"--chunk", "1023"}},
    {"10 KB", "demo-laser-100.txt", "chunk per line", {}},
    {"100 KB", "demo-laser-500-100k.txt", "1023-byte chunks", {"--chunk", "1023"}},
    {"100 KB", "demo-laser-500-100k.txt", "chunk per line", {}},
};

BenchCounters* openCounters(DWORD processId)
{
    const std::string name = kBenchCountersName + std::to_string(processId);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    if (mapping == nullptr)
        return nullptr;
    // Open for as long as the driver runs.
    return static_cast<BenchCounters*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
}

void arm(BenchCounters& counters, int64_t at)
{
    const int64_t frequency = counters.frequency;
    BenchCounters cleared = {};
    cleared.frequency = frequency;
    cleared.armedAt = at;
    counters = cleared;
    __atomic_store_n(&counters.armed, 1, __ATOMIC_SEQ_CST);
}

bool disarmed(BenchCounters& counters)
{
    return __atomic_load_n(&counters.armed, __ATOMIC_SEQ_CST) == 0;
}

std::string doneText;
std::vector<CodeSymbol> benchSymbols;

// The program's sleeps, by the function they were made in: the read
// worker's poll of readRequested, the transfer's reply polls, and any other.
struct SleepCount {
    int32_t count = 0;
    int64_t ticks = 0;
};
struct Sleeps {
    SleepCount workerPolls, replyPolls, leftoverPolls, other;
};

Sleeps sleepsOf(const BenchCounters& c)
{
    Sleeps sleeps;
    for (int i = 0; i < c.sleepSites && i < kSleepSites; ++i) {
        const std::string function = functionAt(benchSymbols, c.sleeps[i].site);
        SleepCount& sum = function == "ReadWorker"         ? sleeps.workerPolls
                          : function == "pipeRead"         ? sleeps.replyPolls
                          : function == "pipeReadLeftover" ? sleeps.leftoverPolls
                                                           : sleeps.other;
        sum.count += c.sleeps[i].count;
        sum.ticks += c.sleeps[i].ticks;
    }
    sleeps.other.count += c.unplacedSleeps;
    return sleeps;
}

// One read: the click, then get-data and the status bar asked every
// millisecond until the cycle has ended. True when it ended with the done
// text; `elapsedMs` from the click to the moment that was seen, `clickMs`
// until the dialog had handled the click (BM_CLICK returned).
bool timedRead(App& app, BenchCounters& counters, double& elapsedMs, double& clickMs)
{
    const int64_t start = now();
    arm(counters, start);
    click(app.item(kGetData));
    clickMs = milliseconds(now() - start);
    const DWORD begun = GetTickCount();
    for (unsigned turn = 0;; ++turn) {
        // The click disabled get-data; only the end of a cycle enables it,
        // and a failed one only once its box has been closed.
        if (app.enabled(kGetData) && disarmed(counters)) {
            elapsedMs = milliseconds(now() - start);
            std::string status = app.status();
            if (status == doneText)
                return true;
            fail("the read ended with the status \"%s\"", status.c_str());
            return false;
        }
        if (turn % 50 == 49) {
            HWND box = findDialog(app.process.id, app.dialog, 0);
            if (box != nullptr && GetDlgItem(box, IDOK) != nullptr) {
                fail("the read failed: %s", windowText(GetDlgItem(box, kMessageText)).c_str());
                click(GetDlgItem(box, IDOK));
                waitUntil([&] { return app.enabled(kGetData); }, 15000);
                return false;
            }
        }
        if (GetTickCount() - begun > kReadLimitMs) {
            fail("the read did not end within %lu ms", static_cast<unsigned long>(kReadLimitMs));
            return false;
        }
        Sleep(1);
    }
}

// The program's figures for the read just made must fit together: the
// cycle began and ended after the click, the report was filled once, every
// counted sleep lies between the click and the cycle's end (they run on the
// worker, one after the other, before the done text), and nothing else slept.
bool checkCounters(const BenchCounters& c)
{
    bool good = true;
    auto check = [&](bool condition, const char* what) {
        if (!condition) {
            fail("counters: %s", what);
            good = false;
        }
    };
    check(c.statusTexts == 2, "the cycle's two status texts");
    check(c.armedAt < c.cycleStartedAt && c.cycleStartedAt < c.cycleEndedAt, "click, cycle start, cycle end in order");
    check(c.reportFills == 1, "one fill of the report box");
    const Sleeps s = sleepsOf(c);
    check(s.other.count == 0, "no sleep but the three polls");
    check(s.workerPolls.count > 0, "the worker's poll seen (named ReadWorker in the copy's symbols)");
    const int64_t window = c.cycleEndedAt - c.armedAt;
    check(s.workerPolls.ticks >= 0 && s.replyPolls.ticks >= 0 && s.leftoverPolls.ticks >= 0 &&
              s.workerPolls.ticks + s.replyPolls.ticks + s.leftoverPolls.ticks + c.reportFillTicks <= window,
          "sleeps and fill within the cycle");
    // The leftovers' polls lie between the cycle's first read and first write.
    check(c.firstReadAt != 0 && c.firstWriteAt != 0, "the cycle read and wrote the pipes");
    check(s.leftoverPolls.count == 0 || (c.firstReadAt < c.firstWriteAt &&
                                         s.leftoverPolls.ticks <= c.firstWriteAt - c.firstReadAt),
          "the leftovers' polls before the start command");
    check(s.workerPolls.ticks <= c.cycleStartedAt - c.armedAt, "the worker's polls before the cycle began");
    return good;
}

void runReads(const std::string& benchExe, bool quick)
{
    std::string problem;
    if (!loadCodeSymbols(benchExe, benchSymbols, problem)) {
        fail("the benchmark copy's symbols: %s", problem.c_str());
        return;
    }
    App app;
    if (!startApp(benchExe, app)) {
        fail("the benchmark copy's dialog did not show");
        return;
    }
    BenchCounters* counters = openCounters(app.process.id);
    if (counters == nullptr || counters->frequency == 0) {
        fail("the benchmark copy has no counters: is it the program with its wrappers?");
        closeApp(app);
        return;
    }
    std::printf("# read\tsample\tchunking\tread\tclick_to_done_ms\tclick_handled_ms\tinside_ms\tworker_sleeps\tworker_ms"
                "\treply_sleeps\treply_ms\tfill_ms\tshown_bytes\tleftover_sleeps\tleftover_sleep_ms\tleftover_ms\n");
    const double ticksPerMs = static_cast<double>(counters->frequency) / 1000.0;
    int simulators = 0;
    for (const Case& c : kCases) {
        std::vector<std::string> arguments = {"--id", "BENCH" + std::to_string(GetCurrentProcessId()) + "N" +
                                                          std::to_string(++simulators)};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"report", sampleReport(c.file)});
        SimulatorProcess sim;
        if (!startSimulator(sim, arguments)) {
            fail("the simulator did not start for %s, %s", c.sample, c.chunking);
            break;
        }
        const unsigned warmUps = quick ? 0 : 1;
        const unsigned reads = warmUps + (quick ? 1 : 5);
        std::string firstShown;
        for (unsigned read = 1; read <= reads && failures == 0; ++read) {
            // One pipe instance: the next cycle starts once the last is wound up.
            if (!waitUntilListening(sim, read)) {
                fail("the simulator does not listen for read %u", read);
                break;
            }
            double elapsed = 0, clicked = 0;
            if (!timedRead(app, *counters, elapsed, clicked) || !checkCounters(*counters))
                break;
            const std::string shown = app.text(kReportBox);
            if (read == 1)
                firstShown = shown;
            if (shown.empty() || shown != firstShown) {
                fail("read %u of %s, %s showed %s", read, c.sample, c.chunking,
                     shown.empty() ? "nothing" : "other than the first");
                break;
            }
            if (read <= warmUps)
                continue;
            const BenchCounters& k = *counters;
            const Sleeps sleeps = sleepsOf(k);
            // From the first read to the start command's write; a cycle
            // that wrote before it read took no leftovers: -1, not measured.
            const double leftoverMs =
                k.firstReadAt < k.firstWriteAt ? (k.firstWriteAt - k.firstReadAt) / ticksPerMs : -1.0;
            std::printf("read\t%s\t%s\t%u\t%.2f\t%.2f\t%.2f\t%d\t%.2f\t%d\t%.2f\t%.2f\t%zu\t%d\t%.2f\t%.2f\n", c.sample,
                        c.chunking, read - warmUps, elapsed, clicked, (k.cycleEndedAt - k.armedAt) / ticksPerMs,
                        sleeps.workerPolls.count, sleeps.workerPolls.ticks / ticksPerMs, sleeps.replyPolls.count,
                        sleeps.replyPolls.ticks / ticksPerMs, k.reportFillTicks / ticksPerMs, shown.size(),
                        sleeps.leftoverPolls.count, sleeps.leftoverPolls.ticks / ticksPerMs, leftoverMs);
            std::fflush(stdout);
        }
        stopSimulator(sim);
        if (quick || failures != 0)
            break;
    }
    int code = closeApp(app);
    if (code != 0)
        fail("the benchmark copy ended with %d", code);
}

void runStarts(const std::string& programExe, const std::string& minimalExe, unsigned starts)
{
    std::printf("# start\texe\trun\tms\n");
    // In turn, so that the machine's load falls on both alike.
    for (unsigned run = 1; run <= starts && failures == 0; ++run) {
        for (const char* which : {"program", "minimal"}) {
            const double ms = timeStart(which[0] == 'p' ? programExe : minimalExe);
            if (ms < 0)
                return;
            std::printf("start\t%s\t%u\t%.2f\n", which, run, ms);
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc != 5 || (mode != "full" && mode != "quick")) {
        std::printf("usage: bench_driver full|quick BENCH_EXE PROGRAM_EXE MINIMAL_EXE\n");
        return 2;
    }
    const bool quick = mode == "quick";
    doneText = assetText(kDoneStatus);
    runReads(windowsPath(argv[2]), quick);
    if (failures == 0)
        runStarts(windowsPath(argv[3]), windowsPath(argv[4]), quick ? 1 : 10);
    std::printf("bench_driver: %s\n", failures == 0 ? "done" : "FAILED");
    return failures == 0 ? 0 : 1;
}
