/*
 * writeCommand and readResponse over named pipes the test makes itself: the
 * test holds the server ends and sets the printer link's handles to the
 * client ends, so it decides exactly when and what the "printer" sends.
 * Where why a read ended matters, the transfer's own pipeRead is asked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <windows.h>

#include "link/pipe_transfer.h"
#include "link/printer_link.h"
#include "query/printer_io.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class Transfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        static unsigned counter = 0;
        char name[96];
        std::snprintf(name, sizeof name, "\\\\.\\pipe\\link-transfer-%lu-%u", GetCurrentProcessId(), ++counter);
        commandName = std::string(name) + ".cmd";
        responseName = std::string(name) + ".rsp";
        // The command pipe has a small inbound buffer, the response pipe
        // room for what a test queues before the read.
        commandServer = CreateNamedPipeA(commandName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                                         kCommandBuffer, 0, nullptr);
        responseServer = CreateNamedPipeA(responseName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                          4096, 0, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, commandServer);
        ASSERT_NE(INVALID_HANDLE_VALUE, responseServer);
        printerLink.commandPipe = CreateFileA(commandName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        printerLink.responsePipe = CreateFileA(responseName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, printerLink.commandPipe);
        ASSERT_NE(INVALID_HANDLE_VALUE, printerLink.responsePipe);
    }

    void TearDown() override
    {
        if (sender.joinable())
            sender.join();
        closePrinterLink();
        CloseHandle(commandServer);
        CloseHandle(responseServer);
    }

    void reply(const char* bytes, DWORD count)
    {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(responseServer, bytes, count, &written, nullptr));
        ASSERT_EQ(count, written);
    }

    // The printer answers `delayMs` after the read has started.
    void replyLater(const char* bytes, DWORD count, int delayMs)
    {
        sender = std::thread([=] {
            Sleep(delayMs);
            DWORD written = 0;
            WriteFile(responseServer, bytes, count, &written, nullptr);
        });
    }

    static constexpr DWORD kCommandBuffer = 64;
    std::string commandName;
    std::string responseName;
    HANDLE commandServer = INVALID_HANDLE_VALUE;
    HANDLE responseServer = INVALID_HANDLE_VALUE;
    std::thread sender;
};

TEST_F(Transfer, WholeCommandReachesThePrinter)
{
    const uint8_t command[] = "\x1BwMAASTART";
    ASSERT_TRUE(writeCommand(command, 10));
    char got[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(commandServer, got, sizeof got, &read, nullptr));
    EXPECT_EQ(10u, read);
    EXPECT_EQ(0, std::memcmp(got, command, 10));
}

TEST_F(Transfer, WriteToAVanishedPrinterFails)
{
    DisconnectNamedPipe(commandServer);
    const uint8_t command[] = "MAA-STOP\n";
    EXPECT_FALSE(writeCommand(command, 9));
}

TEST_F(Transfer, WriteTakenOnlyInPartFails)
{
    // A non-blocking client writes only what the printer's buffer takes.
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(printerLink.commandPipe, &mode, nullptr, nullptr));
    uint8_t command[kCommandBuffer * 4];
    std::memset(command, 'Q', sizeof command);
    EXPECT_FALSE(writeCommand(command, sizeof command));
}

TEST_F(Transfer, ReplyAlreadyWaitingIsTakenAtOnce)
{
    reply("\x1BwMAA-OK", 8);
    uint8_t buffer[8];
    uint32_t received = 99;
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(readResponse(buffer, 8, received));
    EXPECT_LT(secondsSince(start), 0.2);
    EXPECT_EQ(8u, received);
    EXPECT_EQ(0, std::memcmp(buffer, "\x1BwMAA-OK", 8));
}

TEST_F(Transfer, ReplyDuringPollingEndsTheWait)
{
    replyLater("\x1BwMAA-OK", 8, 300);
    uint8_t buffer[8];
    uint32_t received = 0;
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(readResponse(buffer, 8, received));
    double seconds = secondsSince(start);
    EXPECT_EQ(8u, received);
    EXPECT_GT(seconds, 0.25);
    EXPECT_LT(seconds, 1.0);
}

TEST_F(Transfer, ShortReplyIsNoFailure)
{
    reply("\x00\x00\x00", 3);
    uint8_t buffer[12];
    uint32_t received = 0;
    ASSERT_TRUE(readResponse(buffer, 12, received));
    EXPECT_EQ(3u, received);
}

TEST_F(Transfer, ZeroByteReadConsumesNothing)
{
    reply("AB", 2);
    uint8_t buffer[4] = {'x', 'x', 'x', 'x'};
    uint32_t received = 99;
    ASSERT_TRUE(readResponse(buffer, 0, received));
    EXPECT_EQ(0u, received);
    ASSERT_TRUE(readResponse(buffer, 4, received));
    EXPECT_EQ(2u, received);
    EXPECT_EQ(0, std::memcmp(buffer, "AB", 2));
}

TEST_F(Transfer, PrinterGoneDuringTheWaitFailsAtOnce)
{
    sender = std::thread([this] {
        Sleep(300);
        DisconnectNamedPipe(responseServer);
    });
    uint8_t buffer[12];
    uint32_t received = 0;
    ReadEnd end = ReadEnd::Data;
    uint32_t error = 0;
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(pipeRead(buffer, 12, received, end, error));
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(ReadEnd::Failed, end);
    // Wine reports the server's disconnect as ERROR_PIPE_NOT_CONNECTED or
    // ERROR_BROKEN_PIPE; either way the platform's code, not ours.
    EXPECT_TRUE(error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_BROKEN_PIPE) << error;
}

TEST_F(Transfer, NoReplyGivesUpAfterAboutThreeSecondsAndEndsTheRead)
{
    uint8_t buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t received = 0;
    ReadEnd end = ReadEnd::Data;
    uint32_t error = 99;
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(pipeRead(buffer, 8, received, end, error));
    double seconds = secondsSince(start);
    std::printf("no reply: false after %.3f s\n", seconds);
    EXPECT_GT(seconds, 2.9);
    EXPECT_LT(seconds, 4.5);
    EXPECT_EQ(ReadEnd::Timeout, end);
    EXPECT_EQ(0u, error);

    // The read was cancelled, not left running: a late reply lands neither
    // in the old buffer nor is it lost, the next read gets it whole.
    reply("LATEDATA", 8);
    Sleep(100);
    for (uint8_t byte : buffer)
        EXPECT_EQ('#', byte);
    uint8_t next[8];
    ASSERT_TRUE(readResponse(next, 8, received));
    EXPECT_EQ(8u, received);
    EXPECT_EQ(0, std::memcmp(next, "LATEDATA", 8));
}

} // namespace
