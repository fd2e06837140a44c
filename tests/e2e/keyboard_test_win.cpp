/*
 * The dialog worked by real key presses instead (SendInput, and one mouse
 * click on the close box), reading the focus back from the system: the tab
 * order, reads by Space and Enter, the focus after a read and after the
 * failure box, copying the report, Escape in every control, Alt+F4 and the
 * close box.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "e2e.h"

namespace {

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
    EXPECT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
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
const int kTabStops[] = {IDC_MODEL_FIELD, IDC_SERIAL_FIELD, IDC_VERSION_FIELD, IDC_CRUM_FIELD,
                         IDC_REPORT_BOX,  IDC_GET_DATA,     IDC_OPEN_REPORT};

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
bool focusComesTo(const char* file, int line, const App& app, int id)
{
    if (waitUntil([&] { return focusOf(app) == app.item(id); }, kSettleMs))
        return true;
    ADD_FAILURE_AT(file, line) << "the focus is on " << controlName(app, focusOf(app)) << ", not on "
                               << controlName(app, app.item(id));
    return false;
}
#define FOCUS_ON(app, id) focusComesTo(__FILE__, __LINE__, (app), (id))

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
    ASSERT_LT(at, round.size());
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
        return !app.enabled(IDC_GET_DATA) || findDialog(app.process.id, app.dialog, 0) != nullptr
            || (sim && loggedCommands(*sim).size() > logged);
    }, kSettleMs);
    return EXPECTED(pressed) && EXPECTED(awaitRead(app, box));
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
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(data), text.c_str(), text.size() + 1);
    GlobalUnlock(data);
    EXPECT_TRUE(SetClipboardData(CF_TEXT, data) != nullptr);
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
    ASSERT_TRUE(closeBoxPoint(app, at));
    SetCursorPos(at.x, at.y);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    EXPECT_EQ(SendInput(2, inputs, sizeof(INPUT)), 2u);
}

// Keyboard alone, in one program run: the tab order, reads by Space and
// Enter, the focus after a read and after the failure box, copying the
// report, Escape in every control, Alt+F4 with its cleanup.
TEST(Keyboard, AloneWorksTheDialog)
{
    const std::string temp = workDir + "\\temp";
    const std::string file = temp + "\\Info.sgi";
    CreateDirectoryA(temp.c_str(), nullptr);
    SetEnvironmentVariableA("TEMP", temp.c_str());
    DeleteFileA(file.c_str());
    parkPointer();

    App app;
    {
        SCOPED_TRACE("start-up");
        if (!EXPECTED(startApp(exePath, app)) || !EXPECTED(toFront(app))) { closeApp(app); return; }
        showFocus(app, "at start-up");
        FOCUS_ON(app, IDC_MODEL_FIELD);
        tabRound(app);
        tabRound(app, true);
    }

    // No printer: the box takes the keyboard, and Enter is its OK. A read
    // by keyboard alone follows it.
    SimulatorProcess sim;
    HWND box = nullptr;
    {
        SCOPED_TRACE("Space on get-data, then the failure box");
        if (tabTo(app, IDC_GET_DATA) && keyRead(app, VK_SPACE, box, nullptr) && EXPECTED(box != nullptr)) {
            showFocus(app, "during the failure box");
            EXPECT_TRUE(waitUntil([&] { return GetForegroundWindow() == box; }, kSettleMs));
            sendKeys({VK_RETURN});
            EXPECT_TRUE(waitUntil([&] { return !IsWindow(box) && app.enabled(IDC_GET_DATA); }, kSettleMs));
            showFocus(app, "right after the failure box");
            FOCUS_ON(app, IDC_GET_DATA);
            showFocus(app, "after the failure box");
            tabRound(app);
        }
    }

    {
        SCOPED_TRACE("Space on get-data reads");
        if (EXPECTED(startSim(sampleScenario(kSample), sim)) && FOCUS_ON(app, IDC_GET_DATA)
            && keyRead(app, VK_SPACE, box, &sim) && EXPECTED(box == nullptr)) {
            checkShown(app, kSample);
            FOCUS_ON(app, IDC_GET_DATA);
            showFocus(app, "after a read");
            SCOPED_TRACE("Tab after a read");
            tabRound(app);
            tabRound(app, true);
        }
        stopSimulator(sim);
    }

    {
        SCOPED_TRACE("Enter on get-data reads again");
        if (EXPECTED(startSim(sampleScenario(kSecondSample), sim)) && FOCUS_ON(app, IDC_GET_DATA)
            && keyRead(app, VK_RETURN, box, &sim) && EXPECTED(box == nullptr)) {
            checkShown(app, kSecondSample);
            FOCUS_ON(app, IDC_GET_DATA);
        }
        stopSimulator(sim);
    }

    // A click takes the focus to get-data first, as a mouse does.
    {
        SCOPED_TRACE("a click on get-data");
        if (EXPECTED(startSim(sampleScenario(kSample), sim)) && tabTo(app, IDC_REPORT_BOX)
            && EXPECTED(readOnce(app, box)) && EXPECTED(box == nullptr)) {
            checkShown(app, kSample);
            FOCUS_ON(app, IDC_GET_DATA);
        }
        stopSimulator(sim);
    }

    // Get-data's command alone, as another program can send it: with the
    // focus on open-report, which the read disables too, the focus moves on
    // and comes back to get-data; with the focus on the report box, which
    // stays enabled, the read leaves it there.
    auto command = [&] {
        PostMessageA(app.dialog, WM_COMMAND, MAKEWPARAM(IDC_GET_DATA, BN_CLICKED),
                     reinterpret_cast<LPARAM>(app.item(IDC_GET_DATA)));
    };
    struct Commanded { int from, to; };
    for (Commanded c : {Commanded{IDC_OPEN_REPORT, IDC_GET_DATA}, Commanded{IDC_REPORT_BOX, IDC_REPORT_BOX}}) {
        SCOPED_TRACE("get-data's command with the focus on the " + controlName(app, app.item(c.from)));
        if (EXPECTED(startSim(sampleScenario(kSample), sim)) && tabTo(app, c.from)
            && pressedRead(app, command, box, &sim) && EXPECTED(box == nullptr)) {
            checkShown(app, kSample);
            FOCUS_ON(app, c.to);
            // A focus left alone has nothing to wait for: room for a stray move.
            if (c.from == c.to) {
                EXPECT_TRUE(!waitUntil([&] { return focusOf(app) != app.item(c.to); }, 1000));
            }
        }
        stopSimulator(sim);
    }

    // The user tabs on while the printer is slow to answer: the focus stays
    // where the user put it when the read ends.
    {
        SCOPED_TRACE("the focus moved during a read");
        if (EXPECTED(startSim({"--late-first", "1000", "report", reportsDir + "\\" + kSample.file}, sim))
            && tabTo(app, IDC_GET_DATA)) {
            sendKeys({VK_SPACE});
            if (FOCUS_ON(app, IDC_MODEL_FIELD)) {
                sendKeys({VK_TAB});
                FOCUS_ON(app, IDC_SERIAL_FIELD);
                EXPECT_TRUE(!app.enabled(IDC_GET_DATA)); // still reading
                if (EXPECTED(awaitRead(app, box)) && EXPECTED(box == nullptr)) {
                    checkShown(app, kSample);
                    EXPECT_TRUE(!waitUntil([&] { return focusOf(app) != app.item(IDC_SERIAL_FIELD); }, 1000));
                    FOCUS_ON(app, IDC_SERIAL_FIELD);
                }
            }
        }
        stopSimulator(sim);
    }

    const std::string report = app.text(IDC_REPORT_BOX);
    {
        SCOPED_TRACE("Ctrl+A and Ctrl+C in the report box");
        setClipboardText("before the copy");
        if (tabTo(app, IDC_REPORT_BOX)) {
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
            EXPECT_TRUE(waitUntil(copied, kSettleMs));
            EXPECT_TEXT(clipboardText(), report);
        }
    }

    // Space on open-report writes the report file (and opens Notepad, which
    // is ended here), so that Escape can be seen to leave it.
    {
        SCOPED_TRACE("Space on open-report");
        std::set<HWND> before = notepads();
        if (tabTo(app, IDC_OPEN_REPORT)) {
            sendKeys({VK_SPACE});
            HWND notepad = newNotepad(before, 15000);
            if (EXPECTED(notepad != nullptr)) endNotepad(notepad);
            EXPECT_TRUE(fileExists(file));
            EXPECT_TRUE(toFront(app));
        }
    }

    // Escape, then Tab: once the Tab has moved the focus, the Escape and
    // anything it posted have been handled, and an Escape that closed the
    // dialog leaves no focus to move.
    for (int id : kTabStops) {
        SCOPED_TRACE("Escape in the " + controlName(app, app.item(id)));
        if (!tabTo(app, id)) break;
        sendKeys({VK_ESCAPE});
        sendKeys({VK_TAB});
        EXPECT_TRUE(waitUntil([&] { return focusOf(app) != app.item(id) || !IsWindow(app.dialog); }, kSettleMs));
        if (!EXPECTED(IsWindow(app.dialog) && running(app))) break;
        showFocus(app, ("after Escape in the " + controlName(app, app.item(id)) + " and Tab").c_str());
        EXPECT_TEXT(app.text(IDC_REPORT_BOX), report);
        EXPECT_TRUE(fileExists(file));
    }

    SCOPED_TRACE("Alt+F4");
    if (running(app) && EXPECTED(toFront(app)) && tabTo(app, IDC_REPORT_BOX)) {
        sendKeys({VK_MENU, VK_F4});
        EXPECT_EQ(finishProcess(app.process, 10000), 0);
        EXPECT_TRUE(!fileExists(file));
    } else {
        closeApp(app);
    }
}

// Alt+F4 and the close box during a read, each in a program run of its own:
// neither waits for the printer.
TEST(Keyboard, ClosingDuringARead)
{
    struct Close { const char* name; std::function<void(const App&)> close; };
    const Close closes[] = {
        {"Alt+F4 during a read", [](const App&) { sendKeys({VK_MENU, VK_F4}); }},
        {"the close box during a read", clickCloseBox},
    };
    for (const Close& c : closes) {
        SCOPED_TRACE(c.name);
        App reading;
        SimulatorProcess silent;
        if (EXPECTED(startSim({"silent"}, silent)) && EXPECTED(startApp(exePath, reading)) && EXPECTED(toFront(reading))) {
            click(reading.item(IDC_GET_DATA));
            EXPECT_TRUE(waitUntil([&] { return reading.status() == readingText; }, kSettleMs));
            DWORD start = GetTickCount();
            c.close(reading);
            EXPECT_EQ(finishProcess(reading.process, 10000), 0);
            // Well below the silent printer's six seconds: not waited for.
            DWORD elapsed = GetTickCount() - start;
            if (elapsed > 4500) ADD_FAILURE() << "closing took " << elapsed << " ms";
        } else {
            closeApp(reading);
        }
        parkPointer();
        stopSimulator(silent);
    }
}

} // namespace
