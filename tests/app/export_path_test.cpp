/*
 * The export path: TEMP's value as its lookup left it, plus "\\Info.sgi",
 * refused whenever the lookup's result says it is missing or cannot fit,
 * and never reading or writing past the 256-byte buffer; and its quoted form
 * for Notepad, bounded by both buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/export_path.h"

namespace {

constexpr uint32_t kGuard = 32;
constexpr char kUntouched = 'G';

// The 256-byte path buffer followed by a guard region.
struct ExportBuffer {
    char bytes[kExportPathSize + kGuard];
    ExportBuffer() { std::memset(bytes, kUntouched, sizeof bytes); }

    // What the TEMP lookup does with a 256-byte buffer: copies the value and
    // returns its length when it fits with its NUL, otherwise leaves the
    // buffer alone and returns the size it needs; 0 when unset or empty.
    uint32_t lookUp(const std::string* value)
    {
        if (value == nullptr) return 0;
        if (value->size() + 1 > kExportPathSize) return uint32_t(value->size() + 1);
        std::memcpy(bytes, value->c_str(), value->size() + 1);
        return uint32_t(value->size());
    }
    bool guardIntact() const
    {
        for (uint32_t i = kExportPathSize; i < sizeof bytes; ++i)
            if (bytes[i] != kUntouched) return false;
        return true;
    }
};

std::string folderOfLength(size_t length)
{
    std::string folder = "C:\\Users\\user\\AppData\\Local\\Temp";
    folder.resize(length, 't');
    return folder;
}

TEST(ComposeExportPath, Table)
{
    const std::string normal = "C:\\Users\\user\\AppData\\Local\\Temp";
    const std::string slash = "C:\\Temp\\";
    const std::string empty;
    const std::string fits = folderOfLength(246);
    const std::string tooLong = folderOfLength(247);
    const std::string longest = folderOfLength(255);
    const std::string notCopied = folderOfLength(299);
    const struct {
        const char* name;
        const std::string* value; // nullptr: TEMP unset
        bool composed;
        std::string path;
    } cases[] = {
        {"normal", &normal, true, normal + "\\Info.sgi"},
        {"trailing backslash kept", &slash, true, "C:\\Temp\\\\Info.sgi"},
        {"246 makes 255 characters", &fits, true, fits + "\\Info.sgi"},
        {"247 refused", &tooLong, false, ""},
        {"255 refused", &longest, false, ""},
        {"lookup needs 300", &notCopied, false, ""},
        {"unset", nullptr, false, ""},
        {"empty", &empty, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportBuffer b;
        const uint32_t result = b.lookUp(c.value);
        EXPECT_EQ(composeExportPath(b.bytes, result), c.composed);
        EXPECT_EQ(std::string(b.bytes), c.path);
        EXPECT_TRUE(b.guardIntact());
    }
}

TEST(ComposeExportPath, LongestPathFillsTheBuffer)
{
    ExportBuffer b;
    const std::string folder = folderOfLength(246);
    ASSERT_TRUE(composeExportPath(b.bytes, b.lookUp(&folder)));
    EXPECT_EQ(std::strlen(b.bytes), 255u);
    EXPECT_EQ(b.bytes[kExportPathSize - 1], '\0');
}

// An unset TEMP leaves the previous export's path in the buffer; it must not
// be taken for the new value.
TEST(ComposeExportPath, UnsetAfterEarlierExportIsRefused)
{
    ExportBuffer b;
    const std::string folder = "C:\\Temp";
    ASSERT_TRUE(composeExportPath(b.bytes, b.lookUp(&folder)));
    EXPECT_FALSE(composeExportPath(b.bytes, b.lookUp(nullptr)));
    EXPECT_STREQ(b.bytes, "");
}

// A result that does not match the buffer's string is not trusted; the
// unterminated buffer sits in a block of exactly 256 bytes so the sanitizer
// build sees any read past it.
TEST(ComposeExportPath, ResultDisagreeingWithBufferIsRefused)
{
    const struct {
        const char* name;
        const char* content; // nullptr: 256 bytes without a NUL
        uint32_t result;
    } cases[] = {
        {"string shorter than result", "C:\\Temp", 20},
        {"string longer than result", "C:\\Temp", 3},
        {"no NUL in the buffer", nullptr, 200},
        {"no NUL, largest accepted result", nullptr, 246},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<char[]> path(new char[kExportPathSize]);
        std::memset(path.get(), 'x', kExportPathSize);
        if (c.content != nullptr) std::strcpy(path.get(), c.content);
        EXPECT_FALSE(composeExportPath(path.get(), c.result));
        EXPECT_EQ(path[0], '\0');
    }
}


// Notepad's parameter: the path in quotes, never past either buffer. The
// path sits in a block of exactly 256 bytes, so the sanitizer build sees any
// read beyond it.
TEST(QuoteExportPath, Table)
{
    const std::string longest = folderOfLength(255);
    const struct {
        const char* name;
        const std::string* path; // nullptr: 256 bytes without a NUL
        uint32_t size;
        bool quoted;
    } cases[] = {
        {"longest path, room to spare", &longest, kQuotedExportPathSize + 5, true},
        {"longest path, exact room", &longest, kQuotedExportPathSize, true},
        {"one byte short", &longest, kQuotedExportPathSize - 1, false},
        {"no NUL in the path", nullptr, kQuotedExportPathSize, false},
        {"no room at all, not even for the empty string", &longest, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<char[]> path(new char[kExportPathSize]);
        std::memset(path.get(), 'x', kExportPathSize);
        if (c.path != nullptr) std::memcpy(path.get(), c.path->c_str(), c.path->size() + 1);
        std::vector<char> out(c.size + kGuard, kUntouched);
        EXPECT_EQ(quoteExportPath(path.get(), out.data(), c.size), c.quoted);
        const std::string expected = c.quoted ? "\"" + *c.path + "\"" : "";
        if (c.size > 0) {
            EXPECT_EQ(std::string(out.data()), expected);
        }
        for (uint32_t i = c.size; i < out.size(); ++i)
            ASSERT_EQ(out[i], kUntouched) << "written past the buffer at " << i;
    }
}

TEST(QuoteExportPath, ComposedPathWithSpaces)
{
    ExportBuffer b;
    const std::string folder = "C:\\Documents and Settings\\user\\Local Settings\\Temp";
    ASSERT_TRUE(composeExportPath(b.bytes, b.lookUp(&folder)));
    char quoted[kQuotedExportPathSize];
    ASSERT_TRUE(quoteExportPath(b.bytes, quoted, sizeof quoted));
    EXPECT_EQ(std::string(quoted), "\"" + folder + "\\Info.sgi\"");
}

} // namespace
