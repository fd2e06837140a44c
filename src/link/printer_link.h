/*
 * The open printer: its command and response pipes, found and opened at the
 * start of every read cycle and closed at its end (printer_link_win.cpp).
 * The transfer (pipe_transfer.h) moves the bytes over them.
 */
#pragma once
#include <cstdint>

#include "link/device_path.h"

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

// The steps openPrinterLink takes, in its order, for printer-capture, which
// lists the interfaces and may open another than the program would; the
// program itself calls only openPrinterLink.

// The present USB printing interfaces (a device information set), or all bits
// set (INVALID_HANDLE_VALUE) when it cannot be had.
void* openInterfaceSet();
void closeInterfaceSet(void* set);

// Member `index` of the set. On Path, `detail` (a kPathBufferSize block)
// holds the interface's detail record; interfacePath gives its device path.
enum class InterfaceEntry { Path, Unreadable, End };
InterfaceEntry readInterface(void* set, uint32_t index, void* detail);
inline const char* interfacePath(const void* detail) { return static_cast<const char*>(detail) + kDetailPathOffset; }

// The program's choice: the first member whose path names a supported
// vendor, searched until the enumeration ends or a path cannot be read.
bool findPrinter(void* set, void* detail);

// Opens the command pipe, then the response pipe, of `devicePath` into
// printerLink (`pathBuffer`: kPathBufferSize bytes for the pipe paths). True
// when both opened; a slot left INVALID_HANDLE_VALUE shows which did not.
bool openPrinterPipes(const char* devicePath, char* pathBuffer);
