/*
 * The main dialog: sets up the controls with their revealed texts, the window
 * icon, the banner with its transparency mask and the report font; paints the
 * banner, makes it a link, and runs the two commands. The read itself belongs
 * to the worker, which writes the controls through the handles stored here.
 *
 * The keyboard keeps working round a read: the read disables the buttons,
 * and a disabled control that has the focus leaves the dialog with none, so
 * the focus first moves on as Tab would take it and comes back to get-data
 * when the worker says the read has ended. Escape does nothing anywhere, the
 * report box included; the dialog closes through its close box (Alt+F4).
 */
#include "app/app_win.h"
#include <shellapi.h>
#include "reveal/revealed_block.h"
#include "resource.h"
#include "scrambled_assets.h"

HWND dialogWindow = nullptr;
HWND modelField = nullptr;
HWND serialField = nullptr;
HWND reportBox = nullptr;
HWND versionField = nullptr;
HWND crumField = nullptr;
HWND statusBar = nullptr;

namespace {

constexpr int kBannerWidth = 500;
constexpr int kBannerHeight = 88;
constexpr int kBannerLeft = 88;
constexpr int kBannerTop = 11;
constexpr COLORREF kTransparentColour = RGB(255, 255, 255);

HICON windowIcon = nullptr;
HBITMAP bannerBitmap = nullptr;
HBITMAP bannerMask = nullptr;
HCURSOR handCursor = nullptr;
HCURSOR arrowCursor = nullptr;
HFONT reportFont = nullptr;
bool bannerHot = false;
// The report box's own window procedure, behind reportBoxProc.
WNDPROC editProcedure = nullptr;
// Where the read moved the focus that a button had; null when it moved none.
HWND focusDuringRead = nullptr;

HICON createWindowIcon()
{
    RevealedBlock file(kWindowIcon.bytes, kWindowIcon.length, kAssetKey);
    if (file.size() != kWindowIcon.length + 1)
        return nullptr; // no memory for the reveal
    // The lookup reads the icon file's directory as a group directory; for a
    // file with one image its result is that image's offset in the file.
    PBYTE bytes = const_cast<PBYTE>(file.data());
    int offset = LookupIconIdFromDirectoryEx(bytes, TRUE, 0, 0, 0);
    // 0 when the lookup fails. Defensive: for the build's own icon an offset
    // past the file cannot come, but it would index past the block.
    if (offset <= 0 || static_cast<DWORD>(offset) >= kWindowIcon.length)
        return nullptr;
    return CreateIconFromResourceEx(bytes + offset, kWindowIcon.length - offset, TRUE, 0x00030000,
                                    0, 0, LR_DEFAULTSIZE);
}

HBITMAP createBannerBitmap(HWND window)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kBannerWidth;
    info.bmiHeader.biHeight = kBannerHeight; // positive: rows run bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;

    HDC context = GetDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(context, kBannerWidth, kBannerHeight);
    {
        RevealedBlock pixels(kBannerPixels.bytes, kBannerPixels.length, kAssetKey);
        // SetDIBits reads 88 rows of 1,500 bytes: only with the whole block.
        // Defensive: the asset table fixes the banner's length and the build
        // step refuses another, so only a failed reveal leaves it out.
        if (pixels.size() == kBannerPixels.length + 1
            && kBannerPixels.length >= kBannerWidth * 3 * kBannerHeight)
            SetDIBits(context, bitmap, 0, kBannerHeight, pixels.data(), &info, DIB_RGB_COLORS);
        ReleaseDC(window, context);
    }
    return bitmap;
}

// Monochrome mask of `colour`: 1 where it holds `transparent`, 0 elsewhere.
// Also blackens the transparent pixels of `colour`, so that the banner can be
// drawn with SRCAND (mask) and SRCPAINT (colour).
HBITMAP createTransparencyMask(HBITMAP colour, COLORREF transparent)
{
    BITMAP shape = {};
    GetObjectA(colour, sizeof shape, &shape);
    HBITMAP mask = CreateBitmap(shape.bmWidth, shape.bmHeight, 1, 1, nullptr);

    HDC colourContext = CreateCompatibleDC(nullptr);
    HDC maskContext = CreateCompatibleDC(nullptr);
    SelectObject(colourContext, colour);
    SelectObject(maskContext, mask);
    SetBkColor(colourContext, transparent);
    BitBlt(maskContext, 0, 0, shape.bmWidth, shape.bmHeight, colourContext, 0, 0, SRCCOPY);
    BitBlt(colourContext, 0, 0, shape.bmWidth, shape.bmHeight, maskContext, 0, 0, SRCINVERT);
    DeleteDC(colourContext);
    DeleteDC(maskContext);
    return mask;
}

