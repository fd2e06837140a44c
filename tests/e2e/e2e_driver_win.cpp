/*
 * End-to-end driver: starts the built program against the printer simulator
 * and works its dialog from outside, through window messages, the way a
 * user's clicks would (BM_CLICK, WM_GETTEXT, IsWindowEnabled, the message
 * box's text and OK button, WM_CLOSE); the group "keyboard" through real
 * key presses. One group of scenarios per run:
 *
 *   e2e_driver GROUP EXE SIM REPORTS WORK [RECORDER LOG]
 *
 * EXE and SIM are the program and the simulator, REPORTS the folder of the
 * test reports beside their expected displayed text (FILE.displayed), WORK a
 * scratch folder; RECORDER is a Unix script that appends its argument to LOG,
 * for the banner link. Expected interface texts come from the scrambled
 * assets, the expected report texts from files written by hand. The group
 * "demo" (REPORTS unused, then a report file or "-", and "replay" when the
 * file is a capture) serves script/run.
 *
 * Captures: "roundtrip" (then CAPTURE, the printer-capture tool) captures
 * each sample report and fault scenario, replays the capture and compares
 * what the dialog shows and the capture of the replay with the originals;
 * "captures" (REPORTS is tests/e2e/captures) replays every capture folder
 * there and compares the dialog with the folder's report.txt and fields.txt;
 * "roundtrip-usb" (like "roundtrip") does the same for the simulator's USB
 * behaviours. "usb" reads each of those behaviours once, the rows of
 * docs/usb-behaviours.md. These three also take GROUP/CASE, one case alone
 * in a program run of its own, as ctest runs the round trips.
 *
 * "keyboard" works the dialog by real key presses instead (SendInput, and
 * one mouse click on the close box), reading the focus back from the
 * system: the tab order, reads by Space and Enter, the focus after a read
 * and after the failure box, copying the report, Escape in every control,
 * Alt+F4 and the close box.
 *
 * "codepage" (then CODEPAGE, the code page the test's locale gives) reads
 * every interface text back as UTF-16 on a system whose code page is not
 * 1251.
 */
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "capture_format.h"
#include "scrambled_assets.h"
#include "program_dialog.h"
#include "test_support.h"

