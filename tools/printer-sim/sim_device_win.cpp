/*
 * Registration of the simulated printer. The interface is created through
 * setupapi and shown as present by its "Linked" value; the device path it
 * gets is made to resolve, through a \?? symbolic link to an object
 * directory holding PIPE00 and PIPE01 links, to named pipes of this process.
 * Each registration is recorded under HKLM\Software\PrinterSim so that the
 * next start can remove what a killed simulator left behind. On its way out
 * a simulator removes its interface and device keys again: every test run
 * starts simulators with ids of their own, and keys left behind pile up
 * until every enumeration of printing interfaces walks through thousands.
 */
#include "sim_device.h"

#include <cstdio>

#include <windows.h>
#include <setupapi.h>

#include "link/usb_print_interface_win.h"

namespace {

// The class as the registry's keys and the device paths spell it,
// "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}".
std::string guidText(const GUID& guid)
{
    char text[39];
    std::snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

const std::string kGuidText = guidText(kUsbPrintInterface);
const std::string kClassKey = "System\\CurrentControlSet\\Control\\DeviceClasses\\" + kGuidText;
const char kRecordKey[] = "Software\\PrinterSim\\Registered";

// Has the layout of the native UNICODE_STRING that ntdll reads, so the field order and types must
// stay. Both lengths count bytes, not characters, and no terminator is needed.
struct CountedUnicode {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};

// Has the layout of the native OBJECT_ATTRIBUTES. ObjectName is a full path when RootDirectory is
// null, and otherwise a name relative to that directory.
struct ObjectAttributes {
    ULONG Length;
    HANDLE RootDirectory;
    CountedUnicode* ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};

using CreateDirectoryObject = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, ObjectAttributes*);
using CreateSymbolicLinkObject = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, ObjectAttributes*, CountedUnicode*);

constexpr ACCESS_MASK kDirectoryAllAccess = 0xF000F;
constexpr ACCESS_MASK kSymbolicLinkAllAccess = 0xF0001;
constexpr ULONG kCaseInsensitive = 0x40;

// Handles that keep the namespace objects alive.
HANDLE namespaceObjects[6];
// Number of slots in use in namespaceObjects. One registration takes at most five of the six: the
// directory, an optional reference directory, two pipe links and the device link. makeObject does
// not check the bound, so another object per registration has to be counted here.
int namespaceCount = 0;
// Path of the Control key of the current registration. Empty means that unregisterDevice has no
// registry keys to undo.
std::string registeredControlKey;
std::string registeredId;

// Widens char by char without any code page conversion, so it is meant for ASCII text such as ids,
// pipe names and device paths.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Touches only a to z, which keeps the result independent of the locale. It is used for the vendor
// and product parts of the instance id; the simulator's own id keeps its case.
std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Walks the key one level at a time: with a long reference string the whole
// path is more than Wine's registry takes in one name.
bool setLinked(const std::string& controlKey, DWORD linked)
{
    // `key` is always the level reached so far. HKEY_LOCAL_MACHINE stands for "nothing of ours to
    // close", which is why each close below tests for it.
    HKEY key = HKEY_LOCAL_MACHINE;
    size_t start = 0;
    bool ok = true;
    while (ok && start <= controlKey.size()) {
        size_t end = controlKey.find('\\', start);
        if (end == std::string::npos)
            end = controlKey.size();
        std::string part = controlKey.substr(start, end - start);
        HKEY next;
        // Creates missing levels as well as opening existing ones, so calling this for a key that
        // is gone brings it back. Callers that want the key removed have to run removeKeys
        // afterwards.
        ok = RegCreateKeyExA(key, part.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &next, nullptr) ==
             ERROR_SUCCESS;
        if (key != HKEY_LOCAL_MACHINE)
            RegCloseKey(key);
        key = ok ? next : HKEY_LOCAL_MACHINE;
        // After the last part `end` is the size of the path, so `start` goes one past it and ends
        // the loop.
        start = end + 1;
    }
    if (ok)
        ok = RegSetValueExA(key, "Linked", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&linked), sizeof linked) ==
             ERROR_SUCCESS;
    if (key != HKEY_LOCAL_MACHINE)
        RegCloseKey(key);
    return ok;
}

void record(const std::string& id, const std::string& controlKey)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The stored size includes the terminating zero, as REG_SZ data should.
    RegSetValueExA(key, id.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(controlKey.c_str()),
                   static_cast<DWORD>(controlKey.size() + 1));
    RegCloseKey(key);
}

