/*
 * A second, deliberately plain implementation of the report rules: the
 * normalizer's rebuilt and displayed text and the summary fields, one rule
 * after another over std::string, for the tests and fuzz targets to hold the
 * real normalizer against byte for byte.
 */
#pragma once
#include <cstdint>
#include <string>

struct PlainReport {
    std::string displayed; // what the report buffer holds on return
    int32_t width = 0;     // keyWidth
    // Summary fields, by SummaryField: written at all, and the text.
    bool written[4] = {false, false, false, false};
    std::string field[4];
};

// `raw` as the report buffer holds it: the text before its first NUL, at
// most the buffer's capacity of it.
PlainReport plainReport(const std::string& raw);
