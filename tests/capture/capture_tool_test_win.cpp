/*
 * printer-capture and the replay scenario under Wine, where the round trip
 * of the end-to-end tests does not look: the tool's exit codes and messages
 * when it cannot capture, its folder rule (never an existing one), the
 * simulator refusing a broken capture without showing a printer, and a
 * replay that plays on past a command that differs from the recorded one.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture_format.h"
#include "link/printer_link.h"
#include "query/maintenance_session.h"
#include "test_support.h"

namespace {

const std::string kTool = windowsPath(PRINTER_CAPTURE_EXE);

// The process id keeps runs going on at the same time apart. GetTempPathA ends its path with a
// backslash, so the name can follow directly; in process 1234, "root" ends in
// capture-test-1234-root.
std::string scratch(const std::string& name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + "capture-test-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

// Removes a folder and the files in it (captures have no subfolders).
void removeTree(const std::string& folder)
{
    // For a folder that does not exist the search handle is invalid, the loop is skipped and
    // RemoveDirectoryA simply fails, so SetUp can call this before the folder was ever made.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            // Following these two entries would recurse into the folder itself and its parent.
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        // Close the search first: an open search handle on the folder can keep RemoveDirectoryA
        // from removing it.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

// Names are sorted because the order FindNextFileA gives depends on the file system, and the tests
// compare whole lists. A missing folder looks the same as an empty one.
std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// An exitCode still at -1 with no output means the program could not be started.
struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs a program in `folder` and collects what it printed, line ends as
// "\n" (console programs print CR LF).
Outcome run(const std::string& commandLine, const std::string& folder)
{
    Outcome result;
    // This file lies beside the root folder, not in it, so the tests that list the root's entries
    // do not find it there.
    const std::string output = scratch("output.txt");
    ChildProcess child;
    if (!startProcessIn(commandLine, folder, output, child))
        return result;
    result.exitCode = finishProcess(child, 60000);
    for (char c : fileBytes(output))
        if (c != '\r')
            result.output += c;
    DeleteFileA(output.c_str());
    return result;
}

// Gives each test an empty root folder and a system cleared of simulated printers; a test that
// needs a printer starts its own simulator.
class CaptureTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(clearSimulatedPrinters());
        root = scratch("root");
        // All tests of one process share this path, and CreateDirectoryA fails on an existing
        // folder, so whatever is left there has to go first.
        removeTree(root);
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    }
    // Runs for tests that never started a simulator too. The simulator is stopped before the
    // folder goes, since a replay takes its session.txt from there.
    void TearDown() override
    {
        stopSimulator(sim);
        removeTree(root);
    }
    std::string root;
    SimulatorProcess sim;
};

// One command line the tool must refuse. ROOT is replaced in the message as well as in the
// arguments, and the message is searched for in the output, so it may be just the beginning of the
// line.
struct Refusal {
    const char* name;
    std::string arguments; // after the tool's name; ROOT stands for the scratch folder
    int exitCode;
    const char* message;
};

// googletest finds this through the namespace of Refusal; without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class CaptureToolRefusal : public CaptureTool, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CaptureToolRefusal, EndsWithItsCodeAndOneLine)
{
    const Refusal& r = GetParam();
    // Something already in the way, which must come out of it untouched.
    ASSERT_TRUE(CreateDirectoryA((root + "\\taken").c_str(), nullptr));
    ASSERT_TRUE(writeFile(root + "\\taken\\session.txt", "kept"));
    ASSERT_TRUE(writeFile(root + "\\a-file", "kept"));

    // Each turn replaces one ROOT, so the two_folders arguments take two turns.
    auto withRoot = [&](std::string text) {
        for (size_t at; (at = text.find("ROOT")) != std::string::npos;)
            text.replace(at, 4, root);
        return text;
    };
    // The tool runs inside root, so a default folder made despite a bad option would show up in
    // the last check.
    Outcome result = run(quoted(kTool) + " " + withRoot(r.arguments), root);
    EXPECT_EQ(r.exitCode, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("printer-capture: " + withRoot(r.message))) << result.output;

    EXPECT_EQ("kept", fileBytes(root + "\\taken\\session.txt"));
    EXPECT_EQ(std::vector<std::string>{"session.txt"}, entriesOf(root + "\\taken"));
    EXPECT_EQ("kept", fileBytes(root + "\\a-file"));
    // Nothing else is left behind, not even an empty folder.
    EXPECT_EQ((std::vector<std::string>{"a-file", "taken"}), entriesOf(root));
}

// Code 1 stands for a bad command line, 2 for no printer and 4 for the folder. No simulator runs
// in any case, so the rows with 4 also show that a folder problem is reported ahead of the missing
// printer.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureToolRefusal,
    ::testing::Values(
        Refusal{"no_printer", "--out ROOT\\new", 2, "no supported printer found"},
        Refusal{"existing_folder", "--out ROOT\\taken", 4,
                "ROOT\\taken exists already; a capture never writes into an existing folder"},
        Refusal{"existing_file", "--out ROOT\\a-file", 4, "ROOT\\a-file exists already"},
        Refusal{"missing_parent", "--out ROOT\\no\\such", 4, "cannot create the folder"},
        Refusal{"unknown_option", "--verbose", 1, "bad command line at --verbose"},
        Refusal{"out_without_folder", "--out", 1, "bad command line at --out"},
        Refusal{"two_folders", "--out ROOT\\one --out ROOT\\two", 1, "bad command line at --out"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(CaptureTool, DefaultFolderIsAlwaysANewOne)
{
    ASSERT_TRUE(startSimulator(sim, {"report", sampleReport("demo-laser-100.txt")}));
    // The names the tool would pick for the next few seconds exist already:
    // it must take another, and leave these alone.
    std::vector<std::string> taken;
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME start;
    SystemTimeToFileTime(&now, &start);
    for (int second = 0; second < 5; ++second) {
        // FILETIME counts in units of 100 ns, so 10000000 is one second. Adding there carries
        // correctly: 12:59:59 plus one second gives 13:00:00. Neither conversion applies a time
        // zone, so the local time stays local.
        ULARGE_INTEGER at = {{start.dwLowDateTime, start.dwHighDateTime}};
        at.QuadPart += uint64_t(second) * 10000000u;
        FILETIME moment = {at.LowPart, at.HighPart};
        SYSTEMTIME local;
        FileTimeToSystemTime(&moment, &local);
        char name[64];
        std::snprintf(name, sizeof name, "capture-%04u%02u%02u-%02u%02u%02u", local.wYear, local.wMonth, local.wDay,
                      local.wHour, local.wMinute, local.wSecond);
        taken.push_back(name);
        CreateDirectoryA((root + "\\" + name).c_str(), nullptr);
    }

    Outcome result = run(quoted(kTool), root);
    ASSERT_EQ(0, result.exitCode) << result.output;
    std::vector<std::string> made;
    // The folders made above must still be empty; whatever else turns up is the tool's.
    for (const std::string& name : entriesOf(root)) {
        if (std::find(taken.begin(), taken.end(), name) != taken.end())
            EXPECT_TRUE(entriesOf(root + "\\" + name).empty()) << name;
        else
            made.push_back(name);
    }
    // Has to be an ASSERT, as made[0] is read below.
    ASSERT_EQ(1u, made.size());
    EXPECT_EQ(0u, made[0].find("capture-")) << made[0];
    EXPECT_EQ((std::vector<std::string>{"fields.txt", "report.raw", "report.txt", "session.txt"}),
              entriesOf(root + "\\" + made[0]));
    // It says where the printer was, what it is and where the files went.
    EXPECT_NE(std::string::npos, result.output.find("device:   " + sim.devicePath + "\n")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("model: Demo Laser 100\n")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("capture:  " + made[0] + " ")) << result.output;
}

// ---- replay ----

class Replay : public CaptureTool {};

TEST_F(Replay, RefusesABrokenCaptureAndShowsNoPrinter)
{
    const std::string head = "printer-capture session 1\ndevice \\\\?\\usb#x\nopen command ok\nopen response ok\n";
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {head + "write ok 1b77zz\nend\n", "line 5: bad hex"},
        {"printer-capture session 7\n", "line 1: format version \"7\" is not supported"},
        {head + "write ok 1b774d41 41535441 5254\n", "line 6: the capture ends without its end line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string file = root + "\\session.txt";
        ASSERT_TRUE(writeFile(file, c.text));
        // Started with run, not startSimulator, because the simulator is expected to end by itself
        // with code 1.
        Outcome result = run(quoted(simulatorExe()) + " --id CAPTUREREFUSAL replay " + quoted(file), root);
        EXPECT_EQ(1, result.exitCode) << result.output;
        EXPECT_NE(std::string::npos, result.output.find("printer-sim: " + file + " " + c.message)) << result.output;
        // Nothing was registered: the program's discovery finds no printer.
        EXPECT_FALSE(openPrinterLink());
        // Closes a link that was opened against expectation, so it cannot carry over into the next
        // case.
        closePrinterLink();
    }
}

TEST_F(Replay, PlaysOnAsRecordedPastACommandThatDiffers)
{
    // Recorded with another start command than the session sends.
    Capture capture;
    capture.devicePath = "\\\\?\\usb#vid_04e8&pid_3441#other#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    capture.commandPipe = PipeOpen::Opened;
    capture.responsePipe = PipeOpen::Opened;
    auto write = [](const std::string& text) {
        CaptureStep step;
        step.written = true;
        step.bytes.assign(text.begin(), text.end());
        return step;
    };
    // `asked` is the number of bytes the program requests, `bytes` what the printer answered; here
    // the two lengths agree in every step.
    auto read = [](uint32_t asked, const std::vector<uint8_t>& bytes) {
        CaptureStep step;
        step.kind = StepKind::Read;
        step.asked = asked;
        step.bytes = bytes;
        return step;
    };
    const std::string greeting = "\x1BwMAA-OK", payload = "Model Name: X";
    // The last byte of the first 12-byte answer is the payload's length, 13 for "Model Name: X",
    // and the next read asks for just that many. The second such answer has length 0 and no
    // payload read after it.
    capture.steps = {
        write("\x1BwMAASTOP!"),
        read(8, {greeting.begin(), greeting.end()}),
        write("SPI_GET_SYSTEM_DATA()\n"),
        read(12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(payload.size())}),
        read(uint32_t(payload.size()), {payload.begin(), payload.end()}),
        read(12, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}),
        write("MAA-STOP\n"),
        read(8, {greeting.begin(), greeting.end()}),
    };
    const std::string file = root + "\\session.txt";
    ASSERT_TRUE(writeFile(file, formatCapture(capture)));
    // One cycle only, so that the simulator ends by itself and the wait below can succeed.
    ASSERT_TRUE(startSimulator(sim, {"--cycles", "1", "replay", file}));

    std::vector<uint8_t> buffer(kReportBufferSize);
    uint32_t length = 0;
    ASSERT_TRUE(openPrinterLink());
    EXPECT_TRUE(runMaintenanceSession(buffer.data(), kReportBufferSize, length));
    closePrinterLink();
    // The recorded payload has no carriage return, yet the session's result ends with one: 14
    // bytes for 13 received.
    EXPECT_EQ(payload + "\r", std::string(reinterpret_cast<char*>(buffer.data()), length));
    ASSERT_TRUE(waitForExit(sim, 10000));
    EXPECT_EQ((std::vector<std::string>{
                  "START", "line 5: the program wrote 1b774d41415354415254, recorded 1b774d414153544f5021",
                  "QUERY", "STOP"}),
              loggedCommands(sim));
}

} // namespace