// The keys a registration made, from the Linked value's key
// (...DeviceClasses\{guid}\##?#USB#VID_x&PID_y#ID#{guid}\#REF\Control): the
// interface key, and the device's key under Enum (USB\VID_x&PID_y\ID).
void removeKeys(const std::string& controlKey)
{
    // The last "\#" is the one before the reference. It is there even when the reference is empty,
    // since the path then ends in "\#\Control". The option checks keep '\' and '#' out of the
    // reference, so it cannot produce a later match.
    size_t reference = controlKey.rfind("\\#");
    size_t name = controlKey.rfind('\\', reference == std::string::npos ? 0 : reference - 1);
    if (reference == std::string::npos || name == std::string::npos)
        return;
    std::string interfaceKey = controlKey.substr(0, reference);
    // "##?#" + instance id with '#' for '\\' + "#{guid}"
    std::string device = interfaceKey.substr(name + 1);
    size_t guid = device.rfind("#{");
    // For "##?#USB#VID_1234&PID_5678#SIM1#{guid}" this cuts out "USB#VID_1234&PID_5678#SIM1",
    // which becomes "USB\VID_1234&PID_5678\SIM1" below. Text of another shape leaves the Enum
    // branch alone, so a malformed record does not delete from there.
    if (device.compare(0, 4, "##?#") == 0 && guid != std::string::npos && guid > 4) {
        device = device.substr(4, guid - 4);
        for (char& c : device)
            if (c == '#')
                c = '\\';
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, ("System\\CurrentControlSet\\Enum\\" + device).c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, ("System\\CurrentControlSet\\Enum\\" + device).c_str());
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, interfaceKey.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, interfaceKey.c_str());
}

void forget(const std::string& id)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, id.c_str());
    RegCloseKey(key);
}

// Creates a symbolic link when `target` is given and a directory otherwise. The handle goes into
// namespaceObjects, which owns it: callers may use it but must not close it. On failure it returns
// null, with the reason in `status`.
HANDLE makeObject(HANDLE root, const std::wstring& name, const std::wstring* target, LONG& status)
{
    static auto createDirectory = reinterpret_cast<CreateDirectoryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtCreateDirectoryObject")));
    static auto createLink = reinterpret_cast<CreateSymbolicLinkObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtCreateSymbolicLinkObject")));
    // Reported when ntdll lacks either function. Native status codes signal failure by being
    // negative, so this one reads as a failure too.
    status = -1;
    if (!createDirectory || !createLink)
        return nullptr;
    // The native structure wants a pointer to writable characters, hence a copy that lives until
    // the call returns.
    std::wstring nameCopy = name;
    CountedUnicode objectName = {static_cast<USHORT>(nameCopy.size() * 2), static_cast<USHORT>(nameCopy.size() * 2),
                                 &nameCopy[0]};
    ObjectAttributes attributes = {sizeof(ObjectAttributes), root, &objectName, kCaseInsensitive, nullptr, nullptr};
    HANDLE handle = nullptr;
    if (target) {
        std::wstring targetCopy = *target;
        CountedUnicode targetName = {static_cast<USHORT>(targetCopy.size() * 2),
                                     static_cast<USHORT>(targetCopy.size() * 2), &targetCopy[0]};
        status = createLink(&handle, kSymbolicLinkAllAccess, &attributes, &targetName);
    } else {
        status = createDirectory(&handle, kDirectoryAllAccess, &attributes);
    }
    if (status < 0)
        return nullptr;
    // These objects are not created as permanent, so the system drops their names when the last
    // handle closes. Keeping the handle is what keeps the route working, and it is also why a
    // killed simulator leaves no links behind.
    namespaceObjects[namespaceCount++] = handle;
    return handle;
}

