/*
 * The text side of the report export: the path of the temporary report file,
 * the value of TEMP followed by "\\Info.sgi", and that path in quotes as
 * Notepad's parameter.
 */
#pragma once
#include <cstdint>

constexpr uint32_t kExportPathSize = 256;

// `path` holds what the TEMP lookup wrote and `lookupResult` is what the lookup
// returned (characters copied, or the size it needed, or 0 when unset). Appends
// "\\Info.sgi" and returns true when the value is present and the whole path
// fits in kExportPathSize bytes; otherwise returns false and the caller exports
// nothing.
bool composeExportPath(char* path, uint32_t lookupResult);

// Size of the quoted parameter: the longest path (255 characters), two quotes
// and the NUL.
constexpr uint32_t kQuotedExportPathSize = kExportPathSize + 2;

// Writes `path` between double quotes into `quoted` (`size` bytes) and returns
// true when it fits with its NUL. `path` is read no further than
// kExportPathSize bytes; a path without a NUL there is refused. On false,
// `quoted` holds the empty string.
bool quoteExportPath(const char* path, char* quoted, uint32_t size);
