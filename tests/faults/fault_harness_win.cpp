/*
 * The core of the fault copies' harness (the program's and printer-capture's):
 * linked beside the very objects and libraries an exe is linked from, it and
 * the wrapper files (fault_harness.h) stand between them and the system at
 * link time. For each call that can fail a wrapper file defines the import's
 * slot (__imp__CreateFileA@28 and so on), which the linker takes before the
 * import library's, so the copy's unchanged `call *__imp__CreateFileA@28`
 * lands in a wrapper; the runtime calls the copies make directly (malloc,
 * fopen, fputs...) this file defines as functions. Each wrapper counts its
 * call, fails it when TARVIK_FAULT plans it (its failure value and error
 * code, as the real call fails), and counts the objects made and given
 * back; otherwise it passes the call on to the real function. Release calls
 * are counted, never failed: they fail only on a handle that is not one.
 *
 * The harness never calls a wrapped function by its name: that would pull
 * the import library's member, and its slot, in again. Nothing here takes
 * memory from the heap or a thread-safe static: both would come back into
 * the wrappers.
 *
 * A wrapper records where it was called from (its return address, relative
 * to the image base); the driver names the function from the copy's symbols.
 * Until the static initialiser below has run, which the runtime does first
 * among them, after its own start-up (the argument vector's copy), calls are
 * passed on uncounted: those are the runtime's, not the copy's.
 *
 * The counters live in the driver's named file mapping; without one (the
 * copy run by hand) they live here and the copy behaves as its exe.
 */
#include <cerrno>
#include <cstdio>

#include "fault_harness.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace fault {

// ---- the real functions ----

void* resolveReal(RealAddress& real)
{
    // The DLLs whose every call is wrapped are no longer imported: loaded here.
    FARPROC found = GetProcAddress(LoadLibraryA(real.dll), real.name);
    if (found == nullptr) {
        char text[120] = "fault copy: no ";
        lstrcatA(text, real.name);
        OutputDebugStringA(text);
        TerminateProcess(GetCurrentProcess(), 99);
    }
    void* address = nullptr;
    std::memcpy(&address, &found, sizeof address);
    // The same value from any thread that gets here first.
    __atomic_store_n(&real.address, address, __ATOMIC_SEQ_CST);
    return address;
}

void resolveAll(RealAddress* const* reals, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (reals[i]->address == nullptr)
            resolveReal(*reals[i]);
}

namespace {

FAULT_REAL("msvcrt.dll", malloc);
FAULT_REAL("msvcrt.dll", calloc);
FAULT_REAL("msvcrt.dll", realloc);
FAULT_REAL("msvcrt.dll", free);
FAULT_REAL("msvcrt.dll", fopen);
FAULT_REAL("msvcrt.dll", fwrite);
FAULT_REAL("msvcrt.dll", fputs);
FAULT_REAL("msvcrt.dll", fflush);
FAULT_REAL("msvcrt.dll", fclose);
FAULT_REAL("msvcrt.dll", remove);
// Wrapped in the program's copy: its plan is read through the real one.
FAULT_REAL("kernel32.dll", GetEnvironmentVariableA);

RealAddress* const kReals[] = {&realmallocAddress, &realcallocAddress, &realreallocAddress, &realfreeAddress,
                               &realfopenAddress, &realfwriteAddress, &realfputsAddress, &realfflushAddress,
                               &realfcloseAddress, &realremoveAddress, &realGetEnvironmentVariableAAddress};

// ---- the shared block ----

FaultBlock ownBlock;

// Set by programOver: allocations after it are the runtime's exit's.
volatile bool programEnded = false;

// The runtime's start-up and exit blocks, passed on uncounted: their release
// later is no release of the copy's.
constexpr int kStartupBlocks = 64;
void* startupBlocks[kStartupBlocks];

void noteStartupBlock(void* memory)
{
    if (memory == nullptr)
        return;
    if (!programEnded)
        ++block->startupAllocations;
    for (void*& slot : startupBlocks)
        if (slot == nullptr) {
            slot = memory;
            return;
        }
}

bool wasStartupBlock(void* memory)
{
    for (void*& slot : startupBlocks)
        if (slot == memory && memory != nullptr) {
            slot = nullptr;
            return true;
        }
    return false;
}

// A crash ends the copy at once with its exception code, instead of Wine's
// debugger holding it (and the driver's output pipe) open.
LONG WINAPI endOnCrash(EXCEPTION_POINTERS* exception)
{
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Reads the next space-separated word of `plan` into `word`.
const char* nextWord(const char* plan, char* word, size_t size)
{
    while (*plan == ' ')
        ++plan;
    size_t n = 0;
    for (; *plan != '\0' && *plan != ' '; ++plan)
        if (n + 1 < size)
            word[n++] = *plan;
    word[n] = '\0';
    return plan;
}

void attach()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(endOnCrash);
    char plan[200] = {};
    DWORD length = realGetEnvironmentVariableA(kFaultVariable, plan, DWORD(sizeof plan));
    if (length == 0 || length >= sizeof plan)
        return;
    char name[100];
    const char* rest = nextWord(plan, name, sizeof name);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping == nullptr)
        return;
    // Open for the life of the process; the driver holds it beyond.
    auto* shared = static_cast<FaultBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(FaultBlock)));
    if (shared == nullptr)
        return;
    shared->startupAllocations = block->startupAllocations;
    shared->faultCount = 0;
    for (;;) {
        char call[64], index[16];
        rest = nextWord(rest, call, sizeof call);
        rest = nextWord(rest, index, sizeof index);
        if (call[0] == '\0' || index[0] == '\0' || shared->faultCount == kMaxFaults)
            break;
        PlannedFault& planned = shared->faults[shared->faultCount++];
        planned.call = -1;
        for (int32_t c = 0; c < kFaultCallCount; ++c)
            if (same(faultCallName(c), call))
                planned.call = c;
        planned.index = 0;
        for (const char* d = index; *d >= '0' && *d <= '9'; ++d)
            planned.index = planned.index * 10 + (*d - '0');
    }
    __atomic_store_n(&shared->attached, 1, __ATOMIC_SEQ_CST);
    block = shared;
}

