/*
 * The read worker: a background thread that polls readRequested and carries
 * out each request as one read cycle (find and open the printer, run the
 * maintenance session, normalise the report, show it), so that the seconds a
 * silent printer can take never block the dialog. Also the program's one
 * message box.
 */
#include <cstdlib>

#include "app/app_win.h"
#include "link/printer_link.h"
#include "query/maintenance_session.h"
#include "report/normalizer.h"
#include "reveal/revealed_block.h"
#include "scrambled_assets.h"

std::atomic<bool> readRequested{false};
std::atomic<bool> reportPresent{false};

void showMessage(const char* text)
{
    RevealedBlock caption(kMessageCaption.bytes, kMessageCaption.length, kAssetKey);
    showInterfaceMessage(dialogWindow, text, caption.text());
}

// Fills the report box from an open link; true when the session succeeded.
static bool readReportInto(uint8_t* buffer)
{
    uint32_t length = 0;
    if (!runMaintenanceSession(buffer, kReportBufferSize, length))
        return false;
    // The session keeps one byte free for the NUL; never trust that blindly.
    // Defensive: its tests hold it to that, and buffer[length] is written next.
    if (length >= kReportBufferSize)
        return false;
    if (length != 0) {
        buffer[length] = 0;
        char* text = reinterpret_cast<char*>(buffer);
        normalizeReport(text);
        SetWindowTextA(reportBox, text);
    }
    return true;
}

static void runReadCycle()
{
    bool succeeded = false;
    setRevealedText(statusBar, kReadingStatus);

    uint8_t* buffer = static_cast<uint8_t*>(malloc(kReportBufferSize));
    if (buffer != nullptr && openPrinterLink() && readReportInto(buffer)) {
        setRevealedText(statusBar, kDoneStatus);
        succeeded = true;
    }
    // Also after a failed or omitted open: closing what is not open is a no-op.
    closePrinterLink();
    free(buffer);

    readRequested = false;
    reportPresent = GetWindowTextLengthA(reportBox) != 0;
    if (!succeeded) {
        RevealedBlock failure(kFailureStatus.bytes, kFailureStatus.length, kAssetKey);
        setInterfaceText(statusBar, failure.text());
        // Blocks this thread until the user has closed the box; the buttons
        // stay disabled meanwhile.
        showMessage(failure.text());
    }
    enableButtons(true);
    noteReadEnded();
}

void __cdecl ReadWorker(void*)
{
    for (;;) {
        if (readRequested)
            runReadCycle();
        Sleep(10);
    }
}
