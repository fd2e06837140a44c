/*
 * Where RevealedBlock takes its buffers from and gives them back to. Kept
 * apart, in its own object file, so that a test can define both functions
 * itself and look at a buffer just before it is released.
 */
#pragma once
#include <cstdint>

// `size` bytes, or null when they cannot be had.
uint8_t* takeBlockMemory(uint32_t size);
// Gives back what takeBlockMemory returned, with the same size.
void releaseBlockMemory(uint8_t* memory, uint32_t size);
