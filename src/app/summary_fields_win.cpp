/*
 * The summary step's one way out: each field write is a SetWindowTextA on the
 * field's control, whose handle the dialog stored at initialisation.
 */
#include "app/app_win.h"
#include "report/summary.h"

void setSummaryField(SummaryField field, const char* text)
{
    HWND control = nullptr;
    // Defensive: the switch's own edge for a value outside the four, which
    // the summary step never makes; the text would then go nowhere.
    switch (field) {
    case SummaryField::Model: control = modelField; break;
    case SummaryField::Serial: control = serialField; break;
    case SummaryField::Version: control = versionField; break;
    case SummaryField::Crum: control = crumField; break;
    }
    SetWindowTextA(control, text);
}
