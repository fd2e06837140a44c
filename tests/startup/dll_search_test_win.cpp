/*
 * narrowDllSearch, as both exes call it first: before it, a DLL in the
 * current folder and one beside the exe are found by name, as a planted one
 * would be; after it, neither is, while Windows' own DLLs still load. One
 * case, since the narrowing lasts for the process.
 *
 * Under Wine 8 it is SetDefaultDllDirectories that does it: with
 * SetDllDirectoryA("") alone, which on Windows takes the current folder out
 * of the search, a DLL there still loads (measured by leaving the former
 * out). A Windows 7 without the update has only that call.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "startup/dll_search.h"
#include "test_support.h"

namespace {

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('\\')); }

bool loads(const char* name)
{
    HMODULE module = LoadLibraryA(name);
    if (module != nullptr)
        FreeLibrary(module);
    return module != nullptr;
}

TEST(DllSearch, NeitherTheCurrentFolderNorTheExesIsSearchedOnceNarrowed)
{
    const std::string probe = windowsPath(PROBE_DLL);
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string current = std::string(temp) + "dll-search-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(current.c_str(), nullptr));
    const std::string beside = folderOf(exe) + "\\dll-search-" + std::to_string(GetCurrentProcessId());
    const std::string planted[] = {current + "\\before-current.dll", current + "\\after-current.dll",
                                   beside + "-before.dll", beside + "-after.dll"};
    for (const std::string& path : planted)
        ASSERT_TRUE(CopyFileA(probe.c_str(), path.c_str(), FALSE)) << path;
    ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));
    const std::string besideName = beside.substr(beside.rfind('\\') + 1);

    // The search as Windows (and Wine) has it: both are found.
    EXPECT_TRUE(loads("before-current.dll"));
    EXPECT_TRUE(loads((besideName + "-before.dll").c_str()));

    narrowDllSearch();
    EXPECT_FALSE(loads("after-current.dll"));
    EXPECT_FALSE(loads((besideName + "-after.dll").c_str()));
    // The DLLs the exes load later are the system's, found as before.
    EXPECT_TRUE(loads("version.dll"));

    SetCurrentDirectoryA(temp);
    for (const std::string& path : planted)
        DeleteFileA(path.c_str());
    RemoveDirectoryA(current.c_str());
}

} // namespace
