/*
 * RevealedBlock: the reveal against the build step's scramble, the wipe seen
 * through the test heap, and a block whose memory cannot be had.
 */
#include "reveal/revealed_block.h"
#include "block_memory_probe.h"
#include "scramble_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

std::vector<uint8_t> scrambled(const std::vector<uint8_t>& clear, uint8_t key)
{
    std::vector<uint8_t> out(clear.size());
    scrambleBytes(clear.data(), static_cast<uint32_t>(clear.size()), key, out.data());
    return out;
}

class RevealedBlockTest : public ::testing::Test {
protected:
    void SetUp() override { blockMemoryProbe = BlockMemoryProbe(); }
};

TEST_F(RevealedBlockTest, EmptyBlockIsTheEmptyTextAndReadsNothing)
{
    // A null array: any read of it would crash.
    RevealedBlock block(nullptr, 0, 0x5A);
    EXPECT_EQ(block.size(), 1u);
    EXPECT_EQ(block.data()[0], 0);
    EXPECT_STREQ(block.text(), "");
}

TEST_F(RevealedBlockTest, OneByteIsItsXorWithTheKey)
{
    const uint8_t s[] = {0x33};
    RevealedBlock block(s, 1, 0x5A);
    ASSERT_EQ(block.size(), 2u);
    EXPECT_EQ(block.data()[0], 0x33 ^ 0x5A);
    EXPECT_EQ(block.data()[1], 0);
}

// Worked from the definition, independently of the scramble: position j
// undoes s[j] with s[j-1] + (j mod 256).
TEST_F(RevealedBlockTest, PositionsCountModulo256)
{
    std::vector<uint8_t> s(301);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>(i * 37 + 11);
    s[255] = 0xF0;
    s[256] = 0x0F;
    s[299] = 0xE0;
    s[300] = 0x12;
    RevealedBlock block(s.data(), 301, 0x00);
    ASSERT_EQ(block.size(), 302u);
    EXPECT_EQ(block.data()[256], 0x0F ^ 0xF0);                 // 256 adds nothing
    EXPECT_EQ(block.data()[300], 0x12 ^ ((0xE0 + 44) & 0xFF));  // 300 adds 44, wrapping
    EXPECT_EQ(block.data()[255], s[255] ^ ((s[254] + 255) & 0xFF));
    EXPECT_EQ(block.data()[301], 0);
}

TEST_F(RevealedBlockTest, RevealUndoesTheScrambleNulsIncluded)
{
    std::mt19937 random(20240);
    const uint32_t lengths[] = {1, 2, 255, 256, 257, 1000, 132000};
    const uint8_t keys[] = {0x00, 0x5A, 0xFF};
    for (uint32_t length : lengths) {
        for (uint8_t key : keys) {
            std::vector<uint8_t> clear(length);
            for (uint8_t& byte : clear)
                byte = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
            const std::vector<uint8_t> s = scrambled(clear, key);
            RevealedBlock block(s.data(), length, key);
            ASSERT_EQ(block.size(), length + 1) << "length " << length;
            EXPECT_EQ(std::memcmp(block.data(), clear.data(), length), 0) << "length " << length << " key " << int(key);
            EXPECT_EQ(block.data()[length], 0);
        }
    }
}

TEST_F(RevealedBlockTest, ScrambleDependsOnlyOnKeyAndPositions)
{
    // The same clear bytes, alone or at the head of a longer asset, scramble
    // alike: nothing carries over from elsewhere.
    const std::vector<uint8_t> clear = {'C', 'R', 'U', 'M', ':'};
    std::vector<uint8_t> longer = clear;
    longer.insert(longer.end(), {0, 1, 2});
    const std::vector<uint8_t> alone = scrambled(clear, 0x5A);
    const std::vector<uint8_t> head = scrambled(longer, 0x5A);
    EXPECT_EQ(alone, std::vector<uint8_t>(head.begin(), head.begin() + 5));
    EXPECT_EQ(alone, scrambled(clear, 0x5A));
    EXPECT_NE(alone, scrambled(clear, 0x5B));
}

TEST_F(RevealedBlockTest, AllBytesAreZeroBeforeTheMemoryGoesBack)
{
    const uint32_t lengths[] = {0, 1, 27, 132000};
    for (uint32_t length : lengths) {
        std::vector<uint8_t> s(length, 0xA5);
        {
            RevealedBlock block(s.data(), length, 0x5A);
            ASSERT_EQ(block.size(), length + 1);
        }
        EXPECT_EQ(blockMemoryProbe.releases, blockMemoryProbe.takes);
        EXPECT_EQ(blockMemoryProbe.lastTakenSize, length + 1);
        EXPECT_EQ(blockMemoryProbe.lastReleasedSize, length + 1);
        EXPECT_EQ(blockMemoryProbe.releasesNotWiped, 0) << "length " << length;
    }
}

TEST_F(RevealedBlockTest, ExceptionLeavingTheScopeStillWipes)
{
    const uint8_t s[] = {0x10, 0x20, 0x30, 0x40};
    try {
        RevealedBlock block(s, sizeof s, 0x5A);
        ASSERT_NE(block.data()[0], 0);
        throw std::runtime_error("leaving the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(blockMemoryProbe.releases, 1);
    EXPECT_EQ(blockMemoryProbe.lastReleasedSize, 5u);
    EXPECT_EQ(blockMemoryProbe.releasesNotWiped, 0);
}

TEST_F(RevealedBlockTest, MissingMemoryGivesTheEmptyText)
{
    const uint8_t s[] = {0x10, 0x20, 0x30};
    {
        blockMemoryProbe.refuseNext = true;
        RevealedBlock block(s, sizeof s, 0x5A);
        EXPECT_EQ(block.size(), 1u);  // not length + 1: callers that need the bytes skip
        EXPECT_STREQ(block.text(), "");
    }
    EXPECT_EQ(blockMemoryProbe.takes, 1);
    EXPECT_EQ(blockMemoryProbe.releases, 0);
}

TEST_F(RevealedBlockTest, LengthWhoseBufferSizeWouldWrapIsRefused)
{
    // length + 1 does not fit in 32 bits; the array must not be touched.
    RevealedBlock block(nullptr, UINT32_MAX, 0x5A);
    EXPECT_EQ(block.size(), 1u);
    EXPECT_STREQ(block.text(), "");
    EXPECT_EQ(blockMemoryProbe.takes, 0);
}

}  // namespace
