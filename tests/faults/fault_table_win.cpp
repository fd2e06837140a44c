/*
 * The fault tables' shared skeleton (see fault_table.h): cases, the command
 * line and its sample list, the shared block, the printers and the lines
 * both tables print.
 */
#include "fault_table.h"

#include <cstdio>
#include <cstdlib>

// ---- a case ----

std::string describe(const Case& c)
{
    // The words come out in the form parseCase reads, so a printed case can be passed back after
    // "case" or put in a list. The "-" for no faults is the exception: parseCase refuses it.
    std::string text = c.silent ? "silent" : "";
    for (const Fault& f : c.faults)
        text += std::string(text.empty() ? "" : " ") + faultCallName(f.call) + " " + std::to_string(f.index);
    return text.empty() ? "-" : text;
}

bool parseCase(const std::vector<std::string>& words, Case& c)
{
    // Starts from an empty case, so nothing of an earlier one stays. After a false return c may
    // hold the faults read so far and is not to be used.
    c = Case();
    size_t at = 0;
    if (at < words.size() && words[at] == "silent") {
        c.silent = true;
        ++at;
    }
    // Takes the words in pairs. An odd word at the end stays unread and fails the last test:
    // "CreateFileA 1 malloc" stops at 2 of 3 words.
    for (; at + 1 < words.size(); at += 2) {
        // A word that is no number becomes 0, which the check below refuses, since indices count
        // from 1. The call stays -1 when no name matches.
        Fault f = {-1, std::atoi(words[at + 1].c_str())};
        for (int32_t call = 0; call < kFaultCallCount; ++call)
            if (words[at] == faultCallName(call))
                f.call = call;
        if (f.call < 0 || f.index < 1)
            return false;
        c.faults.push_back(f);
    }
    // "silent" alone is refused: a case needs at least one fault to judge, and at most kMaxFaults.
    return at == words.size() && !c.faults.empty() && c.faults.size() <= static_cast<size_t>(kMaxFaults);
}

std::string planText(const std::string& blockName, const Case& c)
{
    // The silent flag is not in the plan, as it concerns the printer and not the copy; whoever
    // runs the case has to start the matching printer.
    std::string plan = blockName;
    for (const Fault& f : c.faults)
        plan += std::string(" ") + faultCallName(f.call) + " " + std::to_string(f.index);
    return plan;
}

void addEveryCall(std::vector<Case>& cases, const int32_t (&counted)[kFaultCallCount])
{
    // A count of 3 gives three cases of one fault each, indices 1 to 3; a call counted 0 times
    // gives none.
    for (int32_t c = 0; c < kFaultCallCount; ++c)
        for (int32_t i = 1; i <= counted[c]; ++i)
            cases.push_back({false, {{c, i}}});
}

// ---- the command line ----

namespace {

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> result;
    size_t at = 0;
    while (at < line.size()) {
        // A CR separates words too, so a list with CR LF line ends reads the same. Separators in a
        // row give empty pieces, which are dropped below.
        size_t end = line.find_first_of(" \t\r", at);
        if (end == std::string::npos)
            end = line.size();
        if (end > at)
            result.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return result;
}

// The cases of `list` whose position is `part` modulo `parts`, a comment
// from '#' to the end of its line; false, said, on a line that is not one.
bool readSample(const std::string& name, const std::string& list, int part, int parts, std::vector<Case>& cases)
{
    int position = 0, number = 0;
    size_t from = 0;
    while (from < list.size()) {
        size_t end = list.find('\n', from);
        if (end == std::string::npos)
            end = list.size();
        const std::string line = list.substr(from, end - from);
        from = end + 1;
        ++number;
        // Without a '#' find gives npos and substr keeps the whole line. Blank and comment lines
        // count for the line number but not for the position.
        const std::vector<std::string> w = words(line.substr(0, line.find('#')));
        if (w.empty())
            continue;
        Case c;
        if (!parseCase(w, c)) {
            std::printf("FAIL %s line %d: not a case: %s\n", name.c_str(), number, line.c_str());
            return false;
        }
        // PART counts from 1: with 3 parts, part 2 takes positions 1, 4, 7. The position advances
        // for cases of other parts too, so the parts are disjoint and together cover the list.
        if (position++ % parts == part - 1)
            cases.push_back(c);
    }
    return true;
}

} // namespace

