/*
 * What the fault copy of the program and the fault driver share: the calls
 * that can be made to fail, the kinds of object whose creation and release
 * the copy counts, and the block of a named file mapping through which the
 * copy reports. The driver makes the mapping before it starts the copy and
 * names it in TARVIK_FAULT: "MAPPING", or "MAPPING CALL INDEX [CALL INDEX]..."
 * to fail those calls (the first of several makes the path the others are
 * on, a failed read for one). The mapping outlives the process, so it can
 * be read after exit.
 *
 * A call's site is where it returns to, relative to the image base; the
 * driver names the function that holds it from the copy's symbol listing.
 */
#pragma once
#include <cstdint>

#define FAULT_CALLS(X) \
    X(malloc) X(calloc) X(realloc) X(_beginthread) X(InitCommonControls) X(DialogBoxParamA) \
    X(SetupDiGetClassDevsA) X(SetupDiEnumDeviceInterfaces) X(SetupDiGetDeviceInterfaceDetailA) \
    X(CreateFileA) X(WriteFile) X(ReadFile) X(GetOverlappedResult) X(CancelIo) \
    X(GetEnvironmentVariableA) X(fopen) X(fwrite) X(fclose) X(remove) X(ShellExecuteA) \
    X(LookupIconIdFromDirectoryEx) X(CreateIconFromResourceEx) X(GetDC) X(CreateCompatibleBitmap) \
    X(SetDIBits) X(GetObjectA) X(CreateBitmap) X(CreateCompatibleDC) X(SelectObject) X(SetBkColor) \
    X(BitBlt) X(LoadCursorA) X(CreateFontA) X(BeginPaint) X(GetCursorPos) X(ScreenToClient) \
    X(SetWindowTextA) X(GetWindowTextLengthA) X(GetWindowTextA) X(MessageBoxA) \
    X(MultiByteToWideChar) X(SetWindowTextW) X(MessageBoxW) \
    X(fputs) X(fflush) X(CreateDirectoryA) X(RemoveDirectoryA) X(SHGetFolderPathA) X(FormatMessageA) \
    X(SetConsoleCtrlHandler) X(SetDllDirectoryA) X(GetSystemDirectoryA) X(GetConsoleProcessList)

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
    kHeapBlocks,   // malloc, calloc, realloc / free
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
constexpr int kMaxFaults = 3;
constexpr int kTrailSize = 8;
constexpr int kDetailSize = 40;
constexpr int kTrackedSize = 512;
constexpr int kLogSize = 2048;

struct PlannedFault {
    int32_t call;     // -1: none
    int32_t index;    // 1 is the first call
    int32_t injected; // the call was made and failed
    uint32_t site;    // where it was called from
    char detail[64];  // what it was about: a size, a pipe, a command, a file...
};

// Every counted call in the order made (up to kLogSize of them): the
// capture driver tells a run's phases and what a fault had already done
// from it.
struct CallRecord {
    int32_t call;
    int32_t index;
    uint32_t site;
    char detail[kDetailSize];
};

// One object of the kinds made and given back one for one (heap blocks,
// kernel handles, device sets, streams), while it lives: what is left at
// exit is named by where it was made and what it was.
struct TrackedObject {
    int32_t kind;   // FaultObject
    uint32_t value; // the pointer or handle; 0 for a free entry
    uint32_t site;
    uint32_t size;  // a heap block's
    char name[24];  // a file's or pipe's name
};

// A window text or message box call made after the last planned fault:
// where a fallback shows.
struct TrailCall {
    int32_t call;
    int32_t index;
    uint32_t site;
};

struct FaultBlock {
    int32_t attached;               // the copy found the block
    int32_t calls[kFaultCallCount]; // calls made since start-up, failed ones included
    int32_t faultCount;
    PlannedFault faults[kMaxFaults];
    int32_t callsAtFirst[kFaultCallCount]; // the counts right after the first fault
    int32_t live[kFaultObjectCount];
    int32_t startupAllocations;     // the runtime's before start-up ended: passed on, not counted
    int32_t notepadOpens;           // ShellExecuteA of a notepad.exe: counted, not carried out
    char notepadFile[300];          // the last one's file, as the program named it
    char notepadParameters[300];    // the last one's parameters
    int32_t linkOpens;              // any other ShellExecuteA (the banner's link), likewise
    char linkTarget[300];           // the last one's file
    int32_t commandPipeOpens;       // cycles the simulator has seen
    int32_t trailCount;
    TrailCall trail[kTrailSize];
    int32_t logCount;               // calls made; those past kLogSize are not in the log
    CallRecord log[kLogSize];
    int32_t trackedOverflow;        // objects that found no free entry (their release is not counted)
    TrackedObject tracked[kTrackedSize];
};
