/*
 * script/run's headless read (e2e_demo, demo_win.cpp) as the script runs
 * it: the report box's text it saves for build/win32/run-report.txt is the
 * box's, line ends and all, for a sample report the read group shows too.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "test_support.h"

namespace {

TEST(Demo, SavesTheReportBoxsTextAsTheBoxHasIt)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string work = std::string(temp) + "demo-test-" + std::to_string(GetCurrentProcessId());
    removeTree(work);
    ChildProcess demo;
    ASSERT_TRUE(startProcessIn(quoted(windowsPath(E2E_DEMO_EXE)) + " " + quoted(windowsPath(PROGRAM_EXE)) + " " +
                                   quoted(windowsPath(SIMULATOR_EXE)) + " " + quoted(work) + " " +
                                   quoted(windowsPath(REPORTS "/full.txt")),
                               "", work + ".out", demo));
    // The script takes its screenshot here, then lets the demo end.
    EXPECT_TRUE(waitUntil([&] { return fileExists(work + "\\shot-ready"); }, 60000)) << fileBytes(work + ".out");
    EXPECT_EQ(fileBytes(windowsPath(REPORTS "/full.txt.displayed")), fileBytes(work + "\\report.txt"));
    writeFile(work + "\\shot-taken", "");
    EXPECT_EQ(0, finishProcess(demo, 60000)) << fileBytes(work + ".out");
    removeTree(work);
    DeleteFileA((work + ".out").c_str());
}

} // namespace
