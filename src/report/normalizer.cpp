/*
 * Report normalizer. Pass 1 rebuilds every raw line into clean "key:value"
 * and text lines and finds the longest key; pass 2 writes the displayed
 * lines, padded to that key, and hands each line to the summary step.
 *
 * Report lines are short (17 bytes on average), so what costs is every
 * library call and every second look at a line. Lines are found with one
 * memchr each and colons with one search that serves all lines up to the
 * colon it found; positions are handed down rather than found again, and
 * short pieces are moved with plain word copies. Pass 1 reads the report
 * buffer and writes the scratch block, pass 2 reads the scratch block and
 * writes the report buffer, so neither pass copies a whole text first.
 *
 * Room: a rebuilt line is never longer than its raw line and the CR after
 * it, so pass 1 needs no checks; pass 2 checks room once per displayed line
 * and ends the display after the last whole line that fits with its NUL.
 * The summary step still sees every line.
 */
#include "report/normalizer.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "query/maintenance_session.h"
#include "report/summary.h"

int32_t keyWidth = 0;

namespace {

constexpr uint32_t kTextCapacity = kReportBufferSize - 1;

// ---- searching and copying within a line ----

const char* findByte(const char* p, const char* end, char byte)
{
    return static_cast<const char*>(memchr(p, byte, static_cast<size_t>(end - p)));
}

// The first `byte` in [p, end), or end: where a line or a key ends.
const char* findOrEnd(const char* p, const char* end, char byte)
{
    const char* found = findByte(p, end, byte);
    return found ? found : end;
}

// The first two spaces in a row in [p, end), or null. Values are short and
// full of single spaces: a plain loop beats a library call per space, and
// testing both bytes as one number keeps a lone space from costing a branch
// (two spaces read the same in either byte order).
const char* findGap(const char* p, const char* end)
{
    for (; p + 1 < end; ++p) {
        uint16_t two;
        memcpy(&two, p, 2);
        if (two == 0x2020)
            return p;
    }
    return nullptr;
}

// The colon search of one text. One search serves every line up to the
// colon it found, so lines without a colon cost no search of their own, and
// the colon after a line's first one is found only once.
struct ColonSearch {
    const char* end;
    const char* next; // the first colon at or after where it last looked, or end
};

ColonSearch colonSearch(const char* begin, const char* end)
{
    return ColonSearch{end, findOrEnd(begin, end, ':')};
}

// The first colon at or after `p`, or the end of the text.
const char* colonAt(ColonSearch& search, const char* p)
{
    if (search.next < p)
        search.next = findOrEnd(p, search.end, ':');
    return search.next;
}

// Pieces of up to 16 bytes are moved as two overlapping word loads and
// stores, which compile to plain moves; nothing outside [begin, end) and its
// copy is read or written.
char* copy(char* out, const char* begin, const char* end)
{
    const size_t count = static_cast<size_t>(end - begin);
    if (count >= 8 && count <= 16) {
        uint64_t head, tail;
        memcpy(&head, begin, 8);
        memcpy(&tail, end - 8, 8);
        memcpy(out, &head, 8);
        memcpy(out + count - 8, &tail, 8);
    } else if (count >= 4 && count < 8) {
        uint32_t head, tail;
        memcpy(&head, begin, 4);
        memcpy(&tail, end - 4, 4);
        memcpy(out, &head, 4);
        memcpy(out + count - 4, &tail, 4);
    } else if (count < 4) {
        for (size_t i = 0; i < count; ++i)
            out[i] = begin[i];
    } else {
        memcpy(out, begin, count);
    }
    return out + count;
}

// `count` spaces, as word stores: the last one ends where the padding ends,
// so nothing past it is written.
char* appendSpaces(char* out, uint32_t count)
{
    static const char spaces[9] = "        ";
    if (count < 8) {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = ' ';
        return out + count;
    }
    for (uint32_t i = 0; i + 8 <= count; i += 8)
        memcpy(out + i, spaces, 8);
    memcpy(out + count - 8, spaces, 8);
    return out + count;
}

// ---- pass 1: rebuilt lines ----

// Appends the text without its leading and trailing spaces.
char* appendTrimmed(char* out, const char* begin, const char* end)
{
    while (begin < end && *begin == ' ')
        ++begin;
    while (end > begin && end[-1] == ' ')
        --end;
    return copy(out, begin, end);
}

// One pair line, "key:value" and CR, cut at `colon`, the text's first colon;
// the key's length is offered to keyWidth.
char* appendPair(char* out, const char* text, const char* colon, const char* end)
{
    char* const key = out;
    out = appendTrimmed(out, text, colon);
    const int32_t keyLength = static_cast<int32_t>(out - key);
    if (keyLength > keyWidth)
        keyWidth = keyLength;
    *out++ = ':';
    out = appendTrimmed(out, colon + 1, end);
    *out++ = '\r';
    return out;
}

// Pairs stand side by side, parted by two or more spaces, and the search for
// that gap starts after the spaces that follow a pair's colon, so those never
// part pairs. Two more rules settle what that leaves open:
//  - in the line's last pair that holds a colon (no colon after its gap),
//    a colon followed by two or more spaces and then a run whose first colon
//    is followed by a space or ends the line has an empty value, and that run
//    is the next pair: «A:  B: 2» is A, then B / 2, while «Time:   12:30»
//    stays one pair, and «A:  B: x  C: 3», which the gap rule settles, is
//    A / «B: x», then C / 3;
//  - a pair text without a colon is the line's closing text and becomes a
//    text line: «A: 1  B: 2  note» ends with «note».
// `colon` is the line's first colon.
char* appendPairs(char* out, const char* line, const char* colon, const char* end)
{
    const char* pair = line;
    for (;;) {
        if (colon == nullptr) {
            // Closing text; a tail of spaces leaves no line.
            char* const text = out;
            out = appendTrimmed(out, pair, end);
            if (out > text)
                *out++ = '\r';
            return out;
        }
        const char* value = colon + 1;
        while (value < end && *value == ' ')
            ++value;
        const char* gap = findGap(value, end);
        if (value - colon > 2 && (gap == nullptr || findByte(gap, end, ':') == nullptr)) {
            // No colon lies at or after the gap, so one found lies before it.
            const char* next = findByte(value, end, ':');
            if (next != nullptr && (next + 1 == end || next[1] == ' ')) {
                out = appendPair(out, pair, colon, colon + 1);
                pair = value;
                colon = next;
                continue;
            }
        }
        if (gap == nullptr)
            return appendPair(out, pair, colon, end);
        out = appendPair(out, pair, colon, gap);
        pair = gap + 1;
        colon = findByte(pair, end, ':');
    }
}

// Rebuilds the line [line, stop), choosing by its number of colons.
char* rebuildLine(char* out, const char* line, const char* stop, ColonSearch& colons)
{
    const char* colon = colonAt(colons, line);
    if (colon >= stop) {
        out = appendTrimmed(out, line, stop);
        *out++ = '\r';
        return out;
    }
    if (colonAt(colons, colon + 1) >= stop)
        return appendPair(out, line, colon, stop);
    return appendPairs(out, line, colon, stop);
}

// Pass 1 over the raw report; returns the length of the rebuilt text, which
// `out` holds NUL-terminated. Runs of CRs separate like one, and empty lines
// never reach a line handler.
uint32_t rebuildReport(const char* raw, uint32_t length, char* out)
{
    char* at = out;
    const char* const end = raw + length;
    ColonSearch colons = colonSearch(raw, end);
    for (const char* p = raw; p < end;) {
        const char* stop = findOrEnd(p, end, '\r');
        if (stop > p)
            at = rebuildLine(at, p, stop, colons);
        // Never longer than the raw text so far, plus the CR that a last
        // line without one gains: the scratch block's last byte at most.
        assert(at - out <= stop - raw + 1);
        p = stop + 1;
    }
    uint32_t rebuilt = static_cast<uint32_t>(at - out);
    // That CR would leave no room for the NUL: the end of the text ends the
    // line just as well.
    if (rebuilt > kTextCapacity)
        rebuilt = kTextCapacity;
    out[rebuilt] = '\0';
    return rebuilt;
}

// ---- pass 2: displayed lines ----

// Bytes of one displayed line: a pair line's " : " is two bytes more than its
// colon, and its key is padded to `width`; every line ends in CR LF.
uint32_t displayedLength(const char* line, const char* colon, const char* end, int32_t width)
{
    uint32_t length = static_cast<uint32_t>(end - line) + 2;
    if (colon != nullptr) {
        const uint32_t keyLength = static_cast<uint32_t>(colon - line);
        length += 2;
        if (width > 0 && static_cast<uint32_t>(width) > keyLength)
            length += static_cast<uint32_t>(width) - keyLength;
    }
    return length;
}

// One displayed line; `colon` is the line's first colon, or null for a text
// line. The caller has made room for its displayedLength.
char* appendAligned(char* out, const char* line, const char* colon, const char* end, int32_t width)
{
    if (colon == nullptr) {
        out = copy(out, line, end);
    } else {
        out = copy(out, line, colon);
        const uint32_t keyLength = static_cast<uint32_t>(colon - line);
        if (width > 0 && static_cast<uint32_t>(width) > keyLength)
            out = appendSpaces(out, static_cast<uint32_t>(width) - keyLength);
        memcpy(out, " : ", 3);
        out = copy(out + 3, colon + 1, end);
    }
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

// Pass 2 over the rebuilt text, NUL-terminated at `length`; writes the
// displayed report into `out`.
void displayReport(char* rebuilt, uint32_t length, char* out)
{
    SummaryScan scan;
    uint32_t used = 0;
    bool full = false;
    char* const end = rebuilt + length;
    ColonSearch colons = colonSearch(rebuilt, end);
    for (char* line = rebuilt; line < end;) {
        char* stop = const_cast<char*>(findOrEnd(line, end, '\r'));
        if (stop > line) {
            // A rebuilt line's first colon ends its key.
            const char* colon = colonAt(colons, line);
            if (colon >= stop)
                colon = nullptr;
            // The summary step takes whole lines, NUL-terminated.
            *stop = '\0';
            scanSummaryLine(scan, line);
            if (!full) {
                const uint32_t size = displayedLength(line, colon, stop, keyWidth);
                if (size <= kTextCapacity - used) {
                    appendAligned(out + used, line, colon, stop, keyWidth);
                    used += size;
                } else {
                    // Nothing after a line that did not fit, so no line goes
                    // missing from the middle of the report.
                    full = true;
                }
            }
        }
        line = stop + 1;
    }
    out[used] = '\0';
}

} // namespace

char* rebuildLine(char* out, const char* line, const char* end)
{
    ColonSearch colons = colonSearch(line, end);
    return rebuildLine(out, line, end, colons);
}

void normalizeReport(char* buffer)
{
    keyWidth = 0;
    char* scratch = static_cast<char*>(malloc(kReportBufferSize));
    if (scratch == nullptr)
        return;
    // A raw report holds at most kTextCapacity bytes; never read past that.
    const uint32_t rawLength = static_cast<uint32_t>(strnlen(buffer, kTextCapacity));
    const uint32_t rebuilt = rebuildReport(buffer, rawLength, scratch);
    // The format the displayed lines follow, "%-<keyWidth>s : %s\r\n" for pair
    // lines and "%s\r\n" for text lines, is written out directly, so report
    // text is never read as a format.
    displayReport(scratch, rebuilt, buffer);
    free(scratch);
}
