/*
 * What the harness's files share, inside a fault copy. The core
 * (fault_harness_win.cpp) holds the block, reads the plan, counts and fails
 * calls, tracks the objects made and given back, and defines the runtime
 * functions the copies call directly (the heap, the streams, remove); each
 * wrapper file stands in the import slots of one group of calls:
 * fault_link_win.cpp the printer link's (both copies), fault_program_win.cpp
 * the program's own, fault_capture_win.cpp printer-capture's own. A copy
 * links the core, the link's file and its own, so that each exe's slots are
 * exactly the calls it imports; the core is compiled once for both.
 *
 * A wrapper calls the real function through its FAULT_REAL, which finds it
 * with GetProcAddress on first use (calling it by name would pull the import
 * library's member, and its slot, in again). Each wrapper file also finds
 * all of its own in a static initialiser, so the DLLs the copy no longer
 * imports are loaded at start-up, as the exe loads them (comctl32 registers
 * its window classes as it loads).
 */
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "fault_block.h"

namespace fault {

// ---- the real functions ----

struct RealAddress {
    const char* dll;
    const char* name;
    void* address;
};

// The address of the real function, found once; a copy without it ends at
// once (exit code 99), saying which, since nothing sensible can run.
void* resolveReal(RealAddress& real);

// The address, found on first use.
inline void* addressOf(RealAddress& real)
{
    void* found = __atomic_load_n(&real.address, __ATOMIC_SEQ_CST);
    return found != nullptr ? found : resolveReal(real);
}

// FAULT_REAL(dll, function): realfunction(...) calls the real function, and
// realfunctionAddress is where it is found. The pointer's type is the
// function's own, calling convention included (GCC drops that from a
// template's arguments, so no template carries it).
#define FAULT_REAL(dll, function) \
    fault::RealAddress real##function##Address = {dll, #function, nullptr}; \
    template <typename... A> \
    auto real##function(A... arguments) \
    { \
        auto* const call = reinterpret_cast<decltype(&function)>( \
            reinterpret_cast<void (*)()>(fault::addressOf(real##function##Address))); \
        return call(arguments...); \
    }

// A wrapper file's static initialiser: finds each of its real functions.
void resolveAll(RealAddress* const* reals, size_t count);

// ---- counting and failing ----

extern FaultBlock* block;
// Set once the runtime's start-up is over: from then on calls are the copy's.
extern volatile bool startupOver;

uint32_t siteOf(void* returnAddress);
#define FAULT_SITE fault::siteOf(__builtin_return_address(0))

// Counts the call (and logs it with its site and detail); true when it is
// one to fail.
bool failsNow(FaultCall call, uint32_t site, const char* detail = "");

// A window text or box call after the last planned fault: the trail in
// which a fallback shows (or the fault's own call, which ends up there too).
void trail(FaultCall call, uint32_t site);

// The copy's own part is over (the program's dialog has ended, the tool's
// main has returned): what the runtime allocates after that is its exit's
// (in a coverage build, gcov writing its counts, which crashes on a refused
// block) and goes uncounted, as its start-up's does.
void programOver();
bool isProgramOver();

template <typename T>
T failWith(T value, DWORD error)
{
    SetLastError(error);
    return value;
}

void counted(FaultObject kind);
void released(FaultObject kind, bool done);

template <typename T>
T counted(FaultObject kind, T made, T none)
{
    if (made != none)
        counted(kind);
    return made;
}

// Objects made and given back one for one: counted and kept in the block's
// table while they live, with their site, size and name.
void track(FaultObject kind, uintptr_t value, uint32_t site, uint32_t size, const char* name);
// Counted as given back when `value` was tracked; false otherwise (an
// object the copy's calls did not make).
bool untrack(FaultObject kind, uintptr_t value);
// A tracked object's name; "" when it is not tracked.
const char* trackedName(FaultObject kind, uintptr_t value);

// ---- small text helpers (no printf family: it may take memory) ----

void append(char* into, size_t size, const char* text);
void appendNumber(char* into, size_t size, unsigned long value);
bool same(const char* a, const char* b);
// The last part of a path (after its last backslash or slash).
const char* baseName(const char* path);

struct SizeDetail {
    char text[24] = {};
    explicit SizeDetail(size_t size)
    {
        appendNumber(text, sizeof text, static_cast<unsigned long>(size));
        append(text, sizeof text, " bytes");
    }
};

// The bytes a stdcall function takes from the stack: the @N of its name.
template <typename R, typename... A>
constexpr int stackBytes(R(WINAPI*)(A...))
{
    return (0 + ... + static_cast<int>((sizeof(A) + 3) / 4 * 4));
}

} // namespace fault

// STAND_IN(function, N): the copy's calls through __imp__function@N go to
// wrapfunction; the wrapper's type must be the function's own.
#define STAND_IN(function, bytes) \
    static_assert(std::is_same<decltype(&function), decltype(&wrap##function)>::value, #function); \
    static_assert(fault::stackBytes(&wrap##function) == bytes, #function " takes " #bytes " bytes"); \
    extern "C" __attribute__((used)) decltype(&function) const slot##function __asm__("__imp__" #function "@" #bytes) = \
        wrap##function;
