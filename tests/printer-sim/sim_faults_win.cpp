/*
 * printer-sim-faults: the simulator's own objects, unchanged, with this
 * file in the import slots of its allocations and of its waits, so that a
 * test can make them fail as the system would and see what the simulator
 * does then. Told by the environment, read once:
 *
 *   SIM_FAULT_ALLOCATIONS_FROM=N  every malloc of N bytes or more returns
 *                                 null (operator new's too: it calls malloc)
 *   SIM_FAULT_WAITS=1             every WaitForMultipleObjects returns
 *                                 WAIT_FAILED with ERROR_INVALID_HANDLE
 *
 * Without them the copy is the simulator.
 */
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include <windows.h>

namespace {

// 0: not read yet; the value read, plus one.
uint32_t allocationLimit = 0;
int failWaits = -1;
// The real functions, found on first use: plain pointers, as a static local
// would take a lock (and memory) on its first use, in malloc itself.
void* (*realMalloc)(size_t) = nullptr;
decltype(&WaitForMultipleObjects) realWait = nullptr;

uint32_t environmentNumber(const char* name)
{
    char value[32] = {};
    if (GetEnvironmentVariableA(name, value, sizeof value) == 0)
        return 0;
    return static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
}

template <typename T>
T real(const char* module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(module), name)));
}

} // namespace

// Defined here, so that the import library's member for it is not pulled in.
extern "C" void* malloc(size_t size)
{
    if (!realMalloc)
        realMalloc = real<void* (*)(size_t)>("msvcrt.dll", "malloc");
    if (allocationLimit == 0)
        allocationLimit = environmentNumber("SIM_FAULT_ALLOCATIONS_FROM") + 1;
    if (allocationLimit > 1 && size >= allocationLimit - 1)
        return nullptr;
    return realMalloc(size);
}

DWORD WINAPI faultyWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL all, DWORD milliseconds)
{
    if (!realWait)
        realWait = real<decltype(&WaitForMultipleObjects)>("kernel32.dll", "WaitForMultipleObjects");
    if (failWaits < 0)
        failWaits = environmentNumber("SIM_FAULT_WAITS") != 0;
    if (failWaits) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return realWait(count, handles, all, milliseconds);
}
static_assert(std::is_same<decltype(&WaitForMultipleObjects), decltype(&faultyWaitForMultipleObjects)>::value,
              "WaitForMultipleObjects");

// Taken by the linker before the import libraries' slots.
extern "C" __attribute__((used)) decltype(&malloc) const slotMalloc __asm__("__imp__malloc") = malloc;
extern "C" __attribute__((used)) decltype(&WaitForMultipleObjects) const slotWaitForMultipleObjects __asm__(
    "__imp__WaitForMultipleObjects@16") = faultyWaitForMultipleObjects;
