/*
 * UTF-8 to Windows code page 1251, for the asset build step: the texts are
 * kept as UTF-8 files and the program shows them through the 8-bit window
 * functions on a Cyrillic system. Header-only so the unit tests share it.
 */
#pragma once
#include <cstdint>
#include <string>

// Code points of bytes 0x80..0xFF; 0 marks 0x98, the one byte 1251 leaves unassigned.
constexpr uint16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// The 1251 byte of a code point; false when 1251 cannot hold it.
inline bool cp1251Byte(uint32_t codePoint, uint8_t& byte)
{
    if (codePoint < 0x80) {
        byte = static_cast<uint8_t>(codePoint);
        return true;
    }
    for (uint32_t i = 0; i < 128; ++i) {
        if (kCp1251High[i] != 0 && kCp1251High[i] == codePoint) {
            byte = static_cast<uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

// Converts `utf8` into `out`. On failure returns false with `badOffset` at the
// first byte of the sequence that is malformed or has no place in 1251.
inline bool utf8ToCp1251(const std::string& utf8, std::string& out, size_t& badOffset)
{
    out.clear();
    size_t i = 0;
    while (i < utf8.size()) {
        const uint8_t lead = static_cast<uint8_t>(utf8[i]);
        uint32_t codePoint = 0;
        size_t extra = 0;
        if (lead < 0x80) {
            codePoint = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            codePoint = lead & 0x1Fu;
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            codePoint = lead & 0x0Fu;
            extra = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            codePoint = lead & 0x07u;
            extra = 3;
        } else {
            badOffset = i;
            return false;
        }
        if (utf8.size() - i <= extra) {
            badOffset = i;
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t next = static_cast<uint8_t>(utf8[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                badOffset = i;
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // Overlong forms would smuggle a second spelling of ASCII through.
        const uint32_t smallest[4] = {0, 0x80, 0x800, 0x10000};
        uint8_t byte = 0;
        if (codePoint < smallest[extra] || !cp1251Byte(codePoint, byte)) {
            badOffset = i;
            return false;
        }
        out.push_back(static_cast<char>(byte));
        i += extra + 1;
    }
    return true;
}
