/*
 * The banner's link and the cursor over it, in one program run. EXTRA:
 * RECORDER LOG, a Unix script that winebrowser is given to start, which
 * appends the link it is handed to LOG.
 */
#include "e2e.h"

namespace {

class Banner : public SharedProgram {
protected:
    static HKEY key;

    // Before the program starts: winebrowser tries the programs of this
    // list; ours only records its argument.
    static void SetUpTestSuite()
    {
        parkPointer();
        ASSERT_GE(extraArguments.size(), 2u) << "RECORDER LOG missing";
        ASSERT_TRUE(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\WineBrowser", 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr) == ERROR_SUCCESS);
        const std::string& unixRecorder = extraArguments[0];
        RegSetValueExA(key, "Browsers", 0, REG_SZ, reinterpret_cast<const BYTE*>(unixRecorder.c_str()),
                       static_cast<DWORD>(unixRecorder.size() + 1));
        DeleteFileA(logPath().c_str());
    }

    static void TearDownTestSuite()
    {
        if (!key) return;
        RegDeleteValueA(key, "Browsers");
        RegCloseKey(key);
    }

    static std::string logPath() { return windowsPath(extraArguments[1]); }
};

HKEY Banner::key = nullptr;

TEST_F(Banner, LinkOnlyInsideTheBanner)
{
    auto calls = [&] {
        std::string log;
        readFile(logPath(), log);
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
        EXPECT_TRUE(waitUntil([&] { return calls().size() >= expected; }, 15000));
    }
    Sleep(1500); // room for a stray call to arrive
    auto lines = calls();
    EXPECT_EQ(lines.size(), expected);
    for (const std::string& line : lines) EXPECT_TEXT(line, target);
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

// Each jump changes the cursor (hand, I-beam, arrow, hand): wait for the
// change to arrive through the window system, then a little longer.
HCURSOR jump(POINT p)
{
    HCURSOR before = shownCursor();
    SetCursorPos(p.x, p.y);
    waitUntil([&] { return shownCursor() != before; }, 3000);
    Sleep(100);
    return shownCursor();
}

// The real pointer jumps, as a quick hand moves it: from the banner straight
// onto a field, then onto bare client area, then back onto the banner. The
// hand shows on the banner only, at once, and nowhere after leaving it.
TEST_F(Banner, CursorShapes)
{
    SetForegroundWindow(app.dialog);
    auto client = [&](int x, int y) { POINT p = {x, y}; ClientToScreen(app.dialog, &p); return p; };
    RECT field;
    GetWindowRect(app.item(IDC_MODEL_FIELD), &field);
    HCURSOR onBanner = jump(client(300, 50));
    HCURSOR onField = jump({(field.left + field.right) / 2, (field.top + field.bottom) / 2});
    HCURSOR onBare = jump(client(20, 50));
    HCURSOR backOnBanner = jump(client(300, 50));
    EXPECT_TRUE(onBanner != nullptr && onField != nullptr && onBare != nullptr);
    EXPECT_NE(onField, onBanner);
    EXPECT_NE(onBare, onBanner);
    EXPECT_EQ(backOnBanner, onBanner);
    parkPointer();
}

// The title bar lies right above the banner, and a user's pointer crosses
// it every time: there the dialog is asked for its cursor with a
// non-client hit test, and it must show the arrow, never the hand, also
// when the pointer jumps there straight from the banner.
TEST_F(Banner, CursorOverTheTitleBar)
{
    SetForegroundWindow(app.dialog);
    POINT origin = {0, 0};
    ClientToScreen(app.dialog, &origin);
    RECT frame;
    GetWindowRect(app.dialog, &frame);
    const POINT bare = {origin.x + 20, origin.y + 50};
    const POINT banner = {origin.x + 300, origin.y + 50};
    const POINT title = {origin.x + 300, (frame.top + origin.y) / 2};
    EXPECT_EQ(SendMessageA(app.dialog, WM_NCHITTEST, 0, MAKELPARAM(title.x, title.y)), HTCAPTION);
    // Every jump changes the cursor, so none waits out its time.
    HCURSOR hand = jump(banner);
    HCURSOR arrow = jump(bare);
    jump(banner);
    HCURSOR onTitle = jump(title);
    EXPECT_TRUE(arrow != nullptr && hand != nullptr && hand != arrow);
    EXPECT_EQ(onTitle, arrow);
    parkPointer();
}

} // namespace
