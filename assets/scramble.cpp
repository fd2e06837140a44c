/*
 * Asset build step, a host program run by CMake in every build: reads the
 * table of assets, converts the texts to code page 1251, checks every length
 * against the table and writes scrambled_assets.h / scrambled_assets.cpp with
 * one scrambled constant array per asset.
 *
 *   scramble TABLE SOURCE_DIR KEY OUT_HEADER OUT_SOURCE
 *
 * Any problem stops the build with a message naming the file or the asset.
 */
#include "cp1251.h"
#include "scramble_core.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Asset {
    std::string name;
    std::string source;
    std::string bytes;  // as stored, before scrambling
};

bool fail(const std::string& message)
{
    std::fprintf(stderr, "scramble: %s\n", message.c_str());
    return false;
}

bool readFile(const std::string& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(path + ": cannot be read");
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return fail(path + ": cannot be read");
    return true;
}

bool parseNumber(const std::string& text, unsigned long max, unsigned long& value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && value <= max;
}

bool isIdentifier(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_')
            return false;
    }
    return true;
}

// A path from the root, on a Windows host also one with a drive letter.
bool isAbsolute(const std::string& path)
{
    if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        return true;
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

// A text file holds the text and, as editors leave it, at most one final line end.
bool loadText(const std::string& path, const std::string& name, unsigned long expected, std::string& bytes)
{
    std::string utf8;
    if (!readFile(path, utf8))
        return false;
    if (!utf8.empty() && utf8.back() == '\n') {
        utf8.pop_back();
        if (!utf8.empty() && utf8.back() == '\r')
            utf8.pop_back();
    }
    size_t bad = 0;
    if (!utf8ToCp1251(utf8, bytes, bad))
        return fail(path + ": byte " + std::to_string(bad) + " is not UTF-8 of a character code page 1251 holds");
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A NUL would cut the text short; other control bytes show as boxes.
        if (static_cast<uint8_t>(bytes[i]) < 0x20)
            return fail(path + ": control character at character " + std::to_string(i));
    }
    if (bytes.size() != expected)
        return fail("text " + name + " (" + path + "): " + std::to_string(bytes.size()) +
                    " bytes in code page 1251, the table says " + std::to_string(expected));
    return true;
}

bool loadBinary(const std::string& path, const std::string& name, unsigned long expected, unsigned long offset,
                std::string& bytes)
{
    std::string content;
    if (!readFile(path, content))
        return false;
    if (offset > content.size() || content.size() - offset != expected)
        return fail("binary " + name + " (" + path + "): " + std::to_string(content.size()) + " bytes from offset " +
                    std::to_string(offset) + " holds " +
                    std::to_string(offset > content.size() ? 0 : content.size() - offset) +
                    " bytes, the table says " + std::to_string(expected));
    bytes = content.substr(offset);
    return true;
}

bool loadTable(const std::string& tablePath, const std::string& sourceDir, std::vector<Asset>& assets)
{
    std::string table;
    if (!readFile(tablePath, table))
        return false;
    std::istringstream lines(table);
    std::string line;
    std::set<std::string> names;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = tablePath + ":" + std::to_string(number) + ": ";
        const std::vector<std::string> fields = splitTabs(line);
        if (fields.size() < 4 || fields.size() > 5)
            return fail(where + "expected name, source, kind, length and an optional offset, tab-separated");
        Asset asset;
        asset.name = fields[0];
        asset.source = fields[1];
        const std::string& kind = fields[2];
        if (!isIdentifier(asset.name))
            return fail(where + "'" + asset.name + "' is not a C++ name");
        if (!names.insert(asset.name).second)
            return fail(where + asset.name + " appears twice");
        unsigned long length = 0;
        unsigned long offset = 0;
        if (!parseNumber(fields[3], 0xFFFFFFFEul, length) || length == 0)
            return fail(where + "bad length '" + fields[3] + "'");
        const std::string path = isAbsolute(asset.source) ? asset.source : sourceDir + "/" + asset.source;
        if (kind == "text") {
            if (fields.size() == 5)
                return fail(where + "a text takes no offset");
            if (!loadText(path, asset.name, length, asset.bytes))
                return false;
        } else if (kind == "binary") {
            if (fields.size() == 5 && !parseNumber(fields[4], 0xFFFFFFFFul, offset))
                return fail(where + "bad offset '" + fields[4] + "'");
            if (!loadBinary(path, asset.name, length, offset, asset.bytes))
                return false;
        } else {
            return fail(where + "kind must be text or binary, not '" + kind + "'");
        }
        assets.push_back(asset);
    }
    if (assets.empty())
        return fail(tablePath + ": no assets");
    return true;
}

bool writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out)
        return fail(path + ": cannot be written");
    return true;
}

std::string headerText(const std::vector<Asset>& assets, unsigned long key)
{
    char keyText[8];
    std::snprintf(keyText, sizeof keyText, "0x%02lX", key);
    std::string text =
        "/*\n"
        " * Generated by the asset build step from assets/assets.tsv; do not edit.\n"
        " * Reveal an asset with RevealedBlock(asset.bytes, asset.length, kAssetKey).\n"
        " */\n"
        "#pragma once\n"
        "#include <cstdint>\n"
        "#include \"reveal/revealed_block.h\"\n\n"
        "constexpr uint8_t kAssetKey = ";
    text += keyText;
    text += ";\n\n";
    for (const Asset& asset : assets)
        text += "extern const ScrambledAsset " + asset.name + ";  // " + std::to_string(asset.bytes.size()) +
                " bytes, " + asset.source + "\n";
    return text;
}

std::string sourceText(const std::vector<Asset>& assets, uint8_t key)
{
    std::string text =
        "/*\n"
        " * Generated by the asset build step from assets/assets.tsv; do not edit.\n"
        " */\n"
        "#include \"scrambled_assets.h\"\n\n"
        "namespace {\n";
    for (const Asset& asset : assets) {
        const uint32_t length = static_cast<uint32_t>(asset.bytes.size());
        std::vector<uint8_t> scrambled(length);
        scrambleBytes(reinterpret_cast<const uint8_t*>(asset.bytes.data()), length, key, scrambled.data());
        text += "\nconst uint8_t " + asset.name + "Bytes[" + std::to_string(length) + "] = {";
        for (uint32_t i = 0; i < length; ++i) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X,", scrambled[i]);
            text += (i % 16 == 0) ? "\n    " : " ";
            text += byte;
        }
        text += "\n};\n";
    }
    text += "\n}  // namespace\n\n";
    for (const Asset& asset : assets)
        text += "const ScrambledAsset " + asset.name + " = {" + asset.name + "Bytes, " +
                std::to_string(asset.bytes.size()) + "};\n";
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: scramble TABLE SOURCE_DIR KEY OUT_HEADER OUT_SOURCE\n");
        return 2;
    }
    unsigned long key = 0;
    if (!parseNumber(argv[3], 0xFF, key)) {
        fail(std::string("key '") + argv[3] + "' is not one byte (0..255, e.g. 0x5A)");
        return 1;
    }
    std::vector<Asset> assets;
    if (!loadTable(argv[1], argv[2], assets))
        return 1;
    if (!writeFile(argv[4], headerText(assets, key)) ||
        !writeFile(argv[5], sourceText(assets, static_cast<uint8_t>(key))))
        return 1;
    return 0;
}
