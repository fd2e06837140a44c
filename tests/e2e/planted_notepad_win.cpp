/*
 * A stand-in for a notepad.exe that lands in a download folder: if it is
 * ever started, it leaves planted-ran.txt beside itself with its command
 * line, and ends. The export test puts it in the program's current folder
 * and expects it never to run.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* name = std::strrchr(path, '\\');
    if (name == nullptr)
        return 1;
    std::strcpy(name + 1, "planted-ran.txt");
    if (std::FILE* file = std::fopen(path, "wb")) {
        std::fputs(commandLine, file);
        std::fclose(file);
    }
    return 0;
}
