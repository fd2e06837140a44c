/*
 * Tests of the report normalizer: the rebuilt text of pass 1, the displayed
 * report of pass 2, the splitting of lines with several pairs, and the cut at
 * the end of the report buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "field_recorder.h"
#include "plain_report.h"
#include "query/maintenance_session.h"
#include "report/normalizer.h"

namespace {

constexpr size_t kTextCapacity = kReportBufferSize - 1;

// Runs normalizeReport on `raw` in a buffer of exactly the report size, so
// that the sanitizers see any write past it.
std::string normalize(const std::string& raw)
{
    EXPECT_LE(raw.size(), kTextCapacity);
    std::vector<char> buffer(kReportBufferSize, '\x55');
    memcpy(buffer.data(), raw.data(), raw.size());
    buffer[raw.size()] = '\0';
    normalizeReport(buffer.data());
    const void* end = memchr(buffer.data(), '\0', buffer.size());
    EXPECT_NE(end, nullptr) << "displayed report has no NUL in the buffer";
    return end ? std::string(buffer.data()) : std::string();
}

struct Rebuilt {
    std::string text;
    int32_t width;
};

// Pass 1 alone: each non-empty CR-separated line of `raw` through rebuildLine.
Rebuilt rebuild(const std::string& raw)
{
    keyWidth = 0;
    std::vector<char> out(kReportBufferSize);
    char* at = out.data();
    for (size_t start = 0; start < raw.size();) {
        size_t stop = raw.find('\r', start);
        if (stop == std::string::npos)
            stop = raw.size();
        if (stop > start)
            at = rebuildLine(at, raw.data() + start, raw.data() + stop);
        start = stop + 1;
    }
    return {std::string(out.data(), at), keyWidth};
}

std::string spaces(size_t count)
{
    return std::string(count, ' ');
}

struct ReportCase {
    const char* name;
    std::string raw;
    std::string rebuilt;
    std::string displayed;
    int32_t width;
};

// normalizeReport and the plain second implementation give the same
// displayed report, key width and summary field writes.
void expectPlainRulesAgree(const std::string& raw)
{
    const PlainReport plain = plainReport(raw);
    fieldWrites.clear();
    const std::string displayed = normalize(raw);
    EXPECT_EQ(displayed.size(), plain.displayed.size());
    EXPECT_TRUE(displayed == plain.displayed) << "first " << raw.substr(0, 200).size() << " raw bytes: " << raw.substr(0, 200);
    EXPECT_EQ(keyWidth, plain.width);
    std::vector<FieldWrite> expected;
    for (SummaryField field : {SummaryField::Model, SummaryField::Serial, SummaryField::Version, SummaryField::Crum})
        if (plain.written[static_cast<int>(field)])
            expected.emplace_back(field, plain.field[static_cast<int>(field)]);
    std::vector<FieldWrite> written = fieldWrites;
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
}

void checkCases(const std::vector<ReportCase>& cases)
{
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rebuilt rebuilt = rebuild(c.raw);
        EXPECT_EQ(rebuilt.text, c.rebuilt);
        EXPECT_EQ(rebuilt.width, c.width);
        EXPECT_EQ(normalize(c.raw), c.displayed);
        EXPECT_EQ(keyWidth, c.width);
        expectPlainRulesAgree(c.raw);
    }
}

class Normalizer : public ::testing::Test {
protected:
    void SetUp() override { fieldWrites.clear(); }
};

TEST_F(Normalizer, WorkedExampleReport)
{
    struct Row {
        std::string raw;
        std::string rebuilt;
        std::string displayed;
    };
    const std::vector<Row> rows = {
        {"SYSTEM INFORMATION", "SYSTEM INFORMATION\r", "SYSTEM INFORMATION\r\n"},
        {"Model Name : Demo Laser 100", "Model Name:Demo Laser 100\r", "Model Name            : Demo Laser 100\r\n"},
        {"   Machine Serial Number:   ZX0123456789   ", "Machine Serial Number:ZX0123456789\r",
         "Machine Serial Number : ZX0123456789\r\n"},
        {"", "", ""},
        {"   ", "\r", ""},
        {"Firmware Version: V1.00.01", "Firmware Version:V1.00.01\r", "Firmware Version      : V1.00.01\r\n"},
        {"Tray 1: Letter  Tray 2: A4", "Tray 1:Letter\rTray 2:A4\r",
         "Tray 1                : Letter\r\nTray 2                : A4\r\n"},
    };
    std::string raw, rebuilt, displayed;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rebuild(row.raw).text, row.rebuilt);
        raw += row.raw + "\r";
        rebuilt += row.rebuilt;
        displayed += row.displayed;
    }
    EXPECT_EQ(rebuild(raw).text, rebuilt);
    EXPECT_EQ(normalize(raw), displayed);
    EXPECT_EQ(keyWidth, 21);
}

TEST_F(Normalizer, LineShapes)
{
    checkCases({
        {"plain pair, spaces around the colon", "Model Name    :   Demo Laser 100  \r", "Model Name:Demo Laser 100\r",
         "Model Name : Demo Laser 100\r\n", 10},
        {"width comes from the whole report", "A: 1\rSYSTEM INFORMATION\rMachine Serial Number: X\r",
         "A:1\rSYSTEM INFORMATION\rMachine Serial Number:X\r",
         "A" + spaces(20) + " : 1\r\nSYSTEM INFORMATION\r\nMachine Serial Number : X\r\n", 21},
        {"no colon anywhere", "  Page Count  \rTotal  pages 12\r", "Page Count\rTotal  pages 12\r",
         "Page Count\r\nTotal  pages 12\r\n", 0},
        {"blank and empty lines vanish", "\r\rA: 1\r   \r\r\r  B  \r", "A:1\r\rB\r", "A : 1\r\nB\r\n", 1},
        {"only CRs and spaces", "\r  \r \r\r", "\r\r", "", 0},
        {"last raw line without CR", "A: 1\rB: 2", "A:1\rB:2\r", "A : 1\r\nB : 2\r\n", 1},
        {"pairs parted by many spaces", "A: 1     B: 2\r", "A:1\rB:2\r", "A : 1\r\nB : 2\r\n", 1},
        {"key with two spaces inside", "Paper  Size: A4  Color: Mono\r", "Paper  Size:A4\rColor:Mono\r",
         "Paper  Size : A4\r\nColor" + spaces(6) + " : Mono\r\n", 11},
        {"value with a colon before the gap", "Start: 08:15  Mode: Auto\r", "Start:08:15\rMode:Auto\r",
         "Start : 08:15\r\nMode  : Auto\r\n", 5},
        {"empty value", "Key:\r", "Key:\r", "Key : \r\n", 3},
        {"empty key, no width", ": x\r", ":x\r", " : x\r\n", 0},
        {"empty key, padded", "Name: y\r: x\r", "Name:y\r:x\r", "Name : y\r\n" + spaces(4) + " : x\r\n", 4},
        {"tab stays in the value", "Key:\tValue\r", "Key:\tValue\r", "Key : \tValue\r\n", 3},
        {"line feed stays in the value", "Key: Value\n\r", "Key:Value\n\r", "Key : Value\n\r\n", 3},
        {"percent signs are data", "100% Key: %s %d %n%%\r50%\r", "100% Key:%s %d %n%%\r50%\r",
         "100% Key : %s %d %n%%\r\n50%\r\n", 8},
    });
}

// Lines with several colons that the basic pair splitting leaves open.
TEST_F(Normalizer, OpenPairLines)
{
    checkCases({
        {"time as last value", "Time: 12:30\r", "Time:12:30\r", "Time : 12:30\r\n", 4},
        {"time after another pair", "A: 1  Time: 12:30\r", "A:1\rTime:12:30\r", "A    : 1\r\nTime : 12:30\r\n", 4},
        {"empty value before the next pair", "A:  B: 2\r", "A:\rB:2\r", "A : \r\nB : 2\r\n", 1},
        {"closing text", "A: 1  B: 2  note\r", "A:1\rB:2\rnote\r", "A : 1\r\nB : 2\r\nnote\r\n", 1},
        {"spaced value with colons stays one pair", "MAC Address:   00:11:22:33  IP: 10.0.0.1\r",
         "MAC Address:00:11:22:33\rIP:10.0.0.1\r", "MAC Address : 00:11:22:33\r\nIP          : 10.0.0.1\r\n", 11},
        {"spaced value before the next pair", "Key:  Value  Other: x\r", "Key:Value\rOther:x\r",
         "Key   : Value\r\nOther : x\r\n", 5},
        {"two empty values", "A:  B:\r", "A:\rB:\r", "A : \r\nB : \r\n", 1},
        {"empty value, then a run ending in closing text", "A:  B:  x\r", "A:\rB:x\r", "A : \r\nB : x\r\n", 1},
        {"trailing spaces after the last pair", "A: 1  B: 2    \r", "A:1\rB:2\r", "A : 1\r\nB : 2\r\n", 1},
    });
}

// The gap rule settles these: the empty-value rule must leave them alone.
TEST_F(Normalizer, SettledPairLinesKeepTheirColonValues)
{
    checkCases({
        {"value with a colon, then a pair", "A:  B: x  C: 3\r", "A:B: x\rC:3\r", "A : B: x\r\nC : 3\r\n", 1},
        {"value of a lone colon, then a pair", "A:  B:  C: 3\r", "A:B:\rC:3\r", "A : B:\r\nC : 3\r\n", 1},
    });
}

// The colon count decides between a pair and the pair splitting: a line of one
// colon whose value holds two spaces is still one pair, and its field reads
// the whole value.
TEST_F(Normalizer, OneColonWithTwoSpacesInItsValueIsOnePair)
{
    EXPECT_EQ(normalize("Model Name: Demo  Laser\r"), "Model Name : Demo  Laser\r\n");
    const std::vector<FieldWrite> writes = {{SummaryField::Model, "Demo  Laser"}};
    EXPECT_EQ(fieldWrites, writes);
}

// Random reports made of the pieces the rules turn on, small ones and ones
// stretched to the end of the buffer, against the plain implementation.
TEST_F(Normalizer, AgreesWithThePlainRules)
{
    static const char* const pieces[] = {"A", "Key", ":", ":", " ", "  ", "   ", "\r", "\r", "x", "12:30", "\t", "\n",
                                         "%s", "Model Name:", "Machine Serial Number:", "USB Serial:",
                                         "Firmware Version:", "CRUM-", "CRUM-ABCDEFGHIJKLMN", "Drum", "Imaging"};
    std::mt19937 random(15);
    auto unit = [&](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        return text;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string raw = unit(1 + random() % 16);
        SCOPED_TRACE(raw);
        expectPlainRulesAgree(raw);
        if (HasFailure())
            return;
    }
    for (int i = 0; i < 40; ++i) {
        const std::string piece = unit(1 + random() % 24);
        std::string raw;
        const size_t length = kTextCapacity - random() % 4400;
        while (raw.size() < length)
            raw += piece;
        raw.resize(length);
        SCOPED_TRACE(piece);
        expectPlainRulesAgree(raw);
        if (HasFailure())
            return;
    }
}

TEST_F(Normalizer, WidthStartsAgainForEachReport)
{
    normalize("Machine Serial Number: X\r");
    EXPECT_EQ(normalize("A: 1\r"), "A : 1\r\n");
    EXPECT_EQ(keyWidth, 1);
}

// The cut at the end of the buffer: `lines` are the displayed lines of `raw`
// if there were room for all; the result must be the longest run of whole
// lines from the start that fits with its NUL, and the summary step must still
// see every line.
void checkCut(const std::string& raw, const std::vector<std::string>& lines)
{
    std::string expected;
    for (const std::string& line : lines) {
        if (expected.size() + line.size() > kTextCapacity)
            break;
        expected += line;
    }
    std::string displayed = normalize(raw);
    EXPECT_EQ(displayed.size(), expected.size());
    EXPECT_TRUE(displayed == expected);
    const std::vector<FieldWrite> writes = {{SummaryField::Serial, "X"}, {SummaryField::Model, "Late"}};
    EXPECT_EQ(fieldWrites, writes);
}

TEST_F(Normalizer, FullReportEndsAfterLastWholeLine)
{
    // 27-byte displayed lines: the 3,793rd would cross the end of the buffer.
    std::string raw = "Machine Serial Number: X\r";
    std::vector<std::string> lines = {"Machine Serial Number : X\r\n"};
    for (int i = 0; i < 5000; ++i) {
        raw += "K: v\r";
        lines.push_back("K" + spaces(20) + " : v\r\n");
    }
    raw += "Model Name: Late\r";
    lines.push_back("Model Name" + spaces(11) + " : Late\r\n");
    checkCut(raw, lines);
}

TEST_F(Normalizer, LineThatDoesNotFitEndsReportEvenIfLaterOnesWould)
{
    std::string raw = "Machine Serial Number: X\r";
    std::vector<std::string> lines = {"Machine Serial Number : X\r\n"};
    for (int i = 0; i < 3789; ++i) {
        raw += "K: v\r";
        lines.push_back("K" + spaces(20) + " : v\r\n");
    }
    // 69 bytes are left: this line does not fit, the short ones after it would.
    raw += std::string(100, 'y') + "\r";
    lines.push_back(std::string(100, 'y') + "\r\n");
    for (int i = 0; i < 10; ++i) {
        raw += "K: v\r";
        lines.push_back("K" + spaces(20) + " : v\r\n");
    }
    raw += "Model Name: Late\r";
    lines.push_back("Model Name" + spaces(11) + " : Late\r\n");
    checkCut(raw, lines);
}

TEST_F(Normalizer, LineFillingTheBufferExactly)
{
    // A text line grows by one byte (CR becomes CR LF).
    EXPECT_EQ(normalize(std::string(kTextCapacity - 2, 'x') + "\r").size(), kTextCapacity);
    EXPECT_EQ(normalize(std::string(kTextCapacity - 1, 'x') + "\r"), "");
}

TEST_F(Normalizer, LongestRawReportWithoutClosingCR)
{
    // Pass 1 would need one byte more than the raw report for the last CR.
    std::string raw = "Model Name:M\r";
    raw += std::string(kTextCapacity - raw.size() - 8, 'x') + "CRUM-ABC";
    ASSERT_EQ(raw.size(), kTextCapacity);
    EXPECT_EQ(normalize(raw), "Model Name : M\r\n");
    const std::vector<FieldWrite> writes = {{SummaryField::Model, "M"}, {SummaryField::Crum, "ABC"}};
    EXPECT_EQ(fieldWrites, writes);
}

} // namespace