namespace {

constexpr uint32_t kReportBufferSize = 102400;

// How long to wait for what follows at once (buttons after OK, a text after
// a click) before calling it missing: generous, since a loaded machine can
// be slow and waiting costs nothing when it comes.
constexpr DWORD kSettleMs = 15000;

int failures = 0;
std::string exePath, reportsDir, workDir, currentCase;

void fail(int line, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("FAIL [%s] line %d: %s\n", currentCase.c_str(), line, text);
    std::fflush(stdout);
    ++failures;
}

#define CHECK(condition) \
    ((condition) ? true : (fail(__LINE__, "%s", #condition), false))
#define CHECK_TEXT(actual, expected) \
    checkText(__LINE__, #actual, (actual), (expected))

std::string printable(const std::string& text)
{
    std::string out;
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

bool checkText(int line, const char* what, const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return true;
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    fail(line, "%s: %zu bytes, expected %zu; first difference at %zu:\n  got      \"%s\"\n  expected \"%s\"",
         what, actual.size(), expected.size(), at, printable(actual.substr(at > 20 ? at - 20 : 0)).c_str(),
         printable(expected.substr(at > 20 ? at - 20 : 0)).c_str());
    return false;
}

// ---- the simulator ----

int simCount = 0;

// Starts a simulator with an id of its own (so that one still ending never
// clashes with the next) and waits until its interface and pipes are up.
bool startSim(std::vector<std::string> arguments, SimulatorProcess& sim)
{
    std::string id = "E2E" + std::to_string(GetCurrentProcessId()) + "N" + std::to_string(++simCount);
    arguments.insert(arguments.begin(), {"--id", id});
    return startSimulator(sim, arguments);
}

// The scenario that serves a report file.
std::vector<std::string> reportScenario(const std::string& file) { return {"report", file}; }

std::string doneText, failureText, readingText;

// ---- checks on the dialog ----

void checkEmpty(const App& app)
{
    Fields f = fieldsOf(app);
    CHECK_TEXT(f.model, "");
    CHECK_TEXT(f.serial, "");
    CHECK_TEXT(f.version, "");
    CHECK_TEXT(f.crum, "");
    CHECK_TEXT(app.text(kReportBox), "");
}

// Expects the failure box: its text, the locked buttons, then OK.
void checkFailure(App& app, HWND box)
{
    if (!CHECK(box != nullptr)) return;
    CHECK_TEXT(windowText(GetDlgItem(box, kMessageText)), failureText);
    CHECK_TEXT(app.status(), failureText);
    CHECK(!app.enabled(kGetData));
    CHECK(!app.enabled(kOpenReport));
    checkEmpty(app);
    click(GetDlgItem(box, IDOK));
    CHECK(waitUntil([&] { return app.enabled(kGetData); }, kSettleMs));
    CHECK(!IsWindow(box));
    CHECK(!app.enabled(kOpenReport));
}

// ---- test reports ----

struct Sample {
    const char* file; // in REPORTS; its displayed form is FILE.displayed
    Fields fields;
};

const Sample kSample = {"full.txt", {"Demo Laser 100", "DL100SIM0001", "V1.02.03 Build 17", "DL100T-0000"}};
const Sample kSecondSample = {"second.txt", {"Demo Laser 200", "DL200SIM0002", "V2.00.01 Build 4", "DL200P-7763"}};

std::vector<std::string> sampleScenario(const Sample& sample) { return reportScenario(reportsDir + "\\" + sample.file); }

// Expects the end of a good read of `sample`: the done text, the whole
// displayed report, its four fields and both buttons enabled.
void checkShown(const App& app, const Sample& sample)
{
    CHECK_TEXT(app.status(), doneText);
    std::string expected;
    CHECK(readFile(reportsDir + "\\" + sample.file + ".displayed", expected));
    CHECK_TEXT(app.text(kReportBox), expected);
    Fields f = fieldsOf(app);
    CHECK_TEXT(f.model, sample.fields.model);
    CHECK_TEXT(f.serial, sample.fields.serial);
    CHECK_TEXT(f.version, sample.fields.version);
    CHECK_TEXT(f.crum, sample.fields.crum);
    CHECK(app.enabled(kGetData));
    CHECK(app.enabled(kOpenReport));
}

// A read that is to succeed; false, after reporting and closing it, when the
// failure box came instead.
bool readGood(App& app, DWORD* elapsedMs = nullptr)
{
    HWND box;
    if (!CHECK(readOnce(app, box, elapsedMs))) return false;
    if (!box) return true;
    fail(__LINE__, "failure box: %s", windowText(GetDlgItem(box, kMessageText)).c_str());
    click(GetDlgItem(box, IDOK));
    waitUntil([&] { return app.enabled(kGetData); }, kSettleMs);
    return false;
}

// A synthetic report of exactly `size` raw bytes, sent in chunks of
// kSizedChunk bytes (each followed by its CR in the raw report), whose
// displayed form follows from the layout alone. Each chunk is one pair whose
// value is padded with spaces, so the displayed text stays well within the
// buffer although every line gains " : " and CR LF.
constexpr uint32_t kSizedChunk = 1023;

void makeSizedReport(uint32_t size, std::string& file, std::string& displayed)
{
    file.clear();
    displayed.clear();
    // Chunks of kSizedChunk bytes; each adds its CR to the raw report.
    uint32_t chunks = (size + kSizedChunk) / (kSizedChunk + 1);
    uint32_t fileSize = size - chunks;
    for (uint32_t index = 1; file.size() < fileSize; ++index) {
        char key[32];
        std::snprintf(key, sizeof key, "Block %03u", index);
        std::string value(400, static_cast<char>('a' + index % 26));
        std::string chunk = std::string(key) + ": " + value;
        size_t length = std::min<size_t>(kSizedChunk, fileSize - file.size());
        chunk.resize(length, ' ');
        file += chunk;
        displayed += std::string(key) + " : " + value + "\r\n";
    }
}

// ---- one case of a group ----

// A group that ctest runs as one test per case gets "GROUP/CASE" and the
// names it registered in E2E_REGISTERED_CASES: a case added here but not
// there would never run, so the two lists must be the same. No case
// selected is the whole group, in one program run.
std::string selectedCase;

bool selects(const std::vector<std::string>& names)
{
    if (selectedCase.empty())
        return true;
    currentCase = selectedCase;
    if (std::find(names.begin(), names.end(), selectedCase) == names.end()) {
        fail(__LINE__, "the group has no case %s", selectedCase.c_str());
        return false;
    }
    const char* registered = std::getenv("E2E_REGISTERED_CASES");
    if (registered == nullptr)
        return true; // run by hand
    std::string own;
    for (const std::string& name : names)
        own += (own.empty() ? "" : ",") + name;
    if (own != registered) {
        fail(__LINE__, "ctest runs the cases %s, the driver has %s", registered, own.c_str());
        return false;
    }
    return true;
}

bool selected(const std::string& name) { return selectedCase.empty() || selectedCase == name; }

// ---- groups ----

void groupRead()
{
    currentCase = "start-up";
    App app;
    if (!CHECK(startApp(exePath, app))) return;
    struct { int id; const ScrambledAsset* asset; } texts[] = {
        {kGetData, &kGetDataButtonText}, {kOpenReport, &kOpenReportButtonText}, {4003, &kModelLabel},
        {4005, &kSerialLabel}, {4010, &kVersionLabel}, {4012, &kCrumLabel}, {4013, &kGroupBoxTitle},
    };
    for (auto& t : texts) CHECK_TEXT(app.text(t.id), assetText(*t.asset));
    CHECK_TEXT(windowText(app.dialog), assetText(kDialogCaption));
    CHECK(app.enabled(kGetData));
    CHECK(!app.enabled(kOpenReport));
    CHECK_TEXT(app.status(), "");
    checkEmpty(app);

    currentCase = "keys and stray commands";
    // Escape, Enter and a get-data notification other than a click do nothing.
    PostMessageA(app.dialog, WM_COMMAND, IDCANCEL, 0);
    PostMessageA(app.dialog, WM_COMMAND, IDOK, 0);
    PostMessageA(app.dialog, WM_COMMAND, MAKEWPARAM(kGetData, BN_SETFOCUS), 0);
    PostMessageA(app.dialog, WM_COMMAND, MAKEWPARAM(kOpenReport, BN_SETFOCUS), 0);
    // The dialog's thread takes its posted messages in order: once a marker
    // posted after them has been handled (the get-data button shows pushed),
    // so have the strays.
    auto pushed = [&] { return (SendMessageA(app.item(kGetData), BM_GETSTATE, 0, 0) & BST_PUSHED) != 0; };
    PostMessageA(app.item(kGetData), BM_SETSTATE, TRUE, 0);
    CHECK(waitUntil(pushed, kSettleMs));
    PostMessageA(app.item(kGetData), BM_SETSTATE, FALSE, 0);
    CHECK(waitUntil([&] { return !pushed(); }, kSettleMs));
    CHECK(IsWindowVisible(app.dialog));
    CHECK(app.enabled(kGetData));
    CHECK_TEXT(app.status(), "");

    struct Case { const char* name; std::vector<std::string> scenario; bool filled; };
    const Case cases[] = {
        {"full read", sampleScenario(kSample), true},
        {"empty report", {"empty"}, false},
    };
    for (const Case& c : cases) {
        currentCase = c.name;
        SimulatorProcess sim;
        if (!CHECK(startSim(c.scenario, sim))) continue;
        readGood(app);
        if (c.filled) {
            checkShown(app, kSample);
        } else {
            CHECK_TEXT(app.status(), doneText);
            checkEmpty(app);
            CHECK(!app.enabled(kOpenReport));
            CHECK(app.enabled(kGetData));
        }
        stopSimulator(sim);
    }
    currentCase = "close";
    CHECK(closeApp(app) == 0);
}

void groupFailures()
{
    currentCase = "start-up";
    App app;
    if (!CHECK(startApp(exePath, app))) return;

    // The first read fills the dialog, so the first failure shows the clearing.
    // A report too large for the buffer is the sizes group's.
    const char* scenarios[] = {
        "report", "no printer", "bad-greeting", "short-greeting", "no-greeting", "silent",
        "split-header", "oversize", "gone",
    };
    for (const char* scenario : scenarios) {
        currentCase = scenario;
        SimulatorProcess sim;
        bool good = std::strcmp(scenario, "report") == 0;
        if (std::strcmp(scenario, "no printer") != 0) {
            auto line = good ? sampleScenario(kSample) : std::vector<std::string>{scenario};
            if (!CHECK(startSim(line, sim))) continue;
        }
        HWND box;
        DWORD elapsed = 0;
        CHECK(readOnce(app, box, &elapsed));
        if (good) {
            CHECK(box == nullptr);
            CHECK_TEXT(fieldsOf(app).model, kSample.fields.model);
        } else {
            checkFailure(app, box);
            std::printf("  %-14s failed after %lu ms\n", scenario, static_cast<unsigned long>(elapsed));
        }
        stopSimulator(sim);
    }

    // Closing in the middle of a read neither waits for the printer nor asks.
    currentCase = "close during a read";
    SimulatorProcess sim;
    if (CHECK(startSim({"silent"}, sim))) {
        click(app.item(kGetData));
        CHECK(waitUntil([&] { return app.status() == readingText; }, kSettleMs));
        DWORD start = GetTickCount();
        CHECK(closeApp(app) == 0);
        DWORD elapsed = GetTickCount() - start;
        // A close that waited for the silent printer would take its six
        // seconds; anything well below that is the process just ending.
        std::printf("  closing during a read took %lu ms\n", static_cast<unsigned long>(elapsed));
        if (elapsed > 4500) fail(__LINE__, "closing took %lu ms", static_cast<unsigned long>(elapsed));
    } else {
        closeApp(app);
    }
    stopSimulator(sim);
}

// Every kind of fault, each followed by a read from a good printer, in one
// program run: a failure leaves nothing behind that spoils the next read.
// Then the printer unplugged between two reads and plugged back in, and a
// second printer appearing while the program runs.
void groupRecovery()
{
    currentCase = "start-up";
    App app;
    if (!CHECK(startApp(exePath, app))) return;

    // The first good read fills the dialog, so the first fault shows the clearing.
    auto goodRead = [&](const std::string& after) {
        currentCase = "good read after " + after;
        SimulatorProcess sim;
        if (!CHECK(startSim(sampleScenario(kSample), sim))) return;
        if (readGood(app)) checkShown(app, kSample);
        stopSimulator(sim);
    };
    goodRead("start-up");

    const std::string full = reportsDir + "\\" + kSample.file;
    struct Fault { const char* name; std::vector<std::string> arguments; bool fails; };
    const Fault faults[] = {
        {"no printer", {}, true},
        {"bad greeting", {"bad-greeting"}, true},
        {"short greeting", {"short-greeting"}, true},
        {"no greeting", {"no-greeting"}, true},
        {"silence", {"silent"}, true},
        {"split header", {"split-header"}, true},
        {"oversize payload", {"oversize"}, true},
        // The fault is the size: whole 1,023-byte chunks make it about 120
        // reads instead of 2,100, the chunking is the session tests' concern.
        {"too large", {"--chunk", "1023", "too-large"}, true},
        // No stop reply costs one more wait and nothing else: the read succeeds.
        {"no stop reply", {"no-stop-reply", full}, false},
        {"printer gone mid-reply", {"gone"}, true},
        {"response pipe missing", {"--no-response-pipe", "empty"}, true},
    };
    for (const Fault& f : faults) {
        currentCase = f.name;
        SimulatorProcess sim;
        if (!f.arguments.empty() && !CHECK(startSim(f.arguments, sim))) continue;
        DWORD elapsed = 0;
        if (f.fails) {
            HWND box;
            CHECK(readOnce(app, box, &elapsed));
            checkFailure(app, box);
        } else if (readGood(app, &elapsed)) {
            checkShown(app, kSample);
        }
        std::printf("  %-22s %s after %lu ms\n", f.name, f.fails ? "failed" : "succeeded",
                    static_cast<unsigned long>(elapsed));
        stopSimulator(sim);
        goodRead(f.name);
    }

    // The same printer (same id, so the same device path) gone and back.
    currentCase = "unplugged between two reads";
    const std::string plugId = "E2E" + std::to_string(GetCurrentProcessId()) + "PLUG";
    SimulatorProcess plugged;
    if (CHECK(startSimulator(plugged, {"--id", plugId, "report", full}))) {
        if (readGood(app)) checkShown(app, kSample);
        CHECK(stopSimulator(plugged));
        HWND box;
        CHECK(readOnce(app, box));
        checkFailure(app, box);
        currentCase = "plugged back in";
        if (CHECK(startSimulator(plugged, {"--id", plugId, "report", full})) && readGood(app))
            checkShown(app, kSample);
    }
    stopSimulator(plugged);

    // Wine lists interfaces in the order of their registry keys, so vendor
    // 03f0 comes before 04e8 and the newcomer is the first supported printer.
    currentCase = "a second printer appears";
    SimulatorProcess first, second;
    if (CHECK(startSim(sampleScenario(kSample), first))) {
        if (readGood(app)) checkShown(app, kSample);
        if (CHECK(startSim({"--vid", "03f0", "report", reportsDir + "\\" + kSecondSample.file}, second)) &&
            readGood(app)) {
            checkShown(app, kSecondSample);
            const std::vector<std::string> session = {"START", "QUERY", "STOP"};
            CHECK(loggedCommands(second) == session);
            // The first printer saw only its own read.
            CHECK(loggedCommands(first) == session);
        }
    }
    stopSimulator(second);
    stopSimulator(first);

    currentCase = "close";
    CHECK(closeApp(app) == 0);
}

void groupSizes()
{
    currentCase = "start-up";
    App app;
    if (!CHECK(startApp(exePath, app))) return;
    struct Case { uint32_t size; bool accepted; };
    const Case cases[] = {{kReportBufferSize - 1, true}, {kReportBufferSize, false}};
    for (const Case& c : cases) {
        currentCase = "raw report of " + std::to_string(c.size) + " bytes";
        std::string file, displayed;
        makeSizedReport(c.size, file, displayed);
        std::string path = workDir + "\\sized-" + std::to_string(c.size) + ".txt";
        CHECK(writeFile(path, file));
        SimulatorProcess sim;
        if (!CHECK(startSim({"--chunk", std::to_string(kSizedChunk), "report", path}, sim))) continue;
        HWND box;
        DWORD elapsed = 0;
        CHECK(readOnce(app, box, &elapsed));
        if (c.accepted) {
            CHECK(box == nullptr);
            CHECK_TEXT(app.status(), doneText);
            CHECK_TEXT(app.text(kReportBox), displayed);
            CHECK(app.enabled(kOpenReport));
            std::printf("  click to done status, %u-byte report: %lu ms\n", c.size, static_cast<unsigned long>(elapsed));
        } else {
            checkFailure(app, box);
        }
        stopSimulator(sim);
    }
    currentCase = "close";
    CHECK(closeApp(app) == 0);
}

std::set<HWND> notepads()
{
    auto windows = topWindows([](HWND w) { return IsWindowVisible(w) && className(w) == "Notepad"; });
    return std::set<HWND>(windows.begin(), windows.end());
}

// Waits for a Notepad window not in `before`; its editor's text.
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
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

// The folder of a process's image, as Windows names it.
std::string imageFolder(DWORD id)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return "";
    char image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const BOOL named = QueryFullProcessImageNameA(process, 0, image, &size);
    CloseHandle(process);
    std::string path = named ? image : "";
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos || lstrcmpiA(path.c_str() + slash + 1, "notepad.exe") != 0
               ? "(" + path + ")"
               : path.substr(0, slash);
}

// Started from a download folder that holds a notepad.exe (the program's
// current folder, as Explorer gives it): the export opens the system's
// Notepad, and the planted one never runs.
void exportBesidePlantedNotepad()
{
    currentCase = "notepad.exe planted in the current folder";
    char driver[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, driver, MAX_PATH);
    std::string planted = driver;
    planted = planted.substr(0, planted.rfind('\\') + 1) + "planted_notepad.exe";
    const std::string downloads = workDir + "\\downloads";
    CreateDirectoryA(downloads.c_str(), nullptr);
    const std::string ran = downloads + "\\planted-ran.txt";
    DeleteFileA(ran.c_str());
    if (!CHECK(CopyFileA(planted.c_str(), (downloads + "\\notepad.exe").c_str(), FALSE))) return;
    App app;
    if (!CHECK(startApp(exePath, app, downloads))) return;
    SimulatorProcess sim;
    if (!CHECK(startSim(sampleScenario(kSample), sim))) { closeApp(app); return; }
    HWND box;
    CHECK(readOnce(app, box) && box == nullptr);
    stopSimulator(sim);
    std::set<HWND> before = notepads();
    click(app.item(kOpenReport));
    HWND notepad = newNotepad(before, 15000);
    if (CHECK(notepad != nullptr)) {
        // Wine's WoW64 keeps 32-bit system programs in syswow64.
        char system[MAX_PATH] = {}, wow64[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        GetSystemWow64DirectoryA(wow64, MAX_PATH);
        const std::string folder = imageFolder(processOf(notepad));
        if (!CHECK(lstrcmpiA(folder.c_str(), system) == 0 || (wow64[0] && lstrcmpiA(folder.c_str(), wow64) == 0)))
            std::printf("  Notepad's folder: %s\n", folder.c_str());
        endNotepad(notepad);
    }
    CHECK(closeApp(app) == 0);
    if (!CHECK(!fileExists(ran)))
        std::printf("  the planted notepad.exe ran: %s\n", fileBytes(ran).c_str());
}

void groupExport()
{
    std::string spaced = workDir + "\\temp folder";
    CreateDirectoryA(spaced.c_str(), nullptr);
    struct Case { const char* name; std::string temp; bool exports; };
    const Case cases[] = {
        {"TEMP with a space", spaced, true},
        {"TEMP ending in a backslash", spaced + "\\", true},
        {"TEMP too long", std::string(247, 'x'), false},
        {"no export", spaced, false},
    };
    const std::string file = spaced + "\\Info.sgi";
    for (const Case& c : cases) {
        currentCase = c.name;
        DeleteFileA(file.c_str());
        bool clickExport = std::strcmp(c.name, "no export") != 0;
        // Without an export the close must not delete a file of that name.
        if (!clickExport) CHECK(writeFile(file, "kept"));
        SetEnvironmentVariableA("TEMP", c.temp.c_str());
        App app;
        bool started = startApp(exePath, app);
        SetEnvironmentVariableA("TEMP", spaced.c_str());
        if (!CHECK(started)) continue;
        SimulatorProcess sim;
        if (!CHECK(startSim(sampleScenario(kSample), sim))) { closeApp(app); continue; }
        HWND box;
        CHECK(readOnce(app, box) && box == nullptr);
        stopSimulator(sim);
        const std::string shown = app.text(kReportBox);

        std::vector<HWND> opened;
        for (int round = 0; clickExport && round < 2; ++round) {
            // BM_CLICK is sent whatever the button's state; a user can click only an enabled one.
            CHECK(IsWindowEnabled(app.item(kOpenReport)));
            std::set<HWND> before = notepads();
            click(app.item(kOpenReport));
            HWND notepad = newNotepad(before, c.exports ? 15000 : 1500);
            if (!c.exports) {
                CHECK(notepad == nullptr);
                CHECK(!fileExists(file));
                if (notepad) endNotepad(notepad);
                break;
            }
            if (!CHECK(notepad != nullptr)) break;
            opened.push_back(notepad);
            std::string written;
            CHECK(readFile(file, written));
            CHECK_TEXT(written, shown);
            HWND editor = FindWindowExA(notepad, nullptr, "Edit", nullptr);
            CHECK(waitUntil([&] { return windowText(editor) == shown; }, kSettleMs));
            CHECK_TEXT(windowText(editor), shown);
        }
        if (c.exports) CHECK(opened.size() == 2 && opened[0] != opened[1]);
        CHECK(closeApp(app) == 0);
        if (clickExport) CHECK(!fileExists(file));
        else { std::string kept; CHECK(readFile(file, kept) && kept == "kept"); }
        for (HWND notepad : opened) endNotepad(notepad);
    }
    DeleteFileA(file.c_str());
    exportBesidePlantedNotepad();
}

// The cursor the program shows: the system reports the foreground thread's.
// Wine's cursor handles are per process and cannot be looked into from here,
// so the checks compare what the program shows at different places.
HCURSOR shownCursor()
{
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    return GetCursorInfo(&info) ? info.hCursor : nullptr;
}

// Puts the real pointer in the screen's far corner, away from where the
// centred dialogs of this and the other prefix's runs appear: one that opens
// under the pointer gets a real mouse move, which would make its banner hot.
void parkPointer()
{
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
}

// The real pointer jumps, as a quick hand moves it: from the banner straight
// onto a field, then onto bare client area, then back onto the banner. The
// hand shows on the banner only, at once, and nowhere after leaving it.
void checkCursorShapes(App& app)
{
    currentCase = "cursor shapes";
    SetForegroundWindow(app.dialog);
    auto client = [&](int x, int y) { POINT p = {x, y}; ClientToScreen(app.dialog, &p); return p; };
    RECT field;
    GetWindowRect(app.item(kModelField), &field);
    // Each jump changes the cursor (hand, I-beam, arrow, hand): wait for the
    // change to arrive through the window system, then a little longer.
    auto jump = [&](POINT p) {
        HCURSOR before = shownCursor();
        SetCursorPos(p.x, p.y);
        waitUntil([&] { return shownCursor() != before; }, 3000);
        Sleep(100);
        return shownCursor();
    };
    HCURSOR onBanner = jump(client(300, 50));
    HCURSOR onField = jump({(field.left + field.right) / 2, (field.top + field.bottom) / 2});
    HCURSOR onBare = jump(client(20, 50));
    HCURSOR backOnBanner = jump(client(300, 50));
    CHECK(onBanner != nullptr && onField != nullptr && onBare != nullptr);
    CHECK(onField != onBanner);
    CHECK(onBare != onBanner);
    CHECK(backOnBanner == onBanner);
    parkPointer();
}

// The title bar lies right above the banner, and a user's pointer crosses
// it every time: there the dialog is asked for its cursor with a
// non-client hit test, and it must show the arrow, never the hand, also
// when the pointer jumps there straight from the banner.
void checkTitleBarCursor(App& app)
{
    currentCase = "cursor over the title bar";
    SetForegroundWindow(app.dialog);
    POINT origin = {0, 0};
    ClientToScreen(app.dialog, &origin);
    RECT frame;
    GetWindowRect(app.dialog, &frame);
    const POINT bare = {origin.x + 20, origin.y + 50};
    const POINT banner = {origin.x + 300, origin.y + 50};
    const POINT title = {origin.x + 300, (frame.top + origin.y) / 2};
    CHECK(SendMessageA(app.dialog, WM_NCHITTEST, 0, MAKELPARAM(title.x, title.y)) == HTCAPTION);
    auto jump = [&](POINT p) {
        HCURSOR before = shownCursor();
        SetCursorPos(p.x, p.y);
        waitUntil([&] { return shownCursor() != before; }, 3000);
        Sleep(100);
        return shownCursor();
    };
    // Every jump changes the cursor, so none waits out its time.
    HCURSOR hand = jump(banner);
    HCURSOR arrow = jump(bare);
    jump(banner);
    HCURSOR onTitle = jump(title);
    CHECK(arrow != nullptr && hand != nullptr && hand != arrow);
    CHECK(onTitle == arrow);
    parkPointer();
}

void groupBanner(const std::string& unixRecorder, const std::string& logPath)
{
    currentCase = "banner link";
    parkPointer();
    // winebrowser tries the programs of this list; ours only records its argument.
    HKEY key;
    if (!CHECK(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\WineBrowser", 0, nullptr, 0, KEY_ALL_ACCESS,
                               nullptr, &key, nullptr) == ERROR_SUCCESS))
        return;
    RegSetValueExA(key, "Browsers", 0, REG_SZ, reinterpret_cast<const BYTE*>(unixRecorder.c_str()),
                   static_cast<DWORD>(unixRecorder.size() + 1));
    DeleteFileA(logPath.c_str());

    App app;
    if (CHECK(startApp(exePath, app))) {
        auto calls = [&] {
            std::string log;
            readFile(logPath, log);
            std::vector<std::string> lines;
            size_t from = 0, end;
            while ((end = log.find('\n', from)) != std::string::npos) { lines.push_back(log.substr(from, end - from)); from = end + 1; }
            return lines;
        };
        auto clickAt = [&](int x, int y) {
            LPARAM at = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
            SendMessageA(app.dialog, WM_MOUSEMOVE, 0, at);
            SendMessageA(app.dialog, WM_LBUTTONDOWN, MK_LBUTTON, at);
            SendMessageA(app.dialog, WM_LBUTTONUP, 0, at);
        };
        // Just outside each edge of the banner (x 88..587, y 11..98), and x = -1.
        const POINT outside[] = {{87, 50}, {588, 50}, {300, 10}, {300, 99}, {-1, 50}};
        for (POINT p : outside) clickAt(p.x, p.y);
        // A move over the banner, then off it onto the frame: no longer hot.
        SendMessageA(app.dialog, WM_MOUSEMOVE, 0, MAKELPARAM(300, 50));
        SendMessageA(app.dialog, WM_NCMOUSEMOVE, HTCAPTION, 0);
        SendMessageA(app.dialog, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        const POINT inside[] = {{88, 11}, {587, 98}};
        size_t expected = 0;
        std::string target = assetText(kBannerLink);
        for (POINT p : inside) {
            clickAt(p.x, p.y);
            ++expected;
            CHECK(waitUntil([&] { return calls().size() >= expected; }, 15000));
        }
        Sleep(1500); // room for a stray call to arrive
        auto lines = calls();
        CHECK(lines.size() == expected);
        for (const std::string& line : lines) CHECK_TEXT(line, target);
        checkCursorShapes(app);
        checkTitleBarCursor(app);
        CHECK(closeApp(app) == 0);
    }
    RegDeleteValueA(key, "Browsers");
    RegCloseKey(key);
}

// ---- the keyboard ----

// Real key presses: SendInput puts them into the input of the foreground
// thread as a keyboard would, so they pass the dialog manager
// (IsDialogMessage) on their way, which key messages posted to a control
// would skip. Each case waits for what its keys change (the focus, the
// clipboard, the read), never for a time.
void sendKeys(std::initializer_list<WORD> chord)
{
    std::vector<INPUT> inputs;
    auto add = [&](WORD key, DWORD flags) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    for (WORD key : chord) add(key, 0);
    for (auto key = chord.end(); key != chord.begin();) add(*--key, KEYEVENTF_KEYUP);
    CHECK(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size());
}

// The dialog thread's focus, as the system keeps it.
HWND focusOf(const App& app)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(app.dialog, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

// The dialog's tab stops in the template's order, open-report last.
const int kTabStops[] = {kModelField, kSerialField, kVersionField, kCrumField, kReportBox, kGetData, kOpenReport};

std::string controlName(const App& app, HWND window)
{
    static const char* const names[] = {"model field", "serial field", "version field", "CRUM field",
                                        "report box", "get-data", "open-report"};
    if (window == nullptr) return "no control";
    for (size_t i = 0; i < sizeof kTabStops / sizeof *kTabStops; ++i)
        if (window == app.item(kTabStops[i])) return names[i];
    return "window of class " + className(window);
}

// Waits until the focus is on control `id`; says where it is otherwise.
bool focusComesTo(int line, const App& app, int id)
{
    if (waitUntil([&] { return focusOf(app) == app.item(id); }, kSettleMs))
        return true;
    fail(line, "the focus is on %s, not on %s", controlName(app, focusOf(app)).c_str(),
         controlName(app, app.item(id)).c_str());
    return false;
}
#define FOCUS_ON(app, id) focusComesTo(__LINE__, (app), (id))

// Where the focus is, for the log.
void showFocus(const App& app, const char* when)
{
    std::printf("  focus %s: %s\n", when, controlName(app, focusOf(app)).c_str());
    std::fflush(stdout);
}

bool toFront(const App& app)
{
    SetForegroundWindow(app.dialog);
    return waitUntil([&] { return GetForegroundWindow() == app.dialog; }, kSettleMs);
}

// Tab (Shift+Tab when `backwards`) from the focused control round every
// enabled tab stop, in the template's order, back to where it began.
void tabRound(const App& app, bool backwards = false)
{
    std::vector<int> round;
    for (int id : kTabStops)
        if (app.enabled(id)) round.push_back(id);
    size_t at = std::find_if(round.begin(), round.end(), [&](int id) { return focusOf(app) == app.item(id); })
        - round.begin();
    if (!CHECK(at < round.size())) return;
    for (size_t step = 1; step <= round.size(); ++step) {
        if (backwards) sendKeys({VK_SHIFT, VK_TAB});
        else sendKeys({VK_TAB});
        size_t next = backwards ? at + round.size() * step - step : at + step;
        if (!FOCUS_ON(app, round[next % round.size()])) return;
    }
}

// Tab until control `id` has the focus.
bool tabTo(const App& app, int id)
{
    for (size_t step = 0; step <= sizeof kTabStops / sizeof *kTabStops && focusOf(app) != app.item(id); ++step) {
        HWND before = focusOf(app);
        sendKeys({VK_TAB});
        waitUntil([&] { return focusOf(app) != before; }, kSettleMs);
    }
    return FOCUS_ON(app, id);
}

// Starts a read by `press` and waits for its end: the done text, or the
// failure box (returned). The start must be seen first (get-data disabled,
// the box, or the printer's log grown), or an end shown before it would pass
// for this read's.
bool pressedRead(App& app, const std::function<void()>& press, HWND& box, const SimulatorProcess* sim)
{
    size_t logged = sim ? loggedCommands(*sim).size() : 0;
    press();
    bool pressed = waitUntil([&] {
        return !app.enabled(kGetData) || findDialog(app.process.id, app.dialog, 0) != nullptr
            || (sim && loggedCommands(*sim).size() > logged);
    }, kSettleMs);
    return CHECK(pressed) && CHECK(awaitRead(app, box));
}

// `key` pressed on the focused get-data button.
bool keyRead(App& app, WORD key, HWND& box, const SimulatorProcess* sim)
{
    return pressedRead(app, [&] { sendKeys({key}); }, box, sim);
}

std::string clipboardText()
{
    std::string text = "<no clipboard>";
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
            text = bytes;
            GlobalUnlock(data);
        }
    } else {
        text = "<no text>";
    }
    CloseClipboard();
    return text;
}

void setClipboardText(const std::string& text)
{
    if (!CHECK(OpenClipboard(nullptr))) return;
    EmptyClipboard();
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(data), text.c_str(), text.size() + 1);
    GlobalUnlock(data);
    CHECK(SetClipboardData(CF_TEXT, data) != nullptr);
    CloseClipboard();
}

bool running(const App& app) { return WaitForSingleObject(app.process.handle, 0) == WAIT_TIMEOUT; }

// The close box of the dialog's caption, found by the dialog's own hit test.
bool closeBoxPoint(const App& app, POINT& at)
{
    RECT frame;
    POINT client = {0, 0};
    GetWindowRect(app.dialog, &frame);
    ClientToScreen(app.dialog, &client);
    at.y = (frame.top + client.y) / 2;
    for (at.x = frame.right - 1; at.x > frame.right - 80; --at.x)
        if (SendMessageA(app.dialog, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)) == HTCLOSE) return true;
    return false;
}

void clickCloseBox(const App& app)
{
    POINT at;
    if (!CHECK(closeBoxPoint(app, at))) return;
    SetCursorPos(at.x, at.y);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    CHECK(SendInput(2, inputs, sizeof(INPUT)) == 2);
}

// Keyboard alone: the tab order, reads by Space and Enter, the focus after a
// read and after the failure box, copying the report, Escape in every
// control, Alt+F4 with its cleanup; then Alt+F4 and the close box during a
// read, each in a program run of its own.
void groupKeyboard()
{
    const std::string temp = workDir + "\\temp";
    const std::string file = temp + "\\Info.sgi";
    CreateDirectoryA(temp.c_str(), nullptr);
    SetEnvironmentVariableA("TEMP", temp.c_str());
    DeleteFileA(file.c_str());
    parkPointer();

    currentCase = "start-up";
    App app;
    if (!CHECK(startApp(exePath, app)) || !CHECK(toFront(app))) { closeApp(app); return; }
    showFocus(app, "at start-up");
    FOCUS_ON(app, kModelField);
    tabRound(app);
    tabRound(app, true);

    // No printer: the box takes the keyboard, and Enter is its OK. A read
    // by keyboard alone follows it.
    currentCase = "Space on get-data, then the failure box";
    SimulatorProcess sim;
    HWND box = nullptr;
    if (tabTo(app, kGetData) && keyRead(app, VK_SPACE, box, nullptr) && CHECK(box != nullptr)) {
        showFocus(app, "during the failure box");
        CHECK(waitUntil([&] { return GetForegroundWindow() == box; }, kSettleMs));
        sendKeys({VK_RETURN});
        CHECK(waitUntil([&] { return !IsWindow(box) && app.enabled(kGetData); }, kSettleMs));
        showFocus(app, "right after the failure box");
        FOCUS_ON(app, kGetData);
        showFocus(app, "after the failure box");
        tabRound(app);
    }

    currentCase = "Space on get-data reads";
    if (CHECK(startSim(sampleScenario(kSample), sim)) && FOCUS_ON(app, kGetData)
        && keyRead(app, VK_SPACE, box, &sim) && CHECK(box == nullptr)) {
        checkShown(app, kSample);
        FOCUS_ON(app, kGetData);
        showFocus(app, "after a read");
        currentCase = "Tab after a read";
        tabRound(app);
        tabRound(app, true);
    }
    stopSimulator(sim);

    currentCase = "Enter on get-data reads again";
    if (CHECK(startSim(sampleScenario(kSecondSample), sim)) && FOCUS_ON(app, kGetData)
        && keyRead(app, VK_RETURN, box, &sim) && CHECK(box == nullptr)) {
        checkShown(app, kSecondSample);
        FOCUS_ON(app, kGetData);
    }
    stopSimulator(sim);

    // A click takes the focus to get-data first, as a mouse does.
    currentCase = "a click on get-data";
    if (CHECK(startSim(sampleScenario(kSample), sim)) && tabTo(app, kReportBox) && CHECK(readOnce(app, box))
        && CHECK(box == nullptr)) {
        checkShown(app, kSample);
        FOCUS_ON(app, kGetData);
    }
    stopSimulator(sim);

    // Get-data's command alone, as another program can send it: with the
    // focus on open-report, which the read disables too, the focus moves on
    // and comes back to get-data; with the focus on the report box, which
    // stays enabled, the read leaves it there.
    auto command = [&] {
        PostMessageA(app.dialog, WM_COMMAND, MAKEWPARAM(kGetData, BN_CLICKED),
                     reinterpret_cast<LPARAM>(app.item(kGetData)));
    };
    struct Commanded { int from, to; };
    for (Commanded c : {Commanded{kOpenReport, kGetData}, Commanded{kReportBox, kReportBox}}) {
        currentCase = "get-data's command with the focus on the " + controlName(app, app.item(c.from));
        if (CHECK(startSim(sampleScenario(kSample), sim)) && tabTo(app, c.from)
            && pressedRead(app, command, box, &sim) && CHECK(box == nullptr)) {
            checkShown(app, kSample);
            FOCUS_ON(app, c.to);
            // A focus left alone has nothing to wait for: room for a stray move.
            if (c.from == c.to) CHECK(!waitUntil([&] { return focusOf(app) != app.item(c.to); }, 1000));
        }
        stopSimulator(sim);
    }

    // The user tabs on while the printer is slow to answer: the focus stays
    // where the user put it when the read ends.
    currentCase = "the focus moved during a read";
    if (CHECK(startSim({"--late-first", "1000", "report", reportsDir + "\\" + kSample.file}, sim))
        && tabTo(app, kGetData)) {
        sendKeys({VK_SPACE});
        if (FOCUS_ON(app, kModelField)) {
            sendKeys({VK_TAB});
            FOCUS_ON(app, kSerialField);
            CHECK(!app.enabled(kGetData)); // still reading
            if (CHECK(awaitRead(app, box)) && CHECK(box == nullptr)) {
                checkShown(app, kSample);
                CHECK(!waitUntil([&] { return focusOf(app) != app.item(kSerialField); }, 1000));
                FOCUS_ON(app, kSerialField);
            }
        }
    }
    stopSimulator(sim);

    currentCase = "Ctrl+A and Ctrl+C in the report box";
    const std::string report = app.text(kReportBox);
    setClipboardText("before the copy");
    if (tabTo(app, kReportBox)) {
        sendKeys({VK_CONTROL, 'A'});
        sendKeys({VK_CONTROL, 'C'});
        // Not while the program still holds the clipboard open to fill it.
        auto copied = [&] {
            const std::string text = clipboardText();
            return text != "before the copy" && text != "<no clipboard>";
        };
        // Wine's clipboard manager answers the text set above in its own time,
        // holding the clipboard open (its sequence number moves by one), and an
        // edit control's copy that comes then fails without a word, as on
        // Windows when another program has the clipboard open. Seen loaded: a
        // second Ctrl+C, as a user would press, copies.
        if (!waitUntil(copied, 3000))
            sendKeys({VK_CONTROL, 'C'});
        CHECK(waitUntil(copied, kSettleMs));
        CHECK_TEXT(clipboardText(), report);
    }

    // Space on open-report writes the report file (and opens Notepad, which
    // is ended here), so that Escape can be seen to leave it.
    currentCase = "Space on open-report";
    std::set<HWND> before = notepads();
    if (tabTo(app, kOpenReport)) {
        sendKeys({VK_SPACE});
        HWND notepad = newNotepad(before, 15000);
        if (CHECK(notepad != nullptr)) endNotepad(notepad);
        CHECK(fileExists(file));
        CHECK(toFront(app));
    }

    // Escape, then Tab: once the Tab has moved the focus, the Escape and
    // anything it posted have been handled, and an Escape that closed the
    // dialog leaves no focus to move.
    for (int id : kTabStops) {
        currentCase = "Escape in the " + controlName(app, app.item(id));
        if (!tabTo(app, id)) break;
        sendKeys({VK_ESCAPE});
        sendKeys({VK_TAB});
        CHECK(waitUntil([&] { return focusOf(app) != app.item(id) || !IsWindow(app.dialog); }, kSettleMs));
        if (!CHECK(IsWindow(app.dialog) && running(app))) break;
        showFocus(app, ("after Escape in the " + controlName(app, app.item(id)) + " and Tab").c_str());
        CHECK_TEXT(app.text(kReportBox), report);
        CHECK(fileExists(file));
    }

    currentCase = "Alt+F4";
    if (running(app) && CHECK(toFront(app)) && tabTo(app, kReportBox)) {
        sendKeys({VK_MENU, VK_F4});
        CHECK(finishProcess(app.process, 10000) == 0);
        CHECK(!fileExists(file));
    } else {
        closeApp(app);
    }

    struct Close { const char* name; std::function<void(const App&)> close; };
    const Close closes[] = {
        {"Alt+F4 during a read", [](const App&) { sendKeys({VK_MENU, VK_F4}); }},
        {"the close box during a read", clickCloseBox},
    };
    for (const Close& c : closes) {
        currentCase = c.name;
        App reading;
        SimulatorProcess silent;
        if (CHECK(startSim({"silent"}, silent)) && CHECK(startApp(exePath, reading)) && CHECK(toFront(reading))) {
            click(reading.item(kGetData));
            CHECK(waitUntil([&] { return reading.status() == readingText; }, kSettleMs));
            DWORD start = GetTickCount();
            c.close(reading);
            CHECK(finishProcess(reading.process, 10000) == 0);
            // Well below the silent printer's six seconds: not waited for.
            DWORD elapsed = GetTickCount() - start;
            if (elapsed > 4500) fail(__LINE__, "closing took %lu ms", static_cast<unsigned long>(elapsed));
        } else {
            closeApp(reading);
        }
        parkPointer();
        stopSimulator(silent);
    }
}

// ---- captures ----

std::string captureExe;

// What one read left in the dialog. The failure box, if any, is closed.
struct Shown {
    bool failed = false;
    std::string status, box;
    Fields fields;
};

bool readShown(App& app, Shown& shown)
{
    HWND box;
    if (!CHECK(readOnce(app, box)))
        return false;
    shown.failed = box != nullptr;
    shown.status = app.status();
    shown.box = app.text(kReportBox);
    shown.fields = fieldsOf(app);
    if (box)
        checkFailure(app, box);
    return true;
}

void checkSameShown(const Shown& replayed, const Shown& original)
{
    CHECK(replayed.failed == original.failed);
    CHECK_TEXT(replayed.status, original.status);
    CHECK_TEXT(replayed.box, original.box);
    CHECK_TEXT(replayed.fields.model, original.fields.model);
    CHECK_TEXT(replayed.fields.serial, original.fields.serial);
    CHECK_TEXT(replayed.fields.version, original.fields.version);
    CHECK_TEXT(replayed.fields.crum, original.fields.crum);
}

const char* const kCaptureFiles[] = {"session.txt", "report.raw", "report.txt", "fields.txt"};

// The tool never writes into an existing folder: clear the last run's.
void removeCaptureFolder(const std::string& folder)
{
    for (const char* file : kCaptureFiles)
        DeleteFileA((folder + "\\" + file).c_str());
    RemoveDirectoryA(folder.c_str());
}

// Runs printer-capture into `folder`, its console output beside it in
// FOLDER.out; its exit code.
int runCapture(const std::string& folder)
{
    removeCaptureFolder(folder);
    ChildProcess tool;
    if (!CHECK(startProcessIn(quoted(captureExe) + " --out " + quoted(folder), "", folder + ".out", tool)))
        return -1;
    return finishProcess(tool, 60000);
}

// fields.txt as the tool writes it: "name: value" lines, values escaped,
// CR LF line ends (LF alone in captures made before).
bool parseFields(const std::string& text, Fields& fields)
{
    std::string* slots[] = {&fields.model, &fields.serial, &fields.version, &fields.crum};
    const char* names[] = {"model: ", "serial: ", "firmware: ", "crum: "};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos || text.compare(at, std::strlen(names[i]), names[i]) != 0)
            return false;
        size_t from = at + std::strlen(names[i]);
        size_t to = end > from && text[end - 1] == '\r' ? end - 1 : end;
        if (!unescapeText(text.substr(from, to - from), *slots[i]))
            return false;
        at = end + 1;
    }
    return true;
}

// What the tool wrote beside the capture matches what the dialog showed.
void checkCaptureFiles(const std::string& folder, const Shown& shown)
{
    if (shown.failed) {
        CHECK(!fileExists(folder + "\\report.txt"));
        return;
    }
    CHECK_TEXT(fileBytes(folder + "\\report.txt"), shown.box);
    Fields fields;
    if (CHECK(parseFields(fileBytes(folder + "\\fields.txt"), fields))) {
        CHECK_TEXT(fields.model, shown.fields.model);
        CHECK_TEXT(fields.serial, shown.fields.serial);
        CHECK_TEXT(fields.version, shown.fields.version);
        CHECK_TEXT(fields.crum, shown.fields.crum);
    }
}

// How many of the capture's reads end in `outcome` (" timeout", " failed").
int readsEndingIn(const std::string& capture, const std::string& outcome)
{
    int count = 0;
    size_t start = 0;
    for (size_t end; (end = capture.find('\n', start)) != std::string::npos; start = end + 1) {
        // A failed read's error code follows as a comment; lines end in CR LF.
        std::string line = capture.substr(start, std::min(end, capture.find("  #", start)) - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 5, "read ") == 0 && line.size() > outcome.size() &&
            line.compare(line.size() - outcome.size(), outcome.size(), outcome) == 0)
            ++count;
    }
    return count;
}

