/*
 * writeCommand and readResponse over named pipes the test makes itself: the
 * test holds the server ends and sets the printer link's handles to the
 * client ends, so it decides exactly when and what the "printer" sends.
 * Where why a read ended matters, the transfer's own pipeRead is asked.
 * The read of leftovers is held to the same: what is waiting is taken, an
 * empty pipe costs two polls and leaves nothing running, a pipe whose read
 * cannot be cancelled is closed rather than waited on for ever.
 * Last, the transfer over a fake read that, unlike Wine's, goes on after a
 * cancel until it is waited for: the fakes stand in the import slots of
 * ReadFile, GetOverlappedResult, CancelIo and Sleep for the whole test
 * program, and pass every call on to the real function but those on the
 * fake read's handle (and the sleeps while it is pending), so the transfer
 * under test is the real object, unchanged.
 *
 * The times asked for below are hang guards, not measurements: a reply
 * that was waiting or came during the polls ends the read well before the
 * time limit (300 sleeps of 10 ms), with room for a machine three times
 * slower. That the limit is those 300 sleeps is proven, without waiting, by
 * the fake read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <type_traits>

#include <windows.h>

#include "link/pipe_transfer.h"
#include "link/printer_link.h"
#include "query/printer_io.h"

namespace {

using Clock = std::chrono::steady_clock;

// Well before the time limit of 300 sleeps of 10 ms, which a read that
// missed its reply would run into, even on a machine three times slower.
constexpr double kBeforeTheLimit = 2.5;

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
    EXPECT_LT(secondsSince(start), kBeforeTheLimit);
    EXPECT_EQ(8u, received);
    EXPECT_EQ(0, std::memcmp(buffer, "\x1BwMAA-OK", 8));
}

TEST_F(Transfer, ReplyDuringPollingEndsTheWait)
{
    // The clock first: the sender's 300 ms may begin before this thread
    // runs again, on a loaded machine by tens of milliseconds.
    Clock::time_point start = Clock::now();
    replyLater("\x1BwMAA-OK", 8, 300);
    uint8_t buffer[8];
    uint32_t received = 0;
    ASSERT_TRUE(readResponse(buffer, 8, received));
    double seconds = secondsSince(start);
    EXPECT_EQ(8u, received);
    EXPECT_GT(seconds, 0.25);
    EXPECT_LT(seconds, kBeforeTheLimit);
}

TEST_F(Transfer, ShortReplyDuringPollingReportsTheBytesReceived)
{
    // Written once the read has gone pending, so the poll sees it complete.
    Clock::time_point start = Clock::now();
    replyLater("\x1BwMAA", 5, 300);
    uint8_t buffer[12];
    uint32_t received = 0;
    ReadEnd end = ReadEnd::Timeout;
    uint32_t error = 99;
    ASSERT_TRUE(pipeRead(buffer, 12, received, end, error));
    EXPECT_GT(secondsSince(start), 0.25);
    EXPECT_EQ(ReadEnd::Data, end);
    EXPECT_EQ(5u, received);
    EXPECT_EQ(0, std::memcmp(buffer, "\x1BwMAA", 5));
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
    EXPECT_LT(secondsSince(start), kBeforeTheLimit);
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
    // At least the 300 sleeps; the upper bound only guards against a hang
    // (about three times the 3.1 s it takes).
    EXPECT_GT(seconds, 2.9);
    EXPECT_LT(seconds, 10.0);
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

// A late reply of an earlier session, waiting in the pipe, is taken whole
// by one read; the next finds nothing, gives up after its two polls, and has
// ended: what comes after it goes to the session's own read.
TEST_F(Transfer, LeftoverWaitingIsTakenAndAnEmptyPipeEndsTheReads)
{
    reply("\x1BwMAA-OK", 8);
    uint8_t buffer[1024];
    uint32_t received = 99;
    ReadEnd end = ReadEnd::Failed;
    uint32_t error = 99;
    ASSERT_EQ(Leftover::Taken, pipeReadLeftover(buffer, sizeof buffer, received, end, error));
    EXPECT_EQ(8u, received);
    EXPECT_EQ(0, std::memcmp(buffer, "\x1BwMAA-OK", 8));

    std::memset(buffer, '#', sizeof buffer);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(Leftover::Nothing, pipeReadLeftover(buffer, sizeof buffer, received, end, error));
    // A hang guard: the two polls take about 20 ms.
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(ReadEnd::Timeout, end);
    EXPECT_EQ(0u, received);
    EXPECT_EQ(0u, error);

    reply("\x1BwMAA-OK", 8);
    Sleep(100);
    EXPECT_EQ('#', buffer[0]);
    uint8_t next[8];
    ASSERT_TRUE(readResponse(next, 8, received));
    EXPECT_EQ(8u, received);
}

TEST_F(Transfer, LeftoverReadOfAVanishedPrinterFindsNothing)
{
    DisconnectNamedPipe(responseServer);
    uint8_t buffer[64];
    uint32_t received = 99;
    ReadEnd end = ReadEnd::Data;
    uint32_t error = 0;
    EXPECT_EQ(Leftover::Nothing, pipeReadLeftover(buffer, sizeof buffer, received, end, error));
    EXPECT_EQ(ReadEnd::Failed, end);
    EXPECT_TRUE(error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_BROKEN_PIPE) << error;
    // The pipe stays the link's: the session's reads meet it next.
    EXPECT_NE(INVALID_HANDLE_VALUE, printerLink.responsePipe);
}

} // namespace

// ---- the transfer over a fake read that ends late after a cancel ----

namespace {

// The fake read's handle: no real handle has this value.
HANDLE const kFakeResponsePipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7A7E0));

// One overlapped read that never completes by itself. A cancel only asks it
// to end; it ends (writing its late reply into the buffer and the record)
// when it is waited for, or when the test lets the device get to it.
struct FakeRead {
    uint8_t* buffer = nullptr;
    OVERLAPPED* overlapped = nullptr;
    bool pending = false;
    bool cancelled = false;
    DWORD sleptMs = 0;
    // The poll (1 = the first) at which the device ends the read with its
    // reply; 0 for none.
    int completeAtPoll = 0;
    int polls = 0;
    // A cancelled read, once waited for, ends as cancelled (no reply)
    // rather than with the reply that beat the cancel.
    bool abortsWhenAwaited = false;
};
FakeRead fakeRead;

const char kLateReply[] = "LATE";

void deviceEndsTheRead(bool recordStillThere)
{
    std::memcpy(fakeRead.buffer, kLateReply, 4);
    if (recordStillThere) {
        fakeRead.overlapped->Internal = 0;
        fakeRead.overlapped->InternalHigh = 4;
    }
    fakeRead.pending = false;
}

// The real functions, for every call that is not the fake read's. Found on
// first use (a call may come before the static initialisers have run); by
// name they would be the fakes themselves.
decltype(&ReadFile) realReadFile;
decltype(&GetOverlappedResult) realGetOverlappedResult;
decltype(&CancelIo) realCancelIo;
decltype(&Sleep) realSleep;

// The detour through void (*)() is the cast GCC takes between function
// types without a warning.
template <typename T>
void findReal(T& pointer, const char* name)
{
    pointer = reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(LoadLibraryA("kernel32.dll"), name)));
}

void resolve()
{
    if (realSleep != nullptr)
        return;
    findReal(realReadFile, "ReadFile");
    findReal(realGetOverlappedResult, "GetOverlappedResult");
    findReal(realCancelIo, "CancelIo");
    findReal(realSleep, "Sleep");
}

BOOL WINAPI fakeReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED overlapped)
{
    resolve();
    if (file != kFakeResponsePipe)
        return realReadFile(file, buffer, count, got, overlapped);
    fakeRead.buffer = static_cast<uint8_t*>(buffer);
    fakeRead.overlapped = overlapped;
    fakeRead.pending = true;
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL WINAPI fakeGetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD got, BOOL wait)
{
    resolve();
    if (file != kFakeResponsePipe)
        return realGetOverlappedResult(file, overlapped, got, wait);
    if (overlapped != fakeRead.overlapped || !fakeRead.pending) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!wait && ++fakeRead.polls == fakeRead.completeAtPoll) {
        deviceEndsTheRead(true);
        *got = 4;
        return TRUE;
    }
    if (!wait) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    if (fakeRead.cancelled && fakeRead.abortsWhenAwaited) {
        fakeRead.overlapped->Internal = 0xC0000120; // STATUS_CANCELLED
        fakeRead.pending = false;
        *got = 0;
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    // Cancelled too late: the read ends with its reply.
    deviceEndsTheRead(true);
    *got = 4;
    return TRUE;
}

// The next cancel of a real handle fails, as the fault table's does: the
// read is left running.
bool failNextCancel = false;

BOOL WINAPI fakeCancelIo(HANDLE file)
{
    resolve();
    if (file != kFakeResponsePipe && failNextCancel) {
        failNextCancel = false;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (file != kFakeResponsePipe)
        return realCancelIo(file);
    fakeRead.cancelled = fakeRead.pending;
    return TRUE;
}

// While the fake read is pending only the transfer runs (the test waits in
// it): those sleeps are counted, not slept; so are all while a test asks.
bool countSleeps = false;

void WINAPI fakeSleep(DWORD milliseconds)
{
    resolve();
    if (!fakeRead.pending && !countSleeps) {
        realSleep(milliseconds);
        return;
    }
    fakeRead.sleptMs += milliseconds;
}

static_assert(std::is_same<decltype(&ReadFile), decltype(&fakeReadFile)>::value, "ReadFile");
static_assert(std::is_same<decltype(&GetOverlappedResult), decltype(&fakeGetOverlappedResult)>::value,
              "GetOverlappedResult");
static_assert(std::is_same<decltype(&CancelIo), decltype(&fakeCancelIo)>::value, "CancelIo");
static_assert(std::is_same<decltype(&Sleep), decltype(&fakeSleep)>::value, "Sleep");

} // namespace

// Taken by the linker before the import library's slots.
extern "C" __attribute__((used)) decltype(&ReadFile) const slotReadFile __asm__("__imp__ReadFile@20") = fakeReadFile;
extern "C" __attribute__((used)) decltype(&GetOverlappedResult) const slotGetOverlappedResult
    __asm__("__imp__GetOverlappedResult@16") = fakeGetOverlappedResult;
extern "C" __attribute__((used)) decltype(&CancelIo) const slotCancelIo __asm__("__imp__CancelIo@4") = fakeCancelIo;
extern "C" __attribute__((used)) decltype(&Sleep) const slotSleep __asm__("__imp__Sleep@4") = fakeSleep;

TEST(TransferOverFakeRead, CancelledReadHasEndedBeforeTheTimeoutReturns)
{
    fakeRead = FakeRead();
    printerLink.responsePipe = kFakeResponsePipe;
    uint8_t buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t received = 99;
    ReadEnd end = ReadEnd::Data;
    uint32_t error = 99;
    const bool read = pipeRead(buffer, sizeof buffer, received, end, error);
    printerLink.responsePipe = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(read);
    EXPECT_EQ(ReadEnd::Timeout, end);
    EXPECT_EQ(3000u, fakeRead.sleptMs);
    EXPECT_TRUE(fakeRead.cancelled);
    // Whatever the buffer holds now is the caller's from here on: a read
    // still running would write into it (and into the record on the
    // transfer's stack) later.
    EXPECT_FALSE(fakeRead.pending) << "the read was still running when the transfer returned";
    uint8_t atReturn[8];
    std::memcpy(atReturn, buffer, sizeof buffer);
    if (fakeRead.pending)
        deviceEndsTheRead(false);
    EXPECT_EQ(0, std::memcmp(atReturn, buffer, sizeof buffer)) << "the buffer was written after the transfer returned";
}

// A read of leftovers waits for its first poll and two more, 10 ms apart,
// and no longer: a device that hands its bytes over at one of those polls
// ends it there; one that would at the fourth is cancelled first, and the
// read, ending at its cancel with the bytes, has taken them all the same
// (the reads of leftovers go on after it).
TEST(TransferOverFakeRead, LeftoverReadWaitsTwoPollsThenIsCancelled)
{
    const struct {
        int completeAtPoll;
        DWORD sleptMs;
        bool cancelled;
    } cases[] = {{1, 0, false}, {3, 20, false}, {4, 20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.completeAtPoll);
        fakeRead = FakeRead();
        fakeRead.completeAtPoll = c.completeAtPoll;
        printerLink.responsePipe = kFakeResponsePipe;
        uint8_t buffer[16];
        uint32_t received = 0;
        ReadEnd end = ReadEnd::Failed;
        uint32_t error = 99;
        const Leftover result = pipeReadLeftover(buffer, sizeof buffer, received, end, error);
        printerLink.responsePipe = INVALID_HANDLE_VALUE;
        EXPECT_EQ(Leftover::Taken, result);
        EXPECT_EQ(ReadEnd::Data, end);
        EXPECT_EQ(4u, received);
        EXPECT_EQ(0, std::memcmp(buffer, kLateReply, 4));
        EXPECT_EQ(c.sleptMs, fakeRead.sleptMs);
        EXPECT_EQ(c.cancelled, fakeRead.cancelled);
        EXPECT_FALSE(fakeRead.pending);
    }
}

// Nothing was asked of the printer, so a read that cannot be cancelled may
// never end by itself: the pipe is closed, which under Wine (as on
// Windows) ends the read, and the caller is told the pipe is gone.
TEST(TransferOverFailedCancel, LeftoverReadIsEndedByClosingThePipe)
{
    char name[96];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\link-transfer-%lu-cancel", GetCurrentProcessId());
    HANDLE server = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 0, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, server);
    printerLink.responsePipe = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, printerLink.responsePipe);
    uint8_t buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t received = 99;
    ReadEnd end = ReadEnd::Data;
    uint32_t error = 0;
    failNextCancel = true;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(Leftover::Lost, pipeReadLeftover(buffer, sizeof buffer, received, end, error));
    EXPECT_LT(secondsSince(start), kBeforeTheLimit);
    EXPECT_FALSE(failNextCancel);
    EXPECT_EQ(ReadEnd::Failed, end);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_INVALID_HANDLE), error);
    EXPECT_EQ(0u, received);
    EXPECT_EQ(INVALID_HANDLE_VALUE, printerLink.responsePipe);
    // The client is gone: nothing can reach the old buffer any more.
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(server, "LATE", 4, &written, nullptr));
    Sleep(100);
    for (uint8_t byte : buffer)
        EXPECT_EQ('#', byte);
    closePrinterLink();
    CloseHandle(server);
}

// After its cancel a read of leftovers waits for the read's end: a read
// that the device does not end is ended by the cancel only once it is
// waited for (under Wine a cancel ends it at once). It ends as cancelled,
// nothing taken, or with the bytes that beat the cancel, taken.
TEST(TransferOverFakeRead, LeftoverReadAwaitsItsCancelledRead)
{
    for (const bool aborts : {true, false}) {
        SCOPED_TRACE(aborts ? "ends as cancelled" : "ends with its bytes");
        fakeRead = FakeRead();
        fakeRead.abortsWhenAwaited = aborts;
        printerLink.responsePipe = kFakeResponsePipe;
        uint8_t buffer[16];
        uint32_t received = 99;
        ReadEnd end = ReadEnd::Failed;
        uint32_t error = 99;
        const Leftover result = pipeReadLeftover(buffer, sizeof buffer, received, end, error);
        printerLink.responsePipe = INVALID_HANDLE_VALUE;
        EXPECT_FALSE(fakeRead.pending) << "the read was still running when the transfer returned";
        EXPECT_TRUE(fakeRead.cancelled);
        EXPECT_EQ(aborts ? Leftover::Nothing : Leftover::Taken, result);
        EXPECT_EQ(aborts ? ReadEnd::Timeout : ReadEnd::Data, end);
        EXPECT_EQ(aborts ? 0u : 4u, received);
        EXPECT_EQ(0u, error);
    }
}

// A reply's read out of time whose cancel fails would run on until a reply
// that a silent printer never sends: the response pipe is closed to end it
// at once, as for a read of leftovers. What follows in a session meets the
// closed pipe: the stop still goes out on the command pipe, the stop's
// reply read fails at once, and closing the link closes what is left.
TEST_F(Transfer, ReplyReadWhoseCancelFailsIsEndedByClosingThePipe)
{
    uint8_t buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t received = 99;
    ReadEnd end = ReadEnd::Data;
    uint32_t error = 99;
    // The 300 polls' sleeps counted, not slept: the time limit is the
    // fake read's to prove.
    fakeRead = FakeRead();
    countSleeps = true;
    failNextCancel = true;
    // Against a transfer that waits for the reply after all: it comes, late,
    // and the test fails rather than hangs.
    HANDLE returned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, returned);
    sender = std::thread([this, returned] {
        DWORD ignored = 0;
        if (WaitForSingleObject(returned, 10000) == WAIT_TIMEOUT)
            WriteFile(responseServer, "LATEDATA", 8, &ignored, nullptr);
    });
    const bool read = pipeRead(buffer, sizeof buffer, received, end, error);
    SetEvent(returned);
    sender.join();
    CloseHandle(returned);
    countSleeps = false;
    EXPECT_FALSE(read);
    EXPECT_FALSE(failNextCancel);
    EXPECT_EQ(3000u, fakeRead.sleptMs);
    EXPECT_EQ(ReadEnd::Timeout, end);
    EXPECT_EQ(0u, error);
    ASSERT_EQ(INVALID_HANDLE_VALUE, printerLink.responsePipe);
    // Nothing can reach the old buffer any more: the printer's end is cut.
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(responseServer, "LATEDATA", 8, &written, nullptr));
    Sleep(100);
    for (uint8_t byte : buffer)
        EXPECT_EQ('#', byte);

    const uint8_t stop[] = "MAA-STOP\n";
    EXPECT_TRUE(writeCommand(stop, 9));
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(pipeRead(buffer, sizeof buffer, received, end, error));
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(ReadEnd::Failed, end);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_INVALID_HANDLE), error);
    closePrinterLink();
    EXPECT_EQ(INVALID_HANDLE_VALUE, printerLink.commandPipe);
}