// A multi-line edit claims every key from the dialog manager and answers
// Escape itself, by posting WM_CLOSE to the dialog, which would end it and
// take the report and its file along. Told that the box does not want
// Escape, the dialog manager sends IDCANCEL instead, as for every other
// control, and that does nothing.
LRESULT CALLBACK reportBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = CallWindowProcW(editProcedure, window, message, wParam, lParam);
    if (message == WM_GETDLGCODE && lParam != 0) {
        const MSG* key = reinterpret_cast<const MSG*>(lParam);
        if (key->message == WM_KEYDOWN && key->wParam == VK_ESCAPE)
            result &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
    }
    return result;
}

void initialiseDialog(HWND window)
{
    dialogWindow = window;
    modelField = GetDlgItem(window, IDC_MODEL_FIELD);
    serialField = GetDlgItem(window, IDC_SERIAL_FIELD);
    reportBox = GetDlgItem(window, IDC_REPORT_BOX);
    versionField = GetDlgItem(window, IDC_VERSION_FIELD);
    crumField = GetDlgItem(window, IDC_CRUM_FIELD);
    statusBar = GetDlgItem(window, IDC_STATUS_BAR);

    setRevealedText(GetDlgItem(window, IDC_GET_DATA), kGetDataButtonText);
    setRevealedText(GetDlgItem(window, IDC_OPEN_REPORT), kOpenReportButtonText);
    setRevealedText(GetDlgItem(window, IDC_MODEL_LABEL), kModelLabel);
    setRevealedText(GetDlgItem(window, IDC_SERIAL_LABEL), kSerialLabel);
    setRevealedText(GetDlgItem(window, IDC_VERSION_LABEL), kVersionLabel);
    setRevealedText(GetDlgItem(window, IDC_CRUM_LABEL), kCrumLabel);
    setRevealedText(GetDlgItem(window, IDC_GROUP_BOX), kGroupBoxTitle);
    setRevealedText(window, kDialogCaption);

    // Sent even when null: the dialog then has no icon of its own.
    windowIcon = createWindowIcon();
    SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windowIcon));
    SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(windowIcon));

    bannerBitmap = createBannerBitmap(window);
    bannerMask = createTransparencyMask(bannerBitmap, kTransparentColour);

    handCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32649)); // IDC_HAND
    arrowCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW

    // The normalizer's aligned columns need a fixed-pitch face.
    reportFont = CreateFontA(12, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET,
                             OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             FIXED_PITCH | FF_DONTCARE, "Lucida Console");
    SendMessageA(reportBox, WM_SETFONT, reinterpret_cast<WPARAM>(reportFont), TRUE);

    // The W call keeps the box a Unicode window, as common controls 6 made it.
    editProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(reportBox, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(reportBoxProc)));

    enableButtons(true);
}

void paintBanner(HWND window)
{
    PAINTSTRUCT paint;
    HDC target = BeginPaint(window, &paint);
    HDC source = CreateCompatibleDC(target);
    SelectObject(source, bannerMask);
    BITMAP shape = {};
    GetObjectA(bannerBitmap, sizeof shape, &shape);
    // Mask first: its 0 bits blacken where the banner's own pixels go...
    BitBlt(target, kBannerLeft, kBannerTop, shape.bmWidth, shape.bmHeight, source, 0, 0, SRCAND);
    // ...then the banner, whose blackened white pixels leave the background.
    SelectObject(source, bannerBitmap);
    BitBlt(target, kBannerLeft, kBannerTop, shape.bmWidth, shape.bmHeight, source, 0, 0, SRCPAINT);
    DeleteDC(source);
    EndPaint(window, &paint);
}

bool insideBanner(LPARAM position)
{
    int x = static_cast<short>(LOWORD(position));
    int y = static_cast<short>(HIWORD(position));
    return x >= kBannerLeft && x < kBannerLeft + kBannerWidth && y >= kBannerTop
        && y < kBannerTop + kBannerHeight;
}

