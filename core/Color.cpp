/*
 * Converts both ways by cutting the hue circle into six sectors, in each of which a different pair
 * of channels is largest and smallest.
 */
#include "core/Color.h"

#include <cmath>

void RGBToHSV(float r, float g, float b, float& h, float& s, float& v) {
    const float maxc = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const float minc = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const float delta = maxc - minc;
    v = maxc;
    s = maxc > 0.0f ? delta / maxc : 0.0f;
    if (delta <= 0.0f) {
        h = 0.0f;
        return;
    }
    float sixths;
    if (maxc == r)
        sixths = (g - b) / delta;
    else if (maxc == g)
        sixths = 2.0f + (b - r) / delta;
    else
        sixths = 4.0f + (r - g) / delta;
    // Hues between magenta and red come out negative: (1, 0, 0.5) gives -0.5, which becomes 5.5.
    if (sixths < 0.0f) sixths += 6.0f;
    h = sixths / 6.0f;
}

void HSVToRGB(float h, float s, float v, float& r, float& g, float& b) {
    if (!(s > 0.0f)) {
        r = g = b = v;
        return;
    }
    float sixths = (h - std::floor(h)) * 6.0f;
    // A tiny negative hue can round up to exactly 6 here, which is red again; NaN also ends in
    // sector 0.
    if (!(sixths < 6.0f)) sixths = 0.0f;
    const int sector = static_cast<int>(sixths);
    const float f = sixths - static_cast<float>(sector);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    switch (sector) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    default:
        r = v, g = p, b = q;
        break;
    }
}
