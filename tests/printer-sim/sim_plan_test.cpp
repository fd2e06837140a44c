/*
 * The simulator's plan on every host (sim_plan.cpp): the options that go
 * together and those that do not, the stuck printer's endless chunks, the
 * sound printer that follows a scenario, and how the replay and the report
 * scenario take a file or a capture folder, naming what they cannot read
 * and why (in the C runtime's words here; Windows' own are the Win32
 * tests' in printer_sim_test_win.cpp).
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#ifdef _WIN32
#include <direct.h>
#include <process.h>
// Both branches define the same three names, so the tests below have one spelling on every host.
// _mkdir takes no mode; mkdir's 0700 gives the folder to its owner alone.
#define getpid _getpid
#define makeFolder(path) _mkdir(path)
#define removeFolder(path) _rmdir(path)
#else
#include <sys/stat.h>
#include <unistd.h>
#define makeFolder(path) mkdir(path, 0700)
#define removeFolder(path) rmdir(path)
#endif

#include "sim_plan.h"

namespace {

#ifdef _WIN32
// Part of the expected messages: a refusal of session.txt is compared with the path joined here,
// so this must match the separator the plan puts between a folder and that name.
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

// Takes the words by value because argv needs writable char pointers. They point into this copy,
// which must neither grow nor go away until parseOptions returns. argv has no null entry at its
// end, so the count alone bounds it.
bool parse(std::vector<std::string> words, SimOptions& options, std::string& error)
{
    std::vector<char*> argv = {const_cast<char*>("printer-sim")};
    for (std::string& word : words)
        argv.push_back(&word[0]);
    return parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// Reads the big-endian 32-bit word at a word index, not a byte offset: index 2 starts at byte 8,
// and 00 00 03 ff there gives 1023. Each byte is widened before its shift, as a plain uint8_t
// would become a signed int. Nothing is bounds-checked here, so callers assert the 12 bytes first.
uint32_t word(const Bytes& header, int index)
{
    const uint8_t* p = header.data() + 4 * index;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

TEST(SimOptions, RefusesWhatDoesNotGoTogether)
{
    struct Case {
        std::vector<std::string> words;
        const char* error;
    };
    const Case cases[] = {
        {{"--path-length", "32768", "empty"}, "bad value for --path-length: 32768"},
        {{"--pipe", "stuck"}, "--pipe takes none of --leftover, --zero-reads, --zlp, --packets, --late-first, "
                              "--stale, nor stuck"},
        {{"--late-cycles", "2", "empty"}, "--late-cycles needs --late-first"},
        {{"--late-first", "4000", "--late-cycles", "0", "empty"}, "bad value for --late-cycles: 0"},
        {{"--pace", "2500", "empty"}, "--pace is for the stuck scenario"},
        {{"--sound-after", "0", "stuck"}, "bad value for --sound-after: 0"},
        {{"--sound-after", "1", "replay", "x"},
         "--sound-after does not go with replay, which plays its capture in every cycle"},
    };
    // The whole message is compared, so rewording a refusal in the parser means changing its row
    // too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        SimOptions options;
        std::string error;
        EXPECT_FALSE(parse(c.words, options, error));
        EXPECT_EQ(c.error, error);
    }
    SimOptions options;
    std::string error;
    // The accepted side of the rows above: 32767 is one below the refused path length,
    // --late-cycles comes with --late-first, and --pace and --sound-after come with stuck.
    ASSERT_TRUE(parse({"--path-length", "32767", "--late-first", "4000", "--late-cycles", "2", "--pace", "2500",
                       "--sound-after", "1", "stuck"},
                      options, error))
        << error;
    EXPECT_EQ(32767u, options.pathLength);
    EXPECT_EQ(2u, options.lateCycles);
    EXPECT_EQ(2500u, options.paceMs);
    EXPECT_EQ(1u, options.soundAfter);
}

// Full payloads of the report's bytes over and over, across the text's end
// and whatever its length; never an end header.
TEST(StuckPrinter, SendsFullPayloadsOfItsReportOverAndOver)
{
    // Against payloads of 1023 bytes: a text far shorter, one that wraps several times within a
    // payload, one that fits exactly, and one that spans several payloads.
    for (const size_t length : {size_t(1), size_t(250), size_t(1023), size_t(2500)}) {
        SCOPED_TRACE(length);
        Bytes text;
        // Letters run with a period of 26 and every seventh is a capital (0 gives 'A', 1 gives
        // 'b', 7 gives 'H'), so the pattern repeats only after 182 bytes and a slip in position
        // shows.
        for (size_t i = 0; i < length; ++i)
            text.push_back(uint8_t('a' + i % 26 + (i % 7 == 0 ? 'A' - 'a' : 0)));
        // Kept across the calls, as it carries the place reached in the text and the chunk number;
        // a fresh one for each chunk would start over.
        EndlessReport report;
        Bytes sent;
        // Seven chunks are 7161 bytes, enough to pass the end of the longest text twice.
        for (uint32_t chunk = 0; chunk < 7; ++chunk) {
            Bytes header, payload;
            nextEndlessChunk(text, report, header, payload);
            ASSERT_EQ(12u, header.size());
            // An end header has 1 in this word, as in chunkHeader(1, 2, 0) further down.
            EXPECT_EQ(0u, word(header, 0));
            EXPECT_EQ(chunk, word(header, 1));
            EXPECT_EQ(1023u, word(header, 2));
            ASSERT_EQ(1023u, payload.size());
            sent.insert(sent.end(), payload.begin(), payload.end());
        }
        for (size_t i = 0; i < sent.size(); ++i)
            ASSERT_EQ(text[i % length], sent[i]) << "byte " << i;
    }
}

// Gives each test a folder of its own and removes it afterwards. Files made through write() are
// remembered for that; one made any other way would keep the folder from being removed.
class PlanFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep runs side by side out of each other's folders.
        folder = testing::TempDir() + "sim-plan-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(0, makeFolder(folder.c_str()));
    }
    void TearDown() override
    {
        // Files go first, since only an empty folder can be removed. A name written twice is
        // listed twice, and its second removal fails without effect.
        for (const std::string& file : files)
            std::remove(file.c_str());
        removeFolder(folder.c_str());
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = folder + kSeparator + name;
        // Binary mode, so that Windows does not turn "\r\n" into "\r\r\n"; an existing file of
        // that name is replaced.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, file);
        if (file) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        files.push_back(path);
        return path;
    }
    bool plan(const std::string& scenario, const std::string& argument, SimPlan& built, std::string& error)
    {
        SimOptions options;
        options.scenario = scenario;
        options.argument = argument;
        return buildPlan(options, built, error);
    }
    std::string folder;
    std::vector<std::string> files;
};

TEST_F(PlanFiles, StuckScenarioLaysNothingOutAhead)
{
    SimPlan built;
    std::string error;
    // With no argument there is still a text to send: the built-in report.
    ASSERT_TRUE(plan("stuck", "", built, error)) << error;
    EXPECT_TRUE(built.endless);
    EXPECT_TRUE(built.replyWrites.empty());
    EXPECT_FALSE(built.endlessText.empty());
    ASSERT_TRUE(plan("stuck", write("report.txt", "Model Name: X\r\n"), built, error)) << error;
    EXPECT_EQ("Model Name: X\r\n", std::string(built.endlessText.begin(), built.endlessText.end()));
    EXPECT_FALSE(plan("stuck", write("empty.txt", ""), built, error));
    EXPECT_EQ("stuck needs a report with text to send over and over", error);
}

// After the scenario's cycles, the report scenario's plan of the same file
// (or of the built-in report).
TEST_F(PlanFiles, SoundPrinterSendsTheScenariosReportWhole)
{
    SimOptions options;
    options.scenario = "stuck";
    options.argument = write("report.txt", "Model Name: X\r\nSerial: 7\r\n");
    SimPlan sound;
    std::string error;
    ASSERT_TRUE(buildSoundPlan(options, sound, error)) << error;
    EXPECT_FALSE(sound.endless);
    // One chunk for each line, without its line end, header and payload as separate writes: "Model
    // Name: X" is 13 bytes, "Serial: 7" is 9. The end header takes the next number, 2, and length
    // 0.
    const std::vector<Bytes> expected = {chunkHeader(0, 0, 13), Bytes{'M', 'o', 'd', 'e', 'l', ' ', 'N', 'a', 'm', 'e', ':', ' ', 'X'},
                                         chunkHeader(0, 1, 9),  Bytes{'S', 'e', 'r', 'i', 'a', 'l', ':', ' ', '7'},
                                         chunkHeader(1, 2, 0)};
    EXPECT_EQ(expected, sound.replyWrites);
    options.argument.clear();
    ASSERT_TRUE(buildSoundPlan(options, sound, error)) << error;
    EXPECT_GT(sound.replyWrites.size(), 10u);
}

// A capture folder is taken for its session.txt; a folder without one, a
// file that is not there and a folder where a file belongs are named, each
// with what is wrong.
TEST_F(PlanFiles, ReplayTakesACaptureFolderAndNamesWhatItCannotRead)
{
    const std::string capture = "printer-capture session 1\r\ndevice \\\\?\\usb#x\r\nopen command ok\r\n"
                                "open response ok\r\nwrite ok 1b774d41 41535441 5254\r\nend\r\n";
    SimPlan built;
    std::string error;
    // Must run before session.txt is written below, while the folder is still without one.
    EXPECT_FALSE(plan("replay", folder, built, error));
    EXPECT_EQ(folder + " is a folder without session.txt: not a capture folder", error);

    const std::string session = write("session.txt", capture);
    for (const std::string& argument : {folder, folder + kSeparator, session}) {
        SCOPED_TRACE(argument);
        ASSERT_TRUE(plan("replay", argument, built, error)) << error;
        EXPECT_TRUE(built.replay);
        // Only the write line counts as a step; the device and open lines do not.
        EXPECT_EQ(1u, built.capture.steps.size());
    }
    // A refusal names the file it read, inside the folder too.
    write("session.txt", "printer-capture session 7\r\n");
    EXPECT_FALSE(plan("replay", folder, built, error));
    EXPECT_EQ(session + " line 1: format version \"7\" is not supported (this program reads version 1)", error);

    const std::string missing = folder + kSeparator + "missing.txt";
    EXPECT_FALSE(plan("replay", missing, built, error));
    EXPECT_EQ("cannot read " + missing + ": it does not exist (C runtime error 2)", error);
    EXPECT_FALSE(plan("report", missing, built, error));
    EXPECT_EQ("cannot read " + missing + ": it does not exist (C runtime error 2)", error);
    // The folder holds a session.txt by now, yet the report scenario refuses it: only replay looks
    // inside a folder.
    EXPECT_FALSE(plan("report", folder, built, error));
    EXPECT_EQ(folder + " is a folder, not a file", error);
}

} // namespace
