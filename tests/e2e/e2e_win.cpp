/*
 * The end-to-end groups' shared checks and the program run they share
 * (e2e.h). Every check reports through GoogleTest, so that a failure names
 * its test, its file and line, and the SCOPED_TRACE of the case around it.
 */
#include "e2e.h"

#include <cstdio>

// Main sets the folders and the program's path before InitGoogleTest, so the tables of
// parameterised cases can already use them.
std::string exePath, reportsDir, workDir;
std::vector<std::string> extraArguments;
// These three are loaded after InitGoogleTest and are still empty while the case tables are made,
// so use them only inside a running test.
std::string doneText, failureText, readingText;

// Records a non-fatal failure at the caller's file and line and hands the condition back, so that
// a test can branch on it and clean up.
bool expectTrue(bool condition, const char* text, const char* file, int line)
{
    if (!condition)
        ADD_FAILURE_AT(file, line) << "Value of: " << text << "\n  Actual: false\nExpected: true";
    return condition;
}

namespace {

std::string printable(const std::string& text)
{
    std::string out;
    // The unsigned char matters: with a signed one, bytes from 0x80 up would count as below 0x20
    // and be escaped. As it is they pass through unchanged.
    for (unsigned char c : text.substr(0, 160)) {
        char hex[8];
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c < 0x20) { std::snprintf(hex, sizeof hex, "\\x%02X", c); out += hex; }
        else out += static_cast<char>(c);
    }
    if (text.size() > 160) out += "...";
    return out;
}

} // namespace

testing::AssertionResult sameText(const char* what, const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    // If one text is the start of the other, the loop stops at the shorter one's length, which
    // substr still accepts as a position.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // Both excerpts start at the same offset, at most 20 bytes before the difference: one at 50
    // shows from 30, one at 12 from 0.
    return testing::AssertionFailure()
           << what << ": " << actual.size() << " bytes, expected " << expected.size()
           << "; first difference at " << at << ":\n  got      \"" << printable(actual.substr(at > 20 ? at - 20 : 0))
           << "\"\n  expected \"" << printable(expected.substr(at > 20 ? at - 20 : 0)) << "\"";
}

// ---- the simulator ----

std::string simulatorId(const char* kind)
{
    static int simCount = 0;
    // The process id keeps apart runs going on at the same time, the counter the simulators of one
    // run. The N between them stops 12 and 31 from reading like 123 and 1.
    return kind + std::to_string(GetCurrentProcessId()) + "N" + std::to_string(++simCount);
}

bool startSim(std::vector<std::string> arguments, SimulatorProcess& sim)
{
    arguments.insert(arguments.begin(), {"--id", simulatorId("E2E")});
    return startSimulator(sim, arguments);
}

std::vector<std::string> reportScenario(const std::string& file) { return {"report", file}; }

// ---- test reports ----

const Sample kSample = {"full.txt", {"Demo Laser 100", "DL100SIM0001", "V1.02.03 Build 17", "DL100T-0000"}};
const Sample kSecondSample = {"second.txt", {"Demo Laser 200", "DL200SIM0002", "V2.00.01 Build 4", "DL200P-7763"}};

std::vector<std::string> sampleScenario(const Sample& sample) { return reportScenario(reportsDir + "\\" + sample.file); }

// ---- checks on the dialog ----

const std::vector<ControlText> kControlTexts = {
    {IDC_GET_DATA, &kGetDataButtonText}, {IDC_OPEN_REPORT, &kOpenReportButtonText},
    {IDC_MODEL_LABEL, &kModelLabel}, {IDC_SERIAL_LABEL, &kSerialLabel}, {IDC_VERSION_LABEL, &kVersionLabel},
    {IDC_CRUM_LABEL, &kCrumLabel}, {IDC_GROUP_BOX, &kGroupBoxTitle},
};

void checkEmpty(const App& app)
{
    Fields f = fieldsOf(app);
    EXPECT_TEXT(f.model, "");
    EXPECT_TEXT(f.serial, "");
    EXPECT_TEXT(f.version, "");
    EXPECT_TEXT(f.crum, "");
    EXPECT_TEXT(app.text(IDC_REPORT_BOX), "");
}

