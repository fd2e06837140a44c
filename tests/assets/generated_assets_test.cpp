/*
 * The assets of this build as the program sees them: every generated array
 * reveals to its length, texts are clean 8-bit strings, the template texts
 * and the link are the expected ones, the caption names the project's version,
 * the icon and banner are usable.
 */
#include "block_memory_probe.h"
#include "cp1251.h"
#include "reveal/revealed_block.h"
#include "scramble_core.h"
#include "scrambled_assets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The caption follows the project's version (27 bytes for 1.6.0).
const char kCaption[] = "Tarvik Printer info (" PROGRAM_VERSION ")";

struct AssetCase {
    const char* name;
    const ScrambledAsset& asset;
    uint32_t length;
    bool text;
};

const AssetCase kAssets[] = {
    {"kGetDataButtonText", kGetDataButtonText, 15, true},
    {"kOpenReportButtonText", kOpenReportButtonText, 24, true},
    {"kModelLabel", kModelLabel, 7, true},
    {"kSerialLabel", kSerialLabel, 4, true},
    {"kVersionLabel", kVersionLabel, 7, true},
    {"kCrumLabel", kCrumLabel, 5, true},
    {"kGroupBoxTitle", kGroupBoxTitle, 21, true},
    {"kDialogCaption", kDialogCaption, sizeof kCaption - 1, true},
    {"kWindowIcon", kWindowIcon, 113822, false},
    {"kBannerPixels", kBannerPixels, 132000, false},
    {"kBannerLink", kBannerLink, 20, true},
    {"kMessageCaption", kMessageCaption, 9, true},
    {"kThreadStartFailure", kThreadStartFailure, 17, true},
    {"kReadingStatus", kReadingStatus, 28, true},
    {"kFailureStatus", kFailureStatus, 60, true},
    {"kDoneStatus", kDoneStatus, 27, true},
};

uint32_t little32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t little16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

TEST(GeneratedAssets, EveryAssetRevealsToItsLength)
{
    for (const AssetCase& c : kAssets) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.asset.length, c.length);
        RevealedBlock block(c.asset.bytes, c.asset.length, kAssetKey);
        ASSERT_EQ(block.size(), c.length + 1);
        EXPECT_EQ(block.data()[c.length], 0);
        if (c.text) {
            EXPECT_EQ(std::strlen(block.text()), c.length) << "NUL inside the text";
            for (uint32_t i = 0; i < c.length; ++i)
                EXPECT_GE(block.data()[i], 0x20) << "control byte at " << i;
            EXPECT_NE(block.data()[c.length - 1], ' ') << "trailing space";
        }
    }
}

// Texts the dialog template already carries, the link target and the caption.
TEST(GeneratedAssets, FixedTextsAreStoredInCodePage1251)
{
    struct Fixed {
        const ScrambledAsset& asset;
        const char* utf8;
    };
    const Fixed fixed[] = {
        {kGetDataButtonText, "Получить данные"},
        {kOpenReportButtonText, "Открыть отчёт в блокноте"},
        {kModelLabel, "Модель:"},
        {kSerialLabel, "S/N:"},
        {kVersionLabel, "Версия:"},
        {kCrumLabel, "CRUM:"},
        {kGroupBoxTitle, "Информация о принтере"},
        {kBannerLink, "https://example.org/"},
        {kDialogCaption, kCaption},
    };
    for (const Fixed& f : fixed) {
        SCOPED_TRACE(f.utf8);
        std::string expected;
        size_t bad = 0;
        ASSERT_TRUE(utf8ToCp1251(f.utf8, expected, bad));
        RevealedBlock block(f.asset.bytes, f.asset.length, kAssetKey);
        EXPECT_EQ(std::string(block.text()), expected);
        // The generated array is exactly the shared scramble of the clear bytes.
        std::vector<uint8_t> s(expected.size());
        scrambleBytes(reinterpret_cast<const uint8_t*>(expected.data()), static_cast<uint32_t>(expected.size()),
                      kAssetKey, s.data());
        ASSERT_EQ(f.asset.length, s.size());
        EXPECT_EQ(std::memcmp(f.asset.bytes, s.data(), s.size()), 0);
    }
}

TEST(GeneratedAssets, IconIsAnIcoFileWithOne201By180Image)
{
    RevealedBlock block(kWindowIcon.bytes, kWindowIcon.length, kAssetKey);
    ASSERT_EQ(block.size(), 113823u);
    const uint8_t* ico = block.data();
    EXPECT_EQ(little16(ico + 0), 0);  // reserved
    EXPECT_EQ(little16(ico + 2), 1);  // icon
    EXPECT_EQ(little16(ico + 4), 1);  // one image
    EXPECT_EQ(ico[6], 201);
    EXPECT_EQ(ico[7], 180);
    EXPECT_EQ(little16(ico + 10), 1);   // planes
    EXPECT_EQ(little16(ico + 12), 24);  // bits per pixel
    EXPECT_EQ(little32(ico + 14), 113800u);
    EXPECT_EQ(little32(ico + 18), 22u);
    const uint8_t* header = ico + 22;
    EXPECT_EQ(little32(header + 0), 40u);
    EXPECT_EQ(little32(header + 4), 201u);
    EXPECT_EQ(little32(header + 8), 360u);  // colour and mask halves
    EXPECT_EQ(little16(header + 12), 1);
    EXPECT_EQ(little16(header + 14), 24);
    EXPECT_EQ(little32(header + 16), 0u);  // BI_RGB
}

TEST(GeneratedAssets, BannerHasTransparentWhiteAndColouredPixels)
{
    RevealedBlock block(kBannerPixels.bytes, kBannerPixels.length, kAssetKey);
    ASSERT_EQ(block.size(), 132001u);
    uint32_t white = 0;
    for (uint32_t i = 0; i < 132000; i += 3)
        if (block.data()[i] == 0xFF && block.data()[i + 1] == 0xFF && block.data()[i + 2] == 0xFF)
            ++white;
    EXPECT_GT(white, 0u);
    EXPECT_LT(white, 44000u / 2);  // mostly drawn, not a blank sheet
}

}  // namespace
