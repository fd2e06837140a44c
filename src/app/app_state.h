/*
 * The two flags through which the dialog and the read worker hand a read
 * over. The get-data button is disabled before readRequested is set and only
 * the worker enables it again after clearing the flag, so plain loads and
 * stores suffice.
 */
#pragma once
#include <atomic>

// Set by the dialog's get-data command, cleared by the worker after a cycle.
extern std::atomic<bool> readRequested;
// Whether the report box holds text after the last cycle; decides whether
// the open-report button may be enabled.
extern std::atomic<bool> reportPresent;