// The replay notes every step it could not play as recorded.
void checkReplayedAsRecorded(const SimulatorProcess& sim)
{
    for (const std::string& line : loggedCommands(sim))
        if (line.compare(0, 5, "line ") == 0 || line.compare(0, 6, "beyond") == 0)
            fail(__LINE__, "replay: %s", line.c_str());
}

// A printer whose reads differ one from the next: its first reply after the
// time limit, kept as stale data for the reads after it. One simulator is
// captured read after read, a second with the same options read by the
// program as often, and each capture replayed and captured again.
void roundTripSequence(App& app)
{
    currentCase = "stale";
    const std::vector<std::string> scenario = {"--late-first", "4000", "--stale", "empty"};
    const int reads = 3;
    const std::vector<int> timeouts = {1, 0, 0};
    std::vector<std::string> identity = {"--id", "RT" + std::to_string(GetCurrentProcessId()) + "N" +
                                                      std::to_string(++simCount)};
    std::vector<std::string> arguments = identity;
    arguments.insert(arguments.end(), scenario.begin(), scenario.end());
    int attempt = 1;
    auto folder = [&](int read, const char* kind) {
        return workDir + "\\stale-" + std::to_string(attempt) + "-" + std::to_string(read + 1) + "-" + kind;
    };
    std::vector<int> codes;
    std::vector<Shown> shown;
    SimulatorProcess sim;
    // Made again, up to three times, when a simulator came to its leftovers
    // too late for the reads of them (see groupUsb).
    for (;; ++attempt) {
        codes.clear();
        shown.assign(reads, Shown());
        if (!CHECK(startSimulator(sim, arguments))) return;
        for (int i = 0; i < reads && (i == 0 || CHECK(waitUntilListening(sim, i + 1))); ++i)
            codes.push_back(runCapture(folder(i, "original")));
        int late = lateLeftovers(sim);
        stopSimulator(sim);
        if (!CHECK(startSimulator(sim, arguments))) return;
        for (int i = 0; i < reads; ++i)
            if ((i > 0 && !CHECK(waitUntilListening(sim, i + 1))) || !readShown(app, shown[i])) break;
        late += lateLeftovers(sim);
        stopSimulator(sim);
        if (late == 0 || attempt == 3)
            break;
        std::printf("  stale: a simulator was late with the leftovers: the sequence again\n");
    }
    if (!CHECK(codes.size() == static_cast<size_t>(reads))) return;
    for (int i = 0; i < reads; ++i) {
        currentCase = "stale, read " + std::to_string(i + 1);
        const std::string first = folder(i, "original"), second = folder(i, "replayed");
        CHECK(codes[i] == (shown[i].failed ? 3 : 0));
        checkCaptureFiles(first, shown[i]);
        std::string capture = fileBytes(first + "\\session.txt");
        CHECK(readsEndingIn(capture, " timeout") == timeouts[i]);
        // Read 2 took the late greeting before its start command, and says so.
        CHECK((capture.find("\nleftover 1024 got 8 1b774d41 412d4f4b") != std::string::npos) == (i == 1));
        arguments = identity;
        arguments.insert(arguments.end(), {"replay", first + "\\session.txt"});
        if (!CHECK(startSimulator(sim, arguments))) continue;
        Shown replayed;
        bool read = readShown(app, replayed);
        int code = CHECK(waitUntilListening(sim, 2)) ? runCapture(second) : -1;
        checkReplayedAsRecorded(sim);
        stopSimulator(sim);
        if (!read) continue;
        checkSameShown(replayed, shown[i]);
        CHECK(code == codes[i]);
        CHECK_TEXT(fileBytes(second + "\\session.txt"), capture);
    }
}

