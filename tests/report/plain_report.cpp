/*
 * The report rules written out the slow way: every rule is its own pass over
 * whole strings, with no positions handed on and no search shared, so that it
 * shares no mistake with the fast normalizer.
 */
#include "plain_report.h"

#include <cstring>
#include <utility>
#include <vector>

#include "query/maintenance_session.h"

namespace {

const size_t kCapacity = kReportBufferSize - 1;

// The non-empty runs between CRs.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t stop = text.find('\r', start);
        if (stop == std::string::npos)
            stop = text.size();
        if (stop > start)
            lines.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return lines;
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    while (begin < text.size() && text[begin] == ' ')
        ++begin;
    size_t end = text.size();
    while (end > begin && text[end - 1] == ' ')
        --end;
    return text.substr(begin, end - begin);
}

size_t colonsIn(const std::string& text)
{
    size_t count = 0;
    for (char c : text)
        count += c == ':';
    return count;
}

// A rebuilt line, without its CR.
std::string pairLine(const std::string& text)
{
    const size_t colon = text.find(':');
    return trimmed(text.substr(0, colon)) + ":" + trimmed(text.substr(colon + 1));
}

// Cuts a line (or what is left of it) into pair texts, as [begin, end) in
// it: after a text's first colon and the spaces that follow it, the first two
// spaces in a row end the text, and the next one starts at the second of
// them. What is left once no colon remains is one text without a colon.
std::vector<std::pair<size_t, size_t>> pairTexts(const std::string& line)
{
    std::vector<std::pair<size_t, size_t>> texts;
    size_t start = 0;
    for (;;) {
        const size_t colon = line.find(':', start);
        if (colon == std::string::npos) {
            texts.emplace_back(start, line.size());
            return texts;
        }
        size_t value = colon + 1;
        while (value < line.size() && line[value] == ' ')
            ++value;
        const size_t gap = line.find("  ", value);
        if (gap == std::string::npos) {
            texts.emplace_back(start, line.size());
            return texts;
        }
        texts.emplace_back(start, gap);
        start = gap + 1;
    }
}

// Where the empty-value rule parts `text`, or npos: its colon is followed by
// two spaces or more, and the first colon of what follows them is followed by
// a space or ends the text. The key then has an empty value, and the line
// goes on from there.
size_t emptyValueRest(const std::string& text)
{
    const size_t colon = text.find(':');
    size_t rest = colon + 1;
    while (rest < text.size() && text[rest] == ' ')
        ++rest;
    if (rest - colon - 1 < 2)
        return std::string::npos;
    const size_t next = text.find(':', rest);
    if (next == std::string::npos || (next + 1 < text.size() && text[next + 1] != ' '))
        return std::string::npos;
    return rest;
}

// Pass 1 for one line: its rebuilt lines.
std::vector<std::string> rebuilt(const std::string& line)
{
    const size_t colons = colonsIn(line);
    if (colons == 0)
        return {trimmed(line)};
    if (colons == 1)
        return {pairLine(line)};
    // The empty-value rule applies only to the last pair text that holds a
    // colon: every line it leaves open is of that kind.
    std::vector<std::string> out;
    std::string left = line;
    for (;;) {
        const std::vector<std::pair<size_t, size_t>> texts = pairTexts(left);
        size_t last = 0;
        for (size_t i = 0; i < texts.size(); ++i)
            if (left.substr(texts[i].first, texts[i].second - texts[i].first).find(':') != std::string::npos)
                last = i;
        const std::string lastText = left.substr(texts[last].first, texts[last].second - texts[last].first);
        const size_t rest = lastText.find(':') == std::string::npos ? std::string::npos : emptyValueRest(lastText);
        const size_t upTo = rest == std::string::npos ? texts.size() : last;
        for (size_t i = 0; i < upTo; ++i) {
            const std::string text = left.substr(texts[i].first, texts[i].second - texts[i].first);
            if (text.find(':') != std::string::npos)
                out.push_back(pairLine(text));
            else if (!trimmed(text).empty())
                out.push_back(trimmed(text));
        }
        if (rest == std::string::npos)
            return out;
        out.push_back(trimmed(lastText.substr(0, lastText.find(':'))) + ":");
        left = left.substr(texts[last].first + rest);
    }
}

bool holds(const std::string& line, const char* key)
{
    return line.find(key) != std::string::npos;
}

void take(PlainReport& report, int field, const std::string& text)
{
    report.written[field] = true;
    report.field[field] = text;
}

} // namespace

PlainReport plainReport(const std::string& input)
{
    PlainReport report;
    std::string raw = input.substr(0, input.find('\0'));
    if (raw.size() > kCapacity)
        raw.resize(kCapacity);

    // Pass 1, then the longest key, then the rebuilt text as one string.
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(raw))
        for (const std::string& line1 : rebuilt(line))
            lines.push_back(line1);
    for (const std::string& line : lines) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && static_cast<int32_t>(colon) > report.width)
            report.width = static_cast<int32_t>(colon);
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r";
    // At its longest the rebuilt text is the raw one and the CR a last line
    // without one gains: that CR goes where the NUL has to be.
    if (text.size() > kCapacity)
        text.resize(kCapacity);

    // The summary fields over every rebuilt line.
    const std::vector<std::string> rebuiltLines = linesOf(text);
    bool crumOpen = true;
    for (const std::string& line : rebuiltLines) {
        const std::string value = line.find(':') == std::string::npos ? "" : line.substr(line.find(':') + 1);
        if (!report.written[0] && holds(line, "Model Name:"))
            take(report, 0, value);
        if (!report.written[1] && (holds(line, "Machine Serial Number:") || holds(line, "USB Serial:")))
            take(report, 1, value);
        if (!report.written[2] &&
            (holds(line, "Firmware Version:") || holds(line, "Firmware/Engine Version:") || holds(line, "OS Verison:")))
            take(report, 2, value);
        if (crumOpen) {
            if (holds(line, "Imaging") || holds(line, "Drum")) {
                crumOpen = false;
            } else if (holds(line, "CRUM-")) {
                take(report, 3, line.substr(line.find("CRUM-") + 5, 11));
                crumOpen = false;
            }
        }
    }

    // Pass 2: the displayed lines, as many whole ones from the start as fit.
    for (const std::string& line : rebuiltLines) {
        std::string shown;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            shown = line + "\r\n";
        } else {
            std::string key = line.substr(0, colon);
            while (key.size() < static_cast<size_t>(report.width))
                key += ' ';
            shown = key + " : " + line.substr(colon + 1) + "\r\n";
        }
        if (report.displayed.size() + shown.size() > kCapacity)
            break;
        report.displayed += shown;
    }
    return report;
}
