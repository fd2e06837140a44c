/*
 * What the test heap saw: see block_memory_probe.cpp.
 */
#pragma once
#include <cstdint>

struct BlockMemoryProbe {
    bool refuseNext = false;  // the next take returns null
    int refuseTake = 0;       // the take with this number (1, 2...) returns null
    int takes = 0;
    int releases = 0;
    uint32_t lastTakenSize = 0;
    uint32_t lastReleasedSize = 0;
    int releasesNotWiped = 0; // buffers given back with a byte that was not zero
};

extern BlockMemoryProbe blockMemoryProbe;