// A capture as the tool writes it, less what the edited one lacks: the CR
// of its CR LF line ends, its version line and a failed read's error code.
std::string withoutRecorderNotes(const std::string& capture)
{
    std::string out;
    for (size_t start = 0, end; (end = capture.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = capture.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 14, "# recorded by ") == 0) continue;
        size_t note = line.find(" failed  # error ");
        if (line.compare(0, 5, "read ") == 0 && note != std::string::npos) line.erase(note + 7);
        out += line + "\n";
    }
    return out;
}

// A capture Wine cannot replay as it stands: a header read that failed, and
// the printer answering on. The replay names at start every later read that
// did not fail, and only those; each comes out failed in the capture of the
// replay, which otherwise matches line for line.
void roundTripUnreproducible(App& app)
{
    currentCase = "not reproducible";
    std::string capture;
    if (!CHECK(readFile(reportsDir + "\\..\\captures\\demo-laser-100\\session.txt", capture))) return;
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = capture.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(capture.substr(start, end - start));
    size_t failedAt = 0;
    std::set<std::string> expected;
    std::string edited;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (!failedAt && line.compare(0, 8, "read 12 ") == 0) {
            line = "read 12 failed";
            failedAt = i;
        } else if (failedAt && line.compare(0, 5, "read ") == 0) {
            expected.insert("line " + std::to_string(i + 1));
        }
        edited += line + "\n";
    }
    const std::string first = workDir + "\\unreproducible-original", second = workDir + "\\unreproducible-replayed";
    removeCaptureFolder(first);
    CreateDirectoryA(first.c_str(), nullptr);
    CHECK(writeFile(first + "\\session.txt", edited));
    SimulatorProcess sim;
    if (!CHECK(startSim({"replay", first + "\\session.txt"}, sim))) return;
    Shown replayed;
    readShown(app, replayed);
    CHECK(replayed.failed);
    int code = CHECK(waitUntilListening(sim, 2)) ? runCapture(second) : -1;
    std::set<std::string> noted;
    for (const std::string& line : loggedCommands(sim)) {
        size_t colon = line.find(": not reproducible: ");
        if (line.compare(0, 5, "line ") == 0 && colon != std::string::npos) noted.insert(line.substr(0, colon));
        else if (line.compare(0, 5, "line ") == 0) fail(__LINE__, "replay: %s", line.c_str());
    }
    stopSimulator(sim);
    CHECK(!expected.empty());
    CHECK(noted == expected);
    CHECK(code == 3);
    // The replay's capture: the edited one, cut after the stop, every read
    // after the failure failed.
    std::string again = withoutRecorderNotes(fileBytes(second + "\\session.txt"));
    std::string want;
    for (size_t i = 0; i < failedAt; ++i) want += lines[i] + "\n";
    want += "read 12 failed\n";
    // The device line names the replay's printer.
    size_t device = again.find("\ndevice "), deviceEnd = again.find('\n', device + 1);
    if (CHECK(device != std::string::npos && deviceEnd != std::string::npos))
        want.replace(want.find("\ndevice "), want.find('\n', want.find("\ndevice ") + 1) - want.find("\ndevice "),
                     again.substr(device, deviceEnd - device));
    want += "write ok 4d41412d 53544f50 0a  # MAA-STOP\\n\nread 8 failed\nend\n";
    CHECK_TEXT(again, want);
}

