/*
 * Printer discovery and the pipes: enumerates the present USB printing
 * interfaces, takes the first whose device path names a supported vendor and
 * opens its two pipe files. The text side (which path qualifies, the pipe
 * paths) is in device_path.cpp.
 */
#include "link/printer_link.h"

#include <cstddef>
#include <cstdlib>

#include <windows.h>
#include <setupapi.h>

#include "link/device_path.h"
#include "link/usb_print_interface_win.h"

PrinterLink printerLink = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

namespace {

// The records' own sizes: 28 and 5 in the 32-bit build, as setupapi expects
// there, and still right if this is ever built for 64 bits.
static_assert(sizeof(void*) != 4 || sizeof(SP_DEVICE_INTERFACE_DATA) == 28, "32-bit interface record");
static_assert(sizeof(void*) != 4 || sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "32-bit detail record");
// The text side bounds its scans by the path's room after the size word.
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == kDetailPathOffset, "path after the size word");

HANDLE openPipe(const char* devicePath, const char* suffix, char* pathBuffer, DWORD flags)
{
    // A device path of 253 to 255 characters leaves no room for the suffix.
    if (!pipePathFor(devicePath, suffix, pathBuffer))
        return INVALID_HANDLE_VALUE;
    return CreateFileA(pathBuffer, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

} // namespace

void* openInterfaceSet()
{
    return SetupDiGetClassDevsA(&kUsbPrintInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
}

void closeInterfaceSet(void* set) { SetupDiDestroyDeviceInfoList(set); }

InterfaceEntry readInterface(void* set, uint32_t index, void* detailBuffer)
{
    SP_DEVICE_INTERFACE_DATA entry;
    entry.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbPrintInterface, index, &entry))
        return InterfaceEntry::End;
    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detailBuffer);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &entry, detail, kPathBufferSize, nullptr, nullptr))
        return InterfaceEntry::Unreadable;
    return InterfaceEntry::Path;
}

bool findPrinter(void* set, void* detail)
{
    // The set is the interfaces present when it was taken: its enumeration ends.
    for (uint32_t index = 0;; ++index) {
        // One unreadable interface ends the search; later ones are not looked at.
        if (readInterface(set, index, detail) != InterfaceEntry::Path)
            return false;
        if (matchesVendor(interfacePath(detail)))
            return true;
    }
}

bool openPrinterPipes(const char* devicePath, char* pathBuffer)
{
    printerLink.commandPipe = openPipe(devicePath, "\\PIPE00", pathBuffer, FILE_ATTRIBUTE_NORMAL);
    if (printerLink.commandPipe == INVALID_HANDLE_VALUE)
        return false;
    // On failure the command pipe stays open until the caller's close.
    printerLink.responsePipe =
        openPipe(devicePath, "\\PIPE01", pathBuffer, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    return printerLink.responsePipe != INVALID_HANDLE_VALUE;
}

bool openPrinterLink()
{
    void* set = openInterfaceSet();
    if (set == INVALID_HANDLE_VALUE)
        return false;

    bool opened = false;
    void* detail = std::malloc(kPathBufferSize);
    auto* pathBuffer = static_cast<char*>(std::malloc(kPathBufferSize));
    if (detail && pathBuffer && findPrinter(set, detail))
        opened = openPrinterPipes(interfacePath(detail), pathBuffer);

    std::free(pathBuffer);
    std::free(detail);
    closeInterfaceSet(set);
    return opened;
}

void closePrinterLink()
{
    if (printerLink.responsePipe != INVALID_HANDLE_VALUE)
        CloseHandle(printerLink.responsePipe);
    if (printerLink.commandPipe != INVALID_HANDLE_VALUE)
        CloseHandle(printerLink.commandPipe);
    printerLink.responsePipe = INVALID_HANDLE_VALUE;
    printerLink.commandPipe = INVALID_HANDLE_VALUE;
}
