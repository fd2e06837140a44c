/*
 * Soak: many reads in one program run, measured from outside the program.
 *
 *   soak EXE SIM REPORT WORK READS [CHUNK]
 *
 * Starts the program (EXE) against one simulated printer serving REPORT and
 * presses get-data READS times, each read checked against the first. The
 * printer sends the report a line per chunk, as a real one does, or cut
 * every CHUNK bytes (1023: a fifth of the reads a 100 KB sample takes). At read
 * 10 and at the last read it takes the program's figures: its handle count,
 * GDI and USER objects and memory as Windows reports them, and, because Wine 8
 * answers several of those with 0, also its entries in the system handle
 * list, the windows it owns, and the open files, resident and anonymous
 * memory of its Wine process from /proc (so this runs under Wine only). It prints them and the
 * read times, and exits with 1 when a figure grew (memory: by more than
 * 64 KB), could not be read, or a read went wrong, 2 on a bad command line.
 * A figure that is 0 at both reads is printed as "not measured": a running
 * dialog has handles, objects and memory of every kind counted here, so a 0
 * is the platform not answering (Wine 8 for GetProcessHandleCount,
 * GetGuiResources and PrivateUsage), and such a row passes nothing.
 *
 * The Wine process is found by its command line: the program runs from a
 * copy under WORK whose name holds this run's process id and start time, so
 * no other run's program can match, and exactly one process must.
 */
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "program_dialog.h"
#include "test_support.h"

namespace {

constexpr unsigned kFirstMeasuredRead = 10;
constexpr long long kMemoryRoom = 64 * 1024;

int failures = 0;

void fail(const std::string& text)
{
    std::printf("FAIL %s\n", text.c_str());
    std::fflush(stdout);
    ++failures;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ---- the program's Wine process ----

std::vector<unsigned> unixProcesses()
{
    std::vector<unsigned> pids;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &entry);
    if (search == INVALID_HANDLE_VALUE)
        return pids;
    do {
        char* end = nullptr;
        unsigned long pid = std::strtoul(entry.cFileName, &end, 10);
        if (pid != 0 && *end == '\0')
            pids.push_back(static_cast<unsigned>(pid));
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return pids;
}

std::string procFile(unsigned pid, const char* name)
{
    return fileBytes("Z:\\proc\\" + std::to_string(pid) + "\\" + name);
}

// The one Unix process whose command line names `exeName`; 0 when there is
// none or more than one.
unsigned findUnixProcess(const std::string& exeName)
{
    std::vector<unsigned> matches;
    for (unsigned pid : unixProcesses()) {
        std::string commandLine = procFile(pid, "cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        if (lower(commandLine).find(lower(exeName)) != std::string::npos)
            matches.push_back(pid);
    }
    return matches.size() == 1 ? matches.front() : 0;
}

// A "Name:   1234 kB" line of /proc/PID/status, in bytes; -1 when missing.
long long statusBytes(const std::string& status, const char* name)
{
    size_t at = status.find(std::string("\n") + name + ":");
    if (at == std::string::npos)
        return -1;
    return std::atoll(status.c_str() + at + std::strlen(name) + 2) * 1024;
}

long long countEntries(const std::string& folder)
{
    long long count = 0;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return -1;
    do {
        if (std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0)
            ++count;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return count;
}

// ---- figures ----

// The process's entries in the system handle list: the handles in use,
// counted one by one (Wine 8 answers GetProcessHandleCount with 0).
long long listedHandleCount(DWORD processId)
{
    using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return -1;
    // SYSTEM_HANDLE_INFORMATION (class 16): a count, then one entry per handle.
    struct HandleEntry {
        ULONG ownerProcessId;
        UCHAR objectType;
        UCHAR flags;
        USHORT handle;
        void* object;
        ULONG access;
    };
    const LONG kTooSmall = static_cast<LONG>(0xC0000004);
    std::vector<char> buffer(1 << 16);
    ULONG needed = 0;
    LONG status;
    while ((status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) == kTooSmall)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return -1;
    ULONG entries = *reinterpret_cast<const ULONG*>(buffer.data());
    const HandleEntry* entry = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(ULONG_PTR));
    long long count = 0;
    for (ULONG i = 0; i < entries; ++i)
        count += entry[i].ownerProcessId == processId;
    return count;
}

BOOL CALLBACK countWindow(HWND, LPARAM count)
{
    ++*reinterpret_cast<long long*>(count);
    return TRUE;
}

// Top-level windows of the process and all their descendants.
long long windowCount(DWORD processId)
{
    long long count = 0;
    for (HWND top : topWindows([&](HWND w) { return processOf(w) == processId; })) {
        ++count;
        EnumChildWindows(top, countWindow, reinterpret_cast<LPARAM>(&count));
    }
    return count;
}

enum class Rule { Equal, MemoryRoom };

struct Figure {
    const char* name;
    Rule rule;
    long long values[2];
};

std::vector<Figure> figures = {
    {"handles (GetProcessHandleCount)", Rule::Equal, {}},
    {"handles (system handle list)", Rule::Equal, {}},
    {"GDI objects (GetGuiResources)", Rule::Equal, {}},
    {"USER objects (GetGuiResources)", Rule::Equal, {}},
    {"windows of the process", Rule::Equal, {}},
    {"open files of the Wine process", Rule::Equal, {}},
    {"working set (bytes)", Rule::MemoryRoom, {}},
    {"pagefile usage (bytes)", Rule::MemoryRoom, {}},
    {"private usage (bytes)", Rule::MemoryRoom, {}},
    {"resident, /proc VmRSS (bytes)", Rule::MemoryRoom, {}},
    {"anonymous, /proc RssAnon (bytes)", Rule::MemoryRoom, {}},
};

void measure(const App& app, unsigned unixPid, int column)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, app.process.id);
    DWORD handles = 0;
    bool counted = process && GetProcessHandleCount(process, &handles);
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    bool read = process && GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                                sizeof memory);
    std::string status = procFile(unixPid, "status");
    long long values[] = {
        counted ? static_cast<long long>(handles) : -1,
        listedHandleCount(app.process.id),
        process ? static_cast<long long>(GetGuiResources(process, GR_GDIOBJECTS)) : -1,
        process ? static_cast<long long>(GetGuiResources(process, GR_USEROBJECTS)) : -1,
        windowCount(app.process.id),
        // fdinfo holds one plain file per open descriptor.
        countEntries("Z:\\proc\\" + std::to_string(unixPid) + "\\fdinfo"),
        read ? static_cast<long long>(memory.WorkingSetSize) : -1,
        read ? static_cast<long long>(memory.PagefileUsage) : -1,
        read ? static_cast<long long>(memory.PrivateUsage) : -1,
        statusBytes(status, "VmRSS"),
        statusBytes(status, "RssAnon"),
    };
    for (size_t i = 0; i < figures.size(); ++i)
        figures[i].values[column] = values[i];
    if (process)
        CloseHandle(process);
}

