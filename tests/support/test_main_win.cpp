/*
 * main() of the GoogleTest programs that run under Wine, in place of
 * gtest_main: the tests run once the main thread is registered with
 * GoogleTest (run_tests_win.cpp says why).
 */
#include <gtest/gtest.h>

#include "run_tests.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return runTestsUnderWine();
}
