/*
 * Summary step: each line of the rebuilt report is tried against the keys of
 * the four summary fields; a field is written once, from the first line that
 * carries its key. The CRUM identifier is looked for only until the first
 * line about the imaging unit or drum, whose own CRUM belongs to that part.
 */
#include "report/summary.h"

#include <cstring>

namespace {

bool holdsAny(const char* line, const char* const* keys, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (strstr(line, keys[i]) != nullptr)
            return true;
    return false;
}

// Every key ends in a colon, so a line that holds one has a first colon.
bool takeValue(SummaryField field, const char* line, const char* const* keys, size_t count)
{
    if (!holdsAny(line, keys, count))
        return false;
    setSummaryField(field, strchr(line, ':') + 1);
    return true;
}

} // namespace

bool takeModel(const char* line)
{
    static const char* const keys[] = {"Model Name:"};
    return takeValue(SummaryField::Model, line, keys, 1);
}

bool takeSerial(const char* line)
{
    static const char* const keys[] = {"Machine Serial Number:", "USB Serial:"};
    return takeValue(SummaryField::Serial, line, keys, 2);
}

bool takeVersion(const char* line)
{
    // "Verison" is how the printers spell it.
    static const char* const keys[] = {"Firmware Version:", "Firmware/Engine Version:", "OS Verison:"};
    return takeValue(SummaryField::Version, line, keys, 3);
}

bool takeCrum(const char* line)
{
    const char* crum = strstr(line, "CRUM-");
    if (crum == nullptr)
        return false;
    char text[16] = {};
    const char* identifier = crum + 5;
    memcpy(text, identifier, strnlen(identifier, 11));
    setSummaryField(SummaryField::Crum, text);
    return true;
}

void scanSummaryLine(SummaryScan& scan, const char* line)
{
    if (!scan.modelTaken)
        scan.modelTaken = takeModel(line);
    if (!scan.serialTaken)
        scan.serialTaken = takeSerial(line);
    if (!scan.versionTaken)
        scan.versionTaken = takeVersion(line);
    if (scan.crumPending) {
        if (strstr(line, "Imaging") != nullptr || strstr(line, "Drum") != nullptr)
            scan.crumPending = false;
        else
            scan.crumPending = !takeCrum(line);
    }
}
