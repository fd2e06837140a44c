/*
 * Child processes for the tests: start one from a command line, wait for
 * it with a limit and end it when the limit passes, so that no test leaves
 * a process of its own behind.
 */
#include <windows.h>

#include <cstdlib>

#include "test_support.h"

unsigned waitLimitMs(unsigned ms)
{
    static const unsigned factor = [] {
        char text[16] = {};
        const DWORD length = GetEnvironmentVariableA("TEST_WAIT_FACTOR", text, sizeof text);
        const unsigned long value = length > 0 && length < sizeof text ? std::strtoul(text, nullptr, 10) : 1;
        return value >= 1 && value <= 100 ? static_cast<unsigned>(value) : 1u;
    }();
    if (ms == INFINITE)
        return ms;
    return ms > (INFINITE - 1) / factor ? INFINITE - 1 : ms * factor;
}

std::string quoted(const std::string& argument)
{
    return argument.find_first_of(" \t&") == std::string::npos ? argument : "\"" + argument + "\"";
}

bool startProcess(const std::string& commandLine, ChildProcess& process)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::string line = commandLine; // CreateProcessA may write to it
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    process.handle = info.hProcess;
    process.id = info.dwProcessId;
    return true;
}

bool startProcessIn(const std::string& commandLine, const std::string& folder, const std::string& outputPath,
                    ChildProcess& process, unsigned long creationFlags)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!outputPath.empty()) {
        // Inheritable, so that the child can write to it; the tests make no
        // other handle inheritable, so nothing else goes along.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE)
            return false;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION info = {};
    std::string line = commandLine; // CreateProcessA may write to it
    BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, output != INVALID_HANDLE_VALUE, creationFlags, nullptr,
                                  folder.empty() ? nullptr : folder.c_str(), &startup, &info);
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
    if (!started)
        return false;
    CloseHandle(info.hThread);
    process.handle = info.hProcess;
    process.id = info.dwProcessId;
    return true;
}

int finishProcess(ChildProcess& process, unsigned waitMs)
{
    if (!process.handle)
        return -3;
    int code = -2;
    if (WaitForSingleObject(process.handle, waitLimitMs(waitMs)) == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        GetExitCodeProcess(process.handle, &exitCode);
        code = static_cast<int>(exitCode);
    } else {
        TerminateProcess(process.handle, 99);
        // Ended means gone: nothing of it may outlive the caller's cleanup.
        WaitForSingleObject(process.handle, INFINITE);
    }
    CloseHandle(process.handle);
    process = ChildProcess();
    return code;
}

bool waitUntil(const std::function<bool()>& done, unsigned timeoutMs)
{
    const DWORD start = GetTickCount();
    const DWORD limit = waitLimitMs(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (GetTickCount() - start > limit)
            return false;
        Sleep(20);
    }
}
