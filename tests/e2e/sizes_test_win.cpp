/*
 * Reports at the edge of the report buffer, in one program run: one byte
 * short of it is shown whole, one of its size fails.
 */
#include <algorithm>
#include <cstdio>

#include "e2e.h"

namespace {

// A synthetic report of exactly `size` raw bytes, sent in chunks of
// kSizedChunk bytes (each followed by its CR in the raw report), whose
// displayed form follows from the layout alone. Each chunk is one pair whose
// value is padded with spaces, so the displayed text stays well within the
// buffer although every line gains " : " and CR LF.
constexpr uint32_t kSizedChunk = 1023;

void makeSizedReport(uint32_t size, std::string& file, std::string& displayed)
{
    file.clear();
    displayed.clear();
    // Chunks of kSizedChunk bytes; each adds its CR to the raw report.
    uint32_t chunks = (size + kSizedChunk) / (kSizedChunk + 1);
    uint32_t fileSize = size - chunks;
    for (uint32_t index = 1; file.size() < fileSize; ++index) {
        char key[32];
        std::snprintf(key, sizeof key, "Block %03u", index);
        std::string value(400, static_cast<char>('a' + index % 26));
        std::string chunk = std::string(key) + ": " + value;
        size_t length = std::min<size_t>(kSizedChunk, fileSize - file.size());
        chunk.resize(length, ' ');
        file += chunk;
        displayed += std::string(key) + " : " + value + "\r\n";
    }
}

class Sizes : public SharedProgram {};

TEST_F(Sizes, RawReportsAroundTheBufferSize)
{
    struct Case { uint32_t size; bool accepted; };
    const Case cases[] = {{kReportBufferSize - 1, true}, {kReportBufferSize, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("raw report of " + std::to_string(c.size) + " bytes");
        std::string file, displayed;
        makeSizedReport(c.size, file, displayed);
        std::string path = workDir + "\\sized-" + std::to_string(c.size) + ".txt";
        EXPECT_TRUE(writeFile(path, file));
        SimulatorProcess sim;
        if (!EXPECTED(startSim({"--chunk", std::to_string(kSizedChunk), "report", path}, sim))) continue;
        HWND box;
        DWORD elapsed = 0;
        EXPECT_TRUE(readOnce(app, box, &elapsed));
        if (c.accepted) {
            EXPECT_TRUE(box == nullptr);
            EXPECT_TEXT(app.status(), doneText);
            EXPECT_TEXT(app.text(IDC_REPORT_BOX), displayed);
            EXPECT_TRUE(app.enabled(IDC_OPEN_REPORT));
            std::printf("  click to done status, %u-byte report: %lu ms\n", c.size, static_cast<unsigned long>(elapsed));
        } else {
            checkFailure(app, box);
        }
        stopSimulator(sim);
    }
}

} // namespace
