/*
 * The printer simulator as a plain client sees it, under Wine: the program's
 * transfer (writeCommand, readResponse) over the simulator's pipes, but no
 * session, so that each case makes exactly the reads it needs and watches
 * what the simulator hands each one. What the program makes of the same
 * printers is the end-to-end tests'; here is what the simulator's options
 * promise: the rest of a transfer kept or lost (--leftover), stale data
 * handed to reads of leftovers in pieces of one such read (--stale), the
 * note of a simulator late with them written only when it was. And how it
 * ends when it cannot go on (its test copy, printer-sim-faults, failing a
 * wait or an allocation), and how it names a capture it cannot read.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/printer_link.h"
#include "query/printer_io.h"
#include "test_support.h"

namespace {

const std::string kGreeting = "\x1BwMAA-OK";

bool send(const std::string& command)
{
    return writeCommand(reinterpret_cast<const uint8_t*>(command.data()), static_cast<uint32_t>(command.size()));
}

// One read of `count` bytes: what it got, or "(none)" when nothing came in
// time.
std::string readPiece(uint32_t count)
{
    std::vector<uint8_t> buffer(count + 1);
    uint32_t received = 0;
    if (!readResponse(buffer.data(), count, received))
        return "(none)";
    return std::string(buffer.begin(), buffer.begin() + received);
}

std::string header(uint32_t endFlag, uint32_t sequence, uint32_t length)
{
    std::string bytes;
    for (uint32_t word : {endFlag, sequence, length})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>(word >> shift);
    return bytes;
}

// The built-in report's first line, the first chunk of what `oversize`
// sends after its 1,500-byte payload.
const std::string kFirstHeader = header(0, 0, std::strlen("System Data Report"));

// Whether a supported printer is listed, as discovery finds one: a
// simulator that ended without removing its interface leaves it listed,
// even though its pipes are gone.
bool printerListed()
{
    void* set = openInterfaceSet();
    std::vector<uint8_t> detail(kPathBufferSize);
    const bool found = findPrinter(set, detail.data());
    closeInterfaceSet(set);
    return found;
}

class Simulator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(clearSimulatedPrinters()); }
    void TearDown() override
    {
        closePrinterLink();
        stopSimulator(sim);
    }
    // Opens the printer for one read cycle: the simulator's `cycle`th.
    bool open(unsigned cycle)
    {
        return waitUntilListening(sim, cycle) && openPrinterLink();
    }
    SimulatorProcess sim;
};

class Leftover : public Simulator, public ::testing::WithParamInterface<bool> {};

// The greeting, then a header announcing a payload of 1,500 bytes, which
// no read takes whole: the session reads no payload over 1,023 bytes. The
// stop's 8-byte reply read gets the payload's first 8 bytes; a second stop
// then finds the payload's next 8 bytes, or (lost) the next transfer.
TEST_P(Leftover, RestOfALongerTransferIsKeptForTheNextReadOrLost)
{
    const bool lost = GetParam();
    std::vector<std::string> arguments = {"--cycles", "1", "oversize"};
    if (lost)
        arguments.insert(arguments.begin(), {"--leftover", "lost"});
    ASSERT_TRUE(startSimulator(sim, arguments));
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(send("\x1BwMAASTART"));
    EXPECT_EQ(kGreeting, readPiece(8));
    ASSERT_TRUE(send("SPI_GET_SYSTEM_DATA()\n"));
    EXPECT_EQ(header(0, 0, 1500), readPiece(12));
    ASSERT_TRUE(send("MAA-STOP\n"));
    EXPECT_EQ("AAAAAAAA", readPiece(8));
    ASSERT_TRUE(send("MAA-STOP\n"));
    EXPECT_EQ(lost ? kFirstHeader.substr(0, 8) : "AAAAAAAA", readPiece(8));
    closePrinterLink();
    EXPECT_TRUE(waitForExit(sim, 20000));
    EXPECT_EQ((std::vector<std::string>{"START", "QUERY", "STOP", "STOP"}), loggedCommands(sim));
}

// Stale data longer than a read of leftovers (1,024 bytes): the 1,500-byte
// payload nobody read in the first cycle is handed over in the second as
// one full read and the rest in the next (kept), or one full read and then
// the next transfer (lost); each piece read before the next goes out.
TEST_P(Leftover, StaleTransferLongerThanAReadOfLeftoversIsHandedOverInPieces)
{
    const bool lost = GetParam();
    std::vector<std::string> arguments = {"--cycles", "2", "--stale", "oversize"};
    if (lost)
        arguments.insert(arguments.begin(), {"--leftover", "lost"});
    ASSERT_TRUE(startSimulator(sim, arguments));
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(send("\x1BwMAASTART"));
    EXPECT_EQ(kGreeting, readPiece(8));
    ASSERT_TRUE(send("SPI_GET_SYSTEM_DATA()\n"));
    EXPECT_EQ(header(0, 0, 1500), readPiece(12));
    closePrinterLink();

    ASSERT_TRUE(open(2));
    EXPECT_EQ(std::string(1024, 'A'), readPiece(1024));
    if (!lost) {
        EXPECT_EQ(std::string(1500 - 1024, 'A'), readPiece(1024));
    }
    EXPECT_EQ(kFirstHeader, readPiece(1024));
    closePrinterLink();
    EXPECT_TRUE(waitForExit(sim, 20000));
    EXPECT_EQ((std::vector<std::string>{"START", "QUERY"}), loggedCommands(sim));
}

INSTANTIATE_TEST_SUITE_P(Options, Leftover, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "lost" : "kept"; });

// The note beside the log (LOG.late) says that a command came before the
// leftovers were read: a simulator whose client reads them and only then
// sends its command (as the program does, after a last read of leftovers
// that finds nothing) writes none, else the end-to-end tests would run
// their stale rows again for nothing. The greeting of the first cycle, late
// and stale, is the leftover.
class LateNote : public Simulator, public ::testing::WithParamInterface<bool> {};

TEST_P(LateNote, IsWrittenOnlyWhenACommandCameFirst)
{
    const bool commandFirst = GetParam();
    ASSERT_TRUE(startSimulator(sim, {"--cycles", "2", "--stale", "--late-first", "4000", "empty"}));
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(send("\x1BwMAASTART"));
    // Closed once the simulator has the command: it waits for its greeting.
    ASSERT_TRUE(waitUntil([&] { return !loggedCommands(sim).empty(); }, 10000));
    closePrinterLink();

    // The greeting of the second start command comes once the stale one
    // has been read: the simulator is past its leftovers then.
    ASSERT_TRUE(open(2));
    if (commandFirst) {
        ASSERT_TRUE(send("\x1BwMAASTART"));
    }
    EXPECT_EQ(kGreeting, readPiece(1024));
    if (!commandFirst) {
        // The program's last read of leftovers takes 20 ms; a simulator
        // that has not seen the read after this long is late indeed.
        Sleep(500);
        ASSERT_TRUE(send("\x1BwMAASTART"));
    }
    EXPECT_EQ(kGreeting, readPiece(8));
    closePrinterLink();
    EXPECT_TRUE(waitForExit(sim, 20000));
    EXPECT_EQ((std::vector<std::string>{"START", "START"}), loggedCommands(sim));
    EXPECT_EQ(commandFirst ? 1 : 0, lateLeftovers(sim));
}

// A client whose command came first takes a piece of the leftovers for its
// answer and leaves, as the program does when a piece is not its greeting:
// the handover fails, and the note is written all the same.
TEST_F(Simulator, LateNoteIsWrittenWhenTheLateHandoverFails)
{
    ASSERT_TRUE(startSimulator(sim, {"--cycles", "2", "--stale", "oversize"}));
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(send("\x1BwMAASTART"));
    EXPECT_EQ(kGreeting, readPiece(8));
    ASSERT_TRUE(send("SPI_GET_SYSTEM_DATA()\n"));
    EXPECT_EQ(header(0, 0, 1500), readPiece(12));
    closePrinterLink();

    ASSERT_TRUE(open(2));
    ASSERT_TRUE(send("\x1BwMAASTART"));
    EXPECT_EQ("AAAAAAAA", readPiece(8));
    closePrinterLink();
    EXPECT_TRUE(waitForExit(sim, 20000));
    EXPECT_EQ(1, lateLeftovers(sim));
}

INSTANTIATE_TEST_SUITE_P(Clients, LateNote, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "command_first" : "leftovers_first";
});

// A wait of the printer's own (here the late first reply) runs out on the
// clock: commands coming in all the while, every 5 ms, do not stretch it.
// A client that sends its start command and leaves at once, before the
// simulator has seen it open the reply pipe, is answered all the same, as a
// printer answers what it received: with --stale the greeting is the next
// cycle's leftover. (A simulator that took the client's leaving for a cycle
// without a reply pipe dropped the command, and a late first reply then
// fell on the next cycle.)
TEST_F(Simulator, CommandOfAClientThatLeftAtOnceIsAnswered)
{
    constexpr unsigned kRounds = 20;
    ASSERT_TRUE(startSimulator(sim, {"--cycles", std::to_string(2 * kRounds), "--stale", "empty"}));
    for (unsigned round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(open(2 * round + 1));
        ASSERT_TRUE(send("\x1BwMAASTART"));
        closePrinterLink();
        ASSERT_TRUE(open(2 * round + 2));
        EXPECT_EQ(kGreeting, readPiece(1024)) << "round " << round;
        closePrinterLink();
    }
    EXPECT_TRUE(waitForExit(sim, 20000));
    EXPECT_EQ(std::vector<std::string>(kRounds, "START"), loggedCommands(sim));
}

TEST_F(Simulator, CommandsComingInDoNotStretchAWait)
{
    ASSERT_TRUE(startSimulator(sim, {"--cycles", "1", "--late-first", "1500", "empty"}));
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(send("\x1BwMAASTART"));
    volatile bool reading = true;
    std::thread sender([&] {
        while (reading && send("x"))
            Sleep(5);
    });
    const DWORD began = GetTickCount();
    const std::string greeting = readPiece(8);
    const DWORD took = GetTickCount() - began;
    reading = false;
    sender.join();
    EXPECT_EQ(kGreeting, greeting);
    EXPECT_GE(took, 1400u);
}

// Asleep for two read cycles: the first reply of each comes late, whatever
// the client did with the last one; the third cycle's comes at once.
TEST_F(Simulator, StaysAsleepForItsLateCycles)
{
    ASSERT_TRUE(startSimulator(sim, {"--cycles", "3", "--late-first", "1500", "--late-cycles", "2", "empty"}));
    for (unsigned cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(open(cycle));
        ASSERT_TRUE(send("\x1BwMAASTART"));
        const DWORD began = GetTickCount();
        EXPECT_EQ(kGreeting, readPiece(8));
        const DWORD took = GetTickCount() - began;
        if (cycle < 3) {
            EXPECT_GE(took, 1400u);
        } else {
            EXPECT_LT(took, 1000u);
        }
        closePrinterLink();
    }
}

// ---- ends ----

struct SimRun {
    int exitCode = -1;
    std::string output;
};

std::string scratch(const std::string& name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + "printer-sim-test-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

// Runs `exe` with `arguments` to its end; `whileRunning`, once its ready
// file is there (or at once without one), does what the case does to it.
SimRun runSimulator(const std::string& exe, const std::vector<std::string>& arguments,
                 const std::function<void()>& whileRunning = {})
{
    SimRun run;
    const std::string output = scratch("output.txt"), ready = scratch("ready.txt");
    DeleteFileA(ready.c_str());
    std::string line = quoted(exe) + " --ready " + quoted(ready);
    for (const std::string& argument : arguments)
        line += " " + quoted(argument);
    ChildProcess child;
    if (!startProcessIn(line, "", output, child, DETACHED_PROCESS))
        return run;
    if (whileRunning) {
        waitUntil([&] { return fileExists(ready) || WaitForSingleObject(child.handle, 0) == WAIT_OBJECT_0; }, 30000);
        whileRunning();
    }
    run.exitCode = finishProcess(child, 30000);
    for (char c : fileBytes(output))
        if (c != '\r')
            run.output += c;
    DeleteFileA(output.c_str());
    DeleteFileA(ready.c_str());
    return run;
}

// The test copy with one fault asked for through its environment.
class FaultyCopy : public Simulator {
protected:
    void TearDown() override
    {
        SetEnvironmentVariableA("SIM_FAULT_ALLOCATIONS_FROM", nullptr);
        SetEnvironmentVariableA("SIM_FAULT_WAITS", nullptr);
        Simulator::TearDown();
    }
};

// No allocation that fails ends in terminate: the simulator says so, has
// its printer removed, and ends with its own code, before its printer was
// registered (a report too large to lay out) and while it serves (the log
// line of a long command).
TEST_F(FaultyCopy, OutOfMemoryEndsWithItsCodeAndNoPrinterLeft)
{
    SetEnvironmentVariableA("SIM_FAULT_ALLOCATIONS_FROM", "65536");
    SimRun early = runSimulator(windowsPath(PRINTER_SIM_FAULTS_EXE), {"--id", "SIMFAULTS1", "too-large"});
    EXPECT_EQ(4, early.exitCode) << early.output;
    EXPECT_EQ("printer-sim: out of memory\n", early.output);

    SetEnvironmentVariableA("SIM_FAULT_ALLOCATIONS_FROM", "8000");
    bool wasVisible = false;
    SimRun serving = runSimulator(windowsPath(PRINTER_SIM_FAULTS_EXE), {"--id", "SIMFAULTS2", "empty"}, [&] {
        wasVisible = openPrinterLink();
        writeCommand(std::vector<uint8_t>(4000, 'x').data(), 4000);
    });
    closePrinterLink();
    EXPECT_TRUE(wasVisible);
    EXPECT_EQ(4, serving.exitCode) << serving.output;
    EXPECT_EQ("printer-sim: out of memory\n", serving.output);
    EXPECT_FALSE(printerListed());
}

// A wait that fails ends the simulator, which says so and removes its
// printer, rather than taking a handle from past the end of its array.
TEST_F(FaultyCopy, FailedWaitEndsWithItsCodeAndNoPrinterLeft)
{
    SetEnvironmentVariableA("SIM_FAULT_WAITS", "1");
    SimRun run = runSimulator(windowsPath(PRINTER_SIM_FAULTS_EXE), {"--id", "SIMFAULTS3", "empty"}, [] {});
    EXPECT_EQ(4, run.exitCode) << run.output;
    EXPECT_EQ("printer-sim: a wait on the pipes failed (Windows error 6)\n", run.output);
    EXPECT_FALSE(printerListed());
}

// ---- what it reads ----

class Files : public Simulator {
protected:
    void SetUp() override
    {
        Simulator::SetUp();
        folder = scratch(testing::UnitTest::GetInstance()->current_test_info()->name());
        removeTree(folder);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    }
    void TearDown() override
    {
        Simulator::TearDown();
        removeTree(folder);
    }
    std::string folder;
};

// The replay takes a capture folder for its session.txt; what it cannot
// read it names with Windows' reason, one a C runtime error would not give
// (another program holding the file) among them. A refused capture shows
// no printer.
TEST_F(Files, ReplayNamesWhatItCannotReadWithWindowsReason)
{
    const std::string missing = folder + "\\missing.txt";
    const std::string inMissingFolder = folder + "\\gone\\session.txt";
    const std::string held = folder + "\\held.txt";
    ASSERT_TRUE(writeFile(held, "printer-capture session 1\r\n"));
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    const struct {
        std::string argument;
        std::string said;
    } cases[] = {
        {missing, "cannot read " + missing + ": it does not exist (Windows error 2)"},
        {inMissingFolder, "cannot read " + inMissingFolder + ": the folder it should be in does not exist (Windows error 3)"},
        {held, "cannot read " + held + ": another program is using it (Windows error 32)"},
        {folder, folder + " is a folder without session.txt: not a capture folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        SimRun run = runSimulator(simulatorExe(), {"--id", "SIMREASONS", "replay", c.argument});
        EXPECT_EQ(1, run.exitCode) << run.output;
        EXPECT_EQ("printer-sim: " + c.said + "\n", run.output);
        EXPECT_FALSE(printerListed());
    }
    CloseHandle(holder);
}

// A capture folder plays as its session.txt does.
TEST_F(Files, ReplayPlaysACaptureFolder)
{
    const std::string greeting = "1b774d41 412d4f4b";
    ASSERT_TRUE(writeFile(folder + "\\session.txt",
                          "printer-capture session 1\r\ndevice \\\\?\\usb#x\r\nopen command ok\r\nopen response ok\r\n"
                          "write ok 1b774d41 41535441 5254\r\nread 8 got 8 " + greeting + "\r\n"
                          "write ok 5350495f 4745545f 53595354 454d5f44 41544128 290a\r\n"
                          "read 12 got 12 00000000 00000000 00000001\r\nread 1 got 1 58\r\n"
                          "read 12 got 12 00000001 00000000 00000000\r\n"
                          "write ok 4d41412d 53544f50 0a\r\nread 8 got 8 " + greeting + "\r\nend\r\n"));
    ASSERT_TRUE(startSimulator(sim, {"--cycles", "1", "replay", folder}));
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(send("\x1BwMAASTART"));
    EXPECT_EQ(kGreeting, readPiece(8));
    ASSERT_TRUE(send("SPI_GET_SYSTEM_DATA()\n"));
    EXPECT_EQ(header(0, 0, 1), readPiece(12));
    EXPECT_EQ("X", readPiece(1));
    EXPECT_EQ(header(1, 0, 0), readPiece(12));
}

} // namespace
