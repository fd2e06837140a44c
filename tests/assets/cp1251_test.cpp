/*
 * The build step's conversion of UTF-8 texts to code page 1251: rows of the
 * table that are easy to get wrong, and input it must refuse.
 */
#include "cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp1251, ConvertsCyrillicAndThePunctuationRows)
{
    struct Case {
        const char* utf8;
        const char* cp1251;
    };
    const Case cases[] = {
        {"S/N: 1-2", "S/N: 1-2"},
        {"АЯая", "\xC0\xDF\xE0\xFF"},
        {"Ёё", "\xA8\xB8"},
        {"№«»—–…", "\xB9\xAB\xBB\x97\x96\x85"},
        {"ЂЏђџЎўҐґЇїІіЄє", "\x80\x8F\x90\x9F\xA1\xA2\xA5\xB4\xAF\xBF\xB2\xB3\xAA\xBA"},
        {"€‰™\xC2\xA0©", "\x88\x89\x99\xA0\xA9"},
    };
    for (const Case& c : cases) {
        std::string out;
        size_t bad = 0;
        ASSERT_TRUE(utf8ToCp1251(c.utf8, out, bad)) << c.utf8;
        EXPECT_EQ(out, c.cp1251) << c.utf8;
    }
}

TEST(Cp1251, RefusesWhatItCannotHoldAndNamesWhere)
{
    struct Case {
        const char* utf8;
        size_t badOffset;
    };
    const Case cases[] = {
        {"Gr\xC3\xBC\xC3\x9F", 2},  // ü: not in 1251
        {"ab\xC2\x98", 2},          // U+0098 must not match the table's unassigned slot
        {"\xEF\xBB\xBFtext", 0},    // byte order mark
        {"x\xD0", 1},               // cut-off sequence
        {"x\x80y", 1},              // stray continuation byte
        {"\xC0\xAF", 0},            // overlong '/'
        {"\xF0\x9F\x96\xA8", 0},    // outside the BMP
    };
    for (const Case& c : cases) {
        std::string out;
        size_t bad = 99;
        EXPECT_FALSE(utf8ToCp1251(c.utf8, out, bad)) << c.utf8;
        EXPECT_EQ(bad, c.badOffset) << c.utf8;
    }
}

}  // namespace
