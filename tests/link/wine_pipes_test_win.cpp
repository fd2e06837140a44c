/*
 * What the printer simulator relies on in the platform's named pipes, read
 * the way the program reads its response pipe (overlapped, byte read mode,
 * polled). Measured under Wine; should a Wine release change one of these,
 * the simulator's USB mode (tools/printer-sim) has to change with it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <windows.h>

namespace {

// One server end without an output buffer and the client end as the program
// opens it; the server's writes stay pending until read.
class WinePipe : public ::testing::Test {
protected:
    void open(bool message)
    {
        static unsigned counter = 0;
        char name[96];
        std::snprintf(name, sizeof name, "\\\\.\\pipe\\wine-pipes-%lu-%u", GetCurrentProcessId(), ++counter);
        server = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                  (message ? PIPE_TYPE_MESSAGE : PIPE_TYPE_BYTE) | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                                  0, 4096, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, server);
        client = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                             nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, client);
    }

    void TearDown() override
    {
        if (client != INVALID_HANDLE_VALUE)
            CloseHandle(client);
        for (int i = 0; i < writeCount; ++i) {
            DWORD done = 0;
            GetOverlappedResult(server, &writes[i], &done, TRUE);
            CloseHandle(writes[i].hEvent);
        }
        if (server != INVALID_HANDLE_VALUE)
            CloseHandle(server);
    }

    void write(const std::string& bytes)
    {
        ASSERT_LT(writeCount, 8);
        data[writeCount] = bytes;
        OVERLAPPED& io = writes[writeCount];
        io = OVERLAPPED();
        io.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD done = 0;
        BOOL ok = WriteFile(server, data[writeCount].data(), static_cast<DWORD>(bytes.size()), &done, &io);
        ASSERT_TRUE(ok || GetLastError() == ERROR_IO_PENDING);
        ++writeCount;
    }

    // Starts a read of `count` bytes; true when it completed at once.
    bool startRead(DWORD count)
    {
        read = OVERLAPPED();
        got = 0;
        if (ReadFile(client, buffer, count, &got, &read))
            return true;
        EXPECT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), GetLastError());
        return false;
    }

    // Polls the read for up to 300 ms, as the program does in 10 ms steps;
    // true when it completed (got then holds its count), else it is cancelled.
    bool finishRead()
    {
        for (int polls = 0; polls < 30; ++polls) {
            if (GetOverlappedResult(client, &read, &got, FALSE))
                return true;
            EXPECT_EQ(static_cast<DWORD>(ERROR_IO_INCOMPLETE), GetLastError());
            Sleep(10);
        }
        CancelIo(client);
        GetOverlappedResult(client, &read, &got, TRUE);
        return false;
    }

    // One read: "" when it did not complete in 300 ms, else "got:BYTES".
    std::string readOnce(DWORD count)
    {
        if (!startRead(count) && !finishRead())
            return "";
        return "got:" + std::string(buffer, got);
    }

    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
    OVERLAPPED writes[8] = {};
    std::string data[8];
    int writeCount = 0;
    OVERLAPPED read = {};
    DWORD got = 0;
    char buffer[64] = {};
};

TEST_F(WinePipe, ZeroByteWriteOnAByteModePipeCompletesNoPendingRead)
{
    open(false);
    ASSERT_FALSE(startRead(12));
    write("");
    EXPECT_FALSE(finishRead());
}

TEST_F(WinePipe, ZeroByteMessageCompletesAPendingReadWithZeroBytes)
{
    open(true);
    ASSERT_FALSE(startRead(12));
    write("");
    ASSERT_TRUE(finishRead());
    EXPECT_EQ(0u, got);
    // Queued before the read, it completes the read at once.
    write("");
    EXPECT_EQ("got:", readOnce(12));
}

TEST_F(WinePipe, ByteReadModeTakesQueuedMessagesTogether)
{
    open(true);
    write("AAAA");
    write("BBBBBB");
    EXPECT_EQ("got:AAAABBBBBB", readOnce(20));
}

TEST_F(WinePipe, QueuedZeroByteMessageIsPassedOverByAReadThatFindsDataBehindIt)
{
    open(true);
    write("");
    write("DATA");
    EXPECT_EQ("got:DATA", readOnce(12));
    EXPECT_EQ("", readOnce(12));
}

TEST_F(WinePipe, ReadOfZeroBytesWaitsForDataAndTakesNothing)
{
    open(true);
    EXPECT_EQ("", readOnce(0));
    ASSERT_FALSE(startRead(0));
    write("HEADER");
    ASSERT_TRUE(finishRead());
    EXPECT_EQ(0u, got);
    EXPECT_EQ("got:HEADER", readOnce(12));
}

} // namespace
