/*
 * main() of every end-to-end group: GoogleTest's flags first, then the
 * run's own arguments (e2e.h). Listing the tests (--gtest_list_tests, as
 * ctest's registration does) needs none of them.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "e2e.h"
#include "run_tests.h"

namespace {

// The shared program run, closed once every test has run.
class SharedProgramEnd : public testing::Environment {
public:
    void TearDown() override { closeSharedProgram(); }
};

// The run's own arguments: all but GoogleTest's flags. Taken before
// InitGoogleTest, which makes the tables of parameterised cases, so that
// those can name the run's folders.
std::vector<std::string> runArguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.compare(0, 8, "--gtest_") != 0 && argument != "--help" && argument != "-h" && argument != "-?" &&
            argument != "/?")
            arguments.push_back(argument);
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = runArguments(argc, argv);
    if (arguments.size() >= 4) {
        exePath = windowsPath(arguments[0]);
        useSimulatorExe(arguments[1]);
        reportsDir = windowsPath(arguments[2]);
        workDir = windowsPath(arguments[3]);
        // The browser list names Unix programs: the extra arguments stay as given.
        extraArguments.assign(arguments.begin() + 4, arguments.end());
    }
    testing::InitGoogleTest(&argc, argv);
    if (arguments.size() < 4 && !GTEST_FLAG_GET(list_tests)) {
        std::printf("usage: %s [--gtest_...] EXE SIM REPORTS WORK [EXTRA...]\n", argv[0]);
        return 2;
    }
    if (!workDir.empty())
        CreateDirectoryA(workDir.c_str(), nullptr);
    doneText = assetText(kDoneStatus);
    failureText = assetText(kFailureStatus);
    readingText = assetText(kReadingStatus);
    testing::AddGlobalTestEnvironment(new SharedProgramEnd);
    const int status = runTestsUnderWine();
    // A filter that matches no case (a case renamed since ctest listed
    // them) would pass having proved nothing.
    if (status == 0 && !GTEST_FLAG_GET(list_tests) && testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::printf("no test ran\n");
        return 1;
    }
    return status;
}
