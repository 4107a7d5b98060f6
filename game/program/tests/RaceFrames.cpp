// Looks at screenshots of the race in the game's window (X window dumps of
// the screen, as xwd writes them) by their features, not by stored
// pictures. The window's rectangle on the screen (from xwininfo) says where
// the game's picture is; the parts of it off the screen are not looked at.
//
//   tarmac_race_frames race SHOT X Y W H
//     exit 0 when the picture shows the race: the car's paint in its lower
//     middle, the track's asphalt and grass below the horizon and neither
//     above it, where the sky dome's blue is; 1 otherwise (what was measured is printed either way).
//   tarmac_race_frames differ SHOT1 SHOT2 X Y W H
//     exit 0 when the lower half of the picture changed between the two.
//
// Colours are classed loosely: the present's gamma ramp lifts dark colours
// and the filtering blends texels.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, top row first
};

uint32_t Big32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

int Shift(uint32_t mask) {
    int s = 0;
    while (mask != 0 && (mask & 1u) == 0)
        mask >>= 1, ++s;
    return s;
}

// A ZPixmap dump of 24 or 32 bits a pixel (the X server's true colour).
bool ReadShot(const char* path, Shot& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 100) return error = "too short for a window dump", false;
    const uint32_t headerSize = Big32(b, 0), format = Big32(b, 8), width = Big32(b, 16),
                   height = Big32(b, 20), byteOrder = Big32(b, 28), bitsPerPixel = Big32(b, 44),
                   bytesPerLine = Big32(b, 48), red = Big32(b, 56), green = Big32(b, 60), blue = Big32(b, 64),
                   colours = Big32(b, 76);
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 ||
        width > 16384 || height > 16384)
        return error = "not a true-colour picture", false;
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (bytesPerLine < width * (bitsPerPixel / 8) || start + size_t(bytesPerLine) * height > b.size())
        return error = "the picture is cut short", false;
    out.width = int(width);
    out.height = int(height);
    out.pixels.resize(size_t(width) * height);
    const int bytes = int(bitsPerPixel / 8);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &b[start + size_t(y) * bytesPerLine + size_t(x) * bytes];
            uint32_t v = 0;
            for (int k = 0; k < bytes; ++k)
                v |= uint32_t(p[byteOrder == 0 ? k : bytes - 1 - k]) << (8 * k);
            const uint32_t r = (v & red) >> Shift(red), g = (v & green) >> Shift(green),
                           bl = (v & blue) >> Shift(blue);
            out.pixels[size_t(y) * width + x] = (r & 0xFF) << 16 | (g & 0xFF) << 8 | (bl & 0xFF);
        }
    return true;
}

// The game's picture: the window's rectangle on the screen.
struct Window {
    int x, y, w, h;
};

enum Kind { kOther, kPaint, kAsphalt, kGrass, kSky };

Kind Classify(uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    if (r > 140 && g < 100 && b < 100 && r - g > 80) return kPaint;
    if (g > r + 25 && g > b + 25 && g > 70) return kGrass;
    if (std::abs(r - g) < 24 && std::abs(g - b) < 24 && r >= 60 && r <= 170) return kAsphalt;
    if (b > r + 30 && b >= g && b > 120) return kSky;
    return kOther;
}

// The share of each kind in a part of the picture (fractions of its width
// and height), counting only what is on the screen.
struct Shares {
    double paint = 0, asphalt = 0, grass = 0, sky = 0;
    int seen = 0;
};
Shares Measure(const Shot& s, const Window& w, double x0, double y0, double x1, double y1) {
    Shares out;
    int counts[5] = {0, 0, 0, 0, 0};
    for (int y = int(y0 * w.h); y < int(y1 * w.h); ++y)
        for (int x = int(x0 * w.w); x < int(x1 * w.w); ++x) {
            const int sx = w.x + x, sy = w.y + y;
            if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) continue;
            ++counts[Classify(s.pixels[size_t(sy) * s.width + sx])];
            ++out.seen;
        }
    if (out.seen > 0) {
        out.paint = double(counts[kPaint]) / out.seen;
        out.asphalt = double(counts[kAsphalt]) / out.seen;
        out.grass = double(counts[kGrass]) / out.seen;
        out.sky = double(counts[kSky]) / out.seen;
    }
    return out;
}

bool ReadWindow(char** argv, Window& w) {
    w = {std::atoi(argv[0]), std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3])};
    return w.w > 0 && w.h > 0;
}

int Race(const Shot& s, const Window& w) {
    // The car: in the middle of the lower part; the track: the lower half
    // across the picture; the sky: the top quarter.
    const Shares car = Measure(s, w, 0.35, 0.62, 0.65, 0.85);
    const Shares ground = Measure(s, w, 0.0, 0.5, 1.0, 1.0);
    const Shares sky = Measure(s, w, 0.0, 0.0, 1.0, 0.25);
    std::printf("car's part: paint %.3f; below the horizon: asphalt %.3f, grass %.3f; sky: asphalt %.3f, "
                "grass %.3f, paint %.3f, sky blue %.3f\n",
                car.paint, ground.asphalt, ground.grass, sky.asphalt, sky.grass, sky.paint, sky.sky);
    const bool ok = car.seen > 0 && car.paint >= 0.25 && ground.asphalt >= 0.10 && ground.grass >= 0.02 &&
                    sky.asphalt + sky.grass + sky.paint <= 0.01 && sky.sky >= 0.5;
    return ok ? 0 : 1;
}

int Differ(const Shot& a, const Shot& b, const Window& w) {
    if (a.width != b.width || a.height != b.height) return 0;
    int changed = 0, seen = 0;
    for (int y = w.h / 2; y < w.h; ++y)
        for (int x = 0; x < w.w; ++x) {
            const int sx = w.x + x, sy = w.y + y;
            if (sx < 0 || sy < 0 || sx >= a.width || sy >= a.height) continue;
            ++seen;
            const uint32_t p = a.pixels[size_t(sy) * a.width + sx], q = b.pixels[size_t(sy) * b.width + sx];
            int most = 0;
            for (int k = 0; k < 24; k += 8)
                most = std::max(most, std::abs(int(p >> k & 0xFF) - int(q >> k & 0xFF)));
            if (most > 24) ++changed;
        }
    const double share = seen > 0 ? double(changed) / seen : 0.0;
    std::printf("lower half changed: %.3f of its pixels\n", share);
    return share >= 0.01 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::string error;
    Window w{};
    if (mode == "race" && argc == 7 && ReadWindow(argv + 3, w)) {
        Shot s;
        if (!ReadShot(argv[2], s, error)) return std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str()), 2;
        return Race(s, w);
    }
    if (mode == "differ" && argc == 8 && ReadWindow(argv + 4, w)) {
        Shot a, b;
        if (!ReadShot(argv[2], a, error)) return std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str()), 2;
        if (!ReadShot(argv[3], b, error)) return std::fprintf(stderr, "%s: %s\n", argv[3], error.c_str()), 2;
        return Differ(a, b, w);
    }
    std::fprintf(stderr, "usage: tarmac_race_frames race SHOT X Y W H | differ SHOT1 SHOT2 X Y W H\n");
    return 2;
}
