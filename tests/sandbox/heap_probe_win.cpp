/*
 * heap_probe MODE: misuses the heap in one known way, for the check that a
 * heap-checked run (cmake/wine-sandbox --heap) fails on it; `clean` misuses
 * nothing. Through the runtime's malloc and free, as the program takes its
 * blocks. `child MODE` runs MODE in a child process whose output goes to a
 * file, as the drivers start the program and the capture tool, and ends
 * well whatever the child did: the run must fail all the same.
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* mode = argv[1];
    if (!std::strcmp(mode, "child") && argc > 2)
        return runChild(argv[2]);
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
