/*
 * The scramble of the asset build step: the inverse of RevealedBlock's reveal.
 * Header-only so that the build tool and the unit tests run the very same code.
 */
#pragma once
#include <cstdint>

// Each scrambled byte chains on the scrambled byte before it and on the low
// 8 bits of its position, so the reveal needs only two scrambled bytes per
// clear byte and every array starts afresh from the key.
inline void scrambleBytes(const uint8_t* clear, uint32_t length, uint8_t key, uint8_t* scrambled)
{
    if (length == 0)
        return;
    scrambled[0] = static_cast<uint8_t>(clear[0] ^ key);
    for (uint32_t j = 1; j < length; ++j)
        scrambled[j] = static_cast<uint8_t>(clear[j] ^ static_cast<uint8_t>(scrambled[j - 1] + j));
}
