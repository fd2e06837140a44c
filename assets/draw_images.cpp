/*
 * Draws the clear banner (banner.bmp, 500 x 88, 24 bits) and window icon
 * (icon.ico, one 201 x 180 image, 24 bits) kept next to it. Not part of the
 * build: the pictures are committed, and this program is run by hand after a
 * change to the drawing:
 *
 *   c++ -std=c++17 -O2 -o /tmp/draw_images assets/draw_images.cpp
 *   /tmp/draw_images assets
 *
 * The banner's pure white pixels become transparent in the dialog, so white
 * is used only for the area around the band; the icon's transparency is its
 * AND mask.
 */
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Colour {
    uint8_t r, g, b;
};

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kPaper{246, 246, 240};
constexpr Colour kPaperLine{150, 160, 175};
constexpr Colour kBody{208, 213, 222};
constexpr Colour kBodyTop{178, 186, 200};
constexpr Colour kOutline{58, 64, 80};
constexpr Colour kSlot{44, 48, 62};
constexpr Colour kLed{46, 196, 90};
constexpr Colour kAccent{242, 146, 38};
constexpr Colour kLettering{255, 252, 236};
constexpr Colour kShadow{8, 26, 64};

struct Canvas {
    int width;
    int height;
    std::vector<Colour> pixels;  // top row first
    std::vector<bool> drawn;     // for the icon's mask

    Canvas(int w, int h, Colour background)
        : width(w), height(h), pixels(size_t(w) * size_t(h), background), drawn(size_t(w) * size_t(h), false)
    {
    }

    void put(int x, int y, Colour c)
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        pixels[size_t(y) * size_t(width) + size_t(x)] = c;
        drawn[size_t(y) * size_t(width) + size_t(x)] = true;
    }

    // Half-open rectangle [x0, x1) x [y0, y1).
    void fill(int x0, int y0, int x1, int y1, Colour c)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                put(x, y, c);
    }

    bool insideRounded(int x, int y, int x0, int y0, int x1, int y1, int radius) const
    {
        if (x < x0 || y < y0 || x >= x1 || y >= y1)
            return false;
        const int cx = x < x0 + radius ? x0 + radius : (x >= x1 - radius ? x1 - radius - 1 : x);
        const int cy = y < y0 + radius ? y0 + radius : (y >= y1 - radius ? y1 - radius - 1 : y);
        const int dx = x - cx;
        const int dy = y - cy;
        return dx * dx + dy * dy <= radius * radius;
    }

    // Rounded rectangle with an outline of `border` pixels (0 for none).
    void rounded(int x0, int y0, int x1, int y1, int radius, Colour inside, int border, Colour edge)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                if (!insideRounded(x, y, x0, y0, x1, y1, radius))
                    continue;
                const bool inner = insideRounded(x, y, x0 + border, y0 + border, x1 - border, y1 - border,
                                                 radius > border ? radius - border : 0);
                put(x, y, inner ? inside : edge);
            }
    }

    // Rounded rectangle shaded from `top` to `bottom`.
    void roundedGradient(int x0, int y0, int x1, int y1, int radius, Colour top, Colour bottom)
    {
        for (int y = y0; y < y1; ++y) {
            const int t = (y - y0) * 256 / (y1 - y0 - 1 > 0 ? y1 - y0 - 1 : 1);
            const Colour c{uint8_t(top.r + (bottom.r - top.r) * t / 256), uint8_t(top.g + (bottom.g - top.g) * t / 256),
                           uint8_t(top.b + (bottom.b - top.b) * t / 256)};
            for (int x = x0; x < x1; ++x)
                if (insideRounded(x, y, x0, y0, x1, y1, radius))
                    put(x, y, c);
        }
    }
};

// The printer pictogram on a 32 x 30 grid of `unit` pixels, outlines `line` pixels wide.
void drawPrinter(Canvas& canvas, int left, int top, int unit, int line)
{
    auto X = [&](int gx) { return left + gx * unit; };
    auto Y = [&](int gy) { return top + gy * unit; };
    // Sheet waiting in the feeder, behind the body.
    canvas.rounded(X(8), Y(0), X(24), Y(11), unit / 2, kPaper, line, kOutline);
    for (int i = 0; i < 3; ++i)
        canvas.fill(X(10), Y(2 + 2 * i), X(i == 2 ? 18 : 22), Y(2 + 2 * i) + line, kPaperLine);
    // Body with its darker lid.
    canvas.rounded(X(0), Y(9), X(32), Y(24), unit * 2, kBody, line, kOutline);
    canvas.fill(X(0) + line, Y(12), X(32) - line, Y(12) + line, kOutline);
    canvas.rounded(X(2), Y(10), X(30), Y(12), unit / 2, kBodyTop, 0, kBodyTop);
    canvas.rounded(X(26), Y(14), X(29), Y(16), unit / 2, kLed, 0, kLed);
    // Output slot and the printed sheet coming out of it.
    canvas.rounded(X(5), Y(18), X(27), Y(21), unit / 2, kSlot, 0, kSlot);
    canvas.rounded(X(8), Y(19), X(24), Y(30), unit / 2, kPaper, line, kOutline);
    canvas.fill(X(8), Y(19), X(24), Y(20), kPaper);
    for (int i = 0; i < 4; ++i)
        canvas.fill(X(10), Y(21 + 2 * i), X(i == 3 ? 17 : 22), Y(21 + 2 * i) + line, kPaperLine);
}

