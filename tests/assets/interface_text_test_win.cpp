/*
 * The interface texts' way into windows, in-process under Wine: a code page
 * 1251 text arrives as the right UTF-16 whatever the system's code page, its
 * UTF-16 copy is wiped in full and given back after the call, and without
 * memory for that copy the bytes go through the A call as they are.
 */
#include "app/app_win.h"
#include "block_memory_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// "Получить отчёт №1 Ёж": letters of the main block, and ё, Ё and № from the
// code page's irregular corners.
const char kText[] = "\xCF\xEE\xEB\xF3\xF7\xE8\xF2\xFC \xEE\xF2\xF7\xB8\xF2 \xB9" "1 \xA8\xE6";
const wchar_t kWide[] = L"\x041F\x043E\x043B\x0443\x0447\x0438\x0442\x044C \x043E\x0442\x0447\x0451\x0442 \x2116"
                        L"1 \x0401\x0436";
const char kCaption[] = "\xC8\xED\xF4\xEE"; // "Инфо"
const wchar_t kWideCaption[] = L"\x0418\x043D\x0444\x043E";

std::wstring wideText(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

std::string ansiText(HWND window)
{
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

class InterfaceTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        blockMemoryProbe = BlockMemoryProbe();
        window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { DestroyWindow(window); }
    HWND window = nullptr;
};

TEST_F(InterfaceTextTest, WindowGetsTheTextAsUtf16AndTheCopyIsWipedAndGivenBack)
{
    setInterfaceText(window, kText);
    EXPECT_EQ(wideText(window), kWide);
    EXPECT_EQ(blockMemoryProbe.takes, 1);
    EXPECT_EQ(blockMemoryProbe.releases, 1);
    EXPECT_EQ(blockMemoryProbe.lastTakenSize, sizeof kWide);
    EXPECT_EQ(blockMemoryProbe.lastReleasedSize, sizeof kWide);
    EXPECT_TRUE(blockMemoryProbe.allZeroAtRelease);

    setInterfaceText(window, "");
    EXPECT_EQ(wideText(window), L"");
    EXPECT_EQ(blockMemoryProbe.releases, 2);
}

TEST_F(InterfaceTextTest, WithoutMemoryTheBytesGoThroughTheACall)
{
    setInterfaceText(window, "old");
    blockMemoryProbe.refuseNext = true;
    setInterfaceText(window, kText);
    // Read back through the same code page they were set in: the bytes.
    EXPECT_EQ(ansiText(window), kText);
    EXPECT_EQ(blockMemoryProbe.takes, 2);
    EXPECT_EQ(blockMemoryProbe.releases, 1);
}

// The box blocks its caller: another thread reads it and presses OK. It is
// looked for among the caller's windows only: another test program may show
// a box at the same time, and pressing OK on that one would leave ours open.
BOOL CALLBACK findBox(HWND window, LPARAM found)
{
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) != L"#32770" || !GetDlgItem(window, 0xFFFF) || !GetDlgItem(window, IDOK))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

struct SeenBox {
    std::wstring text, caption;
    std::string ansiText;
};

SeenBox showAndRead(const char* text, const char* caption)
{
    SeenBox seen;
    const DWORD caller = GetCurrentThreadId();
    std::thread reader([&] {
        HWND box = nullptr;
        for (int waited = 0; !box && waited < 10000; waited += 20) {
            Sleep(20);
            EnumThreadWindows(caller, findBox, reinterpret_cast<LPARAM>(&box));
        }
        if (!box)
            return;
        seen.text = wideText(GetDlgItem(box, 0xFFFF));
        seen.ansiText = ansiText(GetDlgItem(box, 0xFFFF));
        seen.caption = wideText(box);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    showInterfaceMessage(nullptr, text, caption);
    reader.join();
    return seen;
}

TEST_F(InterfaceTextTest, MessageBoxGetsTextAndCaptionAsUtf16AndBothCopiesAreWiped)
{
    SeenBox seen = showAndRead(kText, kCaption);
    EXPECT_EQ(seen.text, kWide);
    EXPECT_EQ(seen.caption, kWideCaption);
    EXPECT_EQ(blockMemoryProbe.takes, 2);
    EXPECT_EQ(blockMemoryProbe.releases, 2);
    EXPECT_TRUE(blockMemoryProbe.allZeroAtRelease);
}

TEST_F(InterfaceTextTest, MessageBoxWithoutMemoryForEitherCopyShowsTheBytesAndLeavesNothing)
{
    for (int refused : {1, 2}) {
        SCOPED_TRACE(refused);
        blockMemoryProbe = BlockMemoryProbe();
        blockMemoryProbe.refuseTake = refused;
        SeenBox seen = showAndRead(kText, kCaption);
        EXPECT_EQ(seen.ansiText, kText);
        // The text's copy, when it was had, is given back wiped.
        EXPECT_EQ(blockMemoryProbe.releases, refused - 1);
        if (refused == 2) {
            EXPECT_TRUE(blockMemoryProbe.allZeroAtRelease);
        }
    }
}

// Wine 8 now and then hangs on the way out of this program, after its last
// test has passed (twice in full runs beside many other Wine programs, never
// when run alone): a console program that has made windows. The results are
// in by then, so it ends itself at the end of the run, without the DLLs'
// detach. End events reach the listeners last-added first, so this comes
// before GoogleTest's own summary, which it prints in one line instead.
class EndWithoutDetach : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& run) override
    {
        std::printf("[==========] %d of %d tests passed\n", run.successful_test_count(), run.test_to_run_count());
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), run.Passed() ? 0 : 1);
    }
};

const bool endWithoutDetach = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndWithoutDetach);
    return true;
}();

} // namespace
