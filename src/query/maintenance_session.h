/*
 * The maintenance session: start, greeting, one system-data query, the
 * chunked reply collected as the raw report, stop.
 */
#pragma once
#include <cstdint>

// Size of the per-read report buffer; the raw report holds at most one byte
// less, so the NUL the caller puts behind it always fits.
constexpr uint32_t kReportBufferSize = 102400;

bool runMaintenanceSession(uint8_t* buffer, uint32_t capacity, uint32_t& length);
