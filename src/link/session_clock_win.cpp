/*
 * The clock the session's reply deadline is measured on. In the printer
 * link library, which the program and printer-capture both link as it is
 * (printer-capture puts its recorder in place of printer_io, not of this).
 *
 * GetTickCount64: since Windows Vista, so on Windows 7, the oldest the
 * program runs on. Its 64 bits do not wrap in any uptime; GetTickCount's 32
 * wrap after 49.7 days, which the session's unsigned difference would
 * survive, but this way there is nothing to survive. It steps by the system
 * timer (10-16 ms), nothing next to a deadline of seconds.
 */
#include "query/printer_io.h"

#include <windows.h>

uint64_t monotonicMilliseconds() { return GetTickCount64(); }