// Each with the time-outs and failed reads its capture must show: the
// recorder's one judgement that the replay cannot check on its own.
// `opens`: false when the program cannot open the printer, so no read
// cycle begins.
struct RoundTripCase {
    const char* name;
    std::vector<std::string> scenario;
    int timeouts, failedReads;
    bool opens = true;
};

// Captures the scenario, reads it with the program, replays the capture to
// the program and captures the replay: the same dialog, the same files.
void roundTrip(App& app, const RoundTripCase& c)
{
    currentCase = c.name;
    // The original and its replay under one id, so that both captures
    // name the same device path.
    std::vector<std::string> identity = {"--id", "RT" + std::to_string(GetCurrentProcessId()) + "N" +
                                                      std::to_string(++simCount)};
    const std::string first = workDir + "\\" + c.name + "-original";
    const std::string second = workDir + "\\" + c.name + "-replayed";

    SimulatorProcess sim;
    std::vector<std::string> arguments = identity;
    arguments.insert(arguments.end(), c.scenario.begin(), c.scenario.end());
    if (!CHECK(startSimulator(sim, arguments))) return;
    // Two read cycles on one simulator: the second waits until it
    // listens again.
    Shown original;
    int firstCode = runCapture(first);
    bool read = (!c.opens || CHECK(waitUntilListening(sim, 2))) && readShown(app, original);
    stopSimulator(sim);
    if (!read) return;
    CHECK(firstCode == (original.failed ? 3 : 0));
    checkCaptureFiles(first, original);

    arguments = identity;
    arguments.insert(arguments.end(), {"replay", first + "\\session.txt"});
    if (!CHECK(startSimulator(sim, arguments))) return;
    Shown replayed;
    read = readShown(app, replayed);
    int secondCode = !c.opens || CHECK(waitUntilListening(sim, 2)) ? runCapture(second) : -1;
    checkReplayedAsRecorded(sim);
    stopSimulator(sim);
    if (!read) return;
    checkSameShown(replayed, original);
    CHECK(secondCode == firstCode);
    std::string capture = fileBytes(first + "\\session.txt");
    CHECK(!capture.empty());
    CHECK(readsEndingIn(capture, " timeout") == c.timeouts);
    CHECK(readsEndingIn(capture, " failed") == c.failedReads);
    CHECK_TEXT(fileBytes(second + "\\session.txt"), capture);
    CHECK_TEXT(fileBytes(second + "\\report.raw"), fileBytes(first + "\\report.raw"));
}

