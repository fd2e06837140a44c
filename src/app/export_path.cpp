/*
 * The text side of the report export: the value of TEMP, as its lookup left
 * it in the 256-byte path buffer, followed by "\\Info.sgi"; and the quoted
 * form Notepad gets. Plain copies, no formatted output: the program pulls in
 * no printf family (the runtime's is large).
 */
#include "app/export_path.h"

#include <cstring>

namespace {

const char kFileName[] = "\\Info.sgi";
constexpr uint32_t kFileNameLength = sizeof kFileName - 1;
// The longest TEMP value that leaves room for the file name and the NUL.
constexpr uint32_t kMaxFolderLength = kExportPathSize - kFileNameLength - 1;

} // namespace

bool composeExportPath(char* path, uint32_t lookupResult)
{
    // Unset or empty (0), longer than fits, or too long to have been copied
    // at all (the lookup then returns the size it needs and the buffer
    // content is undefined, so nothing in it is read).
    bool usable = lookupResult != 0 && lookupResult <= kMaxFolderLength;
    // The lookup says how many characters it copied; a buffer that does not
    // agree was not written by it and is not trusted.
    if (usable) {
        const void* nul = std::memchr(path, '\0', lookupResult + 1);
        usable = nul == path + lookupResult;
    }
    if (!usable) {
        // Leave an empty path, so that the delete at close names no file.
        path[0] = '\0';
        return false;
    }
    std::memcpy(path + lookupResult, kFileName, kFileNameLength + 1);
    return true;
}

bool quoteExportPath(const char* path, char* quoted, uint32_t size)
{
    if (size == 0)
        return false;
    quoted[0] = '\0';
    const void* nul = std::memchr(path, '\0', kExportPathSize);
    if (nul == nullptr)
        return false;
    const uint32_t length = static_cast<uint32_t>(static_cast<const char*>(nul) - path);
    // The path, two quotes and the NUL.
    if (length + 3 > size)
        return false;
    quoted[0] = '"';
    std::memcpy(quoted + 1, path, length);
    quoted[length + 1] = '"';
    quoted[length + 2] = '\0';
    return true;
}
