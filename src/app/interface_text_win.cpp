/*
 * Interface texts reach their windows as UTF-16. The texts are code page 1251
 * bytes, and an A call would read them in the system's code page, which makes
 * Latin-1 letters of them on a Western Windows and worse on an East Asian
 * one; converted from 1251 here and handed to the W call, they read the same
 * everywhere. The UTF-16 copy is as clear as the block it came from, so it is
 * wiped and released right after the one call that uses it.
 *
 * The controls are common controls 6 (the manifest asks for them), whose
 * windows are Unicode whichever call made them, so the W text is kept as it
 * is. The dialog itself is an ANSI window (DialogBoxParamA), which takes a W
 * text through the system's code page; its caption is ASCII, so nothing is
 * lost there.
 *
 * When the copy cannot be had (no memory, or the conversion fails), the
 * text goes through the A call as it is: right on a 1251 system, garbled on
 * others, but the status changes and the failure box still shows and blocks
 * until closed, which leaving the text out would not do.
 */
#include <cstring>

#include "app/app_win.h"
#include "reveal/block_memory.h"

namespace {

constexpr UINT kInterfaceCodePage = 1251;

struct WideText {
    wchar_t* units = nullptr;
    uint32_t count = 0; // units owned, the NUL included
};

void endWideText(WideText& wide)
{
    if (!wide.units)
        return;
    volatile wchar_t* units = wide.units;
    for (uint32_t i = 0; i < wide.count; ++i)
        units[i] = 0;
    releaseBlockMemory(reinterpret_cast<uint8_t*>(wide.units), wide.count * sizeof(wchar_t));
    wide.units = nullptr;
    wide.count = 0;
}

// Code page 1251 is single-byte: one UTF-16 unit per byte, the NUL included.
bool widenText(const char* text, WideText& wide)
{
    size_t length = std::strlen(text);
    // Defensive: the interface texts are a few dozen bytes; this keeps the
    // sizes below far from the int and 32-bit limits whatever comes in.
    if (length >= 0x10000)
        return false;
    uint32_t count = static_cast<uint32_t>(length) + 1;
    wide.units = reinterpret_cast<wchar_t*>(takeBlockMemory(count * sizeof(wchar_t)));
    if (!wide.units)
        return false;
    wide.count = count;
    int converted = MultiByteToWideChar(kInterfaceCodePage, 0, text, static_cast<int>(count), wide.units,
                                        static_cast<int>(count));
    if (converted != static_cast<int>(count)) {
        endWideText(wide); // may hold part of the text
        return false;
    }
    return true;
}

} // namespace

void setInterfaceText(HWND window, const char* text)
{
    WideText wide;
    if (widenText(text, wide))
        SetWindowTextW(window, wide.units);
    else
        SetWindowTextA(window, text);
    endWideText(wide);
}

void showInterfaceMessage(HWND owner, const char* text, const char* caption)
{
    WideText wideText;
    WideText wideCaption;
    if (widenText(text, wideText) && widenText(caption, wideCaption))
        MessageBoxW(owner, wideText.units, wideCaption.units, MB_ICONINFORMATION);
    else
        MessageBoxA(owner, text, caption, MB_ICONINFORMATION);
    endWideText(wideText);
    endWideText(wideCaption);
}
