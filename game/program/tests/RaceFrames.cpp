// Looks at pictures of the game by their features, not by stored pictures:
// X window dumps of the screen (as xwd writes them), with the window's
// rectangle on the screen (from xwininfo) saying where the game's picture is
// (the parts of it off the screen are not looked at), or frames the program
// read back itself (binary PPM, "--shot-frames"), which are the game's
// picture whole.
//
//   tarmac_race_frames race SHOT [X Y W H]
//     exit 0 when the picture shows the race: the car's paint in its lower
//     middle, the track's asphalt and grass below the horizon and neither
//     above it, where the sky dome's blue is; 1 otherwise (what was measured is printed either way).
//   tarmac_race_frames differ SHOT1 SHOT2 [X Y W H]
//     exit 0 when the lower half of the picture changed between the two.
//   tarmac_race_frames text SHOT ROWS [X Y W H]
//     exit 0 when the menu area (the middle of the picture, where the
//     screens put their menus and tables) holds at least ROWS rows of text:
//     bands of rows crossed many times by marks that stand out from the
//     area's background colour.
//   tarmac_race_frames hud SHOT [X Y W H]
//     exit 0 when the race picture's HUD shows as text in its top and
//     bottom right corners and draws no plain boxes over the sky.
//   tarmac_race_frames foot SHOT [X Y W H]
//     exit 0 when the picture's foot (its bottom tenth, where a menu's help
//     line goes) holds a row of text.
//   tarmac_race_frames countdown SHOT [X Y W H]
//     exit 0 when the start's countdown digit shows in the middle of the
//     picture, over the player's car (1 when it does not).
//   tarmac_race_frames wide SHOT SHARE [X Y W H]
//     exit 0 when a row of text in the dialogs' band (from 0.3 to 0.8 of the
//     picture's height, 0.15 to 0.85 of its width) spans at least SHARE of
//     the picture's width (a dialog's message or a menu's widest row, where
//     a missing text shows only as a short placeholder).
//   tarmac_race_frames overlay SHOT ROWS [X Y W H]
//     exit 0 when the middle of the picture (its middle three fifths across,
//     clear of the HUD's corners) holds at least ROWS rows of light text
//     drawn over whatever lies beneath (a screen over the race): rows
//     crossed at least six times by a step up in brightness, whatever the
//     colour under the letters.
//   tarmac_race_frames ground SHOT RRGGBB [X Y W H]
//     exit 0 when a streamed picture with the ground colour RRGGBB lies
//     under the picture (or the rectangle given): its most common colour is
//     that one (within 40 levels a channel) and more than half of it lies
//     within 40 levels of it (what is drawn on the ground and over it
//     aside). A map's backing, a race's preview.
//   tarmac_race_frames panel SHOT [X Y W H]
//     exit 0 when a dialog's panel lies under its message and buttons: most
//     of the band from a third to three quarters of the picture's height,
//     inside its side tenths, is the panel's blue, not the screen below.
//   tarmac_race_frames title SHOT [X Y W H]
//     exit 0 when a title in the titles' amber lies in the picture's top
//     fifth (its top twentieth aside, where the ticker strips show): rows of
//     amber marks there, not covered by a strip.
//   tarmac_race_frames focus SHOT [X Y W H]
//     exit 0 when exactly one row of text in the dialogs' band is drawn in
//     the focus colour (the titles' amber), and prints where it lies: "focus
//     at 0.NN" (a share of the picture's height).
//   tarmac_race_frames margins SHOT [X Y W H]
//     exit 0 when no white text lies in the picture's side margins (its
//     outer eighths across: a screen's panel frame and the canvas beyond
//     it) between a sixth and five sixths of its height: the texts of a
//     screen stay inside its panel.
//
// Colours are classed loosely: the present's gamma ramp lifts dark colours
// and the filtering blends texels.
#include <algorithm>
#include <cctype>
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

bool ReadPpm(const std::vector<uint8_t>& b, Shot& out, std::string& error);

// A ZPixmap dump of 24 or 32 bits a pixel (the X server's true colour), or a
// binary PPM.
bool ReadShot(const char* path, Shot& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() >= 2 && b[0] == 'P' && b[1] == '6') return ReadPpm(b, out, error);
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

