/*
 * Stand-in for the heap behind RevealedBlock: defined here, these take the
 * place of the core's own at link time, so the tests can refuse an allocation
 * and inspect every buffer at the moment it is given back.
 */
#include "block_memory_probe.h"

#include "reveal/block_memory.h"

#include <cstdlib>

BlockMemoryProbe blockMemoryProbe;

uint8_t* takeBlockMemory(uint32_t size)
{
    ++blockMemoryProbe.takes;
    blockMemoryProbe.lastTakenSize = size;
    if (blockMemoryProbe.refuseNext || blockMemoryProbe.takes == blockMemoryProbe.refuseTake) {
        blockMemoryProbe.refuseNext = false;
        return nullptr;
    }
    return static_cast<uint8_t*>(std::malloc(size));
}

void releaseBlockMemory(uint8_t* memory, uint32_t size)
{
    ++blockMemoryProbe.releases;
    blockMemoryProbe.lastReleasedSize = size;
    for (uint32_t i = 0; i < size; ++i)
        if (memory[i] != 0) {
            ++blockMemoryProbe.releasesNotWiped;
            break;
        }
    std::free(memory);
}