// Whether the pointer is over the banner, asked where the cursor is set: a
// child control's WM_SETCURSOR reaches us too (wParam names it), and a pointer
// that left the banner quickly onto a control brought no mouse move of ours
// to say so.
bool pointerOnBanner(HWND window, HWND under, WORD hitTest)
{
    if (under != window || hitTest != HTCLIENT)
        return false;
    POINT at;
    if (!GetCursorPos(&at) || !ScreenToClient(window, &at))
        return false;
    return insideBanner(MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
}

void openBannerLink()
{
    RevealedBlock target(kBannerLink.bytes, kBannerLink.length, kAssetKey);
    ShellExecuteA(nullptr, "open", target.text(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Before the read disables the buttons: one with the focus would leave the
// dialog with none (Tab, Space and Enter dead until a click), so the focus
// goes on to the next tab stop that stays enabled, as WM_NEXTDLGCTL takes it.
void moveFocusOffButtons(HWND window)
{
    HWND getData = GetDlgItem(window, IDC_GET_DATA);
    HWND openReport = GetDlgItem(window, IDC_OPEN_REPORT);
    HWND focus = GetFocus();
    focusDuringRead = nullptr;
    if (focus != getData && focus != openReport)
        return;
    // Tab order skips disabled controls; after get-data comes open-report
    // while a report is shown, and the read disables that too.
    HWND next = GetNextDlgTabItem(window, focus, FALSE);
    if (next == openReport)
        next = GetNextDlgTabItem(window, next, FALSE);
    // Defensive: the four fields and the report box are tab stops that are
    // never disabled, so one comes next; without one the focus stays.
    if (next == nullptr || next == getData || next == openReport)
        return;
    SendMessageA(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
    focusDuringRead = next;
}

// The worker's note that a read has ended and the buttons are back. After a
// failure box it must come once the dialog has its activation back and, with
// it, the focus it had when the box opened (the control the read moved it
// to), so it is posted, behind what the box's end queued for this thread.
// Wine hands the activation back before MessageBox returns, so there a sent
// note would do as well. A focus the user has moved on since stays.
void onReadEnded(HWND window)
{
    // Defensive: a read requested between the buttons' return and this note
    // (within the same few milliseconds) has moved the focus for itself, and
    // its own note follows.
    if (readRequested)
        return;
    HWND moved = focusDuringRead;
    focusDuringRead = nullptr;
    if (moved != nullptr && GetFocus() == moved)
        SendMessageA(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window, IDC_GET_DATA)), TRUE);
}

BOOL onCommand(HWND window, WPARAM wParam)
{
    WORD control = LOWORD(wParam);
    WORD code = HIWORD(wParam);
    if (control == IDC_GET_DATA) {
        if (code != BN_CLICKED)
            return FALSE;
        // This order lets the worker start only on a cleared, locked dialog.
        clearFields();
        moveFocusOffButtons(window);
        enableButtons(false);
        reportPresent = false;
        readRequested = true;
        return TRUE;
    }
    if (control == IDC_OPEN_REPORT)
        return exportReport(code);
    // IDCANCEL (Escape) and IDOK (Enter) included: neither closes the dialog.
    return FALSE;
}

void closeDialog(HWND window)
{
    removeReportFile();
    if (reportFont != nullptr)
        DeleteObject(reportFont);
    if (bannerBitmap != nullptr)
        DeleteObject(bannerBitmap);
    if (bannerMask != nullptr)
        DeleteObject(bannerMask);
    if (windowIcon != nullptr)
        DestroyIcon(windowIcon);
    reportFont = nullptr;
    bannerBitmap = nullptr;
    bannerMask = nullptr;
    windowIcon = nullptr;
    // A read still running is neither waited for nor stopped.
    EndDialog(window, 0);
}

} // namespace

void setRevealedText(HWND window, const ScrambledAsset& asset)
{
    RevealedBlock text(asset.bytes, asset.length, kAssetKey);
    setInterfaceText(window, text.text());
}

void enableButtons(bool enable)
{
    // Open-report first: once get-data is enabled, a click may already have
    // started the next read, and open-report must not be enabled behind it.
    EnableWindow(GetDlgItem(dialogWindow, IDC_OPEN_REPORT), enable && reportPresent);
    EnableWindow(GetDlgItem(dialogWindow, IDC_GET_DATA), enable);
}

void noteReadEnded()
{
    // Lost only with the dialog's queue full (10,000 messages) or the dialog
    // gone: the focus then stays on the enabled control the read moved it to.
    PostMessageA(dialogWindow, kReadEndedMessage, 0, 0);
}

void clearFields()
{
    SetWindowTextA(modelField, "");
    SetWindowTextA(serialField, "");
    SetWindowTextA(versionField, "");
    SetWindowTextA(crumField, "");
    SetWindowTextA(reportBox, "");
}

INT_PTR CALLBACK mainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        initialiseDialog(window);
        return TRUE; // focus to the first tab stop, the model field
    case WM_PAINT:
        paintBanner(window);
        return TRUE;
    case WM_CLOSE:
        closeDialog(window);
        return TRUE;
    case WM_SETCURSOR:
        bannerHot = pointerOnBanner(window, reinterpret_cast<HWND>(wParam), LOWORD(lParam));
        SetCursor(bannerHot ? handCursor : arrowCursor);
        return TRUE;
    case WM_MOUSEMOVE:
        bannerHot = insideBanner(lParam);
        return TRUE;
    case WM_NCMOUSEMOVE:
        bannerHot = false;
        return TRUE;
    case WM_LBUTTONDOWN:
        if (bannerHot)
            openBannerLink();
        return TRUE;
    case WM_COMMAND:
        return onCommand(window, wParam);
    case kReadEndedMessage:
        onReadEnded(window);
        return TRUE;
    default:
        return FALSE;
    }
}
