/*
 * The text side of the report export: the path of the temporary report file,
 * the value of TEMP followed by "\\Info.sgi".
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
