/*
 * Why a file could not be read, as Windows says it: the error the system
 * call behind the C runtime's left, which tells more than errno does (a
 * file another program holds without sharing is only "access denied" to
 * errno). The simulator's own words for the errors a user meets here,
 * Windows' English ones for the rest.
 */
#include <string>

#include <windows.h>

#include "sim_plan.h"

std::string readFailure(int error)
{
    const DWORD code = GetLastError();
    if (code == ERROR_SUCCESS)
        return errnoWords(error);
    const char* own = code == ERROR_FILE_NOT_FOUND       ? "it does not exist"
                      : code == ERROR_PATH_NOT_FOUND     ? "the folder it should be in does not exist"
                      : code == ERROR_ACCESS_DENIED      ? "access is denied"
                      : code == ERROR_SHARING_VIOLATION  ? "another program is using it"
                      : code == ERROR_FILENAME_EXCED_RANGE ? "the path is too long"
                                                          : nullptr;
    std::string text;
    if (own) {
        text = own;
    } else {
        char buffer[256] = {};
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, sizeof buffer, nullptr);
        while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' || buffer[length - 1] == '.' ||
                              buffer[length - 1] == ' '))
            buffer[--length] = 0;
        text = length > 0 ? buffer : "Windows gave no reason";
        if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
            text[0] = char(text[0] - 'A' + 'a');
    }
    return text + " (Windows error " + std::to_string(code) + ")";
}
