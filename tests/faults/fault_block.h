/*
 * What the fault copy of the program and the fault driver share: the calls
 * that can be made to fail, the kinds of object whose creation and release
 * the copy counts, and the block of a named file mapping through which the
 * copy reports. The driver makes the mapping before it starts the copy and
 * names it in TARVIK_FAULT ("MAPPING", "MAPPING CALL INDEX" or, to fail a
 * call of the failure path, "MAPPING CALL INDEX PROVOKING-CALL INDEX"), so
 * it outlives the process and can be read after exit.
 */
#pragma once
#include <cstdint>

#define FAULT_CALLS(X) \
    X(runtimeMalloc) X(malloc) X(_beginthread) X(InitCommonControls) X(DialogBoxParamA) \
    X(SetupDiGetClassDevsA) X(SetupDiEnumDeviceInterfaces) X(SetupDiGetDeviceInterfaceDetailA) \
    X(CreateFileA) X(WriteFile) X(ReadFile) X(GetOverlappedResult) \
    X(GetEnvironmentVariableA) X(fopen) X(fwrite) X(fclose) X(remove) X(ShellExecuteA) \
    X(LookupIconIdFromDirectoryEx) X(CreateIconFromResourceEx) X(GetDC) X(CreateCompatibleBitmap) \
    X(SetDIBits) X(GetObjectA) X(CreateBitmap) X(CreateCompatibleDC) X(SelectObject) X(SetBkColor) \
    X(BitBlt) X(LoadCursorA) X(CreateFontA) X(BeginPaint) X(GetCursorPos) X(ScreenToClient) \
    X(SetWindowTextA) X(GetWindowTextLengthA) X(GetWindowTextA) X(MessageBoxA) \
    X(MultiByteToWideChar) X(SetWindowTextW) X(MessageBoxW) X(HeapAlloc)

enum FaultCall : int32_t {
#define FAULT_ENUM(name) kCall_##name,
    FAULT_CALLS(FAULT_ENUM)
#undef FAULT_ENUM
    kFaultCallCount
};

inline const char* faultCallName(int32_t call)
{
    static const char* const names[] = {
#define FAULT_NAME(name) #name,
        FAULT_CALLS(FAULT_NAME)
#undef FAULT_NAME
    };
    return call >= 0 && call < kFaultCallCount ? names[call] : "?";
}

// Objects the program makes and must give back; each counts up on a
// successful creation and down on a successful release.
enum FaultObject : int32_t {
    kHeapBlocks,   // malloc/free, HeapAlloc/HeapFree
    kGdiObjects,   // bitmaps and fonts: DeleteObject
    kDeviceContexts, // CreateCompatibleDC/DeleteDC, GetDC/ReleaseDC, BeginPaint/EndPaint
    kUserObjects,  // icons: DestroyIcon
    kKernelHandles, // files and pipes: CloseHandle
    kDeviceSets,   // SetupDiGetClassDevsA/SetupDiDestroyDeviceInfoList
    kStreams,      // fopen/fclose
    kFaultObjectCount
};

inline const char* faultObjectName(int32_t kind)
{
    static const char* const names[] = {"heap blocks", "GDI objects", "device contexts", "USER objects",
                                        "kernel handles", "device sets", "streams"};
    return kind >= 0 && kind < kFaultObjectCount ? names[kind] : "?";
}

constexpr char kFaultVariable[] = "TARVIK_FAULT";

struct FaultBlock {
    int32_t attached;              // the copy found the block
    int32_t calls[kFaultCallCount]; // calls made so far, failed ones included
    int32_t plannedCall;           // -1: none
    int32_t plannedIndex;          // 1 is the first call
    int32_t injected;              // the planned call was made and failed
    char site[128];                // where: "function detail"
    int32_t live[kFaultObjectCount];
    int32_t notepadOpens;          // ShellExecuteA of "notepad" that were let through
    char notepadParameters[300];   // the last one's parameters
    int32_t commandPipeOpens;      // cycles the simulator has seen
    int32_t provokingCall;         // -1: none; failed first, to take the failure path
    int32_t provokingIndex;
    int32_t provoked;              // the provoking call was made and failed
    int32_t callsAtProvoking[kFaultCallCount]; // the counts right after it
};