// The round trips of `cases`, then the `others` (a case's name and what runs
// it), all in one program run, or the one case selected.
struct OtherCase {
    const char* name;
    void (*run)(App&);
};

void runRoundTrips(const std::vector<RoundTripCase>& cases, const std::vector<OtherCase>& others = {})
{
    std::vector<std::string> names;
    for (const RoundTripCase& c : cases)
        names.push_back(c.name);
    for (const OtherCase& other : others)
        names.push_back(other.name);
    if (!selects(names)) return;

    currentCase = "start-up";
    App app;
    if (!CHECK(startApp(exePath, app))) return;
    for (const RoundTripCase& c : cases)
        if (selected(c.name))
            roundTrip(app, c);
    for (const OtherCase& other : others)
        if (selected(other.name))
            other.run(app);
    currentCase = "close";
    CHECK(closeApp(app) == 0);
}

void groupRoundTrip()
{
    const std::string full = reportsDir + "\\" + kSample.file;
    const std::vector<RoundTripCase> cases = {
        // The sample reports, a chunk per line as the simulator sends them...
        {"demo-laser-100", reportScenario(sampleReport("demo-laser-100.txt")), 0, 0},
        {"demo-laser-200", reportScenario(sampleReport("demo-laser-200.txt")), 0, 0},
        {"demo-laser-500-100k", reportScenario(sampleReport("demo-laser-500-100k.txt")), 0, 0},
        {"too-large-file", reportScenario(sampleReport("too-large.txt")), 0, 0},
        {"full", reportScenario(full), 0, 0},
        // ...and once in full 1,023-byte payloads that carry line ends inside.
        {"full-chunked", {"--chunk", "1023", "report", full}, 0, 0},
        {"empty", {"empty"}, 0, 0},
        // Every fault the simulator plays.
        {"bad-greeting", {"bad-greeting"}, 0, 0},
        {"short-greeting", {"short-greeting"}, 0, 0},
        {"no-greeting", {"no-greeting"}, 1, 0},
        {"silent", {"silent"}, 2, 0},
        {"split-header", {"split-header"}, 0, 0},
        {"oversize", {"oversize"}, 0, 0},
        {"too-large", {"too-large"}, 0, 0},
        {"no-stop-reply", {"no-stop-reply"}, 1, 0},
        {"gone", {"gone"}, 0, 2},
        {"no-response-pipe", {"--no-response-pipe", "report", full}, 0, 0},
    };
    runRoundTrips(cases);
}

