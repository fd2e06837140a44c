/*
 * Fuzz target: the report normalizer with the summary step, on any text the
 * session could leave in the report buffer: the bytes up to the first NUL, at
 * most 102,399 of them, in a heap block of exactly 102,400 bytes. Checks on
 * the displayed report:
 *   - it ends with a NUL inside the block;
 *   - it is whole lines, each ended by CR LF, none of them empty;
 *   - a text line holds no colon and neither starts nor ends with a space;
 *   - a pair line has " : " at column `keyWidth`, a key padded to that width
 *     that starts with no space (unless it is all padding) and a value that
 *     neither starts nor ends with a space;
 *   - nothing is lost: without the spaces and line ends it is the raw text
 *     without its spaces and CRs, or a beginning of it when the report had to
 *     be cut; when it cannot have been cut, all of it, and some pair line
 *     has a key of exactly `keyWidth` bytes;
 *   - each summary field is written at most once, the CRUM with at most 11
 *     bytes, and (when nothing was cut) the other three with the value of a
 *     pair line;
 *   - the displayed report, keyWidth and the summary fields are byte for byte
 *     those of the plain second implementation (tests/report/plain_report),
 *     the cut after the last whole line that fits included.
 *
 * Built a second time with STRETCH_TO_LIMIT: then the first two input bytes
 * choose a length from 98,000 to 102,399 bytes and the rest is repeated up to
 * it, so that every run meets the end of the buffer and the cut after the last
 * whole line. Those runs are slow, a millisecond or more each.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "query/maintenance_session.h"
#include "report/normalizer.h"
#include "report/summary.h"
#include "plain_report.h"

// The checks walk every byte of a 100 KB report; left out of the coverage
// that guides the fuzzer, they neither slow it down nor count as progress.
#if defined(__clang__)
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define NO_COVERAGE
#endif

namespace {

constexpr uint32_t kTextCapacity = kReportBufferSize - 1;

struct FieldRecord {
    int writes = 0;
    std::string text;
};
FieldRecord fields[4];

void fail(const char* invariant)
{
    std::fprintf(stderr, "normalizer invariant broken: %s\n", invariant);
    std::abort();
}

// Walks the raw text's content, the bytes that are neither spaces nor CRs,
// so that the displayed report's content can be matched against it in order.
struct RawContent {
    const char* at;
    const char* end;

    NO_COVERAGE bool next(char c)
    {
        while (at < end && (*at == ' ' || *at == '\r'))
            ++at;
        if (at == end || *at != c)
            return false;
        ++at;
        return true;
    }
    NO_COVERAGE bool exhausted()
    {
        while (at < end && (*at == ' ' || *at == '\r'))
            ++at;
        return at == end;
    }
};

// No displayed report can be longer than this; when it is within the buffer,
// no cut can have happened. A rebuilt report is at most one byte longer than
// the raw one, it has at most one line per raw line plus one per colon, and
// display adds to a line at most keyWidth + 2 bytes.
NO_COVERAGE uint64_t displayedBound(const std::string& raw, int32_t width)
{
    uint64_t lines = 0, colons = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        colons += raw[i] == ':';
        lines += raw[i] != '\r' && (i == 0 || raw[i - 1] == '\r');
    }
    return raw.size() + 1 + (lines + colons) * (uint64_t(width) + 2);
}

NO_COVERAGE bool equals(const char* bytes, size_t length, const std::string& text)
{
    return length == text.size() && std::memcmp(bytes, text.data(), length) == 0;
}

NO_COVERAGE void checkDisplayed(const char* block, const std::string& raw)
{
    const char* nul = static_cast<const char*>(std::memchr(block, '\0', kReportBufferSize));
    if (nul == nullptr)
        fail("no NUL inside the report buffer");
    const int32_t width = keyWidth;
    if (width < 0 || uint32_t(width) > kTextCapacity)
        fail("keyWidth out of range");
    const size_t padded = size_t(width);

    RawContent content{raw.data(), raw.data() + raw.size()};
    bool fieldSeen[3] = {false, false, false};
    size_t longestKey = 0;
    const char* line = block;
    while (line < nul) {
        const char* cr = static_cast<const char*>(std::memchr(line, '\r', size_t(nul - line)));
        if (cr == nullptr)
            fail("the last line is not ended by CR LF");
        if (cr + 1 == nul || cr[1] != '\n')
            fail("a CR not followed by LF");
        const size_t length = size_t(cr - line);
        if (length == 0)
            fail("an empty line");

        const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
        if (colon == nullptr) {
            if (line[0] == ' ' || line[length - 1] == ' ')
                fail("a text line starts or ends with a space");
        } else {
            if (size_t(colon - line) != padded + 1 || line[padded] != ' ' || line[padded + 2] != ' ')
                fail("a pair line without its \" : \" at column keyWidth");
            size_t keyLength = padded;
            while (keyLength > 0 && line[keyLength - 1] == ' ')
                --keyLength;
            if (keyLength > 0 && line[0] == ' ')
                fail("a key starts with a space");
            longestKey = std::max(longestKey, keyLength);
            const char* value = line + padded + 3;
            const size_t valueLength = length - padded - 3;
            if (valueLength > 0 && (value[0] == ' ' || value[valueLength - 1] == ' '))
                fail("a value starts or ends with a space");
            for (int field = 0; field < 3; ++field)
                fieldSeen[field] = fieldSeen[field] || equals(value, valueLength, fields[field].text);
        }
        for (size_t i = 0; i < length; ++i)
            if (line[i] != ' ' && !content.next(line[i]))
                fail("the displayed report is not the raw report (or a beginning of it)");
        line = cr + 2;
    }

    if (displayedBound(raw, width) > kTextCapacity)
        return; // may have been cut
    if (!content.exhausted())
        fail("lines lost although the displayed report fits the buffer");
    if (width > 0 && longestKey != padded)
        fail("keyWidth is not the length of the longest key");
    for (int field = 0; field < 3; ++field)
        if (fields[field].writes > 0 && !fieldSeen[field])
            fail("a summary field holds no pair line's value");
}

NO_COVERAGE void checkAgainstPlainRules(const char* block, const std::string& raw)
{
    const PlainReport plain = plainReport(raw);
    if (std::strcmp(block, plain.displayed.c_str()) != 0)
        fail("the displayed report differs from the plain rules'");
    if (keyWidth != plain.width)
        fail("keyWidth differs from the plain rules'");
    for (int field = 0; field < 4; ++field)
        if ((fields[field].writes > 0) != plain.written[field] || fields[field].text != plain.field[field])
            fail("a summary field differs from the plain rules'");
}

} // namespace

void setSummaryField(SummaryField field, const char* text)
{
    FieldRecord& record = fields[int(field)];
    if (++record.writes > 1)
        fail("a summary field written twice");
    record.text = text;
    if (field == SummaryField::Crum && record.text.size() > 11)
        fail("a CRUM text longer than 11 bytes");
}

extern "C" NO_COVERAGE int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string raw;
#ifdef STRETCH_TO_LIMIT
    if (size < 3)
        return 0;
    const size_t target = kTextCapacity - (uint32_t(data[0]) | uint32_t(data[1]) << 8) % (kTextCapacity - 98000 + 1);
    const char* unit = reinterpret_cast<const char*>(data + 2);
    const size_t unitLength = strnlen(unit, size - 2);
    if (unitLength == 0)
        return 0;
    raw.reserve(target);
    while (raw.size() < target)
        raw.append(unit, std::min(unitLength, target - raw.size()));
#else
    const char* text = reinterpret_cast<const char*>(data);
    raw.assign(text, strnlen(text, std::min<size_t>(size, kTextCapacity)));
#endif

    // The report buffer as the worker hands it over: the raw text and its NUL
    // in a block of exactly the report size.
    char* block = static_cast<char*>(std::malloc(kReportBufferSize));
    std::memcpy(block, raw.data(), raw.size());
    block[raw.size()] = '\0';
    for (FieldRecord& record : fields)
        record = FieldRecord();

    normalizeReport(block);
    checkDisplayed(block, raw);
    checkAgainstPlainRules(block, raw);
    std::free(block);
    return 0;
}
