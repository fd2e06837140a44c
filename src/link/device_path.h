/*
 * The text side of printer discovery: which device-interface paths belong to
 * a supported printer, and the paths of an interface's two pipe files.
 */
#pragma once
#include <cstdint>

// Size of the heap buffers for device and pipe paths.
constexpr uint32_t kPathBufferSize = 260;
// The device path stands in the interface detail record (one such buffer)
// after the record's 4-byte size word, so only the rest is the path's.
constexpr uint32_t kDetailPathOffset = 4;
constexpr uint32_t kDevicePathRoom = kPathBufferSize - kDetailPathOffset;

// USB vendor identifiers as device paths spell them, in the order tried.
extern const char* const VendorPatterns[4];

// Both take `devicePath` where it stands in the detail record and look at no
// more than its kDevicePathRoom bytes, whether a NUL comes in them or not.

// True when the path holds one of the VendorPatterns (case-sensitive, anywhere).
bool matchesVendor(const char* devicePath);

// Writes devicePath followed by suffix ("\\PIPE00" or "\\PIPE01") and a NUL
// into `out` (kPathBufferSize bytes). False, with nothing usable in `out`,
// when the result would not fit.
bool pipePathFor(const char* devicePath, const char* suffix, char* out);
