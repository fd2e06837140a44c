/*
 * Report normalizer: rewrites the raw report, in place, into aligned
 * "key : value" lines with CR LF ends, feeding each line to the summary step.
 */
#pragma once
#include <cstdint>

// Length of the longest key of the report being normalized.
extern int32_t keyWidth;

// `buffer` is the report buffer (kReportBufferSize bytes) holding a
// NUL-terminated raw report that is not empty. False, with the buffer as it
// was, when the room for the rewrite cannot be had.
bool normalizeReport(char* buffer);

// Pass 1 for one raw line [line, end), which holds no CR: writes its rebuilt
// lines ("key:value" or text, each ended by CR) at `out` and returns the end
// of what it wrote, never more than the line's length plus one byte. Pair
// keys widen keyWidth.
char* rebuildLine(char* out, const char* line, const char* end);
