/*
 * Stand-in for the dialog's summary fields: every setSummaryField call of the
 * code under test is recorded, in order, for the tests to compare.
 */
#pragma once
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "report/summary.h"

using FieldWrite = std::pair<SummaryField, std::string>;

// Names the field in failure messages.
inline void PrintTo(SummaryField field, std::ostream* os)
{
    static const char* const names[] = {"Model", "Serial", "Version", "Crum"};
    *os << names[static_cast<int>(field)];
}

// The writes since the last clear, oldest first.
extern std::vector<FieldWrite> fieldWrites;
