/*
 * Starting and stopping printer-sim.exe for the tests. Each simulator gets a
 * scratch folder under the temporary folder for its log, ready and stop
 * files; the ready file says when its interface is visible and its pipes
 * listen, the stop file ends it without killing it, so that it hides its
 * interface again on the way out.
 */
#include <cstdio>
#include <cstdlib>

#include <windows.h>

#include "test_support.h"

namespace {

std::string simulatorPath = windowsPath(PRINTER_SIM_EXE);

// Generous: under load a Wine process may take seconds to start or end.
constexpr unsigned kStartLimitMs = 30000;
constexpr unsigned kStopLimitMs = 10000;

const char* const kScratchFiles[] = {"\\ready.txt", "\\ready.txt.tmp", "\\log.txt", "\\log.txt.late", "\\stop"};

std::string scratchFolder()
{
    static unsigned counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char name[MAX_PATH + 64];
    std::snprintf(name, sizeof name, "%sprinter-sim-test-%lu-%u", temp, GetCurrentProcessId(), ++counter);
    CreateDirectoryA(name, nullptr);
    // Wine reuses process ids, so an earlier run may have left these behind.
    for (const char* file : kScratchFiles)
        DeleteFileA((name + std::string(file)).c_str());
    return name;
}

void removeScratchFolder(SimulatorProcess& sim)
{
    if (sim.folder.empty())
        return;
    for (const char* file : kScratchFiles)
        DeleteFileA((sim.folder + file).c_str());
    RemoveDirectoryA(sim.folder.c_str());
    sim.folder.clear();
}

} // namespace

std::string simulatorExe() { return simulatorPath; }

void useSimulatorExe(const std::string& path) { simulatorPath = windowsPath(path); }

std::string sampleReport(const char* name) { return windowsPath(std::string(SAMPLE_REPORTS) + "/" + name); }

bool startSimulator(SimulatorProcess& sim, const std::vector<std::string>& arguments)
{
    sim.folder = scratchFolder();
    sim.devicePath.clear();
    sim.exitCode = -1;
    std::string ready = sim.folder + "\\ready.txt";
    std::string line = quoted(simulatorPath) + " --log " + quoted(sim.folder + "\\log.txt") + " --ready " +
                       quoted(ready) + " --stop-file " + quoted(sim.folder + "\\stop");
    for (const std::string& argument : arguments)
        line += " " + quoted(argument);
    if (!startProcess(line, sim.process))
        return false;
    bool up = waitUntil([&] {
        std::string text = fileBytes(ready);
        if (!text.empty()) {
            sim.devicePath = text.substr(0, text.find('\n'));
            return true;
        }
        return WaitForSingleObject(sim.process.handle, 0) == WAIT_OBJECT_0;
    }, kStartLimitMs);
    if (up && !sim.devicePath.empty())
        return true;
    stopSimulator(sim);
    return false;
}

bool waitUntilListening(const SimulatorProcess& sim, unsigned cycle)
{
    // The ready file's second line counts how often the pipes began to listen.
    return waitUntil([&] {
        std::string text = fileBytes(sim.folder + "\\ready.txt");
        size_t line = text.find('\n');
        return line != std::string::npos && std::strtoul(text.c_str() + line + 1, nullptr, 10) >= cycle;
    }, kStartLimitMs);
}

bool waitForExit(SimulatorProcess& sim, unsigned timeoutMs)
{
    if (!sim.process.handle)
        return true;
    if (WaitForSingleObject(sim.process.handle, waitLimitMs(timeoutMs)) != WAIT_OBJECT_0)
        return false;
    sim.exitCode = finishProcess(sim.process, 0);
    return true;
}

bool stopSimulator(SimulatorProcess& sim)
{
    bool byItself = true;
    if (sim.process.handle) {
        writeFile(sim.folder + "\\stop", "");
        byItself = waitForExit(sim, kStopLimitMs);
        if (!byItself)
            finishProcess(sim.process, 0);
    }
    removeScratchFolder(sim);
    return byItself;
}

std::vector<std::string> loggedCommands(const SimulatorProcess& sim)
{
    std::vector<std::string> lines;
    std::string log = fileBytes(sim.folder + "\\log.txt");
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    return lines;
}

int lateLeftovers(const SimulatorProcess& sim)
{
    std::string notes = fileBytes(sim.folder + "\\log.txt.late");
    int count = 0;
    for (char c : notes)
        count += c == '\n';
    return count;
}

bool clearSimulatedPrinters()
{
    ChildProcess process;
    if (!startProcess(quoted(simulatorPath) + " --clean", process))
        return false;
    return finishProcess(process, kStopLimitMs) == 0;
}
