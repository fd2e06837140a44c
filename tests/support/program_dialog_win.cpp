/*
 * Driving the program's dialog from outside. Every call into its windows is
 * a message with a time limit, so a program that hangs makes a check fail
 * instead of stopping the caller for good.
 */
#include "program_dialog.h"

#include "reveal/revealed_block.h"
#include "scrambled_assets.h"

namespace {

// Sends wait for the answer up to a limit, but never give up early on a
// thread that counts as hung: the worker that owns the failure box has just
// spent up to six seconds in the session without taking a message.
constexpr UINT kSendFlags = SMTO_NORMAL;

struct WindowSearch {
    const std::function<bool(HWND)>* wanted;
    std::vector<HWND> found;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM context)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(context);
    if ((*search->wanted)(window))
        search->found.push_back(window);
    return TRUE;
}

// Compared as UTF-16, so that a read ends on any system code page.
const std::wstring& doneText()
{
    static const std::wstring text = fromCodePage1251(assetText(kDoneStatus));
    return text;
}

} // namespace

std::string assetText(const ScrambledAsset& asset)
{
    RevealedBlock block(asset.bytes, asset.length, kAssetKey);
    return block.text();
}

std::string windowText(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, kSendFlags, waitLimitMs(5000), &length))
        return "<no answer>";
    std::vector<char> text(length + 1);
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), kSendFlags,
                        waitLimitMs(5000), &copied);
    return std::string(text.data(), copied);
}

std::wstring wideWindowText(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, kSendFlags, waitLimitMs(5000), &length))
        return L"<no answer>";
    std::vector<wchar_t> text(length + 1);
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), kSendFlags,
                        waitLimitMs(5000), &copied);
    return std::wstring(text.data(), copied);
}

std::wstring fromCodePage1251(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    if (!text.empty())
        MultiByteToWideChar(1251, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                            static_cast<int>(wide.size()));
    return wide;
}

std::string className(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

DWORD processOf(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

std::vector<HWND> topWindows(const std::function<bool(HWND)>& wanted)
{
    WindowSearch search{&wanted, {}};
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND findDialog(DWORD process, HWND except, DWORD timeoutMs)
{
    HWND found = nullptr;
    waitUntil([&] {
        auto windows = topWindows([&](HWND w) {
            return w != except && processOf(w) == process && IsWindowVisible(w) && className(w) == "#32770";
        });
        found = windows.empty() ? nullptr : windows.front();
        return found != nullptr;
    }, timeoutMs);
    return found;
}

void click(HWND button)
{
    DWORD_PTR ignored;
    SendMessageTimeoutA(button, BM_CLICK, 0, 0, kSendFlags, waitLimitMs(10000), &ignored);
}

bool startApp(const std::string& exe, App& app, const std::string& folder)
{
    if (!startProcessIn(quoted(exe), folder, "", app.process))
        return false;
    app.dialog = findDialog(app.process.id, nullptr, 20000);
    return app.dialog != nullptr;
}

int closeApp(App& app)
{
    if (app.dialog)
        PostMessageA(app.dialog, WM_CLOSE, 0, 0);
    app.dialog = nullptr;
    return finishProcess(app.process, 10000);
}

Fields fieldsOf(const App& app)
{
    return {app.text(IDC_MODEL_FIELD), app.text(IDC_SERIAL_FIELD), app.text(IDC_VERSION_FIELD), app.text(IDC_CRUM_FIELD)};
}

bool readOnce(App& app, HWND& failureBox, DWORD* elapsedMs, DWORD limitMs)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    click(app.item(IDC_GET_DATA));
    bool ended = awaitRead(app, failureBox, limitMs);
    QueryPerformanceCounter(&end);
    if (elapsedMs)
        *elapsedMs = static_cast<DWORD>((end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart);
    return ended;
}

bool awaitRead(App& app, HWND& failureBox, DWORD limitMs)
{
    failureBox = nullptr;
    return waitUntil([&] {
        // The click disabled get-data; only the end of the cycle enables it.
        if (wideWindowText(app.item(IDC_STATUS_BAR)) == doneText() && app.enabled(IDC_GET_DATA))
            return true;
        // The box shows before its text and button are in place.
        failureBox = findDialog(app.process.id, app.dialog, 0);
        if (!failureBox || !GetDlgItem(failureBox, IDOK))
            return false;
        HWND text = GetDlgItem(failureBox, kMessageText);
        return text && GetWindowTextLengthA(text) > 0;
    }, limitMs);
}
