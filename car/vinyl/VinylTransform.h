#pragma once
// The 8-byte vinyl transform every vinyl layer of a car carries: its
// conversion to the affine placement the compositor draws with, and the
// editing steps of the vinyl screens. Also the table that stores vinyl
// groups as small numbers in blueprints.
#include "car/vinyl/VinylShapeData.h"

#include <cstdint>

inline constexpr uint8_t kVinylTransformRelative = 1;

// x 0, y 0, rotation 0, scale 255 by 255, absolute, no skew.
VinylTransform DefaultVinylTransform();
// A scale of 0 is first replaced by 255 (stored back); then the placement
// (a, b, c, d, tx, ty) of the rotation, skew and scales about the unit
// square's centre, moved by (x, y) / 512.
VinylPlacement VinylTransformToAffine(VinylTransform& transform);
// Adds delta and limits the position to -512..511.
void VinylTransformMoveX(VinylTransform& transform, int delta);
void VinylTransformMoveY(VinylTransform& transform, int delta);
// Adds delta to the rotation modulo 256.
void VinylTransformRotate(VinylTransform& transform, int delta);
// Skew + delta as a signed byte; a negative result becomes 127. The mode bit
// is kept.
void VinylTransformSkew(VinylTransform& transform, int delta);
// Scale y becomes a multiple of scale x in sixteenths; sets the mode bit.
void VinylTransformMakeRelative(VinylTransform& transform);
// Scale y back in 1/255 units, the layer keeping its size; clears the bit.
void VinylTransformMakeAbsolute(VinylTransform& transform);
// In absolute mode, scales the layer's width (height): the other axis when
// the layer is turned by about a quarter turn. Limited to 1..255.
void VinylTransformScaleWidth(VinylTransform& transform, int delta);
void VinylTransformScaleHeight(VinylTransform& transform, int delta);
// In relative mode, adds delta to scale x when the result stays in 1..255.
void VinylTransformScaleUniform(VinylTransform& transform, int delta);
// Copies six floats.
void CopyAffine(float out[6], const float in[6]);

inline constexpr int kNumVinylGroupIds = 37;
// The vinyl group key of index 0..36; 0 for other indexes.
uint32_t GetVinylGroupKey(int index);
// The index of a vinyl group key; -1 when the key is not in the table.
int GetVinylGroupIndex(uint32_t key);
