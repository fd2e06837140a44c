/*
 * Printer discovery against simulated printers: which interface is taken,
 * when the search gives up, device paths at the buffer limits, and what is
 * left open when the response pipe cannot be had.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "link/printer_link.h"
#include "query/printer_io.h"
#include "test_support.h"

namespace {

using Log = std::vector<std::string>;

class Discovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        sims.reserve(4); // start() hands out references into it
        ASSERT_TRUE(clearSimulatedPrinters());
    }

    void TearDown() override
    {
        closePrinterLink();
        for (SimulatorProcess& sim : sims)
            EXPECT_TRUE(stopSimulator(sim));
    }

    SimulatorProcess& start(const std::vector<std::string>& arguments)
    {
        sims.emplace_back();
        EXPECT_TRUE(startSimulator(sims.back(), arguments));
        return sims.back();
    }

    bool linkClosed() const
    {
        return printerLink.commandPipe == INVALID_HANDLE_VALUE && printerLink.responsePipe == INVALID_HANDLE_VALUE;
    }

    // Opens the link, sends START through it and closes it again; true when
    // both pipes opened.
    bool openAndGreet()
    {
        bool opened = openPrinterLink();
        if (opened) {
            const uint8_t start[] = "\x1BwMAASTART";
            EXPECT_TRUE(writeCommand(start, 10));
            uint8_t greeting[8];
            uint32_t received = 0;
            EXPECT_TRUE(readResponse(greeting, 8, received));
        }
        closePrinterLink();
        return opened;
    }

    std::vector<SimulatorProcess> sims;
};

TEST_F(Discovery, NoPrinterInterface)
{
    EXPECT_FALSE(openPrinterLink());
    EXPECT_TRUE(linkClosed());
}

TEST_F(Discovery, OnlyUnsupportedVendors)
{
    start({"--id", "SIM0001", "--vid", "1234", "empty"});
    // One digit off a supported vendor.
    start({"--id", "SIM0002", "--vid", "04e9", "empty"});
    EXPECT_FALSE(openPrinterLink());
    EXPECT_TRUE(linkClosed());
    EXPECT_EQ(Log(), loggedCommands(sims[0]));
    EXPECT_EQ(Log(), loggedCommands(sims[1]));
}

TEST_F(Discovery, FirstEnumeratedPrinterWinsWhateverItsPattern)
{
    // Enumerated first (its key sorts first) but holding the last pattern.
    SimulatorProcess& first = start({"--id", "SIM0001", "--vid", "03f0", "empty"});
    SimulatorProcess& second = start({"--id", "SIM0002", "--vid", "04e8", "empty"});
    ASSERT_TRUE(openAndGreet());
    EXPECT_EQ(Log{"START"}, loggedCommands(first));
    EXPECT_EQ(Log(), loggedCommands(second));
}

TEST_F(Discovery, PatternAnywhereInThePathQualifies)
{
    // Vendor field unsupported, a supported identifier in the serial part.
    SimulatorProcess& sim = start({"--id", "VID_0924SIM", "--vid", "1234", "empty"});
    EXPECT_NE(std::string::npos, sim.devicePath.find("vid_0924sim"));
    ASSERT_TRUE(openAndGreet());
    EXPECT_EQ(Log{"START"}, loggedCommands(sim));
}

struct PathCase {
    unsigned length;
    bool opens;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.length << " characters"; }

class DevicePathLength : public Discovery, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DevicePathLength, OpensOnlyWhenPipePathFits)
{
    const PathCase& c = GetParam();
    SimulatorProcess& sim = start({"--path-length", std::to_string(c.length), "empty"});
    ASSERT_EQ(c.length, sim.devicePath.size());
    EXPECT_EQ(c.opens, openPrinterLink());
    if (c.opens) {
        EXPECT_NE(INVALID_HANDLE_VALUE, printerLink.commandPipe);
        EXPECT_NE(INVALID_HANDLE_VALUE, printerLink.responsePipe);
    } else {
        EXPECT_TRUE(linkClosed());
    }
}

// 252 + "\PIPE00" + NUL fill the 260-byte buffer exactly; 253 to 255 pass the
// detail call but leave no room; 256 no longer fits the detail record.
INSTANTIATE_TEST_SUITE_P(Limits, DevicePathLength,
                         ::testing::Values(PathCase{252, true}, PathCase{253, false}, PathCase{255, false},
                                           PathCase{256, false}),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                             return "length_" + std::to_string(info.param.length);
                         });

TEST_F(Discovery, UnreadableInterfaceEndsTheSearch)
{
    // Its path is too long for the detail record, and it comes first.
    start({"--id", "SIM0001", "--vid", "03f0", "--path-length", "256", "empty"});
    SimulatorProcess& supported = start({"--id", "SIM0002", "--vid", "04e8", "empty"});
    EXPECT_FALSE(openPrinterLink());
    EXPECT_TRUE(linkClosed());
    closePrinterLink();
    EXPECT_EQ(Log(), loggedCommands(supported));
}

TEST_F(Discovery, ResponsePipeFailureLeavesCommandPipeForTheClose)
{
    SimulatorProcess& sim = start({"--no-response-pipe", "empty"});
    for (unsigned cycle = 1; cycle <= 2; ++cycle) {
        // The second round can only open the command pipe again (it takes
        // one client at a time) if the close really closed it; the
        // simulator says when it listens again.
        ASSERT_TRUE(waitUntilListening(sim, cycle));
        EXPECT_FALSE(openPrinterLink());
        EXPECT_NE(INVALID_HANDLE_VALUE, printerLink.commandPipe);
        EXPECT_EQ(INVALID_HANDLE_VALUE, printerLink.responsePipe);
        closePrinterLink();
        EXPECT_TRUE(linkClosed());
    }
}

TEST_F(Discovery, CloseEndsTheCycleAndMayBeRepeated)
{
    SimulatorProcess& sim = start({"--cycles", "1", "empty"});
    ASSERT_TRUE(openPrinterLink());
    closePrinterLink();
    closePrinterLink();
    EXPECT_TRUE(linkClosed());
    // The simulator sees both pipes closed and ends its one cycle.
    EXPECT_TRUE(waitForExit(sim, 5000));
    EXPECT_EQ(0, sim.exitCode);
}

} // namespace
