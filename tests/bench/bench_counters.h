/*
 * What the benchmark's copy of the program counts and times, and how the
 * benchmark driver reads it: one block in a named file mapping that the
 * program creates at start-up, named after its process id. The driver arms
 * the block just before it clicks get-data; from then until the read
 * cycle's second status text (done or failure) the program adds up its
 * sleeps and its filling of the report box. Times are in performance
 * counter ticks, which under Wine (as on Windows) are one clock for every
 * process of the machine, so the driver's click and the program's figures
 * can be set against each other.
 */
#pragma once
#include <cstdint>

// The mapping's name: this, then the program's process id in decimal.
constexpr char kBenchCountersName[] = "Local\\TarvikPrinterInfo-bench-";

// The sleeps of one call site (where Sleep returns to, relative to the image
// base): the driver names its function from the copy's symbols, the read
// worker's poll of readRequested apart from the transfer's reply polls.
struct SleepSite {
    uint32_t site;
    int32_t count;
    int64_t ticks; // slept since the block was armed
};
constexpr int kSleepSites = 8;

struct BenchCounters {
    int64_t frequency; // performance counter ticks per second, set by the program

    // Set by the driver: the counter value just before its click, then
    // `armed` to 1; the program sets `armed` back to 0 at the cycle's end.
    // `armed` is only loaded and stored atomically (GCC's __atomic builtins,
    // which work across processes on a shared page).
    int64_t armedAt;
    int32_t armed;

    // Status-bar texts since arming: 1 once the cycle has begun (the
    // reading text), 2 at its end (done or failure); the moments of both.
    int32_t statusTexts;
    int64_t cycleStartedAt;
    int64_t cycleEndedAt;

    SleepSite sleeps[kSleepSites]; // in the order first seen
    int32_t sleepSites;
    int32_t unplacedSleeps;        // at a site beyond kSleepSites (none expected)

    // The worker's SetWindowTextA of the report text into the report box.
    int32_t reportFills;
    int64_t reportFillTicks;

    // The cycle's first ReadFile and first WriteFile, as they were called:
    // the reads of leftovers come between the response pipe's opening and
    // the start command, so the second less the first is what they cost a
    // read (0 where a call did not come).
    int64_t firstReadAt;
    int64_t firstWriteAt;
};
