/*
 * Reading a test copy's symbol listing (see code_sites.h). nm prints
 * addresses as the image lays them out, from the image base on; the
 * harness's sites are relative to it, so the listing's own __ImageBase
 * is taken off. Some functions of the statically linked runtime (the C++
 * runtime's static initialisers) have no symbol of their own, only the
 * section -ffunction-sections gave them: those are named by their section
 * (".text.startup._GLOBAL__sub_I_..." names "_GLOBAL__sub_I_...").
 */
#include "code_sites.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "test_support.h"

namespace {

// "(anonymous namespace)::widenText(char const*, ...) [clone .constprop.0]"
// becomes "widenText"; "WinMain@16" becomes "WinMain"; a member keeps its
// class ("RevealedBlock::RevealedBlock"), an operator its word
// ("operator new(unsigned int)" becomes "operator new").
std::string bareName(std::string name)
{
    const std::string anonymous = "(anonymous namespace)::";
    for (size_t at; (at = name.find(anonymous)) != std::string::npos;)
        name.erase(at, anonymous.size());
    size_t cut = name.compare(0, 9, "operator ") == 0 ? name.find('(') : name.find_first_of("( ");
    if (cut != std::string::npos)
        name.erase(cut);
    cut = name.find('@');
    if (cut != std::string::npos && cut > 0)
        name.erase(cut);
    return name;
}

} // namespace

bool loadCodeSymbols(const std::string& exe, std::vector<CodeSymbol>& symbols, std::string& problem)
{
    symbols.clear();
    std::string path = exe;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".exe") == 0)
        path.erase(path.size() - 4);
    path += ".symbols";
    std::string listing;
    if (!readFile(path, listing)) {
        problem = "cannot read " + path;
        return false;
    }
    unsigned long base = 0;
    bool haveBase = false;
    std::vector<std::pair<unsigned long, std::string>> functions, sections;
    size_t from = 0;
    while (from < listing.size()) {
        size_t end = listing.find('\n', from);
        if (end == std::string::npos)
            end = listing.size();
        std::string line = listing.substr(from, end - from);
        from = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        unsigned long address = 0;
        char type = 0;
        int consumed = 0;
        if (std::sscanf(line.c_str(), "%lx %c %n", &address, &type, &consumed) < 2 || consumed == 0)
            continue;
        const std::string name = line.substr(static_cast<size_t>(consumed));
        if (name == "__ImageBase" || name == "_ImageBase") {
            base = address;
            haveBase = true;
        } else if ((type == 'T' || type == 't') && !name.empty() && name[0] != '.') {
            functions.emplace_back(address, bareName(name));
        } else if (type == 't') {
            for (const char* prefix : {".text.startup.", ".text.unlikely.", ".text$"})
                if (name.compare(0, std::strlen(prefix), prefix) == 0 && name.size() > std::strlen(prefix))
                    sections.emplace_back(address, name.substr(std::strlen(prefix)));
        }
    }
    // A section names its code only where no function symbol does.
    std::vector<unsigned long> named;
    for (const auto& f : functions)
        named.push_back(f.first);
    std::sort(named.begin(), named.end());
    for (const auto& section : sections)
        if (!std::binary_search(named.begin(), named.end(), section.first))
            functions.push_back(section);
    if (!haveBase || functions.empty()) {
        problem = path + (haveBase ? " lists no function" : " has no __ImageBase");
        return false;
    }
    for (const auto& f : functions)
        symbols.push_back({static_cast<uint32_t>(f.first - base), f.second});
    std::stable_sort(symbols.begin(), symbols.end(),
                     [](const CodeSymbol& a, const CodeSymbol& b) { return a.address < b.address; });
    return true;
}

std::string functionAt(const std::vector<CodeSymbol>& symbols, uint32_t address)
{
    auto after = std::upper_bound(symbols.begin(), symbols.end(), address,
                                  [](uint32_t a, const CodeSymbol& s) { return a < s.address; });
    if (after == symbols.begin())
        return "?";
    return std::prev(after)->name;
}