// A binary PPM of 255 levels (what the program's read-back writes).
bool ReadPpm(const std::vector<uint8_t>& b, Shot& out, std::string& error) {
    // The header: "P6", width, height, levels, each after white space.
    size_t at = 2;
    uint32_t fields[3] = {0, 0, 0};
    for (uint32_t& field : fields) {
        while (at < b.size() && std::isspace(b[at]))
            ++at;
        const size_t start = at;
        for (; at < b.size() && std::isdigit(b[at]) && at - start < 6; ++at)
            field = field * 10 + uint32_t(b[at] - '0');
        if (at == start) return error = "a damaged PPM header", false;
    }
    ++at; // the one white-space byte before the pixels
    const uint32_t width = fields[0], height = fields[1];
    if (fields[2] != 255 || width == 0 || height == 0 || width > 16384 || height > 16384)
        return error = "not a PPM of 255 levels", false;
    if (at > b.size() || b.size() - at < size_t(width) * height * 3)
        return error = "the picture is cut short", false;
    out.width = int(width);
    out.height = int(height);
    out.pixels.resize(size_t(width) * height);
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = uint32_t(b[at + i * 3]) << 16 | uint32_t(b[at + i * 3 + 1]) << 8 | b[at + i * 3 + 2];
    return true;
}

// The game's picture: the window's rectangle on the screen.
struct Window {
    int x, y, w, h;
};

enum Kind { kOther, kPaint, kAsphalt, kGrass, kSky };

