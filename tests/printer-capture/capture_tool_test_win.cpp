/*
 * printer-capture and the replay scenario under Wine, where the round trip
 * of the end-to-end tests does not look: the tool's exit codes and messages
 * when it cannot capture, its folder rule (never an existing one), --list
 * and --device with two printers, with none, with an unsupported one or one
 * that cannot be read first, Ctrl+C during a capture, what it records of a
 * zero-length packet and of reads that fail, the simulator refusing a broken
 * capture without showing a printer, and a replay that plays on past a
 * command that differs from the recorded one. Each case checks the whole
 * outcome: what the tool said, its exit code, what the folder holds after,
 * and that the printers it did not read were never opened.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "capture_format.h"
#include "link/printer_link.h"
#include "query/maintenance_session.h"
#include "test_support.h"

namespace {

const std::string kTool = windowsPath(PRINTER_CAPTURE_EXE);

std::string scratch(const std::string& name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + "capture-test-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

const std::string kVendors = "vid_04e8, vid_0924, vid_413c or vid_03f0";

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

CaptureStep writeStep(const std::string& command)
{
    CaptureStep step;
    step.written = true;
    step.bytes = bytesOf(command);
    return step;
}

CaptureStep readStep(uint32_t asked, const std::vector<uint8_t>& bytes)
{
    CaptureStep step;
    step.kind = StepKind::Read;
    step.asked = asked;
    step.bytes = bytes;
    return step;
}

struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs a program in `folder` and collects what it printed, line ends as
// "\n" (console programs print CR LF). Without a console, as a script or
// another program runs it: a console program started by one that has none
// gets a console of its own (under Wine too, once this process has freed
// the one a case below made), and printer-capture then waits for Enter.
// A run is given up after `limitMs`.
Outcome run(const std::string& commandLine, const std::string& folder, unsigned limitMs = 60000)
{
    Outcome result;
    const std::string output = scratch("output.txt");
    ChildProcess child;
    if (!startProcessIn(commandLine, folder, output, child, DETACHED_PROCESS))
        return result;
    result.exitCode = finishProcess(child, limitMs);
    for (char c : fileBytes(output))
        if (c != '\r')
            result.output += c;
    DeleteFileA(output.c_str());
    return result;
}

class CaptureTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(clearSimulatedPrinters());
        // A folder of its own for each case: one that ended with a process
        // still holding a file in its folder must not spoil the next.
        static unsigned cases = 0;
        root = scratch("root-" + std::to_string(++cases));
        removeTree(root);
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    }
    void TearDown() override
    {
        stopSimulator(other);
        stopSimulator(sim);
        removeTree(root);
    }
    std::string root;
    SimulatorProcess sim;
    SimulatorProcess other; // a second printer, for the tests that need one
};

struct Refusal {
    const char* name;
    std::string arguments; // after the tool's name; ROOT stands for the scratch folder
    int exitCode;
    const char* message;
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class CaptureToolRefusal : public CaptureTool, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CaptureToolRefusal, EndsWithItsCodeAndOneLine)
{
    const Refusal& r = GetParam();
    // Something already in the way, which must come out of it untouched.
    ASSERT_TRUE(CreateDirectoryA((root + "\\taken").c_str(), nullptr));
    ASSERT_TRUE(writeFile(root + "\\taken\\session.txt", "kept"));
    ASSERT_TRUE(writeFile(root + "\\a-file", "kept"));

    auto withRoot = [&](std::string text) {
        for (size_t at; (at = text.find("ROOT")) != std::string::npos;)
            text.replace(at, 4, root);
        return text;
    };
    Outcome result = run(quoted(kTool) + " " + withRoot(r.arguments), root);
    EXPECT_EQ(r.exitCode, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("printer-capture: " + withRoot(r.message))) << result.output;

    EXPECT_EQ("kept", fileBytes(root + "\\taken\\session.txt"));
    EXPECT_EQ(std::vector<std::string>{"session.txt"}, entriesOf(root + "\\taken"));
    EXPECT_EQ("kept", fileBytes(root + "\\a-file"));
    // Nothing else is left behind, not even an empty folder.
    EXPECT_EQ((std::vector<std::string>{"a-file", "taken"}), entriesOf(root));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureToolRefusal,
    ::testing::Values(
        Refusal{"no_printer", "--out ROOT\\new", 2,
                "no supported printer found.\nCheck that the printer is switched on and connected to this PC by "
                "its USB\ncable, wait until Windows has found it, and run printer-capture again.\nIt looks for "
                "device paths holding vid_04e8, vid_0924, vid_413c or vid_03f0;\n"},
        Refusal{"no_such_device", "--device 1", 2, "there is no printer interface 1: 0 found"},
        Refusal{"existing_folder", "--out ROOT\\taken", 4,
                "ROOT\\taken exists already; a capture never writes into an existing folder"},
        Refusal{"existing_file", "--out ROOT\\a-file", 4,
                "ROOT\\a-file exists already and is a file; a capture goes into a new folder.\n"},
        Refusal{"missing_parent", "--out ROOT\\no\\such", 4,
                "cannot create the folder ROOT\\no\\such: the folder it should be in does not exist (Windows "
                "error 3).\nRun it again with a folder you can write to, for example:\n    printer-capture.exe "
                "--out \""},
        Refusal{"unknown_option", "--verbose", 1, "bad command line at --verbose: not an option of printer-capture"},
        Refusal{"out_without_folder", "--out", 1, "bad command line at --out"},
        Refusal{"two_folders", "--out ROOT\\one --out ROOT\\two", 1, "bad command line at --out"},
        Refusal{"help_not_alone", "--out ROOT\\new --help", 1,
                "bad command line at --help: --list, --version and --help stand alone."},
        Refusal{"list_not_alone", "--list --device 1", 1, "bad command line at --list"},
        Refusal{"device_zero", "--device 0", 1, "bad command line at --device"},
        Refusal{"device_not_a_number", "--device 1x", 1, "bad command line at --device"}),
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
    for (const std::string& name : entriesOf(root)) {
        if (std::find(taken.begin(), taken.end(), name) != taken.end())
            EXPECT_TRUE(entriesOf(root + "\\" + name).empty()) << name;
        else
            made.push_back(name);
    }
    ASSERT_EQ(1u, made.size());
    EXPECT_EQ(0u, made[0].find("capture-")) << made[0];
    EXPECT_EQ((std::vector<std::string>{"fields.txt", "report.raw", "report.txt", "session.txt"}),
              entriesOf(root + "\\" + made[0]));
    // It says where the printer was, what it is and where the files went.
    EXPECT_NE(std::string::npos, result.output.find("device:   " + sim.devicePath + "\n")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("model:    Demo Laser 100\n")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("capture:  " + made[0] + " ")) << result.output;
    // Notepad's line ends, and the tool's version on the second line.
    const std::string session = fileBytes(root + "\\" + made[0] + "\\session.txt");
    EXPECT_EQ(0u, session.find("printer-capture session 1\r\n# recorded by printer-capture " PROJECT_VERSION "\r\n"
                               "device "))
        << session;
    EXPECT_EQ("model: Demo Laser 100\r\nserial: ", fileBytes(root + "\\" + made[0] + "\\fields.txt").substr(0, 31));
}

TEST_F(CaptureTool, HelpAndVersionStandAlone)
{
    Outcome help = run(quoted(kTool) + " --help", root);
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(0u, help.output.find("usage: printer-capture.exe [--out FOLDER] [--device N]\n")) << help.output;
    Outcome version = run(quoted(kTool) + " --version", root);
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ("printer-capture " PROJECT_VERSION "\n", version.output);
    EXPECT_TRUE(entriesOf(root).empty());

    // The exe's version block says the same, as Explorer reads it.
    DWORD ignored = 0;
    std::vector<BYTE> block(GetFileVersionInfoSizeA(kTool.c_str(), &ignored));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoA(kTool.c_str(), 0, DWORD(block.size()), block.data()));
    char* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion",
                               reinterpret_cast<void**>(&value), &length));
    EXPECT_STREQ(PROGRAM_VERSION_TEXT, value);
}

// The simulators' options, the exit code and the start of the message.
struct Unreadable {
    const char* name;
    std::vector<std::string> simulator;
    int exitCode;
    const char* message;
};

void PrintTo(const Unreadable& u, std::ostream* out) { *out << u.name; }

class CaptureToolCannotRead : public CaptureTool, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(CaptureToolCannotRead, SaysWhatTheProgramCannotDo)
{
    const Unreadable& u = GetParam();
    ASSERT_TRUE(startSimulator(sim, u.simulator));
    Outcome result = run(quoted(kTool) + " --out capture", root);
    EXPECT_EQ(u.exitCode, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("printer-capture: " + std::string(u.message))) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureToolCannotRead,
    ::testing::Values(
        Unreadable{"response_pipe_missing", {"--no-response-pipe", "empty"}, 3,
                   "the printer was found, but its response pipe could not be opened: the pipe is not there (was "
                   "the printer unplugged?)"},
        Unreadable{"path_too_long_for_the_pipes", {"--path-length", "253", "empty"}, 6,
                   "the printer's device path is 253 characters long; with \\PIPE00 behind it"},
        Unreadable{"path_too_long_to_read", {"--path-length", "256", "empty"}, 6,
                   "printer interface 1 has a device path the program cannot read: the path is longer than the "
                   "255 characters the program holds (Windows error 122)"}),
    [](const ::testing::TestParamInfo<Unreadable>& info) { return std::string(info.param.name); });

TEST_F(CaptureTool, ListsInTheProgramsOrderAndCapturesTheOneAskedFor)
{
    // Wine lists vendor 03f0 before 04e8: the program reads the 03f0 one.
    SimulatorProcess second;
    ASSERT_TRUE(startSimulator(sim, {"--id", "CAPTUREB", "report", sampleReport("demo-laser-100.txt")}));
    ASSERT_TRUE(startSimulator(second, {"--id", "CAPTUREA", "--vid", "03f0", "report",
                                        sampleReport("demo-laser-200.txt")}));
    Outcome list = run(quoted(kTool) + " --list", root);
    EXPECT_EQ(0, list.exitCode) << list.output;
    EXPECT_NE(std::string::npos, list.output.find("  1  supported; the program reads this one\n     " +
                                                  second.devicePath + "\n  2  supported\n     " + sim.devicePath +
                                                  "\n"))
        << list.output;

    Outcome two = run(quoted(kTool) + " --device 2 --out two", root);
    EXPECT_EQ(0, two.exitCode) << two.output;
    EXPECT_NE(std::string::npos, two.output.find("device:   " + sim.devicePath + "\n")) << two.output;
    EXPECT_NE(std::string::npos, two.output.find("model:    Demo Laser 100\n")) << two.output;
    Outcome first = run(quoted(kTool) + " --out first", root);
    EXPECT_EQ(0, first.exitCode) << first.output;
    EXPECT_NE(std::string::npos, first.output.find("model:    Demo Laser 200dn\n")) << first.output;
    stopSimulator(second);
}

// A capture of demo-laser-100.txt into `folder`, as the tool reports it.
void expectCaptured(const Outcome& result, const std::string& devicePath, const std::string& root,
                    const std::string& folder)
{
    EXPECT_EQ(0, result.exitCode) << result.output;
    // Every result line's value in one column.
    EXPECT_EQ("device:   " + devicePath + "\nmodel:    Demo Laser 100\nserial:   DL100K4SIM0001\n"
              "firmware: V3.00.01.18 SEP-12-2024\ncrum:     DL100K-4483\ncapture:  " + folder +
                  " (session.txt, report.raw, report.txt, fields.txt)\n",
              result.output);
    EXPECT_EQ((std::vector<std::string>{"fields.txt", "report.raw", "report.txt", "session.txt"}),
              entriesOf(root + "\\" + folder));
}

TEST_F(CaptureTool, ListsNoInterfaceWithNoPrinterAttached)
{
    Outcome list = run(quoted(kTool) + " --list", root);
    EXPECT_EQ(0, list.exitCode) << list.output;
    EXPECT_EQ("No USB printer interface found. Check that the printer is switched on and\n"
              "connected to this PC by its USB cable.\n",
              list.output);
    EXPECT_TRUE(entriesOf(root).empty());
}

TEST_F(CaptureTool, PassesOverAnUnsupportedPrinterFirstAndRefusesItByNumber)
{
    // Vendor 0123 is none of the program's, and Wine lists it before 04e8.
    ASSERT_TRUE(startSimulator(other, {"--id", "CAPTUREA", "--vid", "0123", "empty"}));
    ASSERT_TRUE(startSimulator(sim, {"--id", "CAPTUREB", "report", sampleReport("demo-laser-100.txt")}));
    Outcome list = run(quoted(kTool) + " --list", root);
    EXPECT_EQ(0, list.exitCode) << list.output;
    EXPECT_EQ("USB printer interfaces, in the order the program tries them:\n"
              "  1  not supported (its path holds none of " + kVendors + ")\n"
              "     " + other.devicePath + "\n"
              "  2  supported; the program reads this one\n"
              "     " + sim.devicePath + "\n"
              "printer-capture.exe --device N captures number N.\n",
              list.output);

    Outcome refused = run(quoted(kTool) + " --device 1 --out one", root);
    EXPECT_EQ(2, refused.exitCode) << refused.output;
    EXPECT_EQ("printer-capture: printer interface 1 is not a supported printer (its path holds none of " + kVendors +
                  "); the program never reads it.\n",
              refused.output);
    EXPECT_TRUE(entriesOf(root).empty());

    // Without --device it takes the program's choice, the one behind.
    expectCaptured(run(quoted(kTool) + " --out two", root), sim.devicePath, root, "two");
    EXPECT_EQ(std::vector<std::string>{"two"}, entriesOf(root));
    // Nothing ever opened the unsupported printer; the capture has closed
    // the other one, which listens for its next reader.
    EXPECT_TRUE(loggedCommands(other).empty());
    EXPECT_TRUE(waitUntilListening(sim, 2));
    EXPECT_TRUE(stopSimulator(other));
}

TEST_F(CaptureTool, AnInterfaceThatCannotBeReadEndsTheProgramsSearch)
{
    // A device path over the detail record's 255 characters makes an
    // interface whose detail cannot be read (the one way the simulator has
    // to make one); its id puts it first.
    ASSERT_TRUE(startSimulator(other, {"--id", "CAPTUREA", "--path-length", "256", "empty"}));
    ASSERT_TRUE(startSimulator(sim, {"--id", "CAPTUREB", "report", sampleReport("demo-laser-100.txt")}));
    const std::string why = "the path is longer than the 255 characters the program holds (Windows error 122)";
    Outcome list = run(quoted(kTool) + " --list", root);
    EXPECT_EQ(0, list.exitCode) << list.output;
    EXPECT_EQ("USB printer interfaces, in the order the program tries them:\n"
              "  1  cannot be read: " + why + "\n"
              "  2  supported\n"
              "     " + sim.devicePath + "\n"
              "The program reads none of them: it stops at the first interface whose path\n"
              "cannot be read, and reads only supported ones.\n"
              "printer-capture.exe --device N captures number N.\n",
              list.output);

    Outcome programs = run(quoted(kTool) + " --out first", root);
    EXPECT_EQ(6, programs.exitCode) << programs.output;
    EXPECT_EQ("printer-capture: printer interface 1 has a device path the program cannot read: " + why +
                  ".\nThe program stops looking at such an interface, so it reads no printer on this PC; "
                  "printer-capture.exe --list shows them all, --device N captures one of the others.\n",
              programs.output);
    Outcome one = run(quoted(kTool) + " --device 1 --out one", root);
    EXPECT_EQ(6, one.exitCode) << one.output;
    EXPECT_EQ("printer-capture: the device path of printer interface 1 cannot be read: " + why + ".\n", one.output);
    EXPECT_TRUE(entriesOf(root).empty());

    expectCaptured(run(quoted(kTool) + " --device 2 --out two", root), sim.devicePath, root, "two");
    EXPECT_EQ(std::vector<std::string>{"two"}, entriesOf(root));
    EXPECT_TRUE(loggedCommands(other).empty());
    EXPECT_TRUE(waitUntilListening(sim, 2));
    EXPECT_TRUE(stopSimulator(other));
}

TEST_F(CaptureTool, RecordsTheZeroLengthPacketBehindEveryMultipleOfThePacketSize)
{
    // 200 bytes in payloads of 128 and 72: with 64-byte packets the first
    // ends on a packet's end, so a zero-length packet follows it.
    std::string report = "Model Name: Demo Laser ZLP\r\n";
    while (report.size() < 200)
        report += "Imaging Unit Remaining: 87 %\r\n";
    report.resize(200);
    ASSERT_TRUE(writeFile(root + "\\report.txt", report));
    ASSERT_TRUE(startSimulator(sim, {"--zlp", "64", "--chunk", "128", "report", root + "\\report.txt"}));
    Outcome result = run(quoted(kTool) + " --out zlp", root);
    EXPECT_EQ(3, result.exitCode) << result.output;
    EXPECT_EQ("device:   " + sim.devicePath + "\nprinter-capture: the session failed at header 2: the printer "
              "answered something else: 0 of the 12 bytes it should send.\nIt answered the stop command. The capture "
              "up to the failure is in zlp.\nSend that folder (zipped) with a line on what the program showed.\n",
              result.output);
    EXPECT_EQ((std::vector<std::string>{"report.txt", "zlp"}), entriesOf(root));
    EXPECT_EQ((std::vector<std::string>{"report-partial.txt", "report.raw", "session.txt"}),
              entriesOf(root + "\\zlp"));
    EXPECT_EQ(report.substr(0, 128) + "\r", fileBytes(root + "\\zlp\\report.raw"));

    Capture capture;
    std::string error;
    ASSERT_TRUE(parseCapture(fileBytes(root + "\\zlp\\session.txt"), capture, error)) << error;
    EXPECT_EQ(sim.devicePath, capture.devicePath);
    EXPECT_EQ(PipeOpen::Opened, capture.commandPipe);
    EXPECT_EQ(PipeOpen::Opened, capture.responsePipe);
    EXPECT_FALSE(capture.interrupted || capture.endedEarly);
    // The header read after the payload gets the packet's 0 bytes; the stop
    // reply's read, the next transfer's first 8 bytes.
    const std::vector<CaptureStep> expected = {
        writeStep("\x1BwMAASTART"),
        readStep(8, bytesOf("\x1BwMAA-OK")),
        writeStep("SPI_GET_SYSTEM_DATA()\n"),
        readStep(12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128}),
        readStep(128, bytesOf(report.substr(0, 128))),
        readStep(12, {}),
        writeStep("MAA-STOP\n"),
        readStep(8, {0, 0, 0, 0, 0, 0, 0, 1}),
    };
    ASSERT_EQ(expected.size(), capture.steps.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        EXPECT_EQ(expected[i].kind, capture.steps[i].kind);
        EXPECT_EQ(expected[i].written, capture.steps[i].written);
        EXPECT_EQ(expected[i].asked, capture.steps[i].asked);
        EXPECT_EQ(expected[i].outcome, capture.steps[i].outcome);
        EXPECT_EQ(expected[i].bytes, capture.steps[i].bytes);
    }
    EXPECT_TRUE(waitUntilListening(sim, 2));
}

TEST_F(CaptureTool, RecordsTheErrorOfEveryFailedRead)
{
    // A printer that failed the header read and then let the stop reply run
    // out of time. The replay drops its response pipe for the failure, so
    // the stop reply's read fails too, and at once: ReadFile itself refuses
    // it. The replay says so at start.
    const std::string file = root + "\\recorded.txt";
    ASSERT_TRUE(writeFile(file, "printer-capture session 1\r\ndevice \\\\?\\usb#x\r\nopen command ok\r\n"
                                "open response ok\r\nwrite ok 1b774d41 41535441 5254\r\n"
                                "read 8 got 8 1b774d41 412d4f4b\r\n"
                                "write ok 5350495f 4745545f 53595354 454d5f44 41544128 290a\r\nread 12 failed\r\n"
                                "write ok 4d41412d 53544f50 0a\r\nread 8 timeout\r\nend\r\n"));
    ASSERT_TRUE(startSimulator(sim, {"replay", file}));
    Outcome result = run(quoted(kTool) + " --out failed", root);
    EXPECT_EQ(3, result.exitCode) << result.output;
    EXPECT_EQ("device:   " + sim.devicePath + "\nprinter-capture: the session failed at header 1: the printer "
              "stopped answering.\nIt did not answer the stop command. The capture up to the failure is in failed.\n"
              "Send that folder (zipped) with a line on what the program showed.\n",
              result.output);
    EXPECT_EQ((std::vector<std::string>{"failed", "recorded.txt"}), entriesOf(root));
    EXPECT_EQ((std::vector<std::string>{"report.raw", "session.txt"}), entriesOf(root + "\\failed"));
    EXPECT_EQ("", fileBytes(root + "\\failed\\report.raw"));
    // Wine fails a read on a pipe whose other end has gone with 233
    // (ERROR_PIPE_NOT_CONNECTED), whether the read was pending or not.
    EXPECT_EQ("printer-capture session 1\r\n# recorded by printer-capture " PROJECT_VERSION "\r\ndevice " +
                  sim.devicePath +
                  "\r\nopen command ok\r\nopen response ok\r\n"
                  "write ok 1b774d41 41535441 5254  # \\x1BwMAASTART\r\n"
                  "read 8 got 8 1b774d41 412d4f4b  # \\x1BwMAA-OK\r\n"
                  "write ok 5350495f 4745545f 53595354 454d5f44 41544128 290a  # SPI_GET_SYSTEM_DATA()\\n\r\n"
                  "read 12 failed  # error 233\r\n"
                  "write ok 4d41412d 53544f50 0a  # MAA-STOP\\n\r\n"
                  "read 8 failed  # error 233\r\n"
                  "end\r\n",
              fileBytes(root + "\\failed\\session.txt"));
    EXPECT_TRUE(waitUntilListening(sim, 2));
    EXPECT_EQ((std::vector<std::string>{"line 10: not reproducible: the response pipe is dropped for the failed read "
                                        "on line 8 (under Wine a read cannot fail alone), so this read fails too",
                                        "START", "QUERY", "STOP"}),
              loggedCommands(sim));
}

// The simulator's scenario and what the tool says of the failed session:
// the step, whether the printer stopped answering or answered something
// else, and how it took the stop.
struct SessionFailure {
    const char* name;
    std::vector<std::string> simulator;
    const char* said;
    size_t raw = 0; // the bytes report.raw keeps: those stored
};

void PrintTo(const SessionFailure& f, std::ostream* out) { *out << f.name; }

class CaptureToolSessionFailure : public CaptureTool, public ::testing::WithParamInterface<SessionFailure> {};

TEST_P(CaptureToolSessionFailure, SaysWhichStepAndHow)
{
    const SessionFailure& f = GetParam();
    ASSERT_TRUE(startSimulator(sim, f.simulator));
    Outcome result = run(quoted(kTool) + " --out failed", root);
    EXPECT_EQ(3, result.exitCode) << result.output;
    EXPECT_EQ("device:   " + sim.devicePath + "\nprinter-capture: the session failed at " + f.said +
                  " The capture up to the failure is in failed.\nSend that folder (zipped) with a line on what the "
                  "program showed.\n",
              result.output);
    EXPECT_EQ(f.raw, fileBytes(root + "\\failed\\report.raw").size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureToolSessionFailure,
    ::testing::Values(
        SessionFailure{"bad_greeting", {"bad-greeting"},
                       "the greeting: the printer answered something else than its greeting."},
        SessionFailure{"short_greeting", {"short-greeting"},
                       "the greeting: the printer answered something else: 7 of the 8 bytes it should send."},
        SessionFailure{"silent", {"silent"},
                       "header 1: the printer stopped answering.\nIt did not answer the stop command."},
        SessionFailure{"oversize", {"oversize"},
                       "header 1: the printer answered something else: a payload of 1500 bytes announced, more "
                       "than the 1023 a chunk holds.\nIt answered the stop command."},
        // The pipes are gone: the stop cannot even be written.
        SessionFailure{"gone", {"gone"}, "payload 3: the printer stopped answering.\nThe stop command could not be sent.",
                       20},
        // Given up at the chunk that does not fit; report.raw keeps what was stored.
        SessionFailure{"too_large", {"too-large"},
                       "payload 2345: the printer did not end its report within the 102399 bytes the program "
                       "holds (this payload's 42 bytes and the CR put behind it do not fit behind the 102378 "
                       "stored), so the rest was not read; the program cannot show this report either.\nIt "
                       "answered the stop command.",
                       102378},
        // Never ends its report, sending full chunks as fast as they are
        // read: given up at the 100th, which does not fit.
        SessionFailure{"stuck", {"stuck"},
                       "payload 100: the printer did not end its report within the 102399 bytes the program "
                       "holds (this payload's 1023 bytes and the CR put behind it do not fit behind the 101376 "
                       "stored), so the rest was not read; the program cannot show this report either.\nIt "
                       "answered the stop command.",
                       101376}),
    [](const ::testing::TestParamInfo<SessionFailure>& info) { return std::string(info.param.name); });

// A printer stuck in its report, slowly: a full chunk every 2.5 s, each
// within its read's time limit, never an end. The session gives up at its
// deadline, 60 s after the query (a read begun just before it may take up
// to 3 s more), sends the stop, and the tool says which bound ended it;
// report.raw keeps every chunk stored, session.txt every read. Over a
// minute: ctest runs it apart (CaptureToolSlow).
class CaptureToolSlow : public CaptureTool {};

TEST_F(CaptureToolSlow, StuckPrinterIsGivenUpAtTheReplysDeadline)
{
    ASSERT_TRUE(startSimulator(sim, {"--pace", "2500", "stuck"}));
    const DWORD began = GetTickCount();
    Outcome result = run(quoted(kTool) + " --out failed", root, 150000);
    const DWORD took = GetTickCount() - began;
    EXPECT_EQ(3, result.exitCode) << result.output;
    EXPECT_GE(took, 60000u);
    EXPECT_LE(took, 80000u);
    std::smatch said;
    ASSERT_TRUE(std::regex_search(result.output, said,
                                  std::regex("the session failed at (header|payload) ([0-9]+): the printer did not "
                                             "end its report within 60 s of the query [(]([0-9]+) bytes were "
                                             "stored by then[)], so the rest was not read; the program cannot show "
                                             "this report either[.]\nIt answered the stop command[.]")))
        << result.output;
    std::printf("given up %lu ms after the start: %s\n", static_cast<unsigned long>(took), said[0].str().c_str());
    const unsigned chunk = std::stoul(said[2]), stored = std::stoul(said[3]);
    // A chunk every 2.5 s and some: about 24 of them in the minute.
    EXPECT_GE(stored / 1024, 20u);
    EXPECT_LE(stored / 1024, 24u);
    EXPECT_EQ(0u, stored % 1024);
    EXPECT_EQ(stored / 1024 + 1, chunk);
    EXPECT_EQ(stored, fileBytes(root + "\\failed\\report.raw").size());
    EXPECT_TRUE(fileExists(root + "\\failed\\report-partial.txt"));
    const std::string session = fileBytes(root + "\\failed\\session.txt");
    // Where it stopped and which bound ended it, just before the end line.
    const std::string step = said[0].str().substr(0, said[0].str().find(".\n"));
    EXPECT_NE(std::string::npos, session.find("\r\n# " + step + "\r\nend\r\n")) << step;
    size_t payloads = 0;
    for (size_t at = 0; (at = session.find("\nread 1023 got 1023 ", at)) != std::string::npos; ++at)
        ++payloads;
    EXPECT_EQ(stored / 1024, payloads);
    // The stop went out after the last read of the reply, and was answered.
    const size_t stop = session.find("\nwrite ok 4d41412d 53544f50 0a");
    ASSERT_NE(std::string::npos, stop);
    EXPECT_EQ(std::string::npos, session.find("\nread 1023 ", stop));
    EXPECT_NE(std::string::npos, session.find("\nread 8 got 8 ", stop));
    // The log is whole once the cycle has ended.
    ASSERT_TRUE(waitUntilListening(sim, 2));
    EXPECT_EQ((std::vector<std::string>{"START", "QUERY", "STOP"}), loggedCommands(sim));
}

// Runs the tool with its standard input a pipe of ours and its output into
// `output`, in a console of its own (CREATE_NEW_CONSOLE, as Explorer starts
// it) or in ours; `input` is the pipe's end we write into.
bool startWithInput(const std::string& commandLine, const std::string& folder, const std::string& output,
                    DWORD flags, ChildProcess& child, HANDLE& input)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    if (!CreatePipe(&read, &input, &inherit, 0))
        return false;
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION info = {};
    std::string line = commandLine;
    const BOOL started = out != INVALID_HANDLE_VALUE &&
                         CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, flags, nullptr, folder.c_str(),
                                        &startup, &info);
    CloseHandle(read);
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    if (!started)
        return false;
    CloseHandle(info.hThread);
    child.handle = info.hProcess;
    child.id = info.dwProcessId;
    return true;
}

TEST_F(CaptureTool, WaitsForEnterOnlyInAConsoleOfItsOwn)
{
    ASSERT_TRUE(startSimulator(sim, {"report", sampleReport("demo-laser-100.txt")}));
    const std::string prompt = "\r\nPress Enter to close this window.\r\n";
    const std::string output = scratch("console.txt");

    // Its own console, as a double-click gives: it says where the capture
    // went, asks for Enter and is still there until it comes.
    ChildProcess own;
    HANDLE input = nullptr;
    ASSERT_TRUE(startWithInput(quoted(kTool) + " --out own", root, output, CREATE_NEW_CONSOLE, own, input));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(output).find(prompt) != std::string::npos; }, 30000))
        << fileBytes(output);
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(own.handle, 1000));
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(input, "\r\n", 2, &written, nullptr));
    EXPECT_EQ(0, finishProcess(own, 10000));
    CloseHandle(input);
    const std::string said = fileBytes(output);
    ASSERT_GT(said.size(), prompt.size());
    EXPECT_EQ(prompt, said.substr(said.size() - prompt.size())) << said;
    EXPECT_NE(std::string::npos, said.find("\r\ncapture:  own (session.txt")) << said;
    EXPECT_TRUE(waitUntilListening(sim, 2));

    // A console shared with the one that started it, as from a Command
    // Prompt: it ends by itself, with its input open and nothing typed.
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    ChildProcess shared;
    ASSERT_TRUE(startWithInput(quoted(kTool) + " --out shared", root, output, 0, shared, input));
    EXPECT_EQ(0, finishProcess(shared, 30000));
    CloseHandle(input);
    EXPECT_EQ(std::string::npos, fileBytes(output).find("Press Enter")) << fileBytes(output);
    DeleteFileA(output.c_str());
}

TEST_F(CaptureTool, CtrlCEndsTheCaptureWithItsLastLines)
{
    // Wine runs the tests without a console: this process makes one for the
    // tool to share. Wine delivers CTRL_C_EVENT to a process group (Windows
    // documents only CTRL_BREAK_EVENT for that; Wine refuses the break).
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    SetConsoleCtrlHandler(nullptr, TRUE);
    ASSERT_TRUE(startSimulator(sim, {"silent"}));
    const std::string output = scratch("interrupted.txt");
    ChildProcess child;
    ASSERT_TRUE(startProcessIn(quoted(kTool) + " --out hung", root, output, child, CREATE_NEW_PROCESS_GROUP));
    // Interrupted in the reply's wait, once the query has been recorded.
    const std::string file = root + "\\hung\\session.txt";
    EXPECT_TRUE(waitUntil([&] { return fileBytes(file).find("SPI_GET_SYSTEM_DATA") != std::string::npos; }, 10000));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, child.id)) << GetLastError();
    EXPECT_EQ(7, finishProcess(child, 10000));
    std::string said = fileBytes(output);
    DeleteFileA(output.c_str());
    EXPECT_NE(std::string::npos, said.find("printer-capture: interrupted (Ctrl+C); the capture up to there is in "
                                           "hung\\session.txt.")) << said;

    const std::string session = fileBytes(file);
    const std::string tail = "  # SPI_GET_SYSTEM_DATA()\\n\r\ninterrupted  # Ctrl+C\r\nend\r\n";
    ASSERT_GT(session.size(), tail.size());
    EXPECT_EQ(tail, session.substr(session.size() - tail.size())) << session;
    Capture capture;
    std::string error;
    ASSERT_TRUE(parseCapture(session, capture, error)) << error;
    EXPECT_TRUE(capture.interrupted);
    EXPECT_EQ(3u, capture.steps.size());
    stopSimulator(sim);

    // The replay takes it and says where it ends.
    ASSERT_TRUE(startSimulator(sim, {"replay", file}));
    std::vector<std::string> log = loggedCommands(sim);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("note: line 9: the capture was interrupted here; replayed up to there, then no answer", log[0]);
}

TEST_F(CaptureTool, ClosingTheConsoleLeavesACaptureThatReads)
{
    ASSERT_TRUE(startSimulator(sim, {"silent"}));
    const std::string output = scratch("closed.txt");
    ChildProcess child;
    ASSERT_TRUE(startProcessIn(quoted(kTool) + " --out closed", root, output, child, CREATE_NEW_CONSOLE));
    const std::string file = root + "\\closed\\session.txt";
    EXPECT_TRUE(waitUntil([&] { return fileBytes(file).find("SPI_GET_SYSTEM_DATA") != std::string::npos; }, 10000));
    FreeConsole();
    ASSERT_TRUE(AttachConsole(child.id)) << GetLastError();
    HWND console = GetConsoleWindow();
    FreeConsole();
    ASSERT_TRUE(console != nullptr);
    PostMessageA(console, WM_CLOSE, 0, 0);
    const int code = finishProcess(child, 10000);
    DeleteFileA(output.c_str());

    // Windows calls the tool's handler (CTRL_CLOSE_EVENT): interrupted, exit
    // code 7. Wine 8 ends the process at once with exit code 0 and calls no
    // handler: the file ends after the query's line, as if killed.
    Capture capture;
    std::string error;
    ASSERT_TRUE(parseCapture(fileBytes(file), capture, error)) << error;
    EXPECT_EQ(3u, capture.steps.size());
    EXPECT_TRUE(capture.interrupted ? code == 7 : capture.endedEarly) << code;
    std::printf("console closed: exit code %d, %s\n", code, capture.interrupted ? "interrupted" : "ended early");
}

// ---- a printer asleep, what came of a failed read, where the session gave up ----

// A test of their own in ctest: the printer asleep waits out a read's limit.
class CaptureToolFailedRead : public CaptureTool {};

TEST_F(CaptureToolFailedRead, SaysToRunItAgainForAPrinterAsleepAndTheNextRunReadsIt)
{
    // The first answer of the printer's life comes after the greeting's
    // limit, as a printer's waking from sleep; a printer that never greets
    // fails the same way, every time.
    ASSERT_TRUE(startSimulator(sim, {"--late-first", "8000", "report", sampleReport("demo-laser-100.txt")}));
    Outcome asleep = run(quoted(kTool) + " --out asleep", root);
    EXPECT_EQ(3, asleep.exitCode) << asleep.output;
    EXPECT_EQ("device:   " + sim.devicePath + "\nprinter-capture: the session failed at the greeting: the printer "
              "did not answer. The capture up to the failure is in asleep.\nA printer that was asleep often "
              "answers late the first time: run\nprinter-capture again. If it fails the same way, send that folder "
              "(zipped)\nwith a line on what the program showed.\n",
              asleep.output);
    EXPECT_EQ((std::vector<std::string>{"report.raw", "session.txt"}), entriesOf(root + "\\asleep"));
    ASSERT_TRUE(waitUntilListening(sim, 2));
    expectCaptured(run(quoted(kTool) + " --out awake", root), sim.devicePath, root, "awake");
}

TEST_F(CaptureToolFailedRead, KeepsWhatCameOfAFailedReadAsTheProgramWouldShowIt)
{
    // Two lines come, then the printer is gone in the third chunk.
    ASSERT_TRUE(writeFile(root + "\\report.txt", "  Model Name :  Demo Laser 100\nTray 1: Letter  Tray 2: A4\n"
                                                 "Firmware Version: V1\n"));
    ASSERT_TRUE(startSimulator(sim, {"gone", root + "\\report.txt"}));
    Outcome result = run(quoted(kTool) + " --out gone", root);
    EXPECT_EQ(3, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("printer-capture: the session failed at payload 3: the printer "
                                                    "stopped answering."))
        << result.output;
    EXPECT_EQ((std::vector<std::string>{"report-partial.txt", "report.raw", "session.txt"}),
              entriesOf(root + "\\gone"));
    // The printer's bytes as they came, each chunk ended by a CR; beside
    // them the same aligned as the report box aligns them, CR LF.
    EXPECT_EQ("  Model Name :  Demo Laser 100\rTray 1: Letter  Tray 2: A4\r", fileBytes(root + "\\gone\\report.raw"));
    EXPECT_EQ("Model Name : Demo Laser 100\r\nTray 1     : Letter\r\nTray 2     : A4\r\n",
              fileBytes(root + "\\gone\\report-partial.txt"));
}

TEST_F(CaptureToolFailedRead, RecordsWhereItGaveUpOnAReportTooLarge)
{
    ASSERT_TRUE(startSimulator(sim, {"too-large"}));
    Outcome result = run(quoted(kTool) + " --out large", root);
    EXPECT_EQ(3, result.exitCode) << result.output;
    const std::string session = fileBytes(root + "\\large\\session.txt");
    Capture capture;
    std::string error;
    ASSERT_TRUE(parseCapture(session, capture, error)) << error;
    EXPECT_FALSE(capture.interrupted || capture.endedEarly);
    // Payload 2345 read whole (the session stands at a header, in step),
    // then the stop, whose reply read takes what the printer sends next;
    // why the session stopped there, in the last comment.
    ASSERT_GT(capture.steps.size(), 3u);
    const CaptureStep& last = capture.steps[capture.steps.size() - 3];
    EXPECT_EQ(StepKind::Read, last.kind);
    EXPECT_EQ(42u, last.bytes.size());
    EXPECT_EQ(bytesOf("MAA-STOP\n"), capture.steps[capture.steps.size() - 2].bytes);
    EXPECT_EQ(8u, capture.steps.back().asked);
    const std::string tail = "\r\n# the session failed at payload 2345: the printer did not end its report within "
                             "the 102399 bytes the program holds (this payload's 42 bytes and the CR put behind it do "
                             "not fit behind the 102378 stored), so the rest was not read; the program cannot show "
                             "this report either\r\nend\r\n";
    ASSERT_GT(session.size(), tail.size());
    EXPECT_EQ(tail, session.substr(session.size() - tail.size()));
    EXPECT_EQ(102378u, fileBytes(root + "\\large\\report.raw").size());
    const std::string partial = fileBytes(root + "\\large\\report-partial.txt");
    EXPECT_EQ(0u, partial.find("System Data Report\r\nModel Name             : Demo Laser 100\r\n")) << partial.substr(0, 200);
}

// ---- Ctrl+C in a console of its own ----

// Ctrl+C in the console of process `id`, as a key pressed there: this
// process attaches to it for the moment of sending, ignoring the event
// itself. Wine delivers CTRL_C_EVENT to the console's process group 0,
// every process attached.
BOOL WINAPI ignoreEvent(DWORD) { return TRUE; }

bool pressCtrlC(unsigned long id)
{
    FreeConsole();
    if (!AttachConsole(id))
        return false;
    SetConsoleCtrlHandler(ignoreEvent, TRUE);
    const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    FreeConsole();
    return sent;
}

// The cases in a console of the tool's own, a test of their own in ctest.
class CaptureToolConsole : public CaptureTool {
protected:
    // Starts the tool in a console of its own, its input a pipe of ours,
    // and presses Ctrl+C once the query is recorded: in the reply's wait.
    void interruptInOwnConsole(ChildProcess& child, HANDLE& input)
    {
        ASSERT_TRUE(startWithInput(quoted(kTool) + " --out own", root, output, CREATE_NEW_CONSOLE, child, input));
        ASSERT_TRUE(waitUntil([&] { return fileBytes(file).find("SPI_GET_SYSTEM_DATA") != std::string::npos; },
                              10000));
        ASSERT_TRUE(pressCtrlC(child.id)) << GetLastError();
        ASSERT_TRUE(waitUntil([&] { return fileBytes(output).find(said) != std::string::npos; }, 10000))
            << fileBytes(output);
    }
    void TearDown() override
    {
        DeleteFileA(output.c_str());
        CaptureTool::TearDown();
    }
    void SetUp() override
    {
        CaptureTool::SetUp();
        file = root + "\\own\\session.txt";
    }
    const std::string output = scratch("own-console.txt");
    std::string file; // the capture's session.txt, in the case's folder
    const std::string said = "printer-capture: interrupted (Ctrl+C); the capture up to there is in own\\session.txt."
                             "\r\nIf the printer hung, send that folder: the steps before the hang are the "
                             "interesting part.\r\n\r\nPress Enter to close this window.\r\n";
    const std::string tail = "  # SPI_GET_SYSTEM_DATA()\\n\r\ninterrupted  # Ctrl+C\r\nend\r\n";
};

TEST_F(CaptureToolConsole, CtrlCSaysWhereTheCaptureIsAndWaitsForEnter)
{
    // The greeting at once, then a chunk every 2 s: a session not held
    // would record the first within the 3 s it is watched. (A delay on every
    // reply made the greeting late too, and on a loaded machine it came
    // after the greeting's limit.)
    ASSERT_TRUE(startSimulator(sim, {"--pace", "2000", "stuck"}));
    ChildProcess child;
    HANDLE input = nullptr;
    interruptInOwnConsole(child, input);
    // It waits, and the capture has ended: nothing more is sent to the
    // printer, recorded, written or said.
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(child.handle, 3000));
    EXPECT_EQ((std::vector<std::string>{"START", "QUERY"}), loggedCommands(sim));
    EXPECT_EQ(std::vector<std::string>{"session.txt"}, entriesOf(root + "\\own"));
    const std::string session = fileBytes(file);
    ASSERT_GT(session.size(), tail.size());
    EXPECT_EQ(tail, session.substr(session.size() - tail.size())) << session;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(input, "\r\n", 2, &written, nullptr));
    EXPECT_EQ(7, finishProcess(child, 10000));
    CloseHandle(input);
    EXPECT_EQ("device:   " + sim.devicePath + "\r\n" + said, fileBytes(output));
    EXPECT_EQ(session, fileBytes(file));
}

TEST_F(CaptureToolConsole, ASecondCtrlCEndsItAtOnce)
{
    ASSERT_TRUE(startSimulator(sim, {"silent"}));
    ChildProcess child;
    HANDLE input = nullptr;
    interruptInOwnConsole(child, input);
    ASSERT_TRUE(pressCtrlC(child.id)) << GetLastError();
    EXPECT_EQ(7, finishProcess(child, 10000));
    CloseHandle(input);
    EXPECT_EQ("device:   " + sim.devicePath + "\r\n" + said, fileBytes(output));
    const std::string session = fileBytes(file);
    ASSERT_GT(session.size(), tail.size());
    EXPECT_EQ(tail, session.substr(session.size() - tail.size())) << session;
}

// The rows the console of process `id` shows, up to its cursor's, each
// without the blanks at its end; `columns`: the window's width.
std::vector<std::string> screenOf(unsigned long id, int& columns)
{
    std::vector<std::string> rows;
    FreeConsole();
    if (!AttachConsole(id))
        return rows;
    HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, &info)) {
        columns = info.srWindow.Right - info.srWindow.Left + 1;
        std::vector<char> row(size_t(info.dwSize.X));
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            DWORD read = 0;
            ReadConsoleOutputCharacterA(screen, row.data(), DWORD(row.size()), COORD{0, y}, &read);
            std::string text(row.data(), read);
            text.erase(text.find_last_not_of(' ') + 1);
            rows.push_back(text);
        }
    }
    if (screen != INVALID_HANDLE_VALUE)
        CloseHandle(screen);
    FreeConsole();
    return rows;
}

// Enter pressed in the console of process `id`.
bool pressEnter(unsigned long id)
{
    FreeConsole();
    if (!AttachConsole(id))
        return false;
    HANDLE keyboard = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        keys[i].Event.KeyEvent.uChar.AsciiChar = '\r';
    }
    DWORD written = 0;
    const bool pressed = keyboard != INVALID_HANDLE_VALUE && WriteConsoleInputA(keyboard, keys, 2, &written) &&
                         written == 2;
    if (keyboard != INVALID_HANDLE_VALUE)
        CloseHandle(keyboard);
    FreeConsole();
    return pressed;
}

// What the tool showed in a console of its own, as its window has it once
// it asks for Enter; then Enter, and its exit code.
std::vector<std::string> shownInOwnConsole(const std::string& commandLine, const std::string& folder, int& columns,
                                           int& exitCode)
{
    std::vector<std::string> rows;
    ChildProcess child;
    if (!startProcessIn(commandLine, folder, "", child, CREATE_NEW_CONSOLE))
        return rows;
    // Up to the cursor, which stands on the row after the prompt. Not
    // looked at too often: under Wine, each look holds up the console.
    const DWORD began = GetTickCount();
    do {
        Sleep(250);
        rows = screenOf(child.id, columns);
        while (!rows.empty() && rows.back().empty())
            rows.pop_back();
    } while ((rows.empty() || rows.back() != "Press Enter to close this window.") && GetTickCount() - began < 30000);
    pressEnter(child.id);
    exitCode = finishProcess(child, 10000);
    return rows;
}

TEST_F(CaptureToolConsole, FitsItsLinesToTheConsoleAPathOnALineOfItsOwn)
{
    ASSERT_TRUE(startSimulator(sim, {"report", sampleReport("demo-laser-100.txt")}));
    int columns = 0, code = -1;
    // The default folder's name, capture-<date>-<time>, and the files after it
    // are too long for one line; the device path is, behind its label.
    std::vector<std::string> rows = shownInOwnConsole(quoted(kTool), root, columns, code);
    EXPECT_EQ(0, code);
    ASSERT_EQ(10u, rows.size()) << columns;
    std::vector<std::string> made = entriesOf(root);
    ASSERT_EQ(1u, made.size());
    EXPECT_EQ((std::vector<std::string>{"device:", "  " + sim.devicePath, "model:    Demo Laser 100",
                                        "serial:   DL100K4SIM0001", "firmware: V3.00.01.18 SEP-12-2024",
                                        "crum:     DL100K-4483", "capture:  " + made[0],
                                        "          (session.txt, report.raw, report.txt, fields.txt)", "",
                                        "Press Enter to close this window."}),
              rows);
    ASSERT_TRUE(waitUntilListening(sim, 2));
    stopSimulator(sim);

    // A failed read's message, its folder's path with a blank in it kept
    // whole on a line of its own.
    ASSERT_TRUE(startSimulator(sim, {"gone"}));
    const std::string folder = root + "\\my capture";
    rows = shownInOwnConsole(quoted(kTool) + " --out " + quoted(folder), root, columns, code);
    EXPECT_EQ(3, code);
    ASSERT_GT(rows.size(), 4u);
    EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), folder + "."));
    std::string words;
    for (const std::string& row : rows) {
        // Less than the width: a row the console filled would have wrapped.
        EXPECT_LT(int(row.size()), columns) << row;
        words += (words.empty() ? "" : " ") + row;
    }
    EXPECT_NE(std::string::npos, words.find("printer-capture: the session failed at payload 3: the printer stopped "
                                            "answering. The stop command could not be sent. The capture up to the "
                                            "failure is in " + folder + ". Send that folder (zipped) with a line on "
                                            "what the program showed."))
        << words;
}

// ---- Ctrl+C at any moment of a capture ----

// A Ctrl+C from the console's thread lands wherever the session is; the
// recorder's lock keeps its lines after whole ones and nothing after them.
class CaptureToolInterrupts : public CaptureTool {};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t from = 0; from < text.size();) {
        size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(from, end - from));
        from = end;
    }
    return lines;
}

TEST_F(CaptureToolInterrupts, AtAnyMomentTheCaptureEndsAfterAWholeLine)
{
    // A large report a line a chunk: thousands of steps, each a line
    // written as fast as the printer answers.
    ASSERT_TRUE(startSimulator(sim, {"report", sampleReport("demo-laser-500-100k.txt")}));
    Outcome whole = run(quoted(kTool) + " --out whole", root);
    ASSERT_EQ(0, whole.exitCode) << whole.output;
    const std::vector<std::string> recorded = linesOf(fileBytes(root + "\\whole\\session.txt"));
    ASSERT_GT(recorded.size(), 1000u);
    size_t total = 0;
    for (const std::string& line : recorded)
        total += line.size();

    // The tool shares a console this process makes, in a process group of
    // its own, as in CtrlCEndsTheCaptureWithItsLastLines.
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    SetConsoleCtrlHandler(nullptr, TRUE);
    const std::string output = scratch("interrupts.txt");
    constexpr int kMoments = 24;
    int interrupted = 0;
    for (int moment = 1; moment <= kMoments; ++moment) {
        SCOPED_TRACE("moment " + std::to_string(moment));
        ASSERT_TRUE(waitUntilListening(sim, unsigned(moment + 1)));
        const std::string folder = "cut" + std::to_string(moment);
        const std::string file = root + "\\" + folder + "\\session.txt";
        ChildProcess child;
        ASSERT_TRUE(startProcessIn(quoted(kTool) + " --out " + folder, root, output, child, CREATE_NEW_PROCESS_GROUP));
        // Once session.txt holds that much: spread over its first quarter,
        // whose chunks come as fast as the later ones.
        const uint64_t at = total * uint64_t(moment) / (4 * kMoments);
        for (;;) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow >= at)
                break;
            if (WaitForSingleObject(child.handle, 0) == WAIT_OBJECT_0)
                break;
            Sleep(0);
        }
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, child.id)) << GetLastError();
        const int code = finishProcess(child, 30000);
        const std::vector<std::string> lines = linesOf(fileBytes(file));
        if (code == 0) {
            // Too late: the files were being written, and were let be.
            EXPECT_EQ(recorded, lines);
            continue;
        }
        ASSERT_EQ(7, code) << fileBytes(output);
        ++interrupted;
        // The lines of the capture up to a whole one, then the
        // interruption's two, and nothing after them.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ("interrupted  # Ctrl+C\r\n", lines[lines.size() - 2]);
        EXPECT_EQ("end\r\n", lines.back());
        const size_t kept = lines.size() - 2;
        ASSERT_LT(kept, recorded.size());
        for (size_t i = 0; i < kept; ++i)
            ASSERT_EQ(recorded[i], lines[i]) << "line " << i + 1 << " of " << lines.size();
        EXPECT_EQ(std::vector<std::string>{"session.txt"}, entriesOf(root + "\\" + folder));
        removeTree(root + "\\" + folder);
    }
    DeleteFileA(output.c_str());
    // The moments fall in the session, not after it.
    EXPECT_GT(interrupted, kMoments / 2);
    std::printf("%d of %d moments interrupted the session\n", interrupted, kMoments);
}

// ---- the DLL search ----

// LoadLibraryA(name) in `process`, on a thread started there: what that
// process's DLL search finds. The module's handle, 0 when it found none,
// kNotLoaded when the thread could not be run.
constexpr DWORD kNotLoaded = 0xFFFFFFFF;

DWORD loadIn(const ChildProcess& child, const std::string& name)
{
    // LoadLibraryA of the module that holds it here (kernel32, or the DLL
    // it forwards to), at that module's base in the other process.
    const auto local = reinterpret_cast<const char*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryA")));
    HMODULE module = nullptr;
    char path[MAX_PATH] = {};
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            local, &module) ||
        !GetModuleFileNameA(module, path, MAX_PATH))
        return kNotLoaded;
    const char* moduleName = std::strrchr(path, '\\') ? std::strrchr(path, '\\') + 1 : path;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, child.id);
    if (snapshot == INVALID_HANDLE_VALUE)
        return kNotLoaded;
    const char* remoteBase = nullptr;
    MODULEENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
        if (lstrcmpiA(entry.szModule, moduleName) == 0)
            remoteBase = reinterpret_cast<const char*>(entry.modBaseAddr);
    CloseHandle(snapshot);
    if (remoteBase == nullptr)
        return kNotLoaded;
    const auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<uintptr_t>(
        remoteBase + (local - reinterpret_cast<const char*>(module))));
    void* text = VirtualAllocEx(child.handle, nullptr, name.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD result = kNotLoaded;
    if (text != nullptr && WriteProcessMemory(child.handle, text, name.c_str(), name.size() + 1, nullptr)) {
        HANDLE thread = CreateRemoteThread(child.handle, nullptr, 0, start, text, 0, nullptr);
        if (thread != nullptr) {
            if (WaitForSingleObject(thread, 10000) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &result))
                result = kNotLoaded;
            CloseHandle(thread);
        }
    }
    if (text != nullptr)
        VirtualFreeEx(child.handle, text, 0, MEM_RELEASE);
    return result;
}

TEST(CaptureToolDllSearch, FindsNoDllInItsCurrentFolderNorBesideItself)
{
    // A copy of the tool in a folder of this test's, a DLL of nothing
    // beside it and one in the folder it runs in, as a browser might have
    // saved them into Downloads.
    const std::string folder = scratch("dll-search"), bin = folder + "\\bin", current = folder + "\\current";
    removeTree(folder);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(bin.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(current.c_str(), nullptr));
    const std::string probe = windowsPath(PROBE_DLL), tool = bin + "\\printer-capture.exe";
    ASSERT_TRUE(CopyFileA(kTool.c_str(), tool.c_str(), FALSE));
    for (const std::string& copy : {bin + "\\beside-probe.dll", bin + "\\path-probe.dll",
                                    current + "\\current-probe.dll"})
        ASSERT_TRUE(CopyFileA(probe.c_str(), copy.c_str(), FALSE)) << copy;
    // The search as Windows has it, in this process, finds the one there.
    char before[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));
    HMODULE found = LoadLibraryA("current-probe.dll");
    EXPECT_TRUE(found != nullptr);
    if (found != nullptr)
        FreeLibrary(found);
    SetCurrentDirectoryA(before);

    // The tool in a console of its own, waiting for Enter after --help:
    // its search is narrowed by then, for good.
    const std::string output = folder + "\\output.txt";
    ChildProcess child;
    HANDLE input = nullptr;
    ASSERT_TRUE(startWithInput(quoted(tool) + " --help", current, output, CREATE_NEW_CONSOLE, child, input));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(output).find("Press Enter") != std::string::npos; }, 30000));
    EXPECT_EQ(0u, loadIn(child, "current-probe.dll"));
    EXPECT_EQ(0u, loadIn(child, "beside-probe.dll"));
    // Windows' own DLLs are still found, and the probe loads there by its path.
    const DWORD system = loadIn(child, "version.dll"), byPath = loadIn(child, bin + "\\path-probe.dll");
    EXPECT_TRUE(system != 0 && system != kNotLoaded) << system;
    EXPECT_TRUE(byPath != 0 && byPath != kNotLoaded) << byPath;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(input, "\r\n", 2, &written, nullptr));
    EXPECT_EQ(0, finishProcess(child, 10000));
    CloseHandle(input);
    removeTree(folder);
}

// ---- without a printer ----

// These end before the tool looks for a printer: no simulator, no cleaning.
class CaptureToolFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = scratch("folder");
        removeTree(root);
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    }
    void TearDown() override { removeTree(root); }
    std::string root;
};

TEST_F(CaptureToolFolder, TakesWindowsOwnWordsForACodeItHasNoneFor)
{
    // A DOS device name is no folder name. Wine 8 refuses CreateDirectory
    // of CON with error 6, a code outside the tool's own words, so they come
    // from FormatMessage as Wine gives them ("Invalid handle.").
    Outcome result = run(quoted(kTool) + " --out con", root);
    EXPECT_EQ(4, result.exitCode) << result.output;
    const std::string said = "printer-capture: cannot create the folder con: invalid handle (Windows error 6).\n"
                             "Run it again with a folder you can write to, for example:\n"
                             "    printer-capture.exe --out \"";
    ASSERT_EQ(0u, result.output.find(said)) << result.output;
    // A new capture-<date>-<time> in the user's Documents, which exists.
    const std::string suggested = result.output.substr(said.size());
    const size_t name = suggested.rfind("\\capture-");
    ASSERT_NE(std::string::npos, name) << suggested;
    EXPECT_EQ(name + 26, suggested.size()) << suggested;
    EXPECT_EQ("\"\n", suggested.substr(suggested.size() - 2)) << suggested;
    const DWORD attributes = GetFileAttributesA(suggested.substr(0, name).c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) << suggested;
    EXPECT_TRUE(entriesOf(root).empty());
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
        {"printer-capture session 1\ndevice \\\\?\\usb#x\nopen command ok now\nend\n", "line 3: an open is"},
        // Valid, but a byte over what the replay reads, which is far more
        // than any session's capture: refused before it is parsed.
        {head + "end\n" + std::string(16777216 - head.size() - 4, '#') + "\n",
         "is over 16 MiB (16777216 bytes), too large for a capture of one session"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string file = root + "\\session.txt";
        ASSERT_TRUE(writeFile(file, c.text));
        Outcome result = run(quoted(simulatorExe()) + " --id CAPTUREREFUSAL replay " + quoted(file), root);
        EXPECT_EQ(1, result.exitCode) << result.output;
        EXPECT_NE(std::string::npos, result.output.find("printer-sim: " + file + " " + c.message)) << result.output;
        // Nothing was registered: the program's discovery finds no printer.
        EXPECT_FALSE(openPrinterLink());
        closePrinterLink();
    }
}

TEST_F(Replay, TakesACaptureCutShortAndSaysWhereItEnds)
{
    // The tool was killed while it wrote the query's line.
    const std::string file = root + "\\session.txt";
    ASSERT_TRUE(writeFile(file, "printer-capture session 1\r\ndevice \\\\?\\usb#x\r\nopen command ok\r\n"
                                "open response ok\r\nwrite ok 1b774d41 41535441 5254\r\nwrite ok 5350"));
    ASSERT_TRUE(startSimulator(sim, {"replay", file}));
    std::vector<std::string> log = loggedCommands(sim);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("note: line 5: the capture ends here, early: it has no end line (the tool was ended before it could "
              "finish); line 6, cut off in the middle, is left out; replayed up to there, then no answer",
              log[0]);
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
    auto read = [](uint32_t asked, const std::vector<uint8_t>& bytes) {
        CaptureStep step;
        step.kind = StepKind::Read;
        step.asked = asked;
        step.bytes = bytes;
        return step;
    };
    const std::string greeting = "\x1BwMAA-OK", payload = "Model Name: X";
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
    ASSERT_TRUE(startSimulator(sim, {"--cycles", "1", "replay", file}));

    std::vector<uint8_t> buffer(kReportBufferSize);
    uint32_t length = 0;
    ASSERT_TRUE(openPrinterLink());
    EXPECT_TRUE(runMaintenanceSession(buffer.data(), kReportBufferSize, length));
    closePrinterLink();
    EXPECT_EQ(payload + "\r", std::string(reinterpret_cast<char*>(buffer.data()), length));
    ASSERT_TRUE(waitForExit(sim, 10000));
    EXPECT_EQ((std::vector<std::string>{
                  "START", "line 5: the program wrote 1b774d41415354415254, recorded 1b774d414153544f5021",
                  "QUERY", "STOP"}),
              loggedCommands(sim));
}

} // namespace
