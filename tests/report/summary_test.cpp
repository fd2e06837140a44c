/*
 * Tests of the summary step, driven through the normalizer as the program
 * drives it: raw report lines in, the recorded field writes out, in order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "field_recorder.h"
#include "query/maintenance_session.h"
#include "report/normalizer.h"

namespace {

// Runs one report through the normalizer and returns the writes it caused. Each entry gets its own
// CR, so an empty string becomes an empty raw line. The joined text and its NUL have to fit in
// kReportBufferSize, as the copy below has no check of its own.
std::vector<FieldWrite> writesFor(const std::vector<std::string>& rawLines)
{
    std::string raw;
    for (const std::string& line : rawLines)
        raw += line + "\r";
    std::vector<char> buffer(kReportBufferSize);
    // The extra byte is the NUL that c_str() supplies, which ends the report text.
    memcpy(buffer.data(), raw.c_str(), raw.size() + 1);
    // The recorder is a shared list, so writes of an earlier call would otherwise be returned
    // again in front of this one's.
    fieldWrites.clear();
    normalizeReport(buffer.data());
    return fieldWrites;
}

constexpr SummaryField Model = SummaryField::Model;
constexpr SummaryField Serial = SummaryField::Serial;
constexpr SummaryField Version = SummaryField::Version;
constexpr SummaryField Crum = SummaryField::Crum;

TEST(Summary, FieldsFromReportLines)
{
    struct Case {
        const char* name;
        std::vector<std::string> rawLines;
        // In the order they are made: line by line, and by field within a line. Empty means that
        // no field may be written at all, which differs from one write of an empty text.
        std::vector<FieldWrite> writes;
    };
    // Keys are looked for in rebuilt lines, where the spaces around the colon are gone. "Toner
    // CRUM-AB : CD EF GH IJ" is thus searched as "Toner CRUM-AB:CD EF GH IJ", and the 11 bytes
    // after "CRUM-" are "AB:CD EF GH", colon and spaces counted.
    const std::vector<Case> cases = {
        {"worked example",
         {"SYSTEM INFORMATION", "Model Name : Demo Laser 100", "   Machine Serial Number:   ZX0123456789   ", "",
          "   ", "Firmware Version: V1.00.01", "Tray 1: Letter  Tray 2: A4"},
         {{Model, "Demo Laser 100"}, {Serial, "ZX0123456789"}, {Version, "V1.00.01"}}},
        {"CRUM cut to 11 bytes", {"Toner CRUM-ABCDEFGHIJKLMNOP"}, {{Crum, "ABCDEFGHIJK"}}},
        {"short CRUM", {"CRUM-ABC"}, {{Crum, "ABC"}}},
        {"CRUM bytes taken as they are", {"Toner CRUM-AB : CD EF GH IJ"}, {{Crum, "AB:CD EF GH"}}},
        {"imaging line ends the CRUM search untried",
         {"Imaging Unit CRUM-99999999999", "Toner CRUM-ABCDEFGHIJKLMNOP"},
         {}},
        {"drum line ends the CRUM search untried", {"Drum CRUM-12345678901", "Toner CRUM-ABCDEFGHIJKLMNOP"}, {}},
        {"CRUM before the imaging line", {"Toner CRUM-ABCDEFGHIJKLMNOP", "Imaging Unit CRUM-99999999999"},
         {{Crum, "ABCDEFGHIJK"}}},
        {"empty CRUM ends the search", {"Toner CRUM-", "CRUM-XYZ"}, {{Crum, ""}}},
        {"empty model ends the search", {"Model Name:", "Model Name: Demo Laser 100"}, {{Model, ""}}},
        {"first serial key wins", {"USB Serial: 123", "Machine Serial Number: 456"}, {{Serial, "123"}}},
        {"version keys",
         {"Firmware Version : 1.0", "OS Verison: 3.0"},
         {{Version, "1.0"}}},
        {"misspelt OS version key", {"OS Verison: 3.0"}, {{Version, "3.0"}}},
        {"firmware/engine version key", {"Firmware/Engine Version: 4.0"}, {{Version, "4.0"}}},
        {"key inside a longer key", {"Engine Firmware Version: 2.1", "Printer Model Name: X"},
         {{Version, "2.1"}, {Model, "X"}}},
        {"keys are case-sensitive and whole", {"MODEL NAME: X", "Model: X", "Serial: 1", "Version: 2", "crum-1"}, {}},
        {"two pairs on one raw line", {"Model Name: Demo Laser 100  Machine Serial Number: ZX0123456789"},
         {{Model, "Demo Laser 100"}, {Serial, "ZX0123456789"}}},
        {"one line feeds two fields, in field order", {"Machine Serial Number: CRUM-42", "Model Name: M"},
         {{Serial, "CRUM-42"}, {Crum, "42"}, {Model, "M"}}},
        {"no keys", {"SYSTEM INFORMATION", "Page Count: 12"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole lists, so a surplus, repeated or reordered write fails as well as a wrong
        // text.
        EXPECT_EQ(writesFor(c.rawLines), c.writes);
    }
}

// The first run finds the model and ends the CRUM search. If either state outlived the call, the
// second run would miss a write; writesFor clears only the recorder, so it can't hide that.
TEST(Summary, EveryReportStartsAFreshScan)
{
    const std::vector<std::string> report = {"Model Name: M", "Toner CRUM-1", "Drum CRUM-2"};
    const std::vector<FieldWrite> writes = {{Model, "M"}, {Crum, "1"}};
    EXPECT_EQ(writesFor(report), writes);
    EXPECT_EQ(writesFor(report), writes);
}

} // namespace
