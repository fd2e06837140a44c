/*
 * RevealedBlock: the short-lived clear copy of one scrambled asset, NUL-
 * terminated, zeroed in full and released when its owning scope ends.
 */
#pragma once
#include <cstdint>

// One scrambled array of the build's assets (see the generated scrambled_assets.h).
struct ScrambledAsset {
    const uint8_t* bytes;
    uint32_t length;
};

class RevealedBlock {
public:
    // Reveals `length` bytes of `scrambled` (not read when `length` is 0).
    RevealedBlock(const uint8_t* scrambled, uint32_t length, uint8_t key);
    ~RevealedBlock();
    RevealedBlock(const RevealedBlock&) = delete;
    RevealedBlock& operator=(const RevealedBlock&) = delete;

    // The revealed bytes followed by a NUL; valid until the block ends.
    const uint8_t* data() const;
    const char* text() const { return reinterpret_cast<const char*>(data()); }
    // Bytes owned, the NUL included: length + 1, or 1 when the memory could
    // not be had (then the block is the empty text). A caller that needs the
    // bytes themselves checks size() == length + 1 first.
    uint32_t size() const;

private:
    uint8_t* buffer_;  // null when the memory could not be had
    uint32_t size_;
    uint8_t empty_;    // the empty text that stands in for a missing buffer
};
