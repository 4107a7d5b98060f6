#pragma once
// Colour conversions between r, g, b in 0..1 and hue, saturation and value.
// Hue runs over 0..1 in sixths: 0 red, 1/6 yellow, 2/6 green, 3/6 cyan,
// 4/6 blue, 5/6 magenta.

// A grey (no saturation) has hue 0; black has saturation 0.
void RGBToHSV(float r, float g, float b, float& h, float& s, float& v);
// Hue 1 is the same as hue 0; hue outside 0..1 wraps.
void HSVToRGB(float h, float s, float v, float& r, float& g, float& b);
