/*
 * Working the program's dialog from another process, only through window
 * messages, the way a user's clicks would: start it and find its dialog,
 * read texts and enabled states, press get-data and wait for the read's
 * end (the done text, or the failure box), close it as the close box does.
 * Shared by the end-to-end driver and the soak tool.
 */
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "resource.h"
#include "scrambled_assets.h"
#include "test_support.h"

// The dialog's controls are the program's own IDC_ names (res/resource.h).
// The names below stand for some of them in the fault and bench drivers.
constexpr int kReportBox = IDC_REPORT_BOX;
constexpr int kStatusBar = IDC_STATUS_BAR;
constexpr int kModelField = IDC_MODEL_FIELD;
constexpr int kSerialField = IDC_SERIAL_FIELD;
constexpr int kGetData = IDC_GET_DATA;
constexpr int kVersionField = IDC_VERSION_FIELD;
constexpr int kCrumField = IDC_CRUM_FIELD;
constexpr int kOpenReport = IDC_OPEN_REPORT;

// The static text of a message box (the system's, not the program's).
constexpr int kMessageText = 0xFFFF;

// An interface text of the program, revealed from its scrambled asset.
std::string assetText(const ScrambledAsset& asset);

// The window's text, asked for by message; "<no answer>" when its thread
// does not answer within a few seconds.
std::string windowText(HWND window);
// The same as UTF-16 (the W message): what the window shows, whatever the
// system's code page.
std::wstring wideWindowText(HWND window);
// An interface text of the program as UTF-16: its 1251 bytes converted.
std::wstring fromCodePage1251(const std::string& text);

std::string className(HWND window);

// The process that owns the window.
DWORD processOf(HWND window);

// The top-level windows for which `wanted` is true.
std::vector<HWND> topWindows(const std::function<bool(HWND)>& wanted);

// A visible dialog-class window of the process, other than `except`; null
// when none shows within `timeoutMs`.
HWND findDialog(DWORD process, HWND except, DWORD timeoutMs);

// Presses the button as a click does, and waits until it has been handled.
void click(HWND button);

struct App {
    ChildProcess process;
    HWND dialog = nullptr;

    HWND item(int id) const { return GetDlgItem(dialog, id); }
    std::string text(int id) const { return windowText(item(id)); }
    bool enabled(int id) const { return IsWindowEnabled(item(id)) != FALSE; }
    std::string status() const { return text(IDC_STATUS_BAR); }
};

// Starts the program (a Windows path) and waits for its dialog; in `folder`
// as its current one (empty: ours).
bool startApp(const std::string& exe, App& app, const std::string& folder = "");

// Closes the dialog as the close box would; the program's exit code.
int closeApp(App& app);

struct Fields {
    std::string model, serial, version, crum;
};

Fields fieldsOf(const App& app);

// How long a read may take before the wait for its end gives up: a silent
// printer takes about six seconds; the rest is room for load.
constexpr DWORD kReadWaitLimitMs = 30000;

// Clicks get-data and waits for the cycle to end: the done text with
// get-data enabled again, or the failure box (returned, still open) with
// its text in place. `elapsedMs`: from the click to that end. `limitMs`:
// for a read that is to take longer than kReadWaitLimitMs.
bool readOnce(App& app, HWND& failureBox, DWORD* elapsedMs = nullptr, DWORD limitMs = kReadWaitLimitMs);
// The same wait for a read started otherwise (by the keyboard, say).
bool awaitRead(App& app, HWND& failureBox, DWORD limitMs = kReadWaitLimitMs);
