/*
 * Test side of the printer simulator: starts printer-sim.exe with a scenario,
 * waits until its interface is visible, stops it again and reads what it
 * logged. Each simulator gets a scratch folder for its log, ready and stop
 * files.
 */
#pragma once
#include <string>
#include <vector>

struct SimulatorProcess {
    void* process = nullptr; // Win32 process handle
    std::string folder;
    std::string devicePath;
    int exitCode = -1;
};

// Windows form of a path the build gave in Unix form (Wine maps / to Z:).
std::string windowsPath(const std::string& unixPath);

// The simulator's executable and the sample reports, as the build placed them.
std::string simulatorExe();
std::string sampleReport(const char* name);

// Starts the simulator with `arguments` (its options and scenario) plus its
// --log, --ready and --stop-file; true once its ready file has appeared.
bool startSimulator(SimulatorProcess& sim, const std::vector<std::string>& arguments);

// Asks the simulator to end through its stop file and waits for it (killing
// it after a few seconds); true when it ended by itself.
bool stopSimulator(SimulatorProcess& sim);

// Waits for a simulator started with --cycles to end by itself.
bool waitForExit(SimulatorProcess& sim, unsigned timeoutMs);

// The commands it logged, one per line.
std::vector<std::string> loggedCommands(const SimulatorProcess& sim);

// Runs printer-sim.exe --clean: no stale simulated printer stays visible.
bool clearSimulatedPrinters();

// Reads a whole file; empty when it cannot be read.
std::string fileBytes(const std::string& path);
