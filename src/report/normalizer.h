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

// The text a pass writes into the report buffer. Appends go to `length`, the
// text stays NUL-terminated, and it never grows past `capacity` bytes; an
// append that does not fit takes the text back to `lineEnd`, the end of its
// last whole line, and marks it full so that nothing is appended after it.
struct ReportText {
    char* text;
    uint32_t length;
    uint32_t capacity;
    uint32_t lineEnd;
    bool full;
};

// An empty text over `buffer`, which holds `capacity` bytes plus the NUL.
ReportText startReportText(char* buffer, uint32_t capacity);

// Line operations of the two passes. `line` and `text` are NUL-terminated and
// are trimmed and cut where they lie.
void rebuildLine(ReportText& out, char* line);
int32_t appendTrimmed(ReportText& out, char* text);
void appendPair(ReportText& out, char* text);
void appendPairs(ReportText& out, char* line);
// One displayed line; pair lines get their key padded to `width` bytes.
void appendAligned(ReportText& out, const char* line, int32_t width);
