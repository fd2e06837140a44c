/*
 * Benchmark of normalizeReport on realistic reports of about 1 KB and 10 KB,
 * the largest that is still displayed whole (about 71 KB: displayed, these
 * reports are some 1.4 times as long) and 100 KB (cut at the end of the
 * buffer, the rest only summary-scanned), beside a baseline that runs the
 * same algorithm but appends the way strcat does, finding the end of the
 * text before every append, and a one-pass copy of the raw lines. The gap to
 * the baseline is why the normalizer keeps a write position.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "query/maintenance_session.h"
#include "report/normalizer.h"
#include "report/summary.h"

void setSummaryField(SummaryField, const char* text)
{
    benchmark::DoNotOptimize(text);
}

namespace {

constexpr size_t kTextCapacity = kReportBufferSize - 1;

// Report blocks with every line shape a printer sends, repeated with a running
// number until the report is `size` bytes or as close below as whole blocks
// get, or until it has `blocks` blocks.
std::string makeReport(size_t size, int blocks = -1)
{
    std::string report;
    for (int block = 0; block != blocks; ++block) {
        char n[16];
        snprintf(n, sizeof n, "%d", block);
        std::string lines = std::string("SYSTEM INFORMATION ") + n + "\r" +
            "Model Name : Demo Laser 100\r" +
            "   Machine Serial Number:   ZX0123456789   \r" +
            "\r   \r" +
            "Firmware Version: V1.00.0" + n + "\r" +
            "Tray 1: Letter  Tray 2: A4  Tray 3: Legal\r" +
            "  Page Count  \r" +
            "Total Pages Printed   :   " + n + "\r" +
            "Start: 08:15  Mode: Auto\r" +
            "Paper  Size: A4  Color: Mono\r" +
            "Toner CRUM-ABCDEFGHIJKLMNOP\r" +
            "Imaging Unit CRUM-99999999999\r" +
            "Network Settings\r" +
            "IP Address: 192.168.0." + n + "  Subnet Mask: 255.255.255.0\r" +
            "Time: 12:30\r";
        if (report.size() + lines.size() > size)
            break;
        report += lines;
    }
    return report;
}

size_t displayedLines(const std::string& report)
{
    std::vector<char> buffer(kReportBufferSize);
    memcpy(buffer.data(), report.c_str(), report.size() + 1);
    normalizeReport(buffer.data());
    size_t lines = 0;
    for (const char* p = buffer.data(); (p = strstr(p, "\r\n")) != nullptr; p += 2)
        ++lines;
    return lines;
}

// Whole when every block's lines are displayed, none cut at the buffer's end.
bool displayedWhole(const std::string& report)
{
    static const size_t perBlock = displayedLines(makeReport(kTextCapacity, 1));
    size_t blocks = 0;
    for (size_t at = 0; (at = report.find("SYSTEM INFORMATION", at)) != std::string::npos; ++at)
        ++blocks;
    return displayedLines(report) == blocks * perBlock;
}

// The raw size of the largest report of whole blocks that is displayed whole.
int64_t largestWholeReport()
{
    size_t size = 0;
    for (int blocks = 1;; ++blocks) {
        const std::string report = makeReport(kTextCapacity, blocks);
        if (report.size() >= kTextCapacity || !displayedWhole(report))
            return static_cast<int64_t>(size);
        size = report.size();
    }
}

// The baseline: the same passes, each append preceded by strlen of the text
// so far, and aligned lines formatted with snprintf at the end of the text.
namespace strcat_style {

int32_t width;
bool full;

void append(char* out, const char* text)
{
    if (full || strlen(out) + strlen(text) > kTextCapacity) {
        full = true;
        return;
    }
    strcat(out, text);
}

int32_t appendTrimmed(char* out, char* text)
{
    while (*text == ' ')
        ++text;
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = '\0';
    append(out, text);
    return static_cast<int32_t>(length);
}

void appendPair(char* out, char* text)
{
    char* colon = strchr(text, ':');
    *colon = '\0';
    int32_t keyLength = appendTrimmed(out, text);
    if (keyLength > width)
        width = keyLength;
    append(out, ":");
    appendTrimmed(out, colon + 1);
    append(out, "\r");
}

void appendPairs(char* out, char* line)
{
    char* pair = line;
    for (;;) {
        char* colon = strchr(pair, ':');
        if (colon == nullptr) {
            if (appendTrimmed(out, pair) > 0)
                append(out, "\r");
            return;
        }
        char* value = colon + 1;
        while (*value == ' ')
            ++value;
        char* gap = strstr(value, "  ");
        if (value - colon > 2 && (gap == nullptr || strchr(gap, ':') == nullptr)) {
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

void rebuildLine(char* out, char* line)
{
    int colons = 0;
    for (const char* p = line; *p != '\0'; ++p)
        colons += *p == ':';
    if (colons == 0) {
        appendTrimmed(out, line);
        append(out, "\r");
    } else if (colons == 1) {
        appendPair(out, line);
    } else {
        appendPairs(out, line);
    }
}

void appendAligned(char* out, char* line, const char* format)
{
    size_t used = strlen(out);
    char* colon = strchr(line, ':');
    int written;
    if (colon != nullptr) {
        *colon = '\0';
        written = snprintf(out + used, kReportBufferSize - used, format, line, colon + 1);
    } else {
        written = snprintf(out + used, kReportBufferSize - used, "%s\r\n", line);
    }
    if (written < 0 || used + written > kTextCapacity) {
        out[used] = '\0';
        full = true;
    }
}

template <typename Handler>
void forEachLine(char* text, Handler handle)
{
    char* p = text;
    while (*p != '\0') {
        char* stop = strchr(p, '\r');
        if (stop == nullptr) {
            handle(p);
            return;
        }
        *stop = '\0';
        if (stop != p)
            handle(p);
        p = stop + 1;
    }
}

void normalize(char* buffer)
{
    width = 0;
    char* scratch = static_cast<char*>(malloc(kReportBufferSize));
    if (scratch == nullptr)
        return;
    strcpy(scratch, buffer);
    buffer[0] = '\0';
    full = false;
    forEachLine(scratch, [buffer](char* line) { rebuildLine(buffer, line); });
    strcpy(scratch, buffer);
    buffer[0] = '\0';
    full = false;
    char format[64];
    snprintf(format, sizeof format, "%%-%ds : %%s\r\n", static_cast<int>(width));
    SummaryScan scan;
    forEachLine(scratch, [&](char* line) {
        scanSummaryLine(scan, line);
        if (!full)
            appendAligned(buffer, line, format);
    });
    free(scratch);
}

} // namespace strcat_style

// One pass that finds each raw line with memchr and copies it with memcpy:
// what reading and writing the raw report once costs. No rewrite gets by
// with that little (the displayed report is longer, here some 1.4 times, and
// two passes read it), so it is a yardstick, not a bound.
void copyLines(char* buffer)
{
    static char out[kReportBufferSize];
    const size_t length = strnlen(buffer, kTextCapacity);
    const char* p = buffer;
    const char* end = buffer + length;
    char* at = out;
    while (p < end) {
        const char* stop = static_cast<const char*>(memchr(p, '\r', static_cast<size_t>(end - p)));
        if (stop == nullptr)
            stop = end;
        memcpy(at, p, static_cast<size_t>(stop - p));
        at += stop - p;
        p = stop + 1;
    }
    *at = '\0';
    benchmark::DoNotOptimize(out);
}

template <void (*Normalize)(char*)>
void run(benchmark::State& state)
{
    const std::string report = makeReport(static_cast<size_t>(state.range(0)));
    std::vector<char> buffer(kReportBufferSize);
    for (auto _ : state) {
        // The copy is part of both variants' times alike.
        memcpy(buffer.data(), report.c_str(), report.size() + 1);
        Normalize(buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(report.size()));
    state.counters["raw_bytes"] = static_cast<double>(report.size());
    state.counters["shown_bytes"] = static_cast<double>(strlen(buffer.data()));
    state.counters["whole"] = displayedWhole(report) ? 1 : 0;
    state.counters["time_per_byte"] = benchmark::Counter(static_cast<double>(report.size()),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

void BM_normalizeReport(benchmark::State& state)
{
    run<normalizeReport>(state);
}

void BM_strcatBaseline(benchmark::State& state)
{
    run<strcat_style::normalize>(state);
}

void BM_rawLineCopy(benchmark::State& state)
{
    run<copyLines>(state);
}

// With repetitions, the fastest one is the figure least disturbed by
// whatever else the machine is doing.
double fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

void sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1024)->Arg(10 * 1024)->Arg(largestWholeReport())->Arg(kTextCapacity);
    benchmark->ComputeStatistics("min", fastest);
}

BENCHMARK(BM_normalizeReport)->Apply(sizes);
BENCHMARK(BM_strcatBaseline)->Apply(sizes);
BENCHMARK(BM_rawLineCopy)->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
