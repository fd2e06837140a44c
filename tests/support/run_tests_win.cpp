/*
 * RUN_ALL_TESTS for the GoogleTest programs that run under Wine. On Windows,
 * GoogleTest keeps its per-thread values in a registry that starts a watcher
 * thread for each thread the first time it needs one there: at the first
 * failed assertion or SCOPED_TRACE. A program that ends soon after ends while
 * that watcher is still being set up, and Wine 8 then kills the process with
 * SIGSEGV on its way out (the half-made thread crashes in the signal handler
 * that is to end it; ctest says SEGFAULT). Windows itself ends such a process
 * cleanly. So the main thread is registered before any test runs, and the
 * tests begin once its watcher is running; a TLS callback tells when a new
 * thread has started.
 */
#include "run_tests.h"

#include <atomic>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

std::atomic<int> threadsStarted{0};

void NTAPI onThreadEvent(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH)
        ++threadsStarted;
}

} // namespace

// The loader calls the callbacks in this section in every new thread once it
// has been set up, before the thread's own function runs.
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK testMainThreadCallback = onThreadEvent;

int runTestsUnderWine()
{
    {
        // Any use of the per-thread values registers this thread.
        testing::ScopedTrace registering(__FILE__, __LINE__, "");
    }
    // Bounded, so that a loader without thread callbacks still runs the tests.
    for (int waited = 0; threadsStarted.load() == 0 && waited < 10000; waited += 5)
        Sleep(5);
    return RUN_ALL_TESTS();
}
