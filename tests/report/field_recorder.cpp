/*
 * The recording definition of setSummaryField linked into the report tests.
 */
#include "field_recorder.h"

std::vector<FieldWrite> fieldWrites;

void setSummaryField(SummaryField field, const char* text)
{
    fieldWrites.emplace_back(field, text);
}
