/*
 * The counting wrappers of the benchmark's copy of the program (see
 * bench_hooks_win.h): each makes the real call and, while the driver has
 * the block armed, adds what it took to the shared counters (bench_counters.h).
 * The block lives in a named file mapping made before WinMain runs, so it is
 * there as soon as the dialog is. Only the read worker sleeps and fills the
 * report box, so the sums have one writer; the driver reads them once the
 * cycle has ended.
 */
#include <cstdlib>
#include <cstring>

#include "app/app_win.h"
#include "bench_counters.h"

#undef Sleep
#undef SetWindowTextA
#undef SetWindowTextW

namespace {

BenchCounters* openCounters()
{
    // No printf family: the copy stays as close to the program as it can.
    char name[sizeof kBenchCountersName + 16];
    std::memcpy(name, kBenchCountersName, sizeof kBenchCountersName);
    _ultoa(GetCurrentProcessId(), name + sizeof kBenchCountersName - 1, 10);
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(BenchCounters), name);
    if (mapping == nullptr)
        return nullptr;
    // The mapping stays open for the life of the process.
    auto* counters = static_cast<BenchCounters*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (counters != nullptr) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        counters->frequency = frequency.QuadPart;
    }
    return counters;
}

BenchCounters* const counters = openCounters();

int64_t now()
{
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

bool armed()
{
    return counters != nullptr && __atomic_load_n(&counters->armed, __ATOMIC_SEQ_CST) != 0;
}

// The reading text opens the cycle; done or failure ends it, and with it the
// figures, so the worker's next poll is not counted.
void countStatusText(int64_t end)
{
    if (++counters->statusTexts == 1) {
        counters->cycleStartedAt = end;
    } else {
        counters->cycleEndedAt = end;
        __atomic_store_n(&counters->armed, 0, __ATOMIC_SEQ_CST);
    }
}

} // namespace

void benchSleep(DWORD milliseconds, const char* sourceFile)
{
    const int64_t start = now();
    Sleep(milliseconds);
    const int64_t end = now();
    if (!armed())
        return;
    SleepCount& sum = std::strstr(sourceFile, "read_worker_win") ? counters->workerPolls
                      : std::strstr(sourceFile, "pipe_transfer_win") ? counters->replyPolls
                                                                       : counters->otherSleeps;
    ++sum.count;
    // A sleep that began before the click counts from the click on.
    sum.ticks += end - (start > counters->armedAt ? start : counters->armedAt);
}

namespace {

// One window text set, from `start` to `end`; `filled` when it was not empty.
void countText(HWND window, bool filled, int64_t start, int64_t end)
{
    if (!armed())
        return;
    if (window == reportBox && filled) {
        ++counters->reportFills;
        counters->reportFillTicks += end - start;
    } else if (window == statusBar) {
        // Only when the interface text's UTF-16 copy could not be had.
        countStatusText(end);
    }
}

} // namespace

BOOL benchSetWindowTextA(HWND window, LPCSTR text)
{
    const int64_t start = now();
    const BOOL result = SetWindowTextA(window, text);
    countText(window, text != nullptr && text[0] != '\0', start, now());
    return result;
}

BOOL benchSetWindowTextW(HWND window, LPCWSTR text)
{
    const BOOL result = SetWindowTextW(window, text);
    const int64_t end = now();
    if (armed() && window == statusBar)
        countStatusText(end);
    return result;
}