// First among the static initialisers: the runtime's start-up is over.
__attribute__((constructor(101))) void endOfStartup()
{
    resolveAll(kReals, sizeof kReals / sizeof kReals[0]);
    attach();
    startupOver = true;
}

// Last among the destructors but gcov's (priority 100, which writes the
// counts of a coverage build): the copy's own code has ended.
__attribute__((destructor(101))) void endOfProgram()
{
    programOver();
}

// The tracked objects' table: the copy's threads (the program's dialog and
// worker) make and give back objects at once.
volatile char tableLock = 0;

struct TableHold {
    TableHold()
    {
        while (__atomic_test_and_set(&tableLock, __ATOMIC_ACQUIRE))
            YieldProcessor();
    }
    ~TableHold() { __atomic_clear(&tableLock, __ATOMIC_RELEASE); }
};

} // namespace

FaultBlock* block = &ownBlock;
volatile bool startupOver = false;

void programOver()
{
    programEnded = true;
}

bool isProgramOver()
{
    return programEnded;
}

// ---- small text helpers ----

void append(char* into, size_t size, const char* text)
{
    size_t at = 0;
    while (at + 1 < size && into[at] != '\0')
        ++at;
    for (; at + 1 < size && text != nullptr && *text != '\0'; ++text)
        into[at++] = *text;
    if (at < size)
        into[at] = '\0';
}

void appendNumber(char* into, size_t size, unsigned long value)
{
    char digits[16];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[16];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    append(into, size, text);
}

bool same(const char* a, const char* b)
{
    return lstrcmpA(a, b) == 0;
}

const char* baseName(const char* path)
{
    const char* name = path;
    for (const char* p = path; p != nullptr && *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name != nullptr ? name : "";
}

// ---- counting and failing ----

uint32_t siteOf(void* returnAddress)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(returnAddress) -
                                 reinterpret_cast<uintptr_t>(&__ImageBase));
}

bool failsNow(FaultCall call, uint32_t site, const char* detail)
{
    if (!startupOver)
        return false;
    const int32_t index = __atomic_add_fetch(&block->calls[call], 1, __ATOMIC_SEQ_CST);
    const int32_t at = __atomic_fetch_add(&block->logCount, 1, __ATOMIC_SEQ_CST);
    if (at < kLogSize) {
        CallRecord& record = block->log[at];
        record.call = call;
        record.index = index;
        record.site = site;
        record.detail[0] = '\0';
        append(record.detail, sizeof record.detail, detail);
    }
    for (int f = 0; f < block->faultCount; ++f) {
        PlannedFault& planned = block->faults[f];
        if (planned.call != call || planned.index != index)
            continue;
        planned.site = site;
        planned.detail[0] = '\0';
        append(planned.detail, sizeof planned.detail, detail);
        if (f == 0)
            for (int32_t c = 0; c < kFaultCallCount; ++c)
                block->callsAtFirst[c] = __atomic_load_n(&block->calls[c], __ATOMIC_SEQ_CST);
        __atomic_store_n(&planned.injected, 1, __ATOMIC_SEQ_CST);
        return true;
    }
    return false;
}

