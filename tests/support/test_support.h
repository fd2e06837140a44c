/*
 * Test support shared by the link tests, the end-to-end driver and the soak
 * tool: whole files, child processes and the printer simulator. Everything
 * here runs under Wine and takes paths in Windows form; windowsPath turns
 * the Unix paths the build hands over into that form.
 *
 * A simulator runs with a scratch folder of its own for its command log,
 * its ready file and its stop file, so that several can run side by side.
 */
#pragma once
#include <functional>
#include <string>
#include <vector>

// ---- files ----

// Windows form of a Unix path (Wine shows the Unix root as Z:); a path
// already in Windows form is returned as it is.
std::string windowsPath(const std::string& path);

// Reads a whole file into `bytes`; false when it cannot be opened.
bool readFile(const std::string& path, std::string& bytes);

// Reads a whole file; empty when it cannot be read.
std::string fileBytes(const std::string& path);

// Creates or replaces a file with exactly `bytes`; false on any failure.
bool writeFile(const std::string& path, const std::string& bytes);

bool fileExists(const std::string& path);

// The names in a folder, "." and ".." left out, sorted (the file system
// gives them in no order of its own).
std::vector<std::string> entriesOf(const std::string& folder);

// Removes a folder with everything in it.
void removeTree(const std::string& folder);

// ---- processes ----

struct ChildProcess {
    void* handle = nullptr; // Win32 process handle, null when none runs
    unsigned long id = 0;
};

// The argument in double quotes when it holds a space, tab or '&'.
std::string quoted(const std::string& argument);

// Starts the command line; the child inherits no handles.
bool startProcess(const std::string& commandLine, ChildProcess& process);

// The same in `folder` (empty: ours), its standard output and error going to
// the file `outputPath` (created or emptied; empty: ours).
// `creationFlags` go to CreateProcess (CREATE_NEW_PROCESS_GROUP, for one).
bool startProcessIn(const std::string& commandLine, const std::string& folder, const std::string& outputPath,
                    ChildProcess& process, unsigned long creationFlags = 0);

// A wait's limit, `ms` made TEST_WAIT_FACTOR times longer where that is set
// (the heap tier, whose checks make every program several times slower; 1
// otherwise). The waits here (finishProcess, waitUntil, the simulator's and
// the dialog's) take their limits through it; INFINITE stays INFINITE.
unsigned waitLimitMs(unsigned ms);

// Waits up to `waitMs` for the process to end and ends it otherwise. Its exit
// code; -2 when it had to be ended here, -3 when none was started.
int finishProcess(ChildProcess& process, unsigned waitMs);

// Polls `done` every 20 ms; false when it is still false after `timeoutMs`.
bool waitUntil(const std::function<bool()>& done, unsigned timeoutMs);

// ---- the printer simulator ----

struct SimulatorProcess {
    ChildProcess process;
    std::string folder;     // scratch folder: log.txt, ready.txt, stop
    std::string devicePath; // as its ready file gave it
    int exitCode = -1;      // once it has ended by itself
};

// The simulator's executable (the one this build made, unless set) and the
// sample reports in tools/printer-sim/reports.
std::string simulatorExe();
void useSimulatorExe(const std::string& path);
std::string sampleReport(const char* name);

// Starts the simulator with `arguments` (its options and scenario) plus its
// --log, --ready and --stop-file; true once its ready file has appeared.
bool startSimulator(SimulatorProcess& sim, const std::vector<std::string>& arguments);

// Waits until the simulator listens for its read cycle number `cycle` (1 is
// the first): its pipes take one client at a time, so a cycle can begin only
// once the one before has been wound up. False when it does not in time.
bool waitUntilListening(const SimulatorProcess& sim, unsigned cycle);

// Asks the simulator to end through its stop file and waits for it (killing
// it after a while), then removes its scratch folder: read its log before.
// True when it ended by itself or had already ended.
bool stopSimulator(SimulatorProcess& sim);

// Waits for a simulator started with --cycles to end by itself.
bool waitForExit(SimulatorProcess& sim, unsigned timeoutMs);

// The commands it logged, one per line.
std::vector<std::string> loggedCommands(const SimulatorProcess& sim);
// How often the simulator came to the printer's leftovers only after the
// program's first command (it was scheduled too late for the reads of
// leftovers; a device would not be).
int lateLeftovers(const SimulatorProcess& sim);

// Runs the simulator with --clean: no stale simulated printer stays visible.
bool clearSimulatedPrinters();
