/*
 * The report opened in Notepad: the file written to TEMP and shown, a second
 * export opening a second Notepad, the file gone when the program closes
 * and kept when it never exported; a TEMP too long to export to; and
 * Notepad taken from the system folder, never from the program's current
 * one. Each case in a program run of its own (TEMP is read at start-up).
 */
#include <cstdio>
#include <cstring>

#include "e2e.h"

namespace {

TEST(Export, WritesOpensAndRemovesTheReport)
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
        SCOPED_TRACE(c.name);
        DeleteFileA(file.c_str());
        bool clickExport = std::strcmp(c.name, "no export") != 0;
        // Without an export the close must not delete a file of that name.
        if (!clickExport) {
            EXPECT_TRUE(writeFile(file, "kept"));
        }
        SetEnvironmentVariableA("TEMP", c.temp.c_str());
        App app;
        bool started = startApp(exePath, app);
        SetEnvironmentVariableA("TEMP", spaced.c_str());
        if (!EXPECTED(started)) continue;
        SimulatorProcess sim;
        if (!EXPECTED(startSim(sampleScenario(kSample), sim))) { closeApp(app); continue; }
        HWND box;
        EXPECT_TRUE(readOnce(app, box) && box == nullptr);
        stopSimulator(sim);
        const std::string shown = app.text(IDC_REPORT_BOX);

        std::vector<HWND> opened;
        for (int round = 0; clickExport && round < 2; ++round) {
            // BM_CLICK is sent whatever the button's state; a user can click only an enabled one.
            EXPECT_TRUE(IsWindowEnabled(app.item(IDC_OPEN_REPORT)));
            std::set<HWND> before = notepads();
            click(app.item(IDC_OPEN_REPORT));
            HWND notepad = newNotepad(before, c.exports ? 15000 : 1500);
            if (!c.exports) {
                EXPECT_TRUE(notepad == nullptr);
                EXPECT_TRUE(!fileExists(file));
                if (notepad) endNotepad(notepad);
                break;
            }
            if (!EXPECTED(notepad != nullptr)) break;
            opened.push_back(notepad);
            std::string written;
            EXPECT_TRUE(readFile(file, written));
            EXPECT_TEXT(written, shown);
            HWND editor = FindWindowExA(notepad, nullptr, "Edit", nullptr);
            EXPECT_TRUE(waitUntil([&] { return windowText(editor) == shown; }, kSettleMs));
            EXPECT_TEXT(windowText(editor), shown);
        }
        if (c.exports) {
            EXPECT_TRUE(opened.size() == 2 && opened[0] != opened[1]);
        }
        EXPECT_EQ(closeApp(app), 0);
        if (clickExport) {
            EXPECT_TRUE(!fileExists(file));
        } else {
            std::string kept;
            EXPECT_TRUE(readFile(file, kept) && kept == "kept");
        }
        for (HWND notepad : opened) endNotepad(notepad);
    }
    DeleteFileA(file.c_str());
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
TEST(Export, NotepadPlantedInTheCurrentFolderNeverRuns)
{
    char driver[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, driver, MAX_PATH);
    std::string planted = driver;
    planted = planted.substr(0, planted.rfind('\\') + 1) + "planted_notepad.exe";
    const std::string downloads = workDir + "\\downloads";
    CreateDirectoryA(downloads.c_str(), nullptr);
    const std::string ran = downloads + "\\planted-ran.txt";
    DeleteFileA(ran.c_str());
    ASSERT_TRUE(CopyFileA(planted.c_str(), (downloads + "\\notepad.exe").c_str(), FALSE));
    App app;
    ASSERT_TRUE(startApp(exePath, app, downloads));
    SimulatorProcess sim;
    if (!EXPECTED(startSim(sampleScenario(kSample), sim))) { closeApp(app); return; }
    HWND box;
    EXPECT_TRUE(readOnce(app, box) && box == nullptr);
    stopSimulator(sim);
    std::set<HWND> before = notepads();
    click(app.item(IDC_OPEN_REPORT));
    HWND notepad = newNotepad(before, 15000);
    if (EXPECTED(notepad != nullptr)) {
        // Wine's WoW64 keeps 32-bit system programs in syswow64.
        char system[MAX_PATH] = {}, wow64[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        GetSystemWow64DirectoryA(wow64, MAX_PATH);
        const std::string folder = imageFolder(processOf(notepad));
        EXPECT_TRUE(lstrcmpiA(folder.c_str(), system) == 0 || (wow64[0] && lstrcmpiA(folder.c_str(), wow64) == 0))
            << "Notepad's folder: " << folder;
        endNotepad(notepad);
    }
    EXPECT_EQ(closeApp(app), 0);
    EXPECT_TRUE(!fileExists(ran)) << "the planted notepad.exe ran: " << fileBytes(ran);
}

} // namespace
