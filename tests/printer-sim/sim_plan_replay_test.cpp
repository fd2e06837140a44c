/*
 * The replay's judgement of a capture before it plays it: which recorded
 * steps Wine cannot reproduce (sim_plan.cpp, unreproducibleSteps), named at
 * start in the simulator's log. Each row is one capture, as the tool writes
 * it, with the lines the replay must name and, beside them, the nearest
 * steps it must not. Portable: it needs no simulator and no Wine. And how
 * the replay takes its file: whole, up to a size no capture of one session
 * comes near.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "capture_format.h"
#include "sim_plan.h"

namespace {

// Lines 1 to 4; the steps below start at line 5.
const std::string kHead = "printer-capture session 1\r\ndevice \\\\?\\usb#x\r\nopen command ok\r\nopen response ok\r\n";
const std::string kStart = "write ok 1b774d41 41535441 5254\r\nread 8 got 8 1b774d41 412d4f4b\r\n";
const std::string kQuery = "write ok 5350495f 4745545f 53595354 454d5f44 41544128 290a\r\n";
const std::string kStop = "write ok 4d41412d 53544f50 0a\r\n";

struct Row {
    const char* name;
    std::string steps; // from line 5 on, before the end line
    bool pipe;         // played on the old byte pipe
    std::vector<ReplayNote> notes;
};

const std::string kDropped = "the response pipe is dropped for the failed read on line 8 (under Wine a read cannot "
                             "fail alone), so this read fails too";

TEST(ReplayNotes, NameEveryStepWineCannotPlayAsRecorded)
{
    const Row rows[] = {
        // The printer failed a read, then ran into the time limit: the
        // dropped pipe fails that read at once instead.
        {"time-out after a failed read", kStart + kQuery + "read 12 failed\r\n" + kStop + "read 8 timeout\r\n", false,
         {{10, kDropped}}},
        {"data after a failed read",
         kStart + kQuery + "read 12 failed\r\nread 12 got 12 00000000 00000001 00000000\r\n" + kStop +
             "read 8 got 8 1b774d41 412d4f4b\r\n",
         false, {{9, kDropped}, {11, kDropped}}},
        {"only failures after a failed read", kStart + kQuery + "read 12 failed\r\n" + kStop + "read 8 failed\r\n",
         false, {}},
        {"a time-out before any failure", kStart + kQuery + "read 12 timeout\r\n" + kStop + "read 8 timeout\r\n",
         false, {}},
        {"a write after a failed write",
         kStart + "write failed 5350495f 4745545f 53595354 454d5f44 41544128 290a\r\n" + kStop, false,
         {{8, "the command pipe is dropped for the failed write on line 7, so this write fails too"}}},
        {"a read of 0 bytes with no piece behind it",
         kStart + kQuery + "read 12 got 12 00000000 00000000 00000000\r\nread 0 got 0\r\n" + kStop +
             "read 8 got 8 1b774d41 412d4f4b\r\n",
         false, {{9, "under Wine a read of 0 bytes ends only when a piece arrives, and none follows it"}}},
        {"a read of 0 bytes before a piece",
         kStart + kQuery + "read 12 got 12 00000000 00000000 00000000\r\nread 0 got 0\r\n"
                           "read 12 got 12 00000001 00000001 00000000\r\n",
         false, {}},
        {"a zero-byte completion before a piece",
         kStart + kQuery + "read 12 got 0\r\nread 12 got 12 00000001 00000000 00000000\r\n", false,
         {{8, "a zero-byte completion right before another piece: under Wine the piece overtakes it"}}},
        {"a zero-byte completion before a command", kStart + kQuery + "read 12 got 0\r\n" + kStop, false, {}},
        {"a zero-byte completion on the byte pipe", kStart + kQuery + "read 12 got 0\r\n" + kStop, true,
         {{8, "under Wine a byte pipe completes no read with 0 bytes"}}},
        // Leftovers are handed over as taken; a failed read of them cannot
        // fail alone, a zero-byte one not on the byte pipe.
        {"leftovers taken", "leftover 1024 got 8 1b774d41 412d4f4b\r\nleftover 1024 got 0\r\n" + kStart, false, {}},
        {"a read of leftovers that failed or was lost",
         "leftover 1024 failed  # error 109\r\nleftover 1024 lost\r\n" + kStart, false,
         {{5, "under Wine a read of leftovers cannot fail alone: the replay hands over nothing for it"},
          {6, "under Wine a read of leftovers cannot fail alone: the replay hands over nothing for it"}}},
        {"a zero-byte leftover on the byte pipe", "leftover 1024 got 0\r\n" + kStart, true,
         {{5, "under Wine a byte pipe completes no read with 0 bytes"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Capture capture;
        std::string error;
        ASSERT_TRUE(parseCapture(kHead + row.steps + "end\r\n", capture, error)) << error;
        const std::vector<ReplayNote> notes = unreproducibleSteps(capture, row.pipe);
        std::string named;
        for (const ReplayNote& note : notes)
            named += "\n  line " + std::to_string(note.line) + ": " + note.why;
        ASSERT_EQ(row.notes.size(), notes.size()) << "named:" << named;
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(row.notes[i].line, notes[i].line);
            EXPECT_EQ(row.notes[i].why, notes[i].why);
        }
    }
}

// A capture of exactly 16 MiB, its last 16 MB comment lines, is played; a
// byte more and it is refused, saying so, before any of it is parsed.
TEST(ReplayFile, TakesACaptureUpTo16MiBAndRefusesALargerOne)
{
    const std::string file = testing::TempDir() + "replay-file-" + std::to_string(getpid()) + ".txt";
    SimOptions options;
    options.scenario = "replay";
    options.argument = file;
    SimPlan plan;
    std::string error;
    EXPECT_FALSE(buildPlan(options, plan, error));
    EXPECT_EQ("cannot read " + file + ": it does not exist (C runtime error 2)", error);

    std::string text = kHead + kStart + "end\r\n";
    const std::string comment = "# " + std::string(61, 'x') + "\r\n";
    while (text.size() + comment.size() <= 16777216)
        text += comment;
    text += std::string(16777216 - text.size() - 2, '#') + "\r\n";
    ASSERT_EQ(16777216u, text.size());
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "a byte over" : "exactly 16 MiB");
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(nullptr, out);
        const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
                             (!over || std::fputc('\n', out) != EOF);
        ASSERT_EQ(0, std::fclose(out));
        ASSERT_TRUE(written);
        if (over) {
            EXPECT_FALSE(buildPlan(options, plan, error));
            EXPECT_EQ(file + " is over 16 MiB (16777216 bytes), too large for a capture of one session", error);
        } else {
            ASSERT_TRUE(buildPlan(options, plan, error)) << error;
            EXPECT_TRUE(plan.replay);
            EXPECT_EQ(2u, plan.capture.steps.size());
        }
    }
    std::remove(file.c_str());
}

} // namespace