// \??\<path component> -> \PrinterSim_<id>[\<reference>]\PIPE0x -> the named pipes.
bool routePipes(const std::string& devicePath, const std::string& id, const std::string& pipeBase, std::string& error)
{
    std::string tail = devicePath.substr(4); // after "\\?\"
    size_t slash = tail.find('\\');
    std::string device = tail.substr(0, slash);
    std::string reference = slash == std::string::npos ? std::string() : tail.substr(slash + 1);

    LONG status;
    std::wstring directoryName = wide("\\PrinterSim_" + id);
    HANDLE directory = makeObject(nullptr, directoryName, nullptr, status);
    if (!directory) {
        error = "cannot create object directory (status " + std::to_string(status) + ")";
        return false;
    }
    HANDLE pipesHome = directory;
    if (!reference.empty()) {
        pipesHome = makeObject(directory, wide(reference), nullptr, status);
        if (!pipesHome) {
            error = "cannot create reference directory (status " + std::to_string(status) + ")";
            return false;
        }
    }
    for (const char* pipe : {"PIPE00", "PIPE01"}) {
        std::wstring target = wide("\\Device\\NamedPipe\\" + pipeBase + "." + pipe);
        if (!makeObject(pipesHome, wide(pipe), &target, status)) {
            error = "cannot create pipe link (status " + std::to_string(status) + ")";
            return false;
        }
    }
    // Made last, so that the device path starts to resolve only when both pipe links are in place.
    if (!makeObject(nullptr, wide("\\??\\" + device), &directoryName, status)) {
        error = "cannot create device link (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

} // namespace

// Both the creator of the event and the liveness test in clearStaleRegistrations depend on this
// name, so it should be built nowhere else.
std::string stopEventName(const std::string& id) { return "printer-sim-stop-" + id; }

void clearStaleRegistrations(const std::string& ownId)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    std::vector<std::string> stale;
    for (DWORD index = 0;; ++index) {
        char name[256];
        char data[1024];
        DWORD nameSize = sizeof name;
        // One byte is held back for the terminator added below, because registry strings need not
        // be stored with one.
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize) !=
            ERROR_SUCCESS)
            break;
        data[dataSize] = 0;
        // A running simulator keeps its stop event open.
        HANDLE alive = ownId == name ? nullptr : OpenEventA(SYNCHRONIZE, FALSE, stopEventName(name).c_str());
        if (alive) {
            // Closed at once, since our handle would itself keep the event in existence and make a
            // dead simulator seem to be running.
            CloseHandle(alive);
            continue;
        }
        setLinked(data, 0);
        removeKeys(data);
        stale.push_back(name);
    }
    // Deleting inside the loop above would shift the indexes of the remaining values and make the
    // enumeration skip some.
    for (const std::string& name : stale)
        RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
}

bool registerDevice(const SimOptions& options, const std::string& pipeBase, std::string& devicePath, std::string& error)
{
    std::string instanceId = "USB\\VID_" + upper(options.vid) + "&PID_" + upper(options.pid) + "\\" + options.id;
    std::string reference = options.reference;
    if (options.pathLength) {
        // "\\?\" + instance id + "#{guid}", then "\" and the reference.
        size_t bare = 4 + instanceId.size() + 1 + kGuidText.size();
        if (options.pathLength < bare + 2) {
            error = "--path-length must be at least " + std::to_string(bare + 2);
            return false;
        }
        reference = "ref";
        reference.resize(options.pathLength - bare - 1, 'x');
    }

    HDEVINFO set = SetupDiCreateDeviceInfoList(&kUsbPrintInterface, nullptr);
    if (set == INVALID_HANDLE_VALUE) {
        error = "SetupDiCreateDeviceInfoList failed";
        return false;
    }
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    bool ok = true;
    if (SetupDiCreateDeviceInfoA(set, instanceId.c_str(), &kUsbPrintInterface, nullptr, nullptr, 0, &device)) {
        ok = SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr);
    } else {
        // Left by an earlier run: take it over.
        ok = SetupDiOpenDeviceInfoA(set, instanceId.c_str(), nullptr, 0, &device);
    }
    SP_DEVICE_INTERFACE_DATA entry = {};
    entry.cbSize = sizeof entry;
    ok = ok && SetupDiCreateDeviceInterfaceA(set, &device, &kUsbPrintInterface,
                                             reference.empty() ? nullptr : reference.c_str(), 0, &entry);
    char detailBuffer[1024];
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detailBuffer);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    ok = ok && SetupDiGetDeviceInterfaceDetailA(set, &entry, detail, sizeof detailBuffer, nullptr, nullptr);
    DWORD lastError = GetLastError();
    SetupDiDestroyDeviceInfoList(set);
    if (!ok) {
        error = "cannot create the device interface (error " + std::to_string(lastError) + ")";
        return false;
    }
    devicePath = detail->DevicePath;

    if (!routePipes(devicePath, options.id, pipeBase, error))
        return false;

    std::string interfaceKey = "##?#" + instanceId + "#" + kGuidText;
    for (char& c : interfaceKey)
        if (c == '\\')
            c = '#';
    registeredControlKey = kClassKey + "\\" + interfaceKey + "\\#" + reference + "\\Control";
    registeredId = options.id;
    record(options.id, registeredControlKey);
    if (!setLinked(registeredControlKey, 1)) {
        error = "cannot set Linked";
        return false;
    }
    return true;
}

void unregisterDevice()
{
    if (!registeredControlKey.empty()) {
        // Absent first, so that a reader enumerating now skips it.
        setLinked(registeredControlKey, 0);
        removeKeys(registeredControlKey);
        // Comes after removeKeys: if the process dies in between, the record is still there for
        // the next start.
        forget(registeredId);
        registeredControlKey.clear();
    }
    // Runs even when no control key was set, which releases the objects left by a routePipes that
    // failed halfway. Handles close in reverse order of creation, so the device link goes first.
    while (namespaceCount > 0)
        CloseHandle(namespaceObjects[--namespaceCount]);
}
