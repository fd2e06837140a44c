/*
 * Fuzz target: the text side of discovery on random device paths of 0 to 300
 * bytes, handed over as the platform does: inside a 260-byte heap block (the
 * interface detail record), starting at byte 4 after the record's size word.
 * A path of 256 bytes or more fills the record and has no NUL, so any scan
 * that does not stop at the record's end shows up under AddressSanitizer.
 * Checks: the vendor match is true exactly when one of the patterns stands in
 * the path; each pipe path is the device path and its suffix when they fit
 * the 260-byte path buffer with the NUL, and is refused (leaving an empty
 * string) when they do not.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/device_path.h"

namespace {

void fail(const char* invariant)
{
    std::fprintf(stderr, "discovery invariant broken: %s\n", invariant);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 300)
        return 0;
    char* record = static_cast<char*>(std::malloc(kPathBufferSize));
    const uint32_t cbSize = 5; // what the 32-bit platform finds there
    std::memcpy(record, &cbSize, sizeof cbSize);
    char* devicePath = record + kDetailPathOffset;
    const size_t placed = size < kDevicePathRoom ? size : kDevicePathRoom;
    std::memcpy(devicePath, data, placed);
    if (placed < kDevicePathRoom)
        devicePath[placed] = '\0';
    const std::string path(devicePath, strnlen(devicePath, placed));

    bool holdsPattern = false;
    for (const char* pattern : VendorPatterns)
        holdsPattern = holdsPattern || path.find(pattern) != std::string::npos;
    if (matchesVendor(devicePath) != holdsPattern)
        fail("matchesVendor disagrees with a search of the path");

    char* out = static_cast<char*>(std::malloc(kPathBufferSize));
    for (const char* suffix : {"\\PIPE00", "\\PIPE01"}) {
        const bool fits = path.size() + std::strlen(suffix) + 1 <= kPathBufferSize;
        if (pipePathFor(devicePath, suffix, out) != fits)
            fail(fits ? "a pipe path that fits was refused" : "a pipe path that does not fit was accepted");
        if (fits ? path + suffix != out : out[0] != '\0')
            fail(fits ? "the pipe path is not the device path and its suffix" : "a refused pipe path left text behind");
    }
    std::free(out);
    std::free(record);
    return 0;
}