void trail(FaultCall call, uint32_t site)
{
    if (!startupOver || block->faultCount == 0 ||
        !__atomic_load_n(&block->faults[block->faultCount - 1].injected, __ATOMIC_SEQ_CST))
        return;
    const int32_t at = __atomic_fetch_add(&block->trailCount, 1, __ATOMIC_SEQ_CST);
    if (at < kTrailSize)
        block->trail[at] = {call, __atomic_load_n(&block->calls[call], __ATOMIC_SEQ_CST), site};
}

void counted(FaultObject kind)
{
    if (startupOver)
        __atomic_add_fetch(&block->live[kind], 1, __ATOMIC_SEQ_CST);
}

void released(FaultObject kind, bool done)
{
    if (done && startupOver)
        __atomic_sub_fetch(&block->live[kind], 1, __ATOMIC_SEQ_CST);
}

void track(FaultObject kind, uintptr_t value, uint32_t site, uint32_t size, const char* name)
{
    if (!startupOver || value == 0)
        return;
    counted(kind);
    TableHold hold;
    for (TrackedObject& entry : block->tracked)
        if (entry.value == 0) {
            entry.kind = kind;
            entry.value = static_cast<uint32_t>(value);
            entry.site = site;
            entry.size = size;
            entry.name[0] = '\0';
            append(entry.name, sizeof entry.name, name);
            return;
        }
    ++block->trackedOverflow;
}

bool untrack(FaultObject kind, uintptr_t value)
{
    if (value == 0)
        return false;
    TableHold hold;
    for (TrackedObject& entry : block->tracked)
        if (entry.value == static_cast<uint32_t>(value) && entry.kind == kind) {
            entry.value = 0;
            released(kind, true);
            return true;
        }
    return false;
}

const char* trackedName(FaultObject kind, uintptr_t value)
{
    TableHold hold;
    for (const TrackedObject& entry : block->tracked)
        if (entry.value == static_cast<uint32_t>(value) && entry.kind == kind)
            return entry.name;
    return "";
}

// A stream the copies did not open, nor stdout or stderr, is the runtime's
// own: in a coverage build gcov writes its counts at exit through streams
// of its own (_fdopen). Passed on uncounted, as the runtime's start-up
// allocations are.
bool runtimeStream(FILE* file)
{
    if (file == nullptr || file == stdout || file == stderr)
        return false;
    TableHold hold;
    for (const TrackedObject& entry : block->tracked)
        if (entry.value == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file)) && entry.kind == kStreams)
            return false;
    return true;
}

} // namespace fault

using namespace fault;

