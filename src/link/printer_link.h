/*
 * The open printer: its command and response pipes, found and opened at the
 * start of every read cycle and closed at its end (printer_link_win.cpp).
 * writeCommand/readResponse (query/printer_io.h) move the bytes over them.
 */
#pragma once

// Process-wide pair of pipe handles (Win32 HANDLE values). All bits set
// (INVALID_HANDLE_VALUE) marks a closed pipe. Only the read worker touches
// it; tests set it to pipes of their own to drive the transfer directly.
struct PrinterLink {
    void* commandPipe;
    void* responsePipe;
};
extern PrinterLink printerLink;

// True when both pipes of the first supported printer are open. On false the
// command pipe may still be open: the caller closes the link in any case.
bool openPrinterLink();

// Closes whichever pipe is open, response pipe first; safe to repeat.
void closePrinterLink();
