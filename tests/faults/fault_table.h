/*
 * What the two fault tables' drivers share (fault_driver_win.cpp for the
 * program, capture_fault_driver_win.cpp for printer-capture): a case and its
 * words, the command line with its sample list, the shared block the copy
 * reports through, the simulated printers, and a case's verdict and the
 * totals as the table prints them. What a phase must show, and how a run of
 * the copy is worked, stays in each driver.
 *
 *   DRIVER count|all EXE REPORT WORK
 *   DRIVER sample LIST PART PARTS EXE REPORT WORK
 *   DRIVER case [silent] CALL INDEX [CALL INDEX...] EXE REPORT WORK
 *
 * A case names up to kMaxFaults calls and their indices; the last is the
 * one judged, the ones before it open the path it is on. "sample" takes the
 * cases of LIST whose position in it is PART modulo PARTS: each part needs
 * nothing another part made.
 */
#pragma once
#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "code_sites.h"
#include "fault_block.h"
#include "test_support.h"

// The simulator cuts the small report every kChunk bytes: two chunks, every
// kind of reply read, few calls.
constexpr size_t kChunk = 300;
// The silent printer's first reply: far beyond the read's 300 polls of 10
// ms, even on a machine three times slower, so the read always times out; a
// read whose cancel failed ends with it.
constexpr int kLateFirstMs = 10000;

// ---- a case ----

struct Fault {
    int32_t call;
    int32_t index;
};

struct Case {
    bool silent = false;       // against a printer whose first reply comes after the read's wait
    std::vector<Fault> faults; // the last is judged; the ones before open its path
};

// "silent CancelIo 1", "CreateFileA 1 malloc 14"; "-" for none.
std::string describe(const Case& c);
// A case from its words; false when they are not one.
bool parseCase(const std::vector<std::string>& words, Case& c);
// The copy's TARVIK_FAULT: the block's name, then each fault's call and index.
std::string planText(const std::string& blockName, const Case& c);
// The whole table's first cases: every call at every index a run counted.
void addEveryCall(std::vector<Case>& cases, const int32_t (&counted)[kFaultCallCount]);

// ---- the command line ----

struct Table {
    std::string mode;        // count, all, sample or case
    std::vector<Case> cases; // the sample's part, or the one case
    std::string exePath, reportPath, workDir; // in Windows form
    std::vector<CodeSymbol> symbols;          // the copy's, naming its sites
};

// Reads the command line (`driver` names this program in the usage), makes
// the work folder and loads the copy's symbols. -1 to go on; otherwise the
// exit code, with the usage (2) or the failure (1) printed.
int openTable(const char* driver, int argc, char** argv, Table& table);

// ---- the shared block ----

struct SharedBlock {
    HANDLE mapping = nullptr;
    FaultBlock* data = nullptr;
    std::string name;
};

// The block for run `number`, named "PREFIX-PID-NUMBER": false when it
// cannot be made (what was made is left for dropBlock).
bool makeBlock(SharedBlock& block, const char* prefix, unsigned number);
void dropBlock(SharedBlock& block);

// A value the copy writes while it runs.
int32_t load(const int32_t& value);

// ---- the printers ----

// The small report in chunks of kChunk, as printer `id`.
bool startTablePrinter(SimulatorProcess& sim, const std::string& id, const std::string& reportPath);
// The same, but its first reply comes kLateFirstMs late, and its vendor
// sorts first, so that it is the printer found.
bool startSilentPrinter(SimulatorProcess& sim, const std::string& id, const std::string& reportPath);

// ---- what the table prints ----

// A site by the function that holds it, then what the call was about.
std::string siteName(const std::vector<CodeSymbol>& symbols, uint32_t site, const char* detail);

// A problem of a run, as printf would write it.
void addProblem(std::vector<std::string>& failures, const char* format, va_list args);

void printFailures(const std::vector<std::string>& failures, const char* what);

struct Tally {
    int passed = 0, failed = 0, unreached = 0, unjudged = 0;
};

// The end of a case's line: FAIL and each problem, not reached (a call
// whose count varies), or ok with its outcome and time; with `reachOnly` a
// case with problems is run, not judged. Counted in `tally`.
void printVerdict(Tally& tally, const std::vector<std::string>& failures, bool reached, const std::string& outcome,
                  unsigned long ms, bool reachOnly = false);

// "TITLE: N cases, ... s" since `began` (GetTickCount).
void printTotals(const char* title, size_t cases, const Tally& tally, DWORD began);
