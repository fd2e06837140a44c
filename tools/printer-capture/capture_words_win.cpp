/*
 * The Windows half of printer-capture's words: a Windows error code as the
 * tool's own words say it (capture_words.cpp), or else as Windows words it,
 * with the code in brackets after it.
 */
#include <string>

#include <windows.h>

#include "capture_win.h"
#include "capture_words.h"

// The codes the portable words are for, as winerror.h names them.
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND && kErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
                  kErrorAccessDenied == ERROR_ACCESS_DENIED && kErrorWriteProtect == ERROR_WRITE_PROTECT &&
                  kErrorNotReady == ERROR_NOT_READY && kErrorGenFailure == ERROR_GEN_FAILURE &&
                  kErrorSharingViolation == ERROR_SHARING_VIOLATION && kErrorHandleDiskFull == ERROR_HANDLE_DISK_FULL &&
                  kErrorDiskFull == ERROR_DISK_FULL && kErrorInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER &&
                  kErrorInvalidName == ERROR_INVALID_NAME && kErrorBusy == ERROR_BUSY &&
                  kErrorFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE && kErrorPipeBusy == ERROR_PIPE_BUSY &&
                  kErrorDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED,
              "the error codes of the tool's words");

namespace {

std::string reason(DWORD code, bool printer)
{
    const char* own = ownWords(code, printer);
    std::string text = own != nullptr ? own : "";
    if (own == nullptr) {
        char buffer[256] = {};
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, sizeof buffer, nullptr);
        while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' ||
                              buffer[length - 1] == '.' || buffer[length - 1] == ' '))
            buffer[--length] = 0;
        text = length > 0 ? buffer : "Windows gave no reason";
        if (length > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
            text[0] = char(text[0] - 'A' + 'a');
    }
    return text + " (Windows error " + std::to_string(code) + ")";
}

} // namespace

std::string folderReason(DWORD code) { return reason(code, false); }
std::string printerReason(DWORD code) { return reason(code, true); }