namespace {

// ---- the heap and the runtime's calls ----

void* takeFromHeap(FaultCall call, size_t size, uint32_t site, void* (*make)(size_t, size_t), size_t count)
{
    if (!startupOver || isProgramOver()) {
        void* memory = make(size, count);
        noteStartupBlock(memory);
        return memory;
    }
    if (failsNow(call, site, SizeDetail(size * count).text)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* memory = make(size, count);
    track(kHeapBlocks, reinterpret_cast<uintptr_t>(memory), site, static_cast<uint32_t>(size * count), "");
    return memory;
}

// A stream's name for a call's detail: the file it was opened on.
const char* streamName(FILE* file)
{
    if (file == stdout)
        return "stdout";
    if (file == stderr)
        return "stderr";
    return trackedName(kStreams, reinterpret_cast<uintptr_t>(file));
}

// "617 bytes to report.raw": a write's size and its file.
struct WriteDetail {
    char text[kDetailSize] = {};
    WriteDetail(size_t size, FILE* file)
    {
        appendNumber(text, sizeof text, static_cast<unsigned long>(size));
        append(text, sizeof text, " bytes to ");
        append(text, sizeof text, streamName(file));
    }
};

} // namespace

// Defined, not only slotted: the copies' objects call these directly.
extern "C" void* malloc(size_t size)
{
    return takeFromHeap(kCall_malloc, size, FAULT_SITE, [](size_t s, size_t) { return realmalloc(s); }, 1);
}

extern "C" void* calloc(size_t count, size_t size)
{
    return takeFromHeap(kCall_calloc, size, FAULT_SITE, [](size_t s, size_t n) { return realcalloc(n, s); }, count);
}

extern "C" void free(void* memory)
{
    if (memory != nullptr && !wasStartupBlock(memory))
        untrack(kHeapBlocks, reinterpret_cast<uintptr_t>(memory));
    realfree(memory);
}

extern "C" void* realloc(void* memory, size_t size)
{
    if (memory == nullptr)
        return takeFromHeap(kCall_realloc, size, FAULT_SITE,
                            [](size_t s, size_t) { return realrealloc(nullptr, s); }, 1);
    const uint32_t site = FAULT_SITE;
    if (failsNow(kCall_realloc, site, SizeDetail(size).text)) {
        errno = ENOMEM;
        return nullptr;
    }
    const bool startupBlock = wasStartupBlock(memory);
    void* moved = realrealloc(memory, size);
    if (startupBlock) {
        // A size of 0 gives the block back; a moved one is still the runtime's.
        noteStartupBlock(size == 0 ? nullptr : moved != nullptr ? moved : memory);
    } else if (size == 0 || moved != nullptr) {
        untrack(kHeapBlocks, reinterpret_cast<uintptr_t>(memory));
        if (size != 0)
            track(kHeapBlocks, reinterpret_cast<uintptr_t>(moved), site, static_cast<uint32_t>(size), "");
    }
    return moved;
}

extern "C" FILE* fopen(const char* path, const char* mode)
{
    const uint32_t site = FAULT_SITE;
    char detail[kDetailSize] = {};
    append(detail, sizeof detail, baseName(path));
    append(detail, sizeof detail, " ");
    append(detail, sizeof detail, mode);
    if (failsNow(kCall_fopen, site, detail)) {
        // As msvcrt leaves both: the C error and the Windows one.
        errno = EACCES;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    FILE* file = realfopen(path, mode);
    track(kStreams, reinterpret_cast<uintptr_t>(file), site, 0, baseName(path));
    return file;
}

extern "C" size_t fwrite(const void* bytes, size_t size, size_t count, FILE* file)
{
    if (runtimeStream(file))
        return realfwrite(bytes, size, count, file);
    if (failsNow(kCall_fwrite, FAULT_SITE, WriteDetail(size * count, file).text)) {
        // A full disk: part of it written, the count says how much.
        size_t part = realfwrite(bytes, size, count / 2, file);
        errno = ENOSPC;
        return part;
    }
    return realfwrite(bytes, size, count, file);
}

extern "C" int fputs(const char* text, FILE* file)
{
    if (runtimeStream(file))
        return realfputs(text, file);
    const size_t length = std::strlen(text);
    if (failsNow(kCall_fputs, FAULT_SITE, WriteDetail(length, file).text)) {
        // A full disk: the first half of the text written, the rest not.
        realfwrite(text, 1, length / 2, file);
        errno = ENOSPC;
        return EOF;
    }
    return realfputs(text, file);
}

extern "C" int fflush(FILE* file)
{
    if (runtimeStream(file))
        return realfflush(file);
    const char* name = file != nullptr ? streamName(file) : "all streams";
    if (failsNow(kCall_fflush, FAULT_SITE, name)) {
        // The disk refused the buffer: the bytes stay in the stream's buffer
        // and go out with the next flush or the close, should there be room
        // by then.
        errno = ENOSPC;
        return EOF;
    }
    return realfflush(file);
}

extern "C" int fclose(FILE* file)
{
    if (runtimeStream(file))
        return realfclose(file);
    // The stream is gone either way; a failed close lost what it held.
    bool fails = failsNow(kCall_fclose, FAULT_SITE, streamName(file));
    untrack(kStreams, reinterpret_cast<uintptr_t>(file));
    int result = realfclose(file);
    if (fails) {
        errno = ENOSPC;
        return EOF;
    }
    return result;
}

extern "C" int remove(const char* path)
{
    if (failsNow(kCall_remove, FAULT_SITE, baseName(path))) {
        errno = EACCES;
        return -1;
    }
    return realremove(path);
}

// The runtime's functions have cdecl slots without a byte count; the ones
// that the copies call directly are also defined above, so that neither
// name pulls the import library's member in.
extern "C" __attribute__((used)) decltype(&malloc) const slotMalloc __asm__("__imp__malloc") = malloc;
extern "C" __attribute__((used)) decltype(&calloc) const slotCalloc __asm__("__imp__calloc") = calloc;
extern "C" __attribute__((used)) decltype(&realloc) const slotRealloc __asm__("__imp__realloc") = realloc;
extern "C" __attribute__((used)) decltype(&free) const slotFree __asm__("__imp__free") = free;
extern "C" __attribute__((used)) decltype(&fopen) const slotFopen __asm__("__imp__fopen") = fopen;
extern "C" __attribute__((used)) decltype(&fwrite) const slotFwrite __asm__("__imp__fwrite") = fwrite;
extern "C" __attribute__((used)) decltype(&fputs) const slotFputs __asm__("__imp__fputs") = fputs;
extern "C" __attribute__((used)) decltype(&fflush) const slotFflush __asm__("__imp__fflush") = fflush;
extern "C" __attribute__((used)) decltype(&fclose) const slotFclose __asm__("__imp__fclose") = fclose;
extern "C" __attribute__((used)) decltype(&remove) const slotRemove __asm__("__imp__remove") = remove;
