/*
 * printer-sim: a console program that plays a USB printer for the printer
 * information utility. It registers a printing interface, listens on the
 * interface's two pipes and answers the maintenance session as its scenario
 * says, one read cycle after another, logging every command it receives.
 * All pipe I/O is overlapped so that one thread can watch the command pipe,
 * its own writes and the stop conditions at the same time. The replay
 * scenario plays a printer-capture recording back, step by step.
 *
 * Here: the command line and the read cycles. The pipes and the stop
 * conditions are in sim_pipes_win.cpp, the two ways of answering in
 * sim_usb_mode_win.cpp and sim_pipe_mode_win.cpp, the replay in
 * sim_replay_win.cpp, the printer's registration in sim_device_win.cpp and
 * the scenarios, worked out before any of that, in sim_plan.cpp.
 */
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <windows.h>

#include "sim_device.h"
#include "sim_plan.h"
#include "sim_win.h"

namespace {

// One read cycle: both pipes connected, the session answered, the program
// gone again. False when the simulator is to stop.
bool serveCycle()
{
    commands.clear();
    clientGone = false;
    commandReadPending = false;
    // The program opens the command pipe first. A printer waits for its
    // host for as long as it is on: only the stop conditions end this.
    if (waitFor(commandPipe.connect.hEvent, INFINITE) != WaitResult::Done)
        return false;
    issueCommandRead();
    bool keepGoing = true;
    bool connected = false;
    if (responsePipe.handle != INVALID_HANDLE_VALUE) {
        // Ended also by the program closing its command pipe (Gone). A
        // program that opened both pipes, sent a command and left before we
        // came to see the open is answered all the same, as a printer
        // answers what it received (its reply stale data, with --stale).
        WaitResult result = waitFor(responsePipe.connect.hEvent, INFINITE);
        keepGoing = result != WaitResult::Stopped;
        connected = result == WaitResult::Done ||
                    (result == WaitResult::Gone && WaitForSingleObject(responsePipe.connect.hEvent, 0) == WAIT_OBJECT_0);
    }
    if (connected) {
        keepGoing = plan.replay ? serveReplay() : options.pipe ? serveConnection() : serveTransfers();
    } else {
        // No response pipe: log what comes until the program gives up and
        // closes its command pipe (or we stop).
        while (keepGoing) {
            WaitResult result = waitFor(nullptr, INFINITE);
            keepGoing = result != WaitResult::Stopped;
            if (result == WaitResult::Gone)
                break;
        }
    }
    drainWrites();
    endTransfers();
    if (keepGoing)
        takeLastCommands();
    hangUp(responsePipe);
    hangUp(commandPipe);
    return keepGoing;
}

// The device path, then how often the pipes have begun to listen: 1 at
// first, one more after each cycle. A test waits for the count before it
// opens the printer again, since each pipe takes one client at a time and
// is ready for the next only once the last cycle has been wound up.
bool writeReadyFile(const std::string& devicePath, uint32_t listenCount)
{
    std::string temporary = options.readyFile + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    std::fprintf(file, "%s\n%u\n", devicePath.c_str(), listenCount);
    if (std::fclose(file) != 0)
        return false;
    // Windows refuses to replace a file that a reader has open: try again,
    // for a second at most.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (MoveFileExA(temporary.c_str(), options.readyFile.c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;
        Sleep(10);
    }
    return false;
}

const char kUsage[] =
    "usage: printer-sim.exe [--id SIM0001] [--vid 04e8] [--pid 3441] [--reference STRING]\n"
    "         [--path-length N] [--log FILE] [--ready FILE] [--stop-file FILE] [--cycles N]\n"
    "         [--chunk N] [--delay MS] [--no-response-pipe] [--held-open]\n"
    "         [--pipe | [--leftover kept|lost] [--zero-reads N] [--zlp SIZE] [--packets SIZE:MS]\n"
    "          [--late-first MS [--late-cycles N]] [--stale]] [--pace MS] [--sound-after N]\n"
    "         SCENARIO [ARG]\n"
    "       printer-sim.exe --clean\n"
    "SCENARIO: report FILE | empty | bad-greeting | short-greeting | no-greeting | silent |\n"
    "          split-header | oversize | too-large | no-stop-reply | gone | stuck |\n"
    "          replay CAPTURE (a session.txt, or the folder that holds it)\n";

// Memory set aside at start, given back when an allocation fails, so that
// the simulator can still say so and remove its printer.
void* reserve = nullptr;
constexpr size_t kReserveBytes = 1 << 20;

// The new handler: no allocation that fails ends in terminate (which
// would leave the printer registered and exit with abort's 3). Says so,
// removes the printer and ends with kSimCannotGoOn; should the removal
// itself run out of memory, the handler ends at once, and the next start
// of a simulator removes what was left (clearStaleRegistrations).
void outOfMemory()
{
    static bool once = false;
    if (!once) {
        once = true;
        std::free(reserve);
        reserve = nullptr;
        std::fputs("printer-sim: out of memory\n", stderr);
        unregisterDevice();
    }
    std::fflush(nullptr);
    std::_Exit(kSimCannotGoOn);
}