// The round trip of the simulator's USB behaviours, beside the one above
// so that the two run side by side.
void groupRoundTripUsb()
{
    const std::string full = reportsDir + "\\" + kSample.file;
    const std::vector<RoundTripCase> cases = {
        {"zero-read", {"--zero-reads", "1", "report", full}, 0, 0},
        {"zero-length-packet", {"--zlp", "64", "--chunk", "64", "report", full}, 0, 0},
        {"packets", {"--packets", "8:20", "report", full}, 0, 0},
        {"oversize-leftover-lost", {"--leftover", "lost", "oversize"}, 0, 0},
        {"held-open", {"--held-open", "report", full}, 0, 0, false},
    };
    runRoundTrips(cases, {{"stale", roundTripSequence}, {"not-reproducible", roundTripUnreproducible}});
}

// Every folder under REPORTS (tests/e2e/captures) is a capture as the tool
// wrote it: replayed, the dialog shows its report.txt and fields.txt, or,
// when it has no report.txt (the session failed), the failure message.
void groupCaptures()
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((reportsDir + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    std::sort(names.begin(), names.end());
    currentCase = "capture folders";
    CHECK(!names.empty());

    App app;
    if (!CHECK(startApp(exePath, app))) return;
    for (const std::string& name : names) {
        currentCase = name;
        const std::string folder = reportsDir + "\\" + name;
        SimulatorProcess sim;
        if (!CHECK(startSim({"replay", folder + "\\session.txt"}, sim))) continue;
        Shown shown;
        bool read = readShown(app, shown);
        for (const std::string& line : loggedCommands(sim))
            if (line.compare(0, 5, "line ") == 0)
                std::printf("  %s: replay %s\n", name.c_str(), line.c_str());
        stopSimulator(sim);
        if (!read) continue;
        std::string expected;
        if (!readFile(folder + "\\report.txt", expected)) {
            CHECK(shown.failed);
            continue;
        }
        CHECK(!shown.failed);
        CHECK_TEXT(shown.status, doneText);
        CHECK_TEXT(shown.box, expected);
        std::string fields;
        if (readFile(folder + "\\fields.txt", fields)) {
            Fields want;
            if (CHECK(parseFields(fields, want))) {
                CHECK_TEXT(shown.fields.model, want.model);
                CHECK_TEXT(shown.fields.serial, want.serial);
                CHECK_TEXT(shown.fields.version, want.version);
                CHECK_TEXT(shown.fields.crum, want.crum);
            }
        }
    }
    currentCase = "close";
    CHECK(closeApp(app) == 0);
}

// The interface texts on a system whose code page is not 1251 (the locale
// the test runs in sets it): every text read back as UTF-16 must be the
// Russian text, as the program's 1251 bytes converted here. One program run:
// the dialog's texts, a read from a printer that never answers (the reading
// status, then the failure box), a good read (the done status).
std::string hexUnits(const std::wstring& text)
{
    std::string out;
    for (wchar_t unit : text.substr(0, 40)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %04X", static_cast<unsigned>(unit));
        out += hex;
    }
    return out;
}

bool checkWide(int line, const char* what, const std::wstring& actual, const std::wstring& expected)
{
    if (actual == expected)
        return true;
    fail(line, "%s:\n  got     %s\n  expected%s", what, hexUnits(actual).c_str(), hexUnits(expected).c_str());
    return false;
}
#define CHECK_WIDE(actual, expected) checkWide(__LINE__, #actual, (actual), (expected))

void groupCodePage(unsigned codePage)
{
    currentCase = "code page";
    // A locale that is not installed leaves Wine on another code page, and
    // the group would prove nothing.
    if (!CHECK(GetACP() == codePage)) return;
    // One text spelt out, in case the conversion here were wrong too.
    CHECK_WIDE(fromCodePage1251(assetText(kGetDataButtonText)),
               L"\x041F\x043E\x043B\x0443\x0447\x0438\x0442\x044C \x0434\x0430\x043D\x043D\x044B\x0435");

    currentCase = "dialog texts";
    App app;
    if (!CHECK(startApp(exePath, app))) return;
    struct { int id; const ScrambledAsset* asset; } texts[] = {
        {kGetData, &kGetDataButtonText}, {kOpenReport, &kOpenReportButtonText}, {4003, &kModelLabel},
        {4005, &kSerialLabel}, {4010, &kVersionLabel}, {4012, &kCrumLabel}, {4013, &kGroupBoxTitle},
    };
    for (auto& t : texts) CHECK_WIDE(wideWindowText(app.item(t.id)), fromCodePage1251(assetText(*t.asset)));
    CHECK_WIDE(wideWindowText(app.dialog), fromCodePage1251(assetText(kDialogCaption)));

    // The worker shows the reading text for the three seconds the printer
    // takes not to answer, then the failure text and box.
    currentCase = "failing read";
    SimulatorProcess sim;
    if (CHECK(startSim({"no-greeting"}, sim))) {
        const std::wstring reading = fromCodePage1251(readingText);
        click(app.item(kGetData));
        CHECK(waitUntil([&] { return wideWindowText(app.item(kStatusBar)) == reading; }, kSettleMs));
        HWND box = nullptr;
        CHECK(waitUntil([&] {
            box = findDialog(app.process.id, app.dialog, 0);
            HWND text = box ? GetDlgItem(box, kMessageText) : nullptr;
            return text && GetDlgItem(box, IDOK) && GetWindowTextLengthW(text) > 0;
        }, 30000));
        if (box) {
            const std::wstring failure = fromCodePage1251(failureText);
            CHECK_WIDE(wideWindowText(GetDlgItem(box, kMessageText)), failure);
            CHECK_WIDE(wideWindowText(box), fromCodePage1251(assetText(kMessageCaption)));
            CHECK_WIDE(wideWindowText(app.item(kStatusBar)), failure);
            click(GetDlgItem(box, IDOK));
            CHECK(waitUntil([&] { return app.enabled(kGetData); }, kSettleMs));
        }
        stopSimulator(sim);
    }

    currentCase = "good read";
    SimulatorProcess goodSim;
    if (CHECK(startSim(sampleScenario(kSample), goodSim))) {
        const std::wstring done = fromCodePage1251(doneText);
        click(app.item(kGetData));
        CHECK(waitUntil([&] { return wideWindowText(app.item(kStatusBar)) == done && app.enabled(kGetData); },
                        30000));
        CHECK_WIDE(wideWindowText(app.item(kStatusBar)), done);
        // The printer's own text is ASCII here and reads the same either way.
        CHECK_TEXT(fieldsOf(app).model, kSample.fields.model);
        stopSimulator(goodSim);
    }
    currentCase = "close";
    CHECK(closeApp(app) == 0);
}

// ---- a printer as USB has it ----

// One row of docs/usb-behaviours.md each: the simulator in USB mode with one
// knob, the reads the program makes of it in turn and the commands it
// logged. All rows (or the one selected) in one program run; a good read
// closes them.
void groupUsb()
{
    // A failure at once takes well under the 3 s a read may wait; one
    // after a wait has spent them.
    enum Outcome { Shown, FailsAtOnce, FailsAfterWait };
    constexpr DWORD kWaitedMs = 2500;
    const std::string full = reportsDir + "\\" + kSample.file;
    const std::vector<std::string> session = {"START", "QUERY", "STOP"};
    struct Row {
        const char* slug; // the case's name for ctest
        const char* name;
        std::vector<std::string> arguments;
        std::vector<Outcome> reads;
        std::vector<std::string> log;
    };
    const Row rows[] = {
        {"kept", "one transfer per reply, leftover kept", {"report", full}, {Shown}, session},
        {"lost", "one transfer per reply, leftover lost", {"--leftover", "lost", "report", full}, {Shown}, session},
        {"zero-read", "zero-length completion before the greeting", {"--zero-reads", "1", "report", full},
         {FailsAtOnce}, {"START"}},
        {"zlp-64", "zero-length packet behind a 64-byte payload", {"--zlp", "64", "--chunk", "64", "report", full},
         {FailsAtOnce}, session},
        {"zlp-512", "no transfer fills a 512-byte packet", {"--zlp", "512", "report", full}, {Shown}, session},
        {"packets", "transfers in 8-byte packets 20 ms apart", {"--packets", "8:20", "report", full}, {Shown},
         session},
        // The greeting in four packets 1.6 s apart: 4.8 s, past the limit.
        {"slow-transfer", "a transfer slower than the time limit", {"--packets", "2:1600", "report", full},
         {FailsAfterWait}, {"START"}},
        {"late-within", "first reply late, within the limit", {"--late-first", "1000", "report", full}, {Shown},
         session},
        {"late-after", "first reply after the limit", {"--late-first", "4000", "report", full},
         {FailsAfterWait, Shown}, {"START", "START", "QUERY", "STOP"}},
        // The late greeting stays in the printer: the next read takes it
        // before its start command and drops it, then shows the report.
        {"stale-kept", "late reply as stale data, leftover kept",
         {"--late-first", "4000", "--stale", "report", full}, {FailsAfterWait, Shown, Shown},
         {"START", "START", "QUERY", "STOP", "START", "QUERY", "STOP"}},
        {"stale-lost", "late reply as stale data, leftover lost",
         {"--leftover", "lost", "--late-first", "4000", "--stale", "report", full}, {FailsAfterWait, Shown, Shown},
         {"START", "START", "QUERY", "STOP", "START", "QUERY", "STOP"}},
        {"held-open", "device held open by another program", {"--held-open", "report", full}, {FailsAtOnce}, {}},
        // Not a printer's behaviour: the simulator's old byte pipe still serves.
        {"byte-pipe", "byte pipe in place of transfers", {"--pipe", "report", full}, {Shown}, session},
    };
    std::vector<std::string> names;
    for (const Row& row : rows)
        names.push_back(row.slug);
    if (!selects(names)) return;

    currentCase = "start-up";
    App app;
    if (!CHECK(startApp(exePath, app))) return;
    for (const Row& row : rows) {
        if (!selected(row.slug))
            continue;
        currentCase = row.name;
        // A row whose simulator came to its leftovers too late is made again
        // with a fresh one, up to three times: a program that does not read
        // leftovers meets that every time and fails.
        for (int attempt = 1;; ++attempt) {
            SimulatorProcess sim;
            if (!CHECK(startSim(row.arguments, sim))) break;
            bool late = false;
            for (size_t i = 0; i < row.reads.size(); ++i) {
                if (i > 0 && !CHECK(waitUntilListening(sim, static_cast<unsigned>(i + 1)))) break;
                DWORD elapsed = 0;
                HWND box;
                if (!CHECK(readOnce(app, box, &elapsed))) break;
                std::printf("  %-44s read %zu: %s after %lu ms\n", row.name, i + 1, box ? "failed" : "shown",
                            static_cast<unsigned long>(elapsed));
                if (attempt < 3 && lateLeftovers(sim) > 0) {
                    std::printf("  %-44s the simulator was late with the leftovers: the row again\n", row.name);
                    if (box)
                        checkFailure(app, box);
                    late = true;
                    break;
                }
                if (row.reads[i] == Shown) {
                    if (!CHECK(box == nullptr)) {
                        checkFailure(app, box);
                        continue;
                    }
                    checkShown(app, kSample);
                    continue;
                }
                checkFailure(app, box);
                if (row.reads[i] == FailsAtOnce && elapsed >= kWaitedMs)
                    fail(__LINE__, "read %zu failed only after %lu ms", i + 1, static_cast<unsigned long>(elapsed));
                if (row.reads[i] == FailsAfterWait && elapsed < kWaitedMs)
                    fail(__LINE__, "read %zu failed after %lu ms, before the time limit", i + 1,
                         static_cast<unsigned long>(elapsed));
            }
            if (late) {
                stopSimulator(sim);
                continue;
            }
            CHECK(loggedCommands(sim) == row.log);
            stopSimulator(sim);
            break;
        }
    }
    currentCase = "good read after them";
    SimulatorProcess good;
    if (CHECK(startSim(sampleScenario(kSample), good)) && readGood(app)) checkShown(app, kSample);
    stopSimulator(good);
    currentCase = "close";
    CHECK(closeApp(app) == 0);
}

// Not a test: one read for script/run on a headless machine. Prints what the
// dialog shows as UTF-8, read back as UTF-16 so that it is right in any
// locale, with the report box's text in WORK/report.txt (LF line ends), then
// holds the dialog open until WORK/shot-taken appears, so that the script can
// take its screenshot. A simulator that refuses its scenario has said why on
// stderr: then nothing more is printed and the exit code is 3.
std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return "";
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

int groupDemo(const std::string& scenario, const std::string& file)
{
    currentCase = "demo";
    SimulatorProcess sim;
    if (file != "-" && !startSim({scenario, windowsPath(file)}, sim))
        return 3;
    App app;
    if (CHECK(startApp(exePath, app))) {
        HWND box;
        DWORD elapsed = 0;
        CHECK(readOnce(app, box, &elapsed));
        std::printf("read:    %lu ms from the click to its end\n", static_cast<unsigned long>(elapsed));
        if (box) {
            std::printf("message box: %s\n", utf8(wideWindowText(GetDlgItem(box, kMessageText))).c_str());
            click(GetDlgItem(box, IDOK));
            waitUntil([&] { return app.enabled(kGetData); }, kSettleMs);
        }
        std::string report = utf8(wideWindowText(app.item(kReportBox)));
        report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
        writeFile(workDir + "\\report.txt", report);
        std::printf("status:  %s\nmodel:   %s\nserial:  %s\nversion: %s\nCRUM:    %s\nreport box: %zu lines\n",
                    utf8(wideWindowText(app.item(kStatusBar))).c_str(), utf8(wideWindowText(app.item(kModelField))).c_str(),
                    utf8(wideWindowText(app.item(kSerialField))).c_str(),
                    utf8(wideWindowText(app.item(kVersionField))).c_str(),
                    utf8(wideWindowText(app.item(kCrumField))).c_str(),
                    static_cast<size_t>(std::count(report.begin(), report.end(), '\n')));
        RECT frame;
        GetWindowRect(app.dialog, &frame);
        std::printf("window: %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
        std::fflush(stdout);
        writeFile(workDir + "\\shot-ready", "");
        waitUntil([&] { return fileExists(workDir + "\\shot-taken"); }, 60000);
        CHECK(closeApp(app) == 0);
    }
    stopSimulator(sim);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::printf("usage: e2e_driver read|failures|recovery|sizes|export|banner|keyboard|captures|usb EXE SIM REPORTS WORK [RECORDER LOG]\n"
                    "       e2e_driver roundtrip|roundtrip-usb EXE SIM REPORTS WORK CAPTURE\n"
                    "       (usb, roundtrip and roundtrip-usb also as GROUP/CASE: that case alone)\n"
                    "       e2e_driver codepage EXE SIM REPORTS WORK CODEPAGE\n");
        return 2;
    }
    std::string group = argv[1];
    // GROUP/CASE: one case of a group that ctest runs case by case.
    const size_t slash = group.find('/');
    if (slash != std::string::npos) {
        selectedCase = group.substr(slash + 1);
        group.erase(slash);
    }
    if (!selectedCase.empty() && group != "usb" && group != "roundtrip" && group != "roundtrip-usb") {
        std::printf("group %s has no cases of its own\n", group.c_str());
        return 2;
    }
    exePath = windowsPath(argv[2]);
    useSimulatorExe(argv[3]);
    reportsDir = windowsPath(argv[4]);
    workDir = windowsPath(argv[5]);
    CreateDirectoryA(workDir.c_str(), nullptr);
    doneText = assetText(kDoneStatus);
    failureText = assetText(kFailureStatus);
    readingText = assetText(kReadingStatus);

    if (group == "read") groupRead();
    else if (group == "failures") groupFailures();
    else if (group == "sizes") groupSizes();
    else if (group == "recovery") groupRecovery();
    else if (group == "export") groupExport();
    else if (group == "captures") groupCaptures();
    else if (group == "usb") groupUsb();
    else if (group == "roundtrip" && argc > 6) { captureExe = windowsPath(argv[6]); groupRoundTrip(); }
    else if (group == "roundtrip-usb" && argc > 6) { captureExe = windowsPath(argv[6]); groupRoundTripUsb(); }
    // The browser list names Unix programs: the recorder's path stays as given.
    else if (group == "demo" && argc > 6) {
        if (groupDemo(argc > 7 ? argv[7] : "report", argv[6]) != 0) return 3;
    }
    else if (group == "keyboard") groupKeyboard();
    else if (group == "banner" && argc > 7) groupBanner(argv[6], windowsPath(argv[7]));
    else if (group == "codepage" && argc > 6) groupCodePage(static_cast<unsigned>(std::atoi(argv[6])));
    else { std::printf("unknown group %s\n", group.c_str()); return 2; }

    std::printf("%s: %s\n", argv[1], failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
