/*
 * Running GoogleTest's tests under Wine: what a main of its own calls in
 * place of RUN_ALL_TESTS, once InitGoogleTest has had its arguments (the
 * end-to-end programs read theirs in between). See run_tests_win.cpp.
 */
#pragma once

// RUN_ALL_TESTS, once the calling thread's watcher runs.
int runTestsUnderWine();
