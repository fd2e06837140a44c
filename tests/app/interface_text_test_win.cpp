/*
 * The interface texts' way into windows, in-process under Wine: a code page
 * 1251 text reaches the W call as the right UTF-16 whatever the system's code
 * page, its UTF-16 copy is wiped in full and given back after the call, and
 * without memory for that copy the bytes go through the A call as they are.
 * The program's own object (interface_text_win.cpp, as the exe is linked
 * from it) is linked into this test program, which stands in the import
 * slots of its four window calls with recorders: no real window is made
 * here (a console test program that made windows now and then hung on its
 * way out under Wine 8), and what real windows show in each locale is the
 * end-to-end suite's to check. The recorders take every call of the
 * program, so they record only: this program makes no other window call.
 */
#include "app/app_win.h"
#include "block_memory_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

// "Получить отчёт №1 Ёж": letters of the main block, and ё, Ё and № from the
// code page's irregular corners.
const char kText[] = "\xCF\xEE\xEB\xF3\xF7\xE8\xF2\xFC \xEE\xF2\xF7\xB8\xF2 \xB9" "1 \xA8\xE6";
const wchar_t kWide[] = L"\x041F\x043E\x043B\x0443\x0447\x0438\x0442\x044C \x043E\x0442\x0447\x0451\x0442 \x2116"
                        L"1 \x0401\x0436";
const char kCaption[] = "\xC8\xED\xF4\xEE"; // "Инфо"
const wchar_t kWideCaption[] = L"\x0418\x043D\x0444\x043E";

// What interface_text_win.cpp handed to the window calls, the last call of
// each kind.
struct WindowCalls {
    HWND window = nullptr;
    std::wstring wide, wideCaption;
    std::string ansi, ansiCaption;
    int wideCalls = 0, ansiCalls = 0;
    UINT style = 0;
};
WindowCalls calls;

class InterfaceTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        blockMemoryProbe = BlockMemoryProbe();
        calls = WindowCalls();
    }
    HWND window = reinterpret_cast<HWND>(0x1234);
};

TEST_F(InterfaceTextTest, WindowGetsTheTextAsUtf16AndTheCopyIsWipedAndGivenBack)
{
    setInterfaceText(window, kText);
    EXPECT_EQ(calls.window, window);
    EXPECT_EQ(calls.wide, kWide);
    EXPECT_EQ(calls.ansiCalls, 0);
    EXPECT_EQ(blockMemoryProbe.takes, 1);
    EXPECT_EQ(blockMemoryProbe.releases, 1);
    EXPECT_EQ(blockMemoryProbe.lastTakenSize, sizeof kWide);
    EXPECT_EQ(blockMemoryProbe.lastReleasedSize, sizeof kWide);
    EXPECT_EQ(blockMemoryProbe.releasesNotWiped, 0);

    setInterfaceText(window, "");
    EXPECT_EQ(calls.wide, L"");
    EXPECT_EQ(blockMemoryProbe.releases, 2);
}

TEST_F(InterfaceTextTest, WithoutMemoryTheBytesGoThroughTheACall)
{
    setInterfaceText(window, "old");
    blockMemoryProbe.refuseNext = true;
    setInterfaceText(window, kText);
    EXPECT_EQ(calls.ansi, kText);
    EXPECT_EQ(calls.ansiCalls, 1);
    EXPECT_EQ(blockMemoryProbe.takes, 2);
    EXPECT_EQ(blockMemoryProbe.releases, 1);
}

struct SeenBox {
    std::wstring text, caption;
    std::string ansiText;
};

SeenBox showAndRead(const char* text, const char* caption)
{
    calls = WindowCalls();
    showInterfaceMessage(nullptr, text, caption);
    EXPECT_EQ(calls.style, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_EQ(calls.wideCalls + calls.ansiCalls, 1);
    return {calls.wide, calls.wideCaption, calls.ansi};
}

TEST_F(InterfaceTextTest, MessageBoxGetsTextAndCaptionAsUtf16AndBothCopiesAreWiped)
{
    SeenBox seen = showAndRead(kText, kCaption);
    EXPECT_EQ(seen.text, kWide);
    EXPECT_EQ(seen.caption, kWideCaption);
    EXPECT_EQ(blockMemoryProbe.takes, 2);
    EXPECT_EQ(blockMemoryProbe.releases, 2);
    // Both, not only the last one given back.
    EXPECT_EQ(blockMemoryProbe.releasesNotWiped, 0);
}

TEST_F(InterfaceTextTest, MessageBoxWithoutMemoryForEitherCopyShowsTheBytesAndLeavesNothing)
{
    for (int refused : {1, 2}) {
        SCOPED_TRACE(refused);
        blockMemoryProbe = BlockMemoryProbe();
        blockMemoryProbe.refuseTake = refused;
        SeenBox seen = showAndRead(kText, kCaption);
        EXPECT_EQ(seen.ansiText, kText);
        EXPECT_EQ(calls.ansiCaption, kCaption);
        // The text's copy, when it was had, is given back wiped.
        EXPECT_EQ(blockMemoryProbe.releases, refused - 1);
        EXPECT_EQ(blockMemoryProbe.releasesNotWiped, 0);
    }
}

} // namespace

namespace {

BOOL WINAPI recordSetWindowTextA(HWND window, LPCSTR text)
{
    calls.window = window;
    calls.ansi = text;
    ++calls.ansiCalls;
    return TRUE;
}

BOOL WINAPI recordSetWindowTextW(HWND window, LPCWSTR text)
{
    calls.window = window;
    calls.wide = text;
    ++calls.wideCalls;
    return TRUE;
}

int WINAPI recordMessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT style)
{
    calls.ansi = text;
    calls.ansiCaption = caption;
    calls.style = style;
    ++calls.ansiCalls;
    return IDOK;
}

int WINAPI recordMessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT style)
{
    calls.wide = text;
    calls.wideCaption = caption;
    calls.style = style;
    ++calls.wideCalls;
    return IDOK;
}

static_assert(std::is_same<decltype(&SetWindowTextA), decltype(&recordSetWindowTextA)>::value, "SetWindowTextA");
static_assert(std::is_same<decltype(&SetWindowTextW), decltype(&recordSetWindowTextW)>::value, "SetWindowTextW");
static_assert(std::is_same<decltype(&MessageBoxA), decltype(&recordMessageBoxA)>::value, "MessageBoxA");
static_assert(std::is_same<decltype(&MessageBoxW), decltype(&recordMessageBoxW)>::value, "MessageBoxW");

} // namespace

// Taken by the linker before the import library's slots.
extern "C" __attribute__((used)) decltype(&SetWindowTextA) const slotSetWindowTextA
    __asm__("__imp__SetWindowTextA@8") = recordSetWindowTextA;
extern "C" __attribute__((used)) decltype(&SetWindowTextW) const slotSetWindowTextW
    __asm__("__imp__SetWindowTextW@8") = recordSetWindowTextW;
extern "C" __attribute__((used)) decltype(&MessageBoxA) const slotMessageBoxA __asm__("__imp__MessageBoxA@16") =
    recordMessageBoxA;
extern "C" __attribute__((used)) decltype(&MessageBoxW) const slotMessageBoxW __asm__("__imp__MessageBoxW@16") =
    recordMessageBoxW;
