/*
 * heap_probe MODE: misuses the heap in one known way, for the check that a
 * heap-checked run (cmake/wine-sandbox --heap) fails on it; `clean` misuses
 * nothing. Through the runtime's malloc and free, as the program takes its
 * blocks. `child MODE` runs MODE in a child process whose output goes to a
 * file, as the drivers start the program and the capture tool, and ends
 * well whatever the child did: the run must fail all the same. `dialog
 * [SECONDS]` misuses nothing either: it opens a dialog with a text in the
 * system's code page and closes it after SECONDS (default half a second),
 * so that whatever a heap check reports in such a run is Wine's own.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

// Out of the compiler's sight, so that the misuse is done as written.
char* volatile block;

int runChild(const char* mode)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string outputPath = std::string(temp) + "heap-probe-child.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE)
        return 2;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::string line = "\"" + std::string(self) + "\" " + mode;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        return 2;
    CloseHandle(output);
    WaitForSingleObject(info.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    DeleteFileA(outputPath.c_str());
    std::printf("child %s exited with %#lx\n", mode, static_cast<unsigned long>(code));
    return 0;
}

INT_PTR CALLBACK closeSoon(HWND dialog, UINT message, WPARAM, LPARAM openMs)
{
    switch (message) {
    case WM_INITDIALOG:
        SetTimer(dialog, 1, static_cast<UINT>(openMs), nullptr);
        return TRUE;
    case WM_TIMER:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// A dialog of one text, made in memory as a template would give it, the
// text converted from the system's code page (932 under a Japanese locale).
int openDialog(UINT openMs)
{
    alignas(4) WORD layout[256] = {};
    DLGTEMPLATE* dialog = reinterpret_cast<DLGTEMPLATE*>(layout);
    dialog->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_SETFONT;
    dialog->cdit = 1;
    dialog->cx = 200;
    dialog->cy = 60;
    WORD* at = reinterpret_cast<WORD*>(dialog + 1);
    *at++ = 0; // no menu
    *at++ = 0; // the dialog class
    at += MultiByteToWideChar(CP_ACP, 0, "heap_probe", -1, reinterpret_cast<wchar_t*>(at), 32);
    *at++ = 8;
    at += MultiByteToWideChar(CP_ACP, 0, "MS Shell Dlg", -1, reinterpret_cast<wchar_t*>(at), 32);
    at = reinterpret_cast<WORD*>((reinterpret_cast<ULONG_PTR>(at) + 3) & ~ULONG_PTR(3));
    DLGITEMTEMPLATE* item = reinterpret_cast<DLGITEMTEMPLATE*>(at);
    item->style = WS_CHILD | WS_VISIBLE | SS_LEFT;
    item->x = 10;
    item->y = 10;
    item->cx = 180;
    item->cy = 20;
    item->id = 100;
    at = reinterpret_cast<WORD*>(item + 1);
    *at++ = 0xFFFF;
    *at++ = 0x0082; // static
    // "Printer" in katakana, as code page 932 bytes.
    at += MultiByteToWideChar(CP_ACP, 0, "\x83\x76\x83\x8A\x83\x93\x83\x5E\x81\x5B", -1,
                              reinterpret_cast<wchar_t*>(at), 32);
    *at++ = 0; // no creation data
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog, nullptr, closeSoon, openMs);
    std::printf("heap_probe: dialog closed (code page %u)\n", GetACP());
    return result == 0 ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* mode = argv[1];
    if (!std::strcmp(mode, "child") && argc > 2)
        return runChild(argv[2]);
    if (!std::strcmp(mode, "dialog"))
        return openDialog(argc > 2 ? static_cast<UINT>(std::atoi(argv[2]) * 1000) : 500);
    // A line of our own on stderr: the heap check's filter passes it on.
    std::fprintf(stderr, "heap_probe: %s\n", mode);
    block = static_cast<char*>(std::malloc(10));
    if (!block)
        return 2;
    if (!std::strcmp(mode, "clean")) {
        block[9] = 1;
        std::free(block);
    } else if (!std::strcmp(mode, "overrun")) {
        block[10] = 1; // one byte past the block
        std::free(block);
    } else if (!std::strcmp(mode, "write-after-free")) {
        std::free(block);
        block[0] = 1;
        std::free(std::malloc(20));
    } else if (!std::strcmp(mode, "double-free")) {
        std::free(block);
        std::free(block);
    } else {
        return 2;
    }
    std::printf("heap_probe: %s done\n", mode);
    return 0;
}
