/*
 * The DLL search of both exes, narrowed at start-up (see dll_search.h).
 * SetDllDirectoryA("") takes the current folder out; where kernel32 has
 * SetDefaultDllDirectories (Windows 8 on, Windows 7 with its update), only
 * the system folder is searched at all. It is looked up, not imported: an
 * import kernel32 lacks would keep the exe from starting on a Windows 7
 * without that update.
 */
#include "startup/dll_search.h"

#include <windows.h>

void narrowDllSearch()
{
    // "", not nullptr: nullptr puts the default search back, current folder
    // and all. The two differ only where SetDefaultDllDirectories is
    // missing (a Windows 7 without its update), where this call alone
    // narrows the search; and Wine's SetDllDirectoryA("") alone keeps the
    // current folder in it, unlike Windows', so no test under Wine can
    // tell them apart.
    SetDllDirectoryA("");
    using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
    // kernel32 is in every process: its handle is always there.
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
    // Defensive: Wine and Windows 8 on have it; only a Windows 7 without its
    // update, which no test runs, takes the other way.
    if (setDefault != nullptr)
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
