/*
 * The maintenance session: start, greeting, one system-data query, the
 * chunked reply collected as the raw report, stop.
 */
#pragma once
#include <cstdint>

// Size of the per-read report buffer; the raw report holds at most one byte
// less, so the NUL the caller puts behind it always fits.
constexpr uint32_t kReportBufferSize = 102400;

// Stores at most capacity - 1 bytes in `buffer`, so that buffer[length] is
// always the caller's to write the NUL into; a capacity of 0 is refused
// (false, nothing sent). `length` is 0 until a chunk is stored.
bool runMaintenanceSession(uint8_t* buffer, uint32_t capacity, uint32_t& length);