Kind Classify(uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    // The red paint, also where the tyres' smoke at the launch hazes it
    // toward grey (then green and blue rise together, red stays ahead).
    if (r > 140 && r - g > 25 && r - b > 25) return kPaint;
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

// The background of a part of the picture: its most common colour, each
// channel taken to 16 levels.
uint32_t Background(const Shot& s, const Window& w, int x0, int y0, int x1, int y1) {
    std::vector<int> counts(4096, 0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t c = s.pixels[size_t(w.y + y) * s.width + (w.x + x)];
            ++counts[(c >> 12 & 0xF00) | (c >> 8 & 0xF0) | (c >> 4 & 0xF)];
        }
    const int most = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
    return uint32_t(most & 0xF00) << 12 | uint32_t(most & 0xF0) << 8 | uint32_t(most & 0xF) << 4 | 0x080808u;
}

// The rows of text in a part of the picture (fractions of its width and
// height), within what is on the screen; -1 when it is off the screen. The
// widest row's span (from its first mark to its last, a share of the
// picture's width) goes to `widestOut` when given.
int TextRows(const Shot& s, const Window& w, double fx0, double fy0, double fx1, double fy1,
             uint32_t* backgroundOut, double* widestOut = nullptr) {
    const int x0 = std::max(int(fx0 * w.w), -w.x), x1 = std::min(int(fx1 * w.w), s.width - w.x);
    const int y0 = std::max(int(fy0 * w.h), -w.y), y1 = std::min(int(fy1 * w.h), s.height - w.y);
    if (x1 - x0 < 16 || y1 - y0 < 16) return -1;
    const uint32_t background = Background(s, w, x0, y0, x1, y1);
    // A row of text is crossed by marks at least six times: more than a
    // frame's edge or a bar; a band of such rows at least 0.6 % of the
    // picture's height (a gap of a row or two inside a band is the letters'
    // own) is one row of text.
    const int minBand = std::max(3, int(0.006 * w.h));
    int rows = 0, band = 0, gap = 0;
    int bandLeft = x1, bandRight = x0, widest = 0;
    auto endBand = [&] {
        if (band >= minBand) {
            ++rows;
            widest = std::max(widest, bandRight - bandLeft);
        }
        band = gap = 0;
        bandLeft = x1, bandRight = x0;
    };
    for (int y = y0; y < y1; ++y) {
        int marks = 0, left = x1, right = x0;
        bool inMark = false;
        for (int x = x0; x < x1; ++x) {
            const uint32_t c = s.pixels[size_t(w.y + y) * s.width + (w.x + x)];
            int most = 0;
            for (int k = 0; k < 24; k += 8)
                most = std::max(most, std::abs(int(c >> k & 0xFF) - int(background >> k & 0xFF)));
            const bool mark = most > 64;
            if (mark && !inMark) ++marks;
            if (mark) left = std::min(left, x), right = std::max(right, x);
            inMark = mark;
        }
        if (marks >= 6) {
            bandLeft = std::min(bandLeft, left), bandRight = std::max(bandRight, right);
            band += gap + 1;
            gap = 0;
        } else if (band > 0 && ++gap > 2) {
            endBand();
        }
    }
    endBand();
    *backgroundOut = background;
    if (widestOut != nullptr) *widestOut = double(widest) / double(w.w);
    return rows;
}

int Text(const Shot& s, const Window& w, int wanted) {
    // The menu area: the middle of the picture.
    uint32_t background = 0;
    const int rows = TextRows(s, w, 0.1, 0.1, 0.9, 0.9, &background);
    if (rows < 0) return std::printf("the menu area is off the screen\n"), 1;
    std::printf("menu area: background %06X, %d rows of text\n", unsigned(background), rows);
    return rows >= wanted ? 0 : 1;
}

int Overlay(const Shot& s, const Window& w, int wanted) {
    const int x0 = std::max(int(0.2 * w.w), -w.x), x1 = std::min(int(0.8 * w.w), s.width - w.x);
    const int y0 = std::max(int(0.1 * w.h), -w.y), y1 = std::min(int(0.9 * w.h), s.height - w.y);
    if (x1 - x0 < 16 || y1 - y0 < 16) return std::printf("the middle of the picture is off the screen\n"), 1;
    // A step up: some channel at least 24 levels above the pixel two to the
    // left (a letter's stroke blended over the sky, the grass or a car); a
    // row of text has many, an edge of the picture below only a few. Bands
    // of such rows (gaps of a row or two are the letters' own) are rows.
    const auto at = [&](int x, int y) { return s.pixels[size_t(w.y + y) * s.width + (w.x + x)]; };
    const int minBand = std::max(3, int(0.006 * w.h));
    int rows = 0, band = 0, gap = 0;
    for (int y = y0; y < y1; ++y) {
        int steps = 0;
        bool rising = false;
        for (int x = x0 + 2; x < x1; ++x) {
            const uint32_t c = at(x, y), before = at(x - 2, y);
            bool up = false;
            for (int k = 0; k < 24; k += 8)
                up = up || int(c >> k & 0xFF) - int(before >> k & 0xFF) >= 24;
            if (up && !rising) ++steps;
            rising = up;
        }
        if (steps >= 6) {
            band += gap + 1;
            gap = 0;
        } else if (band > 0 && ++gap > 2) {
            if (band >= minBand) ++rows;
            band = gap = 0;
        }
    }
    if (band >= minBand) ++rows;
    std::printf("middle of the picture: %d rows of text over it\n", rows);
    return rows >= wanted ? 0 : 1;
}

int Wide(const Shot& s, const Window& w, double wanted) {
    uint32_t background = 0;
    double widest = 0.0;
    // The dialogs' band, where their panel is the background, inside the
    // frame of a panel as wide as the screens'.
    const int rows = TextRows(s, w, 0.15, 0.3, 0.85, 0.8, &background, &widest);
    if (rows < 0) return std::printf("the dialog's band is off the screen\n"), 1;
    std::printf("dialog band: %d rows of text, the widest %.2f of the picture's width\n", rows, widest);
    return rows > 0 && widest >= wanted ? 0 : 1;
}

int Foot(const Shot& s, const Window& w) {
    uint32_t background = 0;
    const int rows = TextRows(s, w, 0.0, 0.9, 1.0, 1.0, &background);
    if (rows < 0) return std::printf("the foot is off the screen\n"), 1;
    std::printf("foot: background %06X, %d rows of text\n", unsigned(background), rows);
    return rows >= 1 ? 0 : 1;
}

int Panel(const Shot& s, const Window& w) {
    int blue = 0, seen = 0;
    for (int y = int(0.36 * w.h); y < int(0.72 * w.h); ++y)
        for (int x = int(0.1 * w.w); x < int(0.9 * w.w); ++x) {
            const int sx = w.x + x, sy = w.y + y;
            if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) continue;
            const uint32_t c = s.pixels[size_t(sy) * s.width + sx];
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            ++seen;
            if (b >= 80 && b >= r + 40 && b >= g + 20) ++blue;
        }
    const double share = seen > 0 ? double(blue) / seen : 0.0;
    std::printf("dialog band: panel blue %.2f\n", share);
    return share >= 0.6 ? 0 : 1;
}

// The share of near-white pixels (the HUD's text and plain boxes) in a part
// of the picture (fractions of its width and height), on the screen.
double WhiteShare(const Shot& s, const Window& w, double x0, double y0, double x1, double y1) {
    int white = 0, seen = 0;
    for (int y = int(y0 * w.h); y < int(y1 * w.h); ++y)
        for (int x = int(x0 * w.w); x < int(x1 * w.w); ++x) {
            const int sx = w.x + x, sy = w.y + y;
            if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) continue;
            const uint32_t c = s.pixels[size_t(sy) * s.width + sx];
            ++seen;
            if ((c >> 16 & 0xFF) >= 235 && (c >> 8 & 0xFF) >= 235 && (c & 0xFF) >= 235) ++white;
        }
    return seen > 0 ? double(white) / seen : 0.0;
}

