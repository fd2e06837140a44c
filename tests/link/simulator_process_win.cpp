/*
 * Starting and stopping printer-sim.exe for the link tests.
 */
#include "simulator_process.h"

#include <cstdio>

#include <windows.h>

namespace {

// Spaces and tabs would split an argument, so one that has them goes in double quotes: "a b" is
// wrapped, "--cycles" passes as it is. Quotes inside an argument are not escaped, so callers pass
// none.
std::string quoted(const std::string& argument)
{
    return argument.find_first_of(" \t&") == std::string::npos ? argument : "\"" + argument + "\"";
}

// Runs the command line; the process handle, or null.
HANDLE launch(const std::string& commandLine)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // CreateProcessA takes a writable buffer, hence the copy of the const string.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return nullptr;
    // Only the process handle goes to the caller, who must close it.
    CloseHandle(info.hThread);
    return info.hProcess;
}

std::string scratchFolder()
{
    static unsigned counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char name[MAX_PATH + 64];
    // GetTempPathA ends its path with a backslash, so none is added. The process id keeps test
    // programs apart, the counter the simulators within one. A folder that already exists is used
    // again.
    std::snprintf(name, sizeof name, "%sprinter-sim-test-%lu-%u", temp, GetCurrentProcessId(), ++counter);
    CreateDirectoryA(name, nullptr);
    return name;
}

} // namespace

std::string windowsPath(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string simulatorExe() { return windowsPath(PRINTER_SIM_EXE); }

std::string sampleReport(const char* name) { return windowsPath(std::string(SAMPLE_REPORTS) + "/" + name); }

std::string fileBytes(const std::string& path)
{
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, got);
    std::fclose(file);
    return bytes;
}

bool startSimulator(SimulatorProcess& sim, const std::vector<std::string>& arguments)
{
    sim.folder = scratchFolder();
    std::string ready = sim.folder + "\\ready.txt";
    // Wine reuses process ids, so an earlier run may have left these behind.
    for (const char* name : {"\\ready.txt", "\\log.txt", "\\stop"})
        DeleteFileA((sim.folder + name).c_str());
    std::string line = quoted(simulatorExe()) + " --log " + quoted(sim.folder + "\\log.txt") + " --ready " +
                       quoted(ready) + " --stop-file " + quoted(sim.folder + "\\stop");
    for (const std::string& argument : arguments)
        line += " " + quoted(argument);
    sim.process = launch(line);
    if (!sim.process)
        return false;
    // At most 750 rounds of 20 ms. The wait on the process is also the pause between looks at the
    // ready file, and it ends the loop early when the simulator exits before getting ready.
    for (int waited = 0; waited < 15000; waited += 20) {
        std::string path = fileBytes(ready);
        if (!path.empty()) {
            // The first line is the device path; without a line end the whole text is taken.
            sim.devicePath = path.substr(0, path.find('\n'));
            return true;
        }
        if (WaitForSingleObject(sim.process, 20) == WAIT_OBJECT_0)
            break;
    }
    // Collects the exit code if the simulator has ended, otherwise stops it; either way the handle
    // is closed.
    stopSimulator(sim);
    return false;
}

// On a timeout the handle stays open, so the caller can wait again or stop the simulator. Once it
// is closed, further calls return true at once and exitCode keeps its value.
bool waitForExit(SimulatorProcess& sim, unsigned timeoutMs)
{
    if (!sim.process)
        return true;
    if (WaitForSingleObject(sim.process, timeoutMs) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    GetExitCodeProcess(sim.process, &code);
    sim.exitCode = static_cast<int>(code);
    CloseHandle(sim.process);
    sim.process = nullptr;
    return true;
}

bool stopSimulator(SimulatorProcess& sim)
{
    if (!sim.process)
        return true;
    FILE* stop = std::fopen((sim.folder + "\\stop").c_str(), "wb");
    if (stop)
        std::fclose(stop);
    if (waitForExit(sim, 5000))
        return true;
    TerminateProcess(sim.process, 99);
    // TerminateProcess only starts the ending, so this waits until the process is gone. The 99 is
    // not stored in exitCode.
    WaitForSingleObject(sim.process, INFINITE);
    CloseHandle(sim.process);
    sim.process = nullptr;
    return false;
}

// A last line without its line end is left out: "START\nQUE" gives only START.
std::vector<std::string> loggedCommands(const SimulatorProcess& sim)
{
    std::vector<std::string> lines;
    std::string log = fileBytes(sim.folder + "\\log.txt");
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    return lines;
}

bool clearSimulatedPrinters()
{
    HANDLE process = launch(quoted(simulatorExe()) + " --clean");
    if (!process)
        return false;
    WaitForSingleObject(process, INFINITE);
    // Starts as a failure, so an exit code that cannot be fetched does not pass for success.
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code == 0;
}
