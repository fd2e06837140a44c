/*
 * Report normalizer. Pass 1 rebuilds every raw line into clean "key:value"
 * and text lines and finds the longest key; pass 2 writes the displayed
 * lines, padded to that key, and hands each line to the summary step.
 *
 * Both passes read their lines from a heap scratch copy and append to the
 * report buffer through a write position, so a report costs time linear in
 * its size. The displayed report is cut after its last whole line that fits
 * the buffer with its NUL; the summary step still sees every line.
 */
#include "report/normalizer.h"

#include <cstdlib>
#include <cstring>

#include "query/maintenance_session.h"
#include "report/summary.h"

int32_t keyWidth = 0;

namespace {

constexpr uint32_t kTextCapacity = kReportBufferSize - 1;

// Makes room for `count` more bytes; when they do not fit, drops the partial
// line (never a cut line) and takes nothing more.
bool reserve(ReportText& out, uint32_t count)
{
    if (out.full)
        return false;
    if (count > out.capacity - out.length) {
        out.full = true;
        out.length = out.lineEnd;
        out.text[out.length] = '\0';
        return false;
    }
    return true;
}

bool appendBytes(ReportText& out, const char* bytes, uint32_t count)
{
    if (!reserve(out, count))
        return false;
    memcpy(out.text + out.length, bytes, count);
    out.length += count;
    out.text[out.length] = '\0';
    return true;
}

bool appendSpaces(ReportText& out, uint32_t count)
{
    if (!reserve(out, count))
        return false;
    memset(out.text + out.length, ' ', count);
    out.length += count;
    out.text[out.length] = '\0';
    return true;
}

// Ends a rebuilt line with its CR. A rebuilt report is never longer than the
// raw one, except by the CR of a last raw line that had none; when that CR is
// what does not fit, the end of the text ends the line just as well.
void endRebuiltLine(ReportText& out)
{
    if (out.full)
        return;
    if (out.length == out.capacity) {
        out.full = true;
        out.lineEnd = out.length;
        return;
    }
    appendBytes(out, "\r", 1);
    out.lineEnd = out.length;
}

// Calls `handle` with each non-empty CR-separated line of `text`, cut in place.
template <typename Handler>
void forEachLine(char* text, uint32_t length, Handler handle)
{
    char* p = text;
    char* end = text + length;
    while (p < end) {
        if (*p == '\r') {
            ++p;
            continue;
        }
        char* stop = static_cast<char*>(memchr(p, '\r', end - p));
        if (stop == nullptr)
            stop = end;
        *stop = '\0';
        handle(p);
        p = stop + 1;
    }
}

} // namespace

ReportText startReportText(char* buffer, uint32_t capacity)
{
    buffer[0] = '\0';
    return ReportText{buffer, 0, capacity, 0, false};
}

int32_t appendTrimmed(ReportText& out, char* text)
{
    while (*text == ' ')
        ++text;
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = '\0';
    appendBytes(out, text, static_cast<uint32_t>(length));
    return static_cast<int32_t>(length);
}

void appendPair(ReportText& out, char* text)
{
    uint32_t start = out.lineEnd;
    char* colon = strchr(text, ':');
    *colon = '\0';
    int32_t keyLength = appendTrimmed(out, text);
    appendBytes(out, ":", 1);
    appendTrimmed(out, colon + 1);
    endRebuiltLine(out);
    // Only a key that made it into the text may widen the column.
    if (out.lineEnd > start && keyLength > keyWidth)
        keyWidth = keyLength;
}

// Pairs stand side by side, parted by two or more spaces, and the search for
// that gap starts after the spaces that follow a pair's colon, so those never
// part pairs. Two more rules settle what that leaves open:
//  - a colon followed by two or more spaces and then a run (up to the next
//    gap) whose first colon is followed by a space or ends the line has an
//    empty value, and that run is the next pair: «A:  B: 2» is A, then B / 2,
//    while «Time:   12:30» stays one pair;
//  - a pair text without a colon is the line's closing text and becomes a
//    text line: «A: 1  B: 2  note» ends with «note».
void appendPairs(ReportText& out, char* line)
{
    char* pair = line;
    for (;;) {
        char* colon = strchr(pair, ':');
        if (colon == nullptr) {
            // Closing text; a tail of spaces leaves no line.
            if (appendTrimmed(out, pair) > 0)
                endRebuiltLine(out);
            return;
        }
        char* value = colon + 1;
        while (*value == ' ')
            ++value;
        char* gap = strstr(value, "  ");
        if (value - colon > 2) {
            char* next = strchr(value, ':');
            if (next != nullptr && (gap == nullptr || next < gap) && (next[1] == ' ' || next[1] == '\0')) {
                colon[1] = '\0';
                appendPair(out, pair);
                pair = value;
                continue;
            }
        }
        if (gap == nullptr) {
            appendPair(out, pair);
            return;
        }
        *gap = '\0';
        appendPair(out, pair);
        pair = gap + 1;
    }
}

void rebuildLine(ReportText& out, char* line)
{
    int colons = 0;
    for (const char* p = line; *p != '\0' && colons < 2; ++p)
        if (*p == ':')
            ++colons;
    if (colons == 0) {
        appendTrimmed(out, line);
        endRebuiltLine(out);
    } else if (colons == 1) {
        appendPair(out, line);
    } else {
        appendPairs(out, line);
    }
}

void appendAligned(ReportText& out, const char* line, int32_t width)
{
    const char* colon = strchr(line, ':');
    if (colon != nullptr) {
        uint32_t keyLength = static_cast<uint32_t>(colon - line);
        appendBytes(out, line, keyLength);
        if (width > 0 && static_cast<uint32_t>(width) > keyLength)
            appendSpaces(out, static_cast<uint32_t>(width) - keyLength);
        appendBytes(out, " : ", 3);
        appendBytes(out, colon + 1, static_cast<uint32_t>(strlen(colon + 1)));
    } else {
        appendBytes(out, line, static_cast<uint32_t>(strlen(line)));
    }
    appendBytes(out, "\r\n", 2);
    if (!out.full)
        out.lineEnd = out.length;
}

void normalizeReport(char* buffer)
{
    keyWidth = 0;
    char* scratch = static_cast<char*>(malloc(kReportBufferSize));
    if (scratch == nullptr)
        return;

    // A raw report holds at most kTextCapacity bytes; never read past that.
    uint32_t length = static_cast<uint32_t>(strnlen(buffer, kTextCapacity));
    memcpy(scratch, buffer, length);
    scratch[length] = '\0';

    ReportText out = startReportText(buffer, kTextCapacity);
    forEachLine(scratch, length, [&out](char* line) { rebuildLine(out, line); });

    memcpy(scratch, out.text, out.length + 1);
    length = out.length;

    // The format the displayed lines follow: "%-<keyWidth>s : %s\r\n" for pair
    // lines, "%s\r\n" for text lines; appendAligned writes it out directly so
    // that report text is never read as a format.
    out = startReportText(buffer, kTextCapacity);
    SummaryScan scan;
    forEachLine(scratch, length, [&out, &scan](char* line) {
        scanSummaryLine(scan, line);
        appendAligned(out, line, keyWidth);
    });

    free(scratch);
}
