/*
 * The harness of the benchmark's copy of the program: linked beside the very
 * objects and libraries the shipped exe is linked from, it stands in the
 * import slots of Sleep, SetWindowTextA and SetWindowTextW (the interface
 * texts reach the status bar through the W call), and of ReadFile and
 * WriteFile, whose first calls of a cycle mark the reads of leftovers
 * before the start command, so that the program's
 * unchanged calls through __imp__Sleep@4 and the others land here. Each
 * wrapper makes the real call (found with GetProcAddress: calling it by
 * name would pull the import library's slot in again) and, while the driver
 * has the block armed, adds what it took to the shared counters
 * (bench_counters.h). Sleeps are kept per call site, the return address
 * relative to the image base; the driver names the function from the
 * copy's symbols.
 *
 * The block lives in a named file mapping made by a static initialiser, so
 * it is there before the dialog is. Only the read worker sleeps and fills
 * the report box while armed, so the sums have one writer; the driver reads
 * them once the cycle has ended.
 */
#include <cstring>
#include <type_traits>

#include "app/app_win.h"
#include "bench_counters.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

decltype(&Sleep) realSleep;
decltype(&SetWindowTextA) realSetWindowTextA;
decltype(&SetWindowTextW) realSetWindowTextW;
decltype(&ReadFile) realReadFile;
decltype(&WriteFile) realWriteFile;

// The real function of that name; the detour through void (*)() is the
// cast GCC takes between function types without a warning.
template <typename T>
void findReal(T& pointer, const char* dll, const char* name)
{
    pointer = reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(LoadLibraryA(dll), name)));
}

// Before any thread of the program's exists (a static initialiser), and
// again by a call that might come earlier: the same values either way.
void resolve()
{
    if (realSleep != nullptr)
        return;
    findReal(realSetWindowTextA, "user32.dll", "SetWindowTextA");
    findReal(realSetWindowTextW, "user32.dll", "SetWindowTextW");
    findReal(realReadFile, "kernel32.dll", "ReadFile");
    findReal(realWriteFile, "kernel32.dll", "WriteFile");
    findReal(realSleep, "kernel32.dll", "Sleep");
}

BenchCounters* counters = nullptr;

__attribute__((constructor)) void openCounters()
{
    resolve();
    // No printf family: the copy stays as close to the program as it can.
    char name[sizeof kBenchCountersName + 16];
    std::memcpy(name, kBenchCountersName, sizeof kBenchCountersName);
    _ultoa(GetCurrentProcessId(), name + sizeof kBenchCountersName - 1, 10);
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(BenchCounters), name);
    if (mapping == nullptr)
        return;
    // The mapping stays open for the life of the process.
    auto* block = static_cast<BenchCounters*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (block != nullptr) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        block->frequency = frequency.QuadPart;
    }
    counters = block;
}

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

uint32_t siteOf(void* returnAddress)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(returnAddress) -
                                 reinterpret_cast<uintptr_t>(&__ImageBase));
}

void WINAPI wrapSleep(DWORD milliseconds)
{
    resolve();
    const uint32_t site = siteOf(__builtin_return_address(0));
    const int64_t start = now();
    realSleep(milliseconds);
    const int64_t end = now();
    if (!armed())
        return;
    SleepSite* sum = nullptr;
    for (int i = 0; i < counters->sleepSites; ++i)
        if (counters->sleeps[i].site == site)
            sum = &counters->sleeps[i];
    if (sum == nullptr && counters->sleepSites < kSleepSites) {
        sum = &counters->sleeps[counters->sleepSites++];
        sum->site = site;
    }
    if (sum == nullptr) {
        ++counters->unplacedSleeps;
        return;
    }
    ++sum->count;
    // A sleep that began before the click counts from the click on.
    sum->ticks += end - (start > counters->armedAt ? start : counters->armedAt);
}

BOOL WINAPI wrapSetWindowTextA(HWND window, LPCSTR text)
{
    resolve();
    const int64_t start = now();
    const BOOL result = realSetWindowTextA(window, text);
    const int64_t end = now();
    if (armed()) {
        if (window == reportBox && text != nullptr && text[0] != '\0') {
            ++counters->reportFills;
            counters->reportFillTicks += end - start;
        } else if (window == statusBar) {
            // Only when the interface text's UTF-16 copy could not be had.
            countStatusText(end);
        }
    }
    return result;
}

BOOL WINAPI wrapSetWindowTextW(HWND window, LPCWSTR text)
{
    resolve();
    const BOOL result = realSetWindowTextW(window, text);
    const int64_t end = now();
    if (armed() && window == statusBar)
        countStatusText(end);
    return result;
}

// Only the worker reads and writes the printer's pipes while armed.
BOOL WINAPI wrapReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD received, LPOVERLAPPED overlapped)
{
    resolve();
    if (armed() && counters->firstReadAt == 0)
        counters->firstReadAt = now();
    return realReadFile(file, buffer, count, received, overlapped);
}

BOOL WINAPI wrapWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    resolve();
    if (armed() && counters->firstWriteAt == 0)
        counters->firstWriteAt = now();
    return realWriteFile(file, bytes, count, written, overlapped);
}

static_assert(std::is_same<decltype(&Sleep), decltype(&wrapSleep)>::value, "Sleep");
static_assert(std::is_same<decltype(&ReadFile), decltype(&wrapReadFile)>::value, "ReadFile");
static_assert(std::is_same<decltype(&WriteFile), decltype(&wrapWriteFile)>::value, "WriteFile");
static_assert(std::is_same<decltype(&SetWindowTextA), decltype(&wrapSetWindowTextA)>::value, "SetWindowTextA");
static_assert(std::is_same<decltype(&SetWindowTextW), decltype(&wrapSetWindowTextW)>::value, "SetWindowTextW");

} // namespace

// The slots the program's calls go through, taken before the import
// libraries'.
extern "C" __attribute__((used)) decltype(&Sleep) const slotSleep __asm__("__imp__Sleep@4") = wrapSleep;
extern "C" __attribute__((used)) decltype(&SetWindowTextA) const slotSetWindowTextA
    __asm__("__imp__SetWindowTextA@8") = wrapSetWindowTextA;
extern "C" __attribute__((used)) decltype(&SetWindowTextW) const slotSetWindowTextW
    __asm__("__imp__SetWindowTextW@8") = wrapSetWindowTextW;
extern "C" __attribute__((used)) decltype(&ReadFile) const slotReadFile __asm__("__imp__ReadFile@20") = wrapReadFile;
extern "C" __attribute__((used)) decltype(&WriteFile) const slotWriteFile __asm__("__imp__WriteFile@20") = wrapWriteFile;
