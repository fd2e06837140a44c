/*
 * The heap behind RevealedBlock. Nothing else may live in this file: a test
 * replaces both functions at link time.
 */
#include "reveal/block_memory.h"

#include <cstdlib>

uint8_t* takeBlockMemory(uint32_t size)
{
    return static_cast<uint8_t*>(std::malloc(size));
}

void releaseBlockMemory(uint8_t* memory, uint32_t /*size*/)
{
    std::free(memory);
}
