/*
 * The version blocks of the built program and of printer-capture, read the
 * way Explorer reads them: numbers and strings follow the project's version,
 * which the build hands this test, and the fixed entries are as the files
 * must carry them; every string Explorer's Details tab and Task Manager
 * show is there, with its value.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns the raw version resource of `exe`, or an empty vector when the size query or the read
// fails, so callers have one condition to test. Both tests load a block here first and then query
// it; the pointers those queries yield point into this vector, which must outlive them and not be
// resized.
std::vector<BYTE> versionBlock(const char* exe = PROGRAM_EXE)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoA(exe, 0, size, block.data()))
        block.clear();
    return block;
}

// Looks up one string in the table named by `language`, eight hex digits: language identifier,
// then code page. The default 041904E3 is language 0x0419 with code page 0x04E3, which is 1251.
// The result is a copy, so it does not depend on the block's lifetime.
std::string stringEntry(std::vector<BYTE>& block, const char* name, const char* language = "041904E3")
{
    std::string path = std::string("\\StringFileInfo\\") + language + "\\" + name;
    char* value = nullptr;
    UINT length = 0;
    // A failed lookup returns a marker that matches no expected value, so the comparison fails and
    // shows which entry is absent.
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr)
        return "(missing)";
    return value;
}

TEST(VersionBlock, FollowsTheProjectVersion)
{
    std::vector<BYTE> block = versionBlock();
    // Fatal, because the queries below need a block to read.
    ASSERT_FALSE(block.empty()) << "no version block in " << PROGRAM_EXE;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    const DWORD high = MAKELONG(PROGRAM_VERSION_MINOR, PROGRAM_VERSION_MAJOR);
    const DWORD low = MAKELONG(PROGRAM_VERSION_TWEAK, PROGRAM_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, DWORD(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);

    EXPECT_EQ(stringEntry(block, "FileVersion"), PROGRAM_VERSION_TEXT);
    EXPECT_EQ(stringEntry(block, "ProductVersion"), PROGRAM_VERSION_TEXT);
    EXPECT_EQ(stringEntry(block, "FileDescription"), "Tarvik Printer info.");

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // The length is in bytes: one translation is two WORDs, so four bytes must be there before
    // both are read.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0419);
    // 1251 is 0x04E3, so this pair spells the default table name of `stringEntry`.
    EXPECT_EQ(translation[1], 1251);
}

TEST(VersionBlock, HoldsEveryStringExplorerShows)
{
    struct Entry {
        const char* name;
        const char* value;
    };
    const struct {
        const char* exe;
        // Each program keeps its strings under its own table, so the lookup needs the matching
        // name.
        const char* language;
        std::vector<Entry> entries;
    } files[] = {
        {PROGRAM_EXE, "041904E3",
         {{"CompanyName", "Tarvik"}, {"FileDescription", "Tarvik Printer info."}, {"InternalName", "TarvikPrinterInfo"},
          {"LegalCopyright", "(C) Tarvik"}, {"OriginalFilename", "TarvikPrinterInfo.exe"},
          {"ProductName", "Tarvik Printer info"}, {"ProductVersion", PROGRAM_VERSION_TEXT}}},
        {CAPTURE_EXE, "040904B0",
         {{"CompanyName", "Tarvik"}, {"FileDescription", "Tarvik Printer info: printer capture tool"},
          {"FileVersion", PROGRAM_VERSION_TEXT}, {"InternalName", "printer-capture"}, {"LegalCopyright", "(C) Tarvik"},
          {"OriginalFilename", "printer-capture.exe"}, {"ProductName", "Tarvik Printer info"},
          {"ProductVersion", PROGRAM_VERSION_TEXT}}},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.exe);
        std::vector<BYTE> block = versionBlock(file.exe);
        // A missing block ends the whole test, leaving later files unchecked, while a wrong string
        // below lets the remaining entries run.
        ASSERT_FALSE(block.empty());
        for (const Entry& entry : file.entries)
            EXPECT_EQ(stringEntry(block, entry.name, file.language), entry.value) << entry.name;
    }
}

} // namespace