// ---- the run ----

bool parseReads(const char* text, unsigned& reads)
{
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (!*text || *end || value <= kFirstMeasuredRead || value > 100000)
        return false;
    reads = static_cast<unsigned>(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned reads = 0;
    const std::string chunk = argc == 7 ? argv[6] : "";
    const int chunkBytes = std::atoi(chunk.c_str());
    if ((argc != 6 && argc != 7) || !parseReads(argv[5], reads) ||
        (argc == 7 && (chunkBytes < 1 || chunkBytes > 1023 || std::to_string(chunkBytes) != chunk))) {
        std::printf("usage: soak EXE SIM REPORT WORK READS [CHUNK] (READS over %u, CHUNK 1 to 1023)\n",
                    kFirstMeasuredRead);
        return 2;
    }
    std::string exe = windowsPath(argv[1]);
    useSimulatorExe(argv[2]);
    std::string report = windowsPath(argv[3]);
    std::string work = windowsPath(argv[4]);
    CreateDirectoryA(work.c_str(), nullptr);

    const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
    const std::string copyName = "TarvikPrinterInfo-soak-" + tag + ".exe";
    const std::string copy = work + "\\" + copyName;
    if (!CopyFileA(exe.c_str(), copy.c_str(), FALSE)) {
        std::printf("FAIL cannot copy %s to %s\n", exe.c_str(), copy.c_str());
        return 1;
    }

    SimulatorProcess sim;
    App app;
    std::vector<DWORD> times;
    std::vector<std::string> arguments = {"--id", "SOAK" + tag};
    if (!chunk.empty())
        arguments.insert(arguments.end(), {"--chunk", chunk});
    arguments.insert(arguments.end(), {"report", report});
    if (!startSimulator(sim, arguments)) {
        fail("the simulator did not start");
    } else if (!startApp(copy, app)) {
        fail("the program's dialog did not show");
    } else {
        unsigned unixPid = findUnixProcess(copyName);
        if (unixPid == 0)
            fail("no single Unix process runs " + copyName);
        else
            std::printf("program: Windows process %lu, Wine process %u (matched by its command line)\n",
                        app.process.id, unixPid);
        std::fflush(stdout);
        std::string firstReport;
        Fields firstFields;
        for (unsigned read = 1; unixPid != 0 && read <= reads && failures == 0; ++read) {
            // One pipe instance: the next cycle can start once the last is wound up.
            if (!waitUntilListening(sim, read)) {
                fail("the simulator does not listen for read " + std::to_string(read));
                break;
            }
            HWND box = nullptr;
            DWORD elapsed = 0;
            bool ended = readOnce(app, box, &elapsed);
            if (!ended || box) {
                fail("read " + std::to_string(read) + (box ? " failed" : " did not end"));
                break;
            }
            times.push_back(elapsed);
            if (read % 10 == 0) {
                std::printf("  read %u of %u: %lu ms\n", read, reads, elapsed);
                std::fflush(stdout);
            }
            std::string shown = app.text(IDC_REPORT_BOX);
            Fields fields = fieldsOf(app);
            if (read == 1) {
                firstReport = shown;
                firstFields = fields;
                if (shown.empty() || fields.model.empty() || fields.serial.empty() || fields.version.empty() ||
                    fields.crum.empty())
                    fail("the first read left the report or a field empty");
            } else if (shown != firstReport || fields.model != firstFields.model ||
                       fields.serial != firstFields.serial || fields.version != firstFields.version ||
                       fields.crum != firstFields.crum) {
                fail("read " + std::to_string(read) + " shows other than the first");
            }
            if (read == kFirstMeasuredRead)
                measure(app, unixPid, 0);
            if (read == reads)
                measure(app, unixPid, 1);
        }
    }
    int exitCode = closeApp(app);
    stopSimulator(sim);
    DeleteFileA(copy.c_str());
    if (exitCode != 0 && failures == 0)
        fail("the program ended with " + std::to_string(exitCode));

    if (times.size() == reads) {
        std::printf("\n%-34s %14s %14s %10s\n", "figure", "read 10", ("read " + std::to_string(reads)).c_str(),
                    "change");
        int measured = 0, notMeasured = 0;
        for (const Figure& f : figures) {
            if (f.values[0] < 0 || f.values[1] < 0) {
                std::printf("%-34s %14s %14s %10s  FAIL\n", f.name, f.values[0] < 0 ? "unreadable" : "",
                            f.values[1] < 0 ? "unreadable" : "", "");
                ++failures;
                continue;
            }
            if (f.values[0] == 0 && f.values[1] == 0) {
                std::printf("%-34s %14s %14s %10s\n", f.name, "not measured", "not measured", "");
                ++notMeasured;
                continue;
            }
            long long change = f.values[1] - f.values[0];
            bool ok = f.rule == Rule::Equal ? change == 0 : change <= kMemoryRoom;
            std::printf("%-34s %14lld %14lld %+10lld%s\n", f.name, f.values[0], f.values[1], change,
                        ok ? "" : "  FAIL");
            if (!ok)
                ++failures;
            ++measured;
        }
        std::printf("\nfigures: %d measured, %d not measured (0 at both reads), %zu in all\n", measured, notMeasured,
                    figures.size());
        if (measured == 0)
            fail("no figure could be measured");
        std::vector<DWORD> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        std::printf("\nread times over %u reads (click to end): min %lu ms, median %lu ms, max %lu ms\n", reads,
                    sorted.front(), sorted[sorted.size() / 2], sorted.back());
        std::printf("rules: counts equal at read %u and read %u, memory grown by at most %lld bytes; a figure "
                    "that cannot be read fails, one that is 0 at both reads is not measured and passes nothing\n",
                    kFirstMeasuredRead, reads, kMemoryRoom);
    }
    std::printf("soak: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
