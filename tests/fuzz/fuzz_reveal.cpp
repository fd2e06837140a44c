/*
 * Fuzz target: the asset scramble of the build step and RevealedBlock's
 * reveal, over random arrays, lengths and keys, with the heap behind the
 * blocks defined here. Checks: the reveal gives back the clear bytes and a
 * NUL; every block is zeroed in full before its memory goes back, which is
 * the memory and size that were taken; a refused allocation gives the empty
 * text and nothing to release.
 *
 * Input: the key, a byte whose bit 0 refuses the allocation, then the clear
 * bytes. The scrambled array is a heap block of exactly its length, so that
 * AddressSanitizer sees a read past it (or any read of an empty one).
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reveal/block_memory.h"
#include "reveal/revealed_block.h"
#include "scramble_core.h"

namespace {

bool refuse;
uint8_t* taken;
uint32_t takenSize;
int outstanding;

void fail(const char* invariant)
{
    std::fprintf(stderr, "reveal invariant broken: %s\n", invariant);
    std::abort();
}

} // namespace

uint8_t* takeBlockMemory(uint32_t size)
{
    if (refuse)
        return nullptr;
    if (outstanding != 0)
        fail("a second block taken while the first is held");
    taken = static_cast<uint8_t*>(std::malloc(size));
    takenSize = size;
    ++outstanding;
    return taken;
}

void releaseBlockMemory(uint8_t* memory, uint32_t size)
{
    if (outstanding != 1 || memory != taken || size != takenSize)
        fail("released memory is not what was taken");
    for (uint32_t i = 0; i < size; ++i)
        if (memory[i] != 0)
            fail("a block released before it was zeroed in full");
    --outstanding;
    std::free(memory);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t key = data[0];
    refuse = data[1] & 1;
    const uint8_t* clear = data + 2;
    const uint32_t length = uint32_t(size - 2);

    uint8_t* scrambled = new uint8_t[length];
    scrambleBytes(clear, length, key, scrambled);
    {
        RevealedBlock block(scrambled, length, key);
        if (refuse) {
            if (block.size() != 1 || block.text()[0] != '\0')
                fail("a refused allocation does not give the empty text");
        } else {
            if (block.size() != length + 1 || takenSize != length + 1)
                fail("the block does not own its length and a NUL");
            if (std::memcmp(block.data(), clear, length) != 0)
                fail("the reveal does not give back the clear bytes");
            if (block.data()[length] != 0)
                fail("the revealed bytes are not followed by a NUL");
        }
    }
    if (outstanding != 0)
        fail("a block not released when its scope ended");
    delete[] scrambled;
    return 0;
}