// The race's HUD: white text in the top right (the lap and its timer) and
// the bottom right (the speed and gear) corners, and no plain boxes over
// the sky: the upper half's near-white share stays below 1 % (its text, the
// sun's core and its flares are far less).
int Hud(const Shot& s, const Window& w) {
    const double top = WhiteShare(s, w, 0.75, 0.03, 1.0, 0.25),
                 bottom = WhiteShare(s, w, 0.75, 0.72, 1.0, 1.0),
                 upper = WhiteShare(s, w, 0.0, 0.0, 1.0, 0.5);
    std::printf("HUD: near-white top right %.4f, bottom right %.4f, upper half %.4f\n", top, bottom, upper);
    return top >= 0.001 && bottom >= 0.0005 && upper < 0.01 ? 0 : 1;
}

// The countdown's digit: white strokes a little below the middle of the
// picture, where the player's car is red (the start line's white stripes
// lie above this part).
int Countdown(const Shot& s, const Window& w) {
    const double digit = WhiteShare(s, w, 0.45, 0.545, 0.58, 0.63);
    std::printf("countdown: near-white in the middle %.4f\n", digit);
    return digit >= 0.002 ? 0 : 1;
}

int Ground(const Shot& s, const Window& w, uint32_t ground) {
    const int x0 = std::max(0, -w.x), x1 = std::min(w.w, s.width - w.x);
    const int y0 = std::max(0, -w.y), y1 = std::min(w.h, s.height - w.y);
    if (x1 - x0 < 16 || y1 - y0 < 16) return std::printf("the picture is off the screen\n"), 1;
    const auto near = [&](uint32_t c) {
        for (int k = 0; k < 24; k += 8)
            if (std::abs(int(c >> k & 0xFF) - int(ground >> k & 0xFF)) > 40) return false;
        return true;
    };
    const uint32_t background = Background(s, w, x0, y0, x1, y1);
    int close = 0, seen = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++seen)
            if (near(s.pixels[size_t(w.y + y) * s.width + (w.x + x)])) ++close;
    const double share = double(close) / seen;
    std::printf("picture: background %06X, %.3f of it near the ground colour %06X\n", unsigned(background),
                share, unsigned(ground));
    return near(background) && share > 0.5 ? 0 : 1;
}

// The titles' and the focus's amber (0xFFB428 as drawn, blended at the
// letters' edges).
bool IsAmber(uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return r >= 180 && g >= 100 && g <= 215 && b <= 120 && r - b >= 110;
}

// Bands of rows (a share of the picture's height each, from y0 to y1)
// crossed at least twice by marks that `mark` picks (a colour only letters
// have: a word as short as "OK" counts), the inside of the picture from x0
// to x1 across; a gap of a row or two inside a band is the letters' own.
// Each band's middle goes to `middles`.
int MarkedRows(const Shot& s, const Window& w, double fx0, double fy0, double fx1, double fy1,
               bool (*mark)(uint32_t), std::vector<double>* middles) {
    const int x0 = std::max(int(fx0 * w.w), -w.x), x1 = std::min(int(fx1 * w.w), s.width - w.x);
    const int y0 = std::max(int(fy0 * w.h), -w.y), y1 = std::min(int(fy1 * w.h), s.height - w.y);
    if (x1 - x0 < 16 || y1 - y0 < 4) return -1;
    const int minBand = std::max(3, int(0.006 * w.h));
    int rows = 0, band = 0, gap = 0, start = 0;
    auto end = [&](int y) {
        if (band >= minBand) {
            ++rows;
            if (middles != nullptr) middles->push_back((start + y) / 2.0 / w.h);
        }
        band = gap = 0;
    };
    for (int y = y0; y < y1; ++y) {
        int marks = 0;
        bool in = false;
        for (int x = x0; x < x1; ++x) {
            const bool m = mark(s.pixels[size_t(w.y + y) * s.width + (w.x + x)]);
            if (m && !in) ++marks;
            in = m;
        }
        if (marks >= 2) {
            if (band == 0) start = y;
            band += gap + 1;
            gap = 0;
        } else if (band > 0 && ++gap > 2) {
            end(y - gap);
        }
    }
    end(y1);
    return rows;
}

