/*
 * The text side of printer discovery: which device-interface paths belong to
 * a supported printer, and the paths of an interface's two pipe files.
 */
#pragma once
#include <cstdint>

// Size of the heap buffers for device and pipe paths.
constexpr uint32_t kPathBufferSize = 260;

// USB vendor identifiers as device paths spell them, in the order tried.
extern const char* const VendorPatterns[4];

// True when the path holds one of the VendorPatterns (case-sensitive, anywhere).
bool matchesVendor(const char* devicePath);

// Writes devicePath followed by suffix ("\\PIPE00" or "\\PIPE01") and a NUL
// into `out` (kPathBufferSize bytes). False, with nothing usable in `out`,
// when the result would not fit.
bool pipePathFor(const char* devicePath, const char* suffix, char* out);