int openTable(const char* driver, int argc, char** argv, Table& table)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    table.mode = args.empty() ? "" : args[0];
    auto usage = [driver] {
        std::printf("usage: %s count|all EXE REPORT WORK\n"
                    "       %s sample LIST PART PARTS EXE REPORT WORK\n"
                    "       %s case [silent] CALL INDEX [CALL INDEX...] EXE REPORT WORK\n",
                    driver, driver, driver);
        return 2;
    };
    // The mode and the three paths are the least there can be; the iterator arithmetic below
    // relies on it.
    if (args.size() < 4)
        return usage();
    const std::vector<std::string> paths(args.end() - 3, args.end());
    const std::vector<std::string> middle(args.begin() + 1, args.end() - 3);
    if (table.mode == "case") {
        Case c;
        if (!parseCase(middle, c))
            return usage();
        table.cases.push_back(c);
    } else if (table.mode == "sample") {
        if (middle.size() != 3)
            return usage();
        const int part = std::atoi(middle[1].c_str()), parts = std::atoi(middle[2].c_str());
        std::string list;
        // The range is tested before the list is read; it also keeps readSample from dividing by
        // zero.
        if (parts < 1 || part < 1 || part > parts || !readFile(windowsPath(middle[0]), list)) {
            std::printf("FAIL cannot read part %d of %d of %s\n", part, parts, middle[0].c_str());
            return 1;
        }
        if (!readSample(middle[0], list, part, parts, table.cases))
            return 1;
    } else if ((table.mode != "count" && table.mode != "all") || !middle.empty()) {
        return usage();
    }
    table.exePath = windowsPath(paths[0]);
    table.reportPath = windowsPath(paths[1]);
    table.workDir = windowsPath(paths[2]);
    // The result is not looked at: the call also fails when the folder is already there from an
    // earlier run.
    CreateDirectoryA(table.workDir.c_str(), nullptr);
    std::string problemText;
    if (!loadCodeSymbols(table.exePath, table.symbols, problemText)) {
        std::printf("FAIL the copy's symbols: %s\n", problemText.c_str());
        return 1;
    }
    return -1;
}

// ---- the shared block ----

bool makeBlock(SharedBlock& block, const char* prefix, unsigned number)
{
    // The process id keeps drivers running side by side apart, the number keeps the runs of one
    // driver apart.
    block.name = std::string(prefix) + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(number);
    // No file stands behind the mapping: it lives in the paging file, and a newly made one starts
    // as all zeros.
    block.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(FaultBlock),
                                       block.name.c_str());
    if (block.mapping == nullptr)
        return false;
    block.data = static_cast<FaultBlock*>(MapViewOfFile(block.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    return block.data != nullptr;
}

void dropBlock(SharedBlock& block)
{
    // Each member is tested, so a block that makeBlock left half made can be dropped; the reset
    // makes a second call do nothing.
    if (block.data)
        UnmapViewOfFile(block.data);
    if (block.mapping)
        CloseHandle(block.mapping);
    block = SharedBlock();
}

int32_t load(const int32_t& value)
{
    // Another process changes the value, so a plain read could be kept in a register by the
    // compiler and a waiting loop would never see the change.
    return __atomic_load_n(&value, __ATOMIC_SEQ_CST);
}

// ---- the printers ----

bool startTablePrinter(SimulatorProcess& sim, const std::string& id, const std::string& reportPath)
{
    return startSimulator(sim, {"--id", id, "--chunk", std::to_string(kChunk), "report", reportPath});
}

bool startSilentPrinter(SimulatorProcess& sim, const std::string& id, const std::string& reportPath)
{
    return startSimulator(sim, {"--id", id, "--vid", "03f0", "--chunk", std::to_string(kChunk), "--late-first",
                                std::to_string(kLateFirstMs), "report", reportPath});
}

// ---- what the table prints ----

std::string siteName(const std::vector<CodeSymbol>& symbols, uint32_t site, const char* detail)
{
    std::string name = functionAt(symbols, site);
    if (detail[0] != '\0')
        name += std::string(" ") + detail;
    return name;
}

void addProblem(std::vector<std::string>& failures, const char* format, va_list args)
{
    char text[900];
    // A longer text is cut to 899 characters and its NUL. The caller keeps the va_start and va_end
    // around this call.
    vsnprintf(text, sizeof text, format, args);
    failures.push_back(text);
}

void printFailures(const std::vector<std::string>& failures, const char* what)
{
    for (const std::string& f : failures)
        std::printf("FAIL %s: %s\n", what, f.c_str());
}

void printVerdict(Tally& tally, const std::vector<std::string>& failures, bool reached, const std::string& outcome,
                  unsigned long ms, bool reachOnly)
{
    // Problems are looked at before `reached`, so a case that went wrong without reaching its call
    // is still a failure. With `reachOnly` a run without problems is counted as usual.
    if (!failures.empty() && reachOnly) {
        ++tally.unjudged;
        std::printf("run, not judged\n");
    } else if (!failures.empty()) {
        ++tally.failed;
        std::printf("FAIL");
        for (const std::string& f : failures)
            std::printf("; %s", f.c_str());
        std::printf("\n");
    } else if (!reached) {
        ++tally.unreached;
        std::printf("not reached (this call's count varies)\n");
    } else {
        ++tally.passed;
        std::printf("ok: %s (%lu ms)\n", outcome.c_str(), ms);
    }
    // Output to a pipe or file is buffered; flushing shows each verdict before the next case runs,
    // even if that one hangs.
    std::fflush(stdout);
}

void printTotals(const char* title, size_t cases, const Tally& tally, DWORD began)
{
    // The unsigned subtraction stays right when GetTickCount wraps to 0 after about 49.7 days.
    // Seconds are rounded down: 1999 ms prints as 1.
    std::printf("%s: %zu cases, %d passed, %d failed, %d not reached, %lu s\n", title, cases, tally.passed,
                tally.failed, tally.unreached, static_cast<unsigned long>((GetTickCount() - began) / 1000));
}
