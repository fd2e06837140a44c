/*
 * printer-capture's words to the technician (capture_words.cpp), on every
 * host: a failed session told by its step, its fault and how the printer
 * took the stop, including the ends no simulator scenario brings about;
 * the tool's own words for a Windows or C runtime error and what to do
 * about a file; the result lines' column. The Wine test of the tool
 * (capture_tool_test_win.cpp) checks the same words as the exe prints them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "capture_words.h"

namespace {

// The four numbers share one type, so two of them swapped still compile and show only as wrong
// words. Their order is chunk, asked, received, stored: 7, 40, 13 on a short payload is told as
// payload 7 with 13 of the 40 bytes. Those left out stay 0.
SessionEnd ended(SessionStep step, StepFault fault, StopOutcome stop, uint32_t chunk = 0, uint32_t asked = 0,
                 uint32_t received = 0, uint32_t stored = 0)
{
    SessionEnd end;
    end.step = step;
    end.fault = fault;
    end.stop = stop;
    end.chunk = chunk;
    end.asked = asked;
    end.received = received;
    end.stored = stored;
    return end;
}

// One row of the table below. `said` leaves out the opening "the session failed at ", which the
// loop puts in front, and `name` shows only when the row fails.
struct Failure {
    const char* name;
    SessionEnd end;
    const char* said;
};

TEST(CaptureWords, TellAFailedSessionByStepFaultAndStop)
{
    // A stop that was not owed adds nothing, while one that was sent or tried adds a second line
    // after a line break. In the too-large row the 40 asked for are told as 39 payload bytes plus
    // the CR: 102370 + 40 is 102410, past the 102399 that fit. The short payload's 40 is told as
    // it stands.
    const Failure failures[] = {
        {"before the start command", ended(SessionStep::Leftovers, StepFault::PipeClosed, StopOutcome::NotOwed),
         "the read of what the printer still held: that read could not be cancelled, so the response pipe was "
         "closed; nothing was sent."},
        {"start command not written", ended(SessionStep::Start, StepFault::NotSent, StopOutcome::NotOwed),
         "the start command: the command could not be sent to the printer."},
        {"no greeting", ended(SessionStep::Greeting, StepFault::NoAnswer, StopOutcome::NotOwed),
         "the greeting: the printer did not answer."},
        {"another greeting", ended(SessionStep::Greeting, StepFault::WrongAnswer, StopOutcome::NotOwed),
         "the greeting: the printer answered something else than its greeting."},
        {"query not written, nor the stop", ended(SessionStep::Query, StepFault::NotSent, StopOutcome::NotSent),
         "the query: the command could not be sent to the printer.\nThe stop command could not be sent."},
        {"silent after a chunk", ended(SessionStep::Header, StepFault::NoAnswer, StopOutcome::NoAnswer, 2),
         "header 2: the printer stopped answering.\nIt did not answer the stop command."},
        {"a short payload", ended(SessionStep::Payload, StepFault::ShortAnswer, StopOutcome::Answered, 7, 40, 13),
         "payload 7: the printer answered something else: 13 of the 40 bytes it should send.\nIt answered the "
         "stop command."},
        {"a payload too long", ended(SessionStep::Header, StepFault::TooLong, StopOutcome::Answered, 1, 4096),
         "header 1: the printer answered something else: a payload of 4096 bytes announced, more than the 1023 a "
         "chunk holds.\nIt answered the stop command."},
        // The bounds: the payload told by its own length, as session.txt has it.
        {"a report too large",
         ended(SessionStep::Payload, StepFault::TooLarge, StopOutcome::NoAnswer, 120, 40, 0, 102370),
         "payload 120: the printer did not end its report within the 102399 bytes the program holds (this "
         "payload's 39 bytes and the CR put behind it do not fit behind the 102370 stored), so the rest was not "
         "read; the program cannot show this report either.\nIt did not answer the stop command."},
        {"a reply past its deadline",
         ended(SessionStep::Header, StepFault::OutOfTime, StopOutcome::Answered, 5, 12, 0, 3000),
         "header 5: the printer did not end its report within 60 s of the query (3000 bytes were stored by then), "
         "so the rest was not read; the program cannot show this report either.\nIt answered the stop command."},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const Failure& f : failures)
        EXPECT_EQ(std::string("the session failed at ") + f.said, sessionFailure(f.end)) << f.name;
}

// The advice to run again needs both a greeting without an answer and the second argument true,
// which stands for a read that ran out of time. The three cases below take away one condition at a
// time.
TEST(CaptureWords, AdviseAnotherRunOnlyForAGreetingThatCameTooLate)
{
    const SessionEnd noGreeting = ended(SessionStep::Greeting, StepFault::NoAnswer, StopOutcome::NotOwed);
    // Shared by both greeting cases, so that what differs between them is the advice alone. It
    // ends with the line break that puts the advice on its own line.
    const std::string failed = "the session failed at the greeting: the printer did not answer. The capture up to "
                               "the failure is in capture-1.\n";
    const std::string send = "Send that folder (zipped) with a line on what the program showed.";
    // The line breaks inside the advice are part of the text compared, so wrapping it elsewhere
    // fails here even with the same words.
    EXPECT_EQ(failed + "A printer that was asleep often answers late the first time: run\nprinter-capture again. If "
                       "it fails the same way, send that folder (zipped)\nwith a line on what the program showed.",
              sessionFailedMessage(noGreeting, true, "capture-1"));
    // The greeting's read failed (the printer went away): not a printer asleep.
    EXPECT_EQ(failed + send, sessionFailedMessage(noGreeting, false, "capture-1"));
    // A later read that ran out of time keeps its words.
    EXPECT_EQ("the session failed at header 1: the printer stopped answering.\nIt did not answer the stop command. "
              "The capture up to the failure is in c.\n" + send,
              sessionFailedMessage(ended(SessionStep::Header, StepFault::NoAnswer, StopOutcome::NoAnswer, 1), true,
                                   "c"));
}

// The note is either the text of failedStep, without a word on the stop, or an empty string.
TEST(CaptureWords, NoteInSessionTxtOnlyWhereTheSessionGaveUpOnTheReply)
{
    // The two ends differ in nothing but their fault, so the fault alone decides which words the
    // note takes.
    const SessionEnd tooLarge = ended(SessionStep::Payload, StepFault::TooLarge, StopOutcome::Answered, 9, 40, 0, 7);
    const SessionEnd late = ended(SessionStep::Payload, StepFault::OutOfTime, StopOutcome::Answered, 9, 40, 0, 7);
    EXPECT_EQ(failedStep(tooLarge), stopNote(tooLarge));
    EXPECT_EQ(failedStep(late), stopNote(late));
    // The comparisons above would also hold if both functions returned an empty string. Finding
    // the words at position 0 shows that there is a text and that it opens this way.
    EXPECT_EQ(0u, stopNote(late).find("the session failed at payload 9: the printer did not end its report within 60 s"));
    // Every other end shows in its last step: a time-out, a short read, ...
    EXPECT_EQ("", stopNote(ended(SessionStep::Header, StepFault::NoAnswer, StopOutcome::NoAnswer, 3)));
    EXPECT_EQ("", stopNote(ended(SessionStep::Header, StepFault::TooLong, StopOutcome::Answered, 1, 4096)));
    // An end with nothing filled in must not produce a note either.
    EXPECT_EQ("", stopNote(SessionEnd()));
}

// One code can need different words by where it arose: `folder` is expected from ownWords with
// false, `printer` with true. Code 2 is a missing file in the first case and a vanished pipe in
// the second.
struct Words {
    uint32_t code;
    const char* folder;  // null: none of the tool's own
    const char* printer;
};

TEST(CaptureWords, HaveTheirOwnWordsForTheCodesATechnicianMeets)
{
    const Words words[] = {
        {2, "it does not exist", "the pipe is not there (was the printer unplugged?)"},
        {3, "the folder it should be in does not exist", "the pipe is not there (was the printer unplugged?)"},
        {5, "access is denied", "access is denied"},
        {19, "the disk is write-protected", nullptr},
        {39, "the disk is full", nullptr},
        {112, "the disk is full", nullptr},
        {122, nullptr, "the path is longer than the 255 characters the program holds"},
        {231, nullptr, "the pipe is busy"},
        {1167, nullptr, "the printer is not connected"},
        // Windows' own words, if any, for the rest.
        {6, nullptr, nullptr},
        {0, nullptr, nullptr},
    };
    // Turns null into a text of its own: a std::string must not be built from a null pointer, and
    // comparing strings checks the words instead of the addresses.
    auto text = [](const char* words) { return words ? std::string(words) : std::string("(none)"); };
    for (const Words& w : words) {
        EXPECT_EQ(text(w.folder), text(ownWords(w.code, false))) << w.code;
        EXPECT_EQ(text(w.printer), text(ownWords(w.code, true))) << w.code;
    }
}

TEST(CaptureWords, SayWhyAFileCouldNotBeWrittenAndWhatToDo)
{
    // The number in brackets is the errno value itself, so these lines also rely on ENOSPC being
    // 28 and EACCES 13 in the runtime the test is built with.
    EXPECT_EQ("the disk is full (C runtime error 28)", streamReason(ENOSPC));
    EXPECT_EQ("Make room on the disk and run printer-capture again.", writeAdvice(ENOSPC));
    EXPECT_EQ("access is denied (C runtime error 13)", streamReason(EACCES));
    // Denied access would meet the same refusal on a second run into the same place, hence another
    // folder; a full disk needs room first.
    EXPECT_EQ("Run printer-capture again with --out and a folder you can write to.", writeAdvice(EACCES));
    // Any other error in the runtime's words, its first letter made small.
    const std::string other = streamReason(EIO);
    ASSERT_GT(other.size(), 1u);
    EXPECT_TRUE(other[0] >= 'a' && other[0] <= 'z') << other;
    // The runtime's wording is not fixed, so only the tail from the first " (" is compared. A text
    // without that bracket makes substr throw instead of comparing something by chance.
    EXPECT_EQ(" (C runtime error 5)", other.substr(other.find(" (")));
}

TEST(CaptureWords, NameTheVendorsTheProgramTakes)
{
    // The order of the vendors and the "or" before the last are part of the text compared, so a
    // vendor added or moved changes this line too.
    EXPECT_EQ("vid_04e8, vid_0924, vid_413c or vid_03f0", vendorList());
}

TEST(CaptureWords, PutEveryResultInOneColumn)
{
    // The values start at column 10, the width of "firmware: ", so "device:" is followed by three
    // blanks. The third argument goes straight behind the value and brings its own leading blank.
    testing::internal::CaptureStdout();
    printResult("device", "\\\\?\\usb#vid_04e8");
    printResult("firmware", "V1");
    printResult("capture", "demo", " (session.txt)");
    EXPECT_EQ("device:   \\\\?\\usb#vid_04e8\nfirmware: V1\ncapture:  demo (session.txt)\n",
              testing::internal::GetCapturedStdout());
}

// What putFitted writes, through a stream of its own.
std::string fitted(const char* text, unsigned columns, unsigned indent = 0, unsigned startColumn = 0)
{
    std::FILE* stream = std::tmpfile();
    // A text that matches no row, so a host that gives no temporary file fails the comparison
    // instead of writing through a null pointer.
    if (stream == nullptr)
        return "(no stream)";
    putFitted(stream, text, columns, indent, startColumn);
    // C requires a repositioning between writing to a stream and reading from it; this one also
    // goes back to the first byte.
    std::rewind(stream);
    std::string written;
    // `c` is an int so that EOF stays distinct from a byte of value 255.
    for (int c; (c = std::fgetc(stream)) != EOF;)
        written += char(c);
    std::fclose(stream);
    return written;
}

TEST(CaptureWords, FitEachLineToTheConsoleAndKeepAPathWhole)
{
    struct Case {
        const char* name;
        std::string text;
        unsigned columns, indent, startColumn;
        const char* written;
    };
    // The blank in "My Files" is what the rows test: unmarked, it would be a place to break the
    // line. unbroken() marks the text, and the marks must not show in what is written.
    const std::string path = unbroken("C:\\My Files\\capture-20261221-082546");
    // The last row has 30 columns, one kept free and 17 taken by the caller, which leaves 12: "no
    // supported" fits exactly and "printer" moves down. The next line has the full width again. In
    // the list row the indent of 5 applies to the continuation alone, as the text brings its own
    // leading blanks.
    const Case cases[] = {
        // No console: every line whole, the marks gone.
        {"not a console", "cannot write " + path + ": the disk is full.", 0, 0, 0,
         "cannot write C:\\My Files\\capture-20261221-082546: the disk is full."},
        // One column stays free: 19 fit in 20, 20 do not.
        {"as wide as the room", "aaaa bbbb cccc dddd", 20, 0, 0, "aaaa bbbb cccc dddd"},
        {"a column over", "aaaa bbbb cccc ddddd", 20, 0, 0, "aaaa bbbb cccc\nddddd"},
        {"lines of its own kept, blank ones too", "one two\n\nthree four five six seven", 16, 0, 0,
         "one two\n\nthree four five\nsix seven"},
        // A path is never broken at its blank, and stands alone when it is
        // longer than the room.
        {"a path kept whole", "the capture is in " + path + ".", 40, 0, 0,
         "the capture is in\nC:\\My Files\\capture-20261221-082546."},
        {"a path longer than the room", "in " + path + " now", 20, 0, 0,
         "in\nC:\\My Files\\capture-20261221-082546\nnow"},
        {"a command to copy", "for example:\n    " + unbroken("printer-capture.exe --out \"C:\\x y\\c\""), 20, 0, 0,
         "for example:\n    printer-capture.exe --out \"C:\\x y\\c\""},
        // --list: its number ahead, the lines it is broken into under the text.
        {"an entry of the list", "  1  not supported (its path holds none of vid_04e8)", 30, 5, 0,
         "  1  not supported (its path\n     holds none of vid_04e8)"},
        // Behind "printer-capture: ", which the caller wrote.
        {"behind the caller's text", "no supported printer found.", 30, 0, 17,
         "no supported\nprinter found."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.written, fitted(c.text.c_str(), c.columns, c.indent, c.startColumn)) << c.name;
}

TEST(CaptureWords, PutALongValueOnALineOfItsOwnOnANarrowConsole)
{
    // 72 characters long: behind the 10 of the label it would reach 82, over the 79 usable in 80
    // columns, so it goes on the next line, indented by two.
    const std::string device = "\\\\?\\usb#vid_04e8&pid_3441#sim0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    outputColumns = 80;
    testing::internal::CaptureStdout();
    printResult("device", device.c_str());
    printResult("model", "Demo Laser 100");
    // The name ends at column 33 and the 50 characters behind it would reach 83, so the list of
    // files moves under the value, without its leading blank. With "demo" below, the same list
    // ends at 64 and stays on the line.
    printResult("capture", "capture-20261221-082546", " (session.txt, report.raw, report.txt, fields.txt)");
    printResult("capture", "demo", " (session.txt, report.raw, report.txt, fields.txt)");
    // printResult reads this global, so it goes back to 0 before the comparison, or later tests
    // would have their lines broken at 80 columns.
    outputColumns = 0;
    EXPECT_EQ("device:\n  " + device + "\nmodel:    Demo Laser 100\ncapture:  capture-20261221-082546\n"
              "          (session.txt, report.raw, report.txt, fields.txt)\n"
              "capture:  demo (session.txt, report.raw, report.txt, fields.txt)\n",
              testing::internal::GetCapturedStdout());
}

TEST(CaptureWords, EndWithOneLineOnTheErrorOutput)
{
    testing::internal::CaptureStderr();
    // stop() does not end the process: it writes the line, adding the program's name and the line
    // break, and hands back the code it was given for the caller to return.
    EXPECT_EQ(kNoPrinter, stop(kNoPrinter, "no supported printer found."));
    EXPECT_EQ("printer-capture: no supported printer found.\n", testing::internal::GetCapturedStderr());
}

} // namespace