// The simulator's life: its command line, its printer registered, its read
// cycles served, its printer removed again; its exit code.
int serve(int argc, char** argv)
{
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "printer-sim: %s\n%s", error.c_str(), kUsage);
        return kSimBadCommandLine;
    }
    if (options.clean) {
        clearStaleRegistrations();
        return kSimStopped;
    }
    if (!buildPlan(options, plan, error) || (options.soundAfter && !buildSoundPlan(options, soundPlan, error))) {
        std::fprintf(stderr, "printer-sim: %s\n", error.c_str());
        return kSimBadCommandLine;
    }

    stopEvent = CreateEventA(nullptr, TRUE, FALSE, stopEventName(options.id).c_str());
    if (!stopEvent || GetLastError() == ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "printer-sim: a simulator with id %s is already running\n", options.id.c_str());
        return kSimSetupFailed;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    clearStaleRegistrations(options.id);
    if (!options.logFile.empty()) {
        FILE* log = std::fopen(options.logFile.c_str(), "wb");
        if (log)
            std::fclose(log);
    }
    // A capture interrupted or cut short plays up to where it ended; said
    // once, at the start.
    if (plan.replay && !plan.capture.note.empty()) {
        const std::string note = plan.capture.note + "; replayed up to there, then no answer";
        logLine("note: " + note);
        std::fprintf(stderr, "printer-sim: %s %s\n", options.argument.c_str(), note.c_str());
    }

    if (plan.replay) {
        for (const ReplayNote& note : unreproducibleSteps(plan.capture, options.pipe)) {
            std::string line = "line " + std::to_string(note.line) + ": not reproducible: " + note.why;
            logLine(line);
            std::fprintf(stderr, "printer-sim: replay %s\n", line.c_str());
        }
    }

    std::string pipeBase = "printer-sim." + options.id;
    bool ok = plan.noCommandPipe || makePipe(commandPipe, "\\\\.\\pipe\\" + pipeBase + ".PIPE00", sizeof commandBytes, false);
    if (ok && !plan.noCommandPipe && !plan.noResponsePipe)
        ok = makePipe(responsePipe, "\\\\.\\pipe\\" + pipeBase + ".PIPE01", 0, !options.pipe);
    if (!ok || !makeWriteEvents()) {
        std::fprintf(stderr, "printer-sim: cannot create the pipes (error %lu)\n", GetLastError());
        return kSimSetupFailed;
    }

    std::string devicePath;
    int exitCode = kSimStopped;
    if (!registerDevice(options, pipeBase, devicePath, error)) {
        std::fprintf(stderr, "printer-sim: %s\n", error.c_str());
        exitCode = kSimSetupFailed;
    } else {
        listen(commandPipe);
        listen(responsePipe);
        if (!options.readyFile.empty() && !writeReadyFile(devicePath, 1)) {
            std::fprintf(stderr, "printer-sim: cannot write %s\n", options.readyFile.c_str());
            exitCode = kSimSetupFailed;
        }
        // Another program (a spooler, a status monitor) holding the device:
        // both pipes taken by clients of our own, so the program's opens fail.
        HANDLE holders[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
        if (options.heldOpen) {
            for (int i = 0; i < 2; ++i)
                holders[i] = CreateFileA(("\\\\.\\pipe\\" + pipeBase + (i ? ".PIPE01" : ".PIPE00")).c_str(),
                                         GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (holders[0] == INVALID_HANDLE_VALUE || holders[1] == INVALID_HANDLE_VALUE) {
                std::fprintf(stderr, "printer-sim: cannot hold the pipes open (error %lu)\n", GetLastError());
                exitCode = kSimSetupFailed;
            }
        }
        // Without a command pipe, or with the pipes held, the program's opens
        // fail and no cycle can be seen: wait to be stopped.
        while (exitCode == kSimStopped && (plan.noCommandPipe || options.heldOpen) &&
               waitFor(nullptr, INFINITE) != WaitResult::Stopped) {
        }
        for (HANDLE holder : holders)
            if (holder != INVALID_HANDLE_VALUE)
                CloseHandle(holder);
        // One cycle after another, until the stop conditions or --cycles.
        for (uint32_t served = 0; exitCode == kSimStopped && !plan.noCommandPipe && !options.heldOpen;) {
            if (!serveCycle() || ++served == options.cycles) // never, with cycles 0
                break;
            // A sound printer from here on.
            if (served == options.soundAfter)
                plan = soundPlan;
            listen(commandPipe);
            listen(responsePipe);
            // A reader left waiting would only report it: keep serving.
            if (!options.readyFile.empty() && !writeReadyFile(devicePath, served + 1))
                std::fprintf(stderr, "printer-sim: cannot update %s\n", options.readyFile.c_str());
        }
    }
    if (!servingFailure.empty()) {
        std::fprintf(stderr, "printer-sim: %s\n", servingFailure.c_str());
        exitCode = kSimCannotGoOn;
    }
    unregisterDevice();
    if (commandPipe.handle != INVALID_HANDLE_VALUE)
        CloseHandle(commandPipe.handle);
    if (responsePipe.handle != INVALID_HANDLE_VALUE)
        CloseHandle(responsePipe.handle);
    CloseHandle(stopEvent);
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    reserve = std::malloc(kReserveBytes);
    std::set_new_handler(outOfMemory);
    return serve(argc, argv);
}
