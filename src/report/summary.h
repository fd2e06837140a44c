/*
 * Summary step: picks model, serial number, firmware version and CRUM
 * identifier out of the rebuilt report, each from the first line carrying it.
 */
#pragma once

enum class SummaryField { Model, Serial, Version, Crum };

// Writes one summary field. The program defines it with SetWindowTextA on the
// field's control; tests record the calls.
void setSummaryField(SummaryField field, const char* text);

struct SummaryScan {
    bool modelTaken = false;
    bool serialTaken = false;
    bool versionTaken = false;
    bool crumPending = true;
};

void scanSummaryLine(SummaryScan& scan, const char* line);

bool takeModel(const char* line);
bool takeSerial(const char* line);
bool takeVersion(const char* line);
bool takeCrum(const char* line);
