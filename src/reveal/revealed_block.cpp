/*
 * Reveal and wipe of RevealedBlock. The reveal reads the scrambled array
 * only; the wipe zeroes every owned byte through a volatile pointer, because
 * stores into memory that is about to be freed are otherwise fair game for
 * the optimiser to drop.
 */
#include "reveal/revealed_block.h"

#include "reveal/block_memory.h"

RevealedBlock::RevealedBlock(const uint8_t* scrambled, uint32_t length, uint8_t key)
    : buffer_(nullptr), size_(1), empty_(0)
{
    // length + 1 would wrap to 0; such a block cannot be had anyway.
    if (length == UINT32_MAX)
        return;
    buffer_ = takeBlockMemory(length + 1);
    if (!buffer_)
        return;
    size_ = length + 1;
    buffer_[length] = 0;
    if (length == 0)
        return;
    // Each clear byte needs only its own scrambled byte and the one before it.
    for (uint32_t j = length - 1; j >= 1; --j)
        buffer_[j] = static_cast<uint8_t>(scrambled[j] ^ static_cast<uint8_t>(scrambled[j - 1] + j));
    buffer_[0] = static_cast<uint8_t>(scrambled[0] ^ key);
}

RevealedBlock::~RevealedBlock()
{
    if (!buffer_)
        return;
    volatile uint8_t* bytes = buffer_;
    for (uint32_t i = 0; i < size_; ++i)
        bytes[i] = 0;
    releaseBlockMemory(buffer_, size_);
}

const uint8_t* RevealedBlock::data() const
{
    return buffer_ ? buffer_ : &empty_;
}

uint32_t RevealedBlock::size() const
{
    return size_;
}
