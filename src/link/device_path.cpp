/*
 * The text side of printer discovery: recognising a supported printer by the
 * vendor identifier in its device-interface path, and building the paths of
 * the interface's two pipe files in a fixed 260-byte buffer.
 */
#include "link/device_path.h"

#include <cstring>
#include <string_view>

const char* const VendorPatterns[4] = {"vid_04e8", "vid_0924", "vid_413c", "vid_03f0"};

namespace {

// Length of `text`, but never looking at more than `limit` bytes of it;
// returns `limit` when no NUL came first.
uint32_t boundedLength(const char* text, uint32_t limit)
{
    uint32_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}

} // namespace

bool matchesVendor(const char* devicePath)
{
    // Only the path's own room in the detail record is searched, NUL or not.
    const std::string_view path(devicePath, boundedLength(devicePath, kDevicePathRoom));
    for (const char* pattern : VendorPatterns)
        if (path.find(pattern) != std::string_view::npos)
            return true;
    return false;
}

bool pipePathFor(const char* devicePath, const char* suffix, char* out)
{
    out[0] = '\0';
    // The platform hands over paths of up to 255 characters; those longer
    // than 252 leave no room for the suffix and its NUL, and are refused
    // rather than cut (a cut path could name some other file). The scan stops
    // at the end of the path's room in the detail record.
    const uint32_t pathLength = boundedLength(devicePath, kDevicePathRoom);
    const uint32_t suffixLength = boundedLength(suffix, kPathBufferSize);
    if (pathLength + suffixLength + 1 > kPathBufferSize)
        return false;
    std::memcpy(out, devicePath, pathLength);
    std::memcpy(out + pathLength, suffix, suffixLength);
    out[pathLength + suffixLength] = '\0';
    return true;
}
