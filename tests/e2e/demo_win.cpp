/*
 * Not a test: one read for script/run on a headless machine.
 *
 *   e2e_demo EXE SIM WORK FILE|- [report|replay]
 *
 * Starts a simulator serving FILE (a report, or with "replay" a capture;
 * "-": no printer), the program (EXE) against it, and presses get-data.
 * Prints what the dialog shows as UTF-8, read back as UTF-16 so that it is
 * right in any locale, with the report box's text in WORK/report.txt (in
 * UTF-8 too, its CR LF line ends as the box has them, so that the file is
 * what the box and the export hold), then holds the dialog open until
 * WORK/shot-taken appears, so
 * that the script can take its screenshot (the dialog's place is the
 * "window:" line). A simulator that refuses its scenario has said why on
 * stderr: then nothing more is printed and the exit code is 3; 1 when the
 * dialog did not show or did not close cleanly.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include <windows.h>

#include "program_dialog.h"
#include "test_support.h"

namespace {

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return "";
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::printf("usage: e2e_demo EXE SIM WORK FILE|- [report|replay]\n");
        return 2;
    }
    const std::string exePath = windowsPath(argv[1]);
    useSimulatorExe(argv[2]);
    const std::string workDir = windowsPath(argv[3]);
    const std::string file = argv[4];
    const std::string scenario = argc > 5 ? argv[5] : "report";
    CreateDirectoryA(workDir.c_str(), nullptr);

    SimulatorProcess sim;
    const std::string id = "E2E" + std::to_string(GetCurrentProcessId()) + "N1";
    if (file != "-" && !startSimulator(sim, {"--id", id, scenario, windowsPath(file)}))
        return 3;
    int status = 0;
    App app;
    if (startApp(exePath, app)) {
        HWND box;
        DWORD elapsed = 0;
        if (!readOnce(app, box, &elapsed)) {
            std::printf("demo: the read did not end within its time\n");
            status = 1;
        }
        std::printf("read:    %lu ms from the click to its end\n", static_cast<unsigned long>(elapsed));
        if (box) {
            std::printf("message box: %s\n", utf8(wideWindowText(GetDlgItem(box, kMessageText))).c_str());
            click(GetDlgItem(box, IDOK));
            waitUntil([&] { return app.enabled(IDC_GET_DATA); }, 15000);
        }
        const std::string report = utf8(wideWindowText(app.item(IDC_REPORT_BOX)));
        writeFile(workDir + "\\report.txt", report);
        std::printf("status:  %s\nmodel:   %s\nserial:  %s\nversion: %s\nCRUM:    %s\nreport box: %zu lines\n",
                    utf8(wideWindowText(app.item(IDC_STATUS_BAR))).c_str(),
                    utf8(wideWindowText(app.item(IDC_MODEL_FIELD))).c_str(),
                    utf8(wideWindowText(app.item(IDC_SERIAL_FIELD))).c_str(),
                    utf8(wideWindowText(app.item(IDC_VERSION_FIELD))).c_str(),
                    utf8(wideWindowText(app.item(IDC_CRUM_FIELD))).c_str(),
                    static_cast<size_t>(std::count(report.begin(), report.end(), '\n')));
        RECT frame;
        GetWindowRect(app.dialog, &frame);
        std::printf("window: %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
        std::fflush(stdout);
        writeFile(workDir + "\\shot-ready", "");
        // Ended by the script's shot-taken, also when it stops early (its
        // cleanup touches the file), or by this limit.
        waitUntil([&] { return fileExists(workDir + "\\shot-taken"); }, 60000);
        const int exitCode = closeApp(app);
        if (exitCode != 0) {
            std::printf("demo: the program ended with exit code %d\n", exitCode);
            status = 1;
        }
    } else {
        std::printf("demo: the program's dialog did not show\n");
        status = 1;
    }
    stopSimulator(sim);
    return status;
}