// 5 x 7 glyphs of the letters the banner needs, one row per byte, bit 4 leftmost.
struct Glyph {
    char letter;
    uint8_t rows[7];
};

constexpr Glyph kFont[] = {
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}}, {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}}, {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}}, {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}}, {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
};

void drawText(Canvas& canvas, int left, int top, int scale, const char* text, Colour c)
{
    int x = left;
    for (const char* p = text; *p; ++p) {
        for (const Glyph& glyph : kFont) {
            if (glyph.letter != *p)
                continue;
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (glyph.rows[row] & (0x10 >> col))
                        canvas.fill(x + col * scale, top + row * scale, x + (col + 1) * scale,
                                    top + (row + 1) * scale, c);
        }
        x += 6 * scale;
    }
}

void put16(std::string& out, uint32_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putInfoHeader(std::string& out, int width, int height, uint32_t imageSize)
{
    put32(out, 40);
    put32(out, uint32_t(width));
    put32(out, uint32_t(height));
    put16(out, 1);   // planes
    put16(out, 24);  // bits per pixel
    put32(out, 0);   // BI_RGB
    put32(out, imageSize);
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
}

// 24-bit rows, bottom row first, blue green red, each padded to 4 bytes.
void putPixels(std::string& out, const Canvas& canvas)
{
    const int padding = (4 - (canvas.width * 3) % 4) % 4;
    for (int y = canvas.height - 1; y >= 0; --y) {
        for (int x = 0; x < canvas.width; ++x) {
            const Colour& c = canvas.pixels[size_t(y) * size_t(canvas.width) + size_t(x)];
            out.push_back(char(c.b));
            out.push_back(char(c.g));
            out.push_back(char(c.r));
        }
        out.append(size_t(padding), '\0');
    }
}

bool save(const std::string& path, const std::string& bytes, size_t expected)
{
    if (bytes.size() != expected) {
        std::fprintf(stderr, "%s: %zu bytes instead of %zu\n", path.c_str(), bytes.size(), expected);
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool drawBanner(const std::string& path)
{
    Canvas canvas(500, 88, kWhite);
    canvas.roundedGradient(4, 6, 496, 82, 18, Colour{36, 92, 176}, Colour{14, 44, 112});
    canvas.fill(108, 66, 476, 69, kAccent);
    drawPrinter(canvas, 26, 14, 2, 2);
    const char* title = "Tarvik Printer info";
    drawText(canvas, 112, 28, 3, title, kShadow);
    drawText(canvas, 110, 26, 3, title, kLettering);

    std::string file = "BM";
    put32(file, 14 + 40 + 132000);
    put32(file, 0);
    put32(file, 14 + 40);
    putInfoHeader(file, 500, 88, 132000);
    putPixels(file, canvas);
    return save(path, file, 132054);
}

bool drawIcon(const std::string& path)
{
    const int width = 201;
    const int height = 180;
    Canvas canvas(width, height, Colour{0, 0, 0});
    drawPrinter(canvas, 4, 0, 6, 5);

    const uint32_t colourBytes = 604u * height;
    const uint32_t maskBytes = 28u * height;
    std::string file;
    put16(file, 0);  // ICONDIR: reserved, type 1 (icon), one image
    put16(file, 1);
    put16(file, 1);
    file.push_back(char(width));  // ICONDIRENTRY
    file.push_back(char(height));
    file.push_back(0);  // no palette
    file.push_back(0);
    put16(file, 1);   // planes
    put16(file, 24);  // bits per pixel
    put32(file, 40 + colourBytes + maskBytes);
    put32(file, 22);  // the image follows the directory
    putInfoHeader(file, width, height * 2, colourBytes + maskBytes);
    putPixels(file, canvas);
    // AND mask: 1 where the pictogram leaves the background showing.
    for (int y = height - 1; y >= 0; --y) {
        std::string row(28, '\0');
        for (int x = 0; x < 28 * 8; ++x) {
            const bool transparent = x >= width || !canvas.drawn[size_t(y) * size_t(width) + size_t(x)];
            if (transparent)
                row[size_t(x / 8)] = char(row[size_t(x / 8)] | (0x80 >> (x % 8)));
        }
        file += row;
    }
    return save(path, file, 113822);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : ".";
    if (!drawBanner(folder + "/banner.bmp") || !drawIcon(folder + "/icon.ico")) {
        std::fprintf(stderr, "draw_images: could not write the pictures\n");
        return 1;
    }
    return 0;
}