int Title(const Shot& s, const Window& w) {
    const int rows = MarkedRows(s, w, 0.0, 0.05, 1.0, 0.2, IsAmber, nullptr);
    if (rows < 0) return std::printf("the top of the picture is off the screen\n"), 1;
    std::printf("top fifth: %d rows of amber title\n", rows);
    return rows >= 1 ? 0 : 1;
}

int Focus(const Shot& s, const Window& w) {
    std::vector<double> middles;
    const int rows = MarkedRows(s, w, 0.15, 0.3, 0.85, 0.8, IsAmber, &middles);
    if (rows < 0) return std::printf("the dialog's band is off the screen\n"), 1;
    std::printf("dialog band: %d rows in the focus colour", rows);
    for (double m : middles)
        std::printf(", focus at %.2f", m);
    std::printf("\n");
    return rows == 1 ? 0 : 1;
}

// The screens' white letters (the panels' frame is a lighter blue, the
// canvas around them black).
bool IsWhite(uint32_t c) {
    return (c >> 16 & 0xFF) >= 200 && (c >> 8 & 0xFF) >= 200 && (c & 0xFF) >= 200;
}

int Margins(const Shot& s, const Window& w) {
    int rows = 0;
    for (const auto& [x0, x1] : {std::pair{0.0, 0.125}, std::pair{0.875, 1.0}}) {
        const int found = MarkedRows(s, w, x0, 1.0 / 6, x1, 5.0 / 6, IsWhite, nullptr);
        if (found < 0) return std::printf("the margins are off the screen\n"), 1;
        rows += found;
    }
    std::printf("side margins: %d rows of text\n", rows);
    return rows == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // The pictures, then the mode's own arguments, then the window's
    // rectangle (none: the picture whole).
    const int pictures = mode == "differ" ? 2 : 1,
              own = mode == "text" || mode == "wide" || mode == "overlay" || mode == "ground" ? 1 : 0;
    const int fixed = 2 + pictures + own;
    if ((mode == "race" || mode == "differ" || mode == "text" || mode == "hud" || mode == "countdown" ||
         mode == "foot" || mode == "wide" || mode == "panel" || mode == "overlay" || mode == "ground" ||
         mode == "title" || mode == "focus" || mode == "margins") &&
        (argc == fixed || argc == fixed + 4)) {
        Shot shots[2];
        std::string error;
        for (int i = 0; i < pictures; ++i)
            if (!ReadShot(argv[2 + i], shots[i], error))
                return std::fprintf(stderr, "%s: %s\n", argv[2 + i], error.c_str()), 2;
        Window w{0, 0, shots[0].width, shots[0].height};
        if (argc == fixed + 4 && !ReadWindow(argv + fixed, w))
            return std::fprintf(stderr, "a bad window\n"), 2;
        if (mode == "race") return Race(shots[0], w);
        if (mode == "differ") return Differ(shots[0], shots[1], w);
        if (mode == "hud") return Hud(shots[0], w);
        if (mode == "countdown") return Countdown(shots[0], w);
        if (mode == "foot") return Foot(shots[0], w);
        if (mode == "panel") return Panel(shots[0], w);
        if (mode == "title") return Title(shots[0], w);
        if (mode == "focus") return Focus(shots[0], w);
        if (mode == "margins") return Margins(shots[0], w);
        if (mode == "wide") return Wide(shots[0], w, std::atof(argv[3]));
        if (mode == "overlay") return Overlay(shots[0], w, std::atoi(argv[3]));
        if (mode == "ground") return Ground(shots[0], w, uint32_t(std::strtoul(argv[3], nullptr, 16)));
        return Text(shots[0], w, std::atoi(argv[3]));
    }
    std::fprintf(
        stderr,
        "usage: tarmac_race_frames race SHOT [X Y W H] | differ SHOT1 SHOT2 [X Y W H] | "
        "text SHOT ROWS [X Y W H] | hud SHOT [X Y W H] | countdown SHOT [X Y W H] | foot SHOT [X Y W H] | "
        "wide SHOT SHARE [X Y W H] | panel SHOT [X Y W H] | overlay SHOT ROWS [X Y W H] | "
        "ground SHOT RRGGBB [X Y W H] | title SHOT [X Y W H] | focus SHOT [X Y W H] | "
        "margins SHOT [X Y W H]\n");
    return 2;
}
