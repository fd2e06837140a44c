/*
 * Report normalizer: rewrites the raw report, in place, into aligned
 * "key : value" lines with CR LF ends, feeding each line to the summary step.
 */
#pragma once
#include <cstdint>

// Length of the longest key of the report being normalized.
extern int32_t keyWidth;

// `buffer` is the report buffer (kReportBufferSize bytes) holding a
// NUL-terminated raw report that is not empty.
void normalizeReport(char* buffer);
