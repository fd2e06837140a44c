/*
 * The printer interfaces as printer-capture sees them, through the link's
 * own steps: every member listed in the platform's order (--list), the
 * one the program would read or the one asked for (--device), and its
 * two pipes opened.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

#include "capture_win.h"
#include "capture_words.h"
#include "link/device_path.h"
#include "link/printer_link.h"

namespace {

// One member of the USB printing interfaces, as the link's own steps saw it.
struct Interface {
    InterfaceEntry entry = InterfaceEntry::End;
    std::string path;
    DWORD error = 0; // why the path could not be read
    bool supported = false;
};

enum class Listing { Listed, NoSet, NoMemory };

// Every member, in the platform's order, as readInterface gives them, and
// in `programChoice` (0 based, -1 for none) the one the link's findPrinter
// takes, which the program reads. Without the set, `error` says why.
Listing listInterfaces(std::vector<Interface>& found, int& programChoice, DWORD& error)
{
    found.clear();
    programChoice = -1;
    void* set = openInterfaceSet();
    if (set == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return Listing::NoSet;
    }
    void* detail = std::malloc(kPathBufferSize);
    for (uint32_t index = 0; detail; ++index) {
        Interface member;
        member.entry = readInterface(set, index, detail);
        if (member.entry == InterfaceEntry::End)
            break;
        if (member.entry == InterfaceEntry::Path) {
            member.path = interfacePath(detail);
            member.supported = matchesVendor(interfacePath(detail));
        } else {
            member.error = GetLastError();
        }
        found.push_back(member);
    }
    if (detail && findPrinter(set, detail)) {
        for (size_t i = 0; i < found.size() && programChoice < 0; ++i)
            if (found[i].path == interfacePath(detail))
                programChoice = int(i);
    }
    const bool listed = detail != nullptr;
    std::free(detail);
    closeInterfaceSet(set);
    return listed ? Listing::Listed : Listing::NoMemory;
}

// The code and message when the interfaces could not be listed.
int cannotList(Listing listing, DWORD error)
{
    if (listing == Listing::NoMemory)
        return stop(kNoMemory, "not enough memory for the printer interfaces' list (" +
                                   std::to_string(kPathBufferSize) + " bytes). Close other programs and run " +
                                   "printer-capture again.");
    return stop(kNoPrinter, "cannot ask Windows for the printer interfaces: " + printerReason(error) + ".");
}

} // namespace

int listPrinters()
{
    std::vector<Interface> found;
    int choice = -1;
    DWORD error = 0;
    if (Listing listing = listInterfaces(found, choice, error); listing != Listing::Listed)
        return cannotList(listing, error);
    if (found.empty()) {
        std::printf("No USB printer interface found. Check that the printer is switched on and\n"
                    "connected to this PC by its USB cable.\n");
        return kCaptured;
    }
    std::printf("USB printer interfaces, in the order the program tries them:\n");
    for (size_t i = 0; i < found.size(); ++i) {
        const Interface& member = found[i];
        std::string what;
        if (member.entry == InterfaceEntry::Unreadable)
            what = "cannot be read: " + printerReason(member.error);
        else
            what = member.supported ? "supported" : "not supported (its path holds none of " + vendorList() + ")";
        if (int(i) == choice)
            what += "; the program reads this one";
        // Broken under its text, the path on a line of its own.
        what = (i < 9 ? "  " : i < 99 ? " " : "") + std::to_string(i + 1) + "  " + what + "\n";
        putFitted(stdout, what.c_str(), outputColumns, 5);
        if (!member.path.empty())
            std::printf("     %s\n", member.path.c_str());
    }
    if (choice < 0)
        std::printf("The program reads none of them: it stops at the first interface whose path\n"
                    "cannot be read, and reads only supported ones.\n");
    std::printf("printer-capture.exe --device N captures number N.\n");
    return kCaptured;
}

// The printer to capture: the program's choice, or number `wanted` of
// --list. The code to end with when there is none to capture.
int choosePrinter(int wanted, std::string& devicePath)
{
    std::vector<Interface> found;
    int choice = -1;
    DWORD error = 0;
    if (Listing listing = listInterfaces(found, choice, error); listing != Listing::Listed)
        return cannotList(listing, error);
    if (wanted == 0) {
        if (choice >= 0) {
            devicePath = found[size_t(choice)].path;
            return kCaptured;
        }
        for (size_t i = 0; i < found.size(); ++i) {
            if (found[i].entry != InterfaceEntry::Unreadable)
                continue;
            const bool tooLong = found[i].error == ERROR_INSUFFICIENT_BUFFER;
            return stop(tooLong ? kPathTooLong : kNoPrinter,
                        "printer interface " + std::to_string(i + 1) + " has a device path the program cannot " +
                            "read: " + printerReason(found[i].error) + ".\nThe program stops looking at such an " +
                            "interface, so it reads no printer on this PC; printer-capture.exe --list shows " +
                            "them all, --device N captures one of the others.");
        }
        return stop(kNoPrinter, "no supported printer found.\n"
                                "Check that the printer is switched on and connected to this PC by its USB\n"
                                "cable, wait until Windows has found it, and run printer-capture again.\n"
                                "It looks for device paths holding " + vendorList() +
                                    ";\nprinter-capture.exe --list shows every printer interface it finds.");
    }
    if (size_t(wanted) > found.size())
        return stop(kNoPrinter, "there is no printer interface " + std::to_string(wanted) + ": " +
                                    std::to_string(found.size()) + " found (printer-capture.exe --list).");
    const Interface& member = found[size_t(wanted - 1)];
    if (member.entry == InterfaceEntry::Unreadable)
        return stop(member.error == ERROR_INSUFFICIENT_BUFFER ? kPathTooLong : kNoPrinter,
                    "the device path of printer interface " + std::to_string(wanted) + " cannot be read: " +
                        printerReason(member.error) + ".");
    if (!member.supported)
        return stop(kNoPrinter, "printer interface " + std::to_string(wanted) + " is not a supported printer " +
                                    "(its path holds none of " + vendorList() + "); the program never reads it.");
    devicePath = member.path;
    return kCaptured;
}

// openPrinterLink's last steps for the chosen printer: its two pipes into
// printerLink, whose handles then say which opened. The error of the open
// that failed, if one did.
DWORD openChosenPrinter(const std::string& devicePath, char* pathBuffer)
{
    return openPrinterPipes(devicePath.c_str(), pathBuffer) ? 0 : GetLastError();
}
