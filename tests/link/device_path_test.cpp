/*
 * Which device paths belong to a supported printer, and the pipe paths built
 * from them: exact text, and nothing written past the 260-byte buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "link/device_path.h"

namespace {

const std::string kClassSuffix = "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

std::string usbPath(const std::string& vendor)
{
    return "\\\\?\\usb#" + vendor + "&pid_3297#5&2d8a1c3b&0&1" + kClassSuffix;
}

// The interface detail record as the platform fills it: a 260-byte heap block
// holding the size word and, from byte 4, the path. A path of 256 bytes fills
// the record and has no NUL; the sanitizer build sees any scan past it.
struct DetailRecord {
    std::vector<char> block = std::vector<char>(kPathBufferSize, 'r');

    explicit DetailRecord(const std::string& devicePath)
    {
        const uint32_t cbSize = 5;
        std::memcpy(block.data(), &cbSize, sizeof cbSize);
        const size_t placed = std::min<size_t>(devicePath.size(), kDevicePathRoom);
        std::memcpy(path(), devicePath.data(), placed);
        if (placed < kDevicePathRoom)
            path()[placed] = '\0';
    }
    char* path() { return block.data() + kDetailPathOffset; }
};

TEST(VendorPatterns, AreTheFourIdentifiersInOrder)
{
    const char* expected[] = {"vid_04e8", "vid_0924", "vid_413c", "vid_03f0"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(VendorPatterns[i], expected[i]);
}

TEST(MatchesVendor, Table)
{
    const struct {
        std::string path;
        bool matches;
    } cases[] = {
        {usbPath("vid_04e8"), true},
        {usbPath("vid_0924"), true},
        {usbPath("vid_413c"), true},
        {usbPath("vid_03f0"), true},
        // anywhere in the path, not only in the vendor field
        {"\\\\?\\usb#vid_1234&pid_0001#serial_vid_413c" + kClassSuffix, true},
        {"vid_03f0", true},
        // case-sensitive, as the platform spelled it
        {usbPath("VID_04E8"), false},
        {usbPath("Vid_04e8"), false},
        {usbPath("vid_04E8"), false},
        {usbPath("vid_1234"), false},
        {usbPath("vid_04e"), false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DetailRecord record(c.path);
        EXPECT_EQ(matchesVendor(record.path()), c.matches);
    }
}

constexpr uint32_t kGuard = 32;
constexpr char kUntouched = '\x5A';

// Out buffer of kPathBufferSize bytes with a guard region behind it.
struct PipePath {
    std::vector<char> buffer = std::vector<char>(kPathBufferSize + kGuard, kUntouched);

    bool build(const std::string& devicePath, const char* suffix)
    {
        DetailRecord record(devicePath);
        return pipePathFor(record.path(), suffix, buffer.data());
    }
    bool guardIntact() const
    {
        for (uint32_t i = kPathBufferSize; i < buffer.size(); ++i)
            if (buffer[i] != kUntouched) return false;
        return true;
    }
};

std::string pathOfLength(uint32_t length)
{
    std::string path = usbPath("vid_04e8");
    path.resize(length, 'x');
    return path;
}

TEST(PipePathFor, AppendsEachSuffix)
{
    for (const char* suffix : {"\\PIPE00", "\\PIPE01"}) {
        PipePath p;
        ASSERT_TRUE(p.build(usbPath("vid_0924"), suffix));
        EXPECT_EQ(std::string(p.buffer.data()), usbPath("vid_0924") + suffix);
        EXPECT_TRUE(p.guardIntact());
    }
}

// 252 characters + 7 of suffix + NUL fill the buffer exactly; longer paths,
// which the platform still delivers up to 255, do not fit.
TEST(PipePathFor, PathLengthLimit)
{
    const struct {
        uint32_t length;
        bool fits;
    } cases[] = {{251, true}, {252, true}, {253, false}, {254, false}, {255, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        PipePath p;
        const std::string path = pathOfLength(c.length);
        EXPECT_EQ(p.build(path, "\\PIPE01"), c.fits);
        if (c.fits)
            EXPECT_EQ(std::string(p.buffer.data()), path + "\\PIPE01");
        else
            EXPECT_EQ(p.buffer[0], '\0'); // nothing usable left behind
        EXPECT_TRUE(p.guardIntact());
    }
}

TEST(PipePathFor, ExactFitEndsWithNulInLastByte)
{
    PipePath p;
    ASSERT_TRUE(p.build(pathOfLength(252), "\\PIPE00"));
    EXPECT_EQ(p.buffer[kPathBufferSize - 1], '\0');
    EXPECT_EQ(std::string(&p.buffer[252], 7), "\\PIPE00");
    EXPECT_TRUE(p.guardIntact());
}

// A path that fills the record to its end, with no NUL, is searched and
// measured within the record only: a pattern in its last bytes counts, and
// it is far too long for a pipe path.
TEST(DevicePathInRecord, UnterminatedPathStaysInsideTheRecord)
{
    const std::string filler(kDevicePathRoom - 8, 'p');
    for (const std::string& path : {filler + "vid_03f0", filler + "vid_03f1"}) {
        SCOPED_TRACE(path.substr(filler.size()));
        DetailRecord record(path);
        EXPECT_EQ(matchesVendor(record.path()), path.back() == '0');
        PipePath p;
        EXPECT_FALSE(pipePathFor(record.path(), "\\PIPE00", p.buffer.data()));
        EXPECT_EQ(p.buffer[0], '\0');
        EXPECT_TRUE(p.guardIntact());
    }
}

} // namespace