// Needs the box still open: the locked buttons and cleared fields are checked before OK is
// clicked. A null box ends only this function, and the calling test goes on.
void checkFailure(App& app, HWND box)
{
    ASSERT_TRUE(box != nullptr);
    EXPECT_TEXT(windowText(GetDlgItem(box, kMessageText)), failureText);
    EXPECT_TEXT(app.status(), failureText);
    EXPECT_TRUE(!app.enabled(IDC_GET_DATA));
    EXPECT_TRUE(!app.enabled(IDC_OPEN_REPORT));
    checkEmpty(app);
    click(GetDlgItem(box, IDOK));
    EXPECT_TRUE(waitUntil([&] { return app.enabled(IDC_GET_DATA); }, kSettleMs));
    EXPECT_TRUE(!IsWindow(box));
    // OK brings back reading but not the export, as there is no report to open.
    EXPECT_TRUE(!app.enabled(IDC_OPEN_REPORT));
}

void checkShown(const App& app, const Sample& sample)
{
    EXPECT_TEXT(app.status(), doneText);
    std::string expected;
    // The expected text lies beside the sample, for full.txt in full.txt.displayed.
    EXPECT_TRUE(readFile(reportsDir + "\\" + sample.file + ".displayed", expected));
    EXPECT_TEXT(app.text(IDC_REPORT_BOX), expected);
    Fields f = fieldsOf(app);
    EXPECT_TEXT(f.model, sample.fields.model);
    EXPECT_TEXT(f.serial, sample.fields.serial);
    EXPECT_TEXT(f.version, sample.fields.version);
    EXPECT_TEXT(f.crum, sample.fields.crum);
    EXPECT_TRUE(app.enabled(IDC_GET_DATA));
    EXPECT_TRUE(app.enabled(IDC_OPEN_REPORT));
}

bool readGood(App& app, DWORD* elapsedMs)
{
    HWND box;
    if (!EXPECTED(readOnce(app, box, elapsedMs))) return false;
    if (!box) return true;
    ADD_FAILURE() << "failure box: " << windowText(GetDlgItem(box, kMessageText));
    // The box is dismissed and the button awaited so that a later read in the same program run can
    // start.
    click(GetDlgItem(box, IDOK));
    waitUntil([&] { return app.enabled(IDC_GET_DATA); }, kSettleMs);
    return false;
}

// ---- one program run for a group's tests ----

namespace {

App shared;
bool startTried = false;

} // namespace

SharedProgram::SharedProgram() : app(shared) {}

void SharedProgram::SetUp()
{
    if (!startTried) {
        // Set before the attempt, so a start that fails is not repeated for each test; later ones
        // stop at the assertion below.
        startTried = true;
        EXPECT_TRUE(startApp(exePath, shared)) << "the program's start-up";
    }
    ASSERT_TRUE(shared.dialog != nullptr) << "the program's dialog did not show, or it has been closed";
}

void closeSharedProgram()
{
    // No handle means there is no process to end, as when no test of the run used the fixture.
    if (!shared.process.handle)
        return;
    if (shared.dialog)
        EXPECT_EQ(closeApp(shared), 0) << "the program's exit code, closed after the tests";
    else
        finishProcess(shared.process, 0);
}

// ---- Notepad and the pointer ----

std::set<HWND> notepads()
{
    auto windows = topWindows([](HWND w) { return IsWindowVisible(w) && className(w) == "Notepad"; });
    return std::set<HWND>(windows.begin(), windows.end());
}

// The caller takes the set before its click, so Notepads already open are not mistaken for the new
// one. Returns null once the time is up, which the export test also uses to show that none opened.
HWND newNotepad(const std::set<HWND>& before, DWORD timeoutMs)
{
    HWND found = nullptr;
    waitUntil([&] {
        for (HWND w : notepads())
            if (!before.count(w)) { found = w; return true; }
        return false;
    }, timeoutMs);
    return found;
}

void endNotepad(HWND notepad)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processOf(notepad));
    if (!process) return;
    TerminateProcess(process, 0);
    // TerminateProcess returns before the process has ended, hence the wait, for which the handle
    // needs SYNCHRONIZE.
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

void parkPointer()
{
    // Coordinates count from 0, so a 1024 by 768 screen has its last pixel at 1023, 767.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
}
