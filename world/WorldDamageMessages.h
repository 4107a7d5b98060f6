#pragma once
// The damage rig's announcements, which the world's damage sounds hear.
// MNotifyCarDamage names the parts an impact changed (on "Gameplay") or
// tells of a new overall damage level (on "OverallDamage", with flags,
// strength and position zero); MNotifyGlassDamage tells of a broken light or
// a cracked or shattered pane. Both bodies follow the 16-byte message
// header.
#include "core/Vector.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"

#include <cstddef>
#include <cstdint>

// The most parts one car damage notice lists.
inline constexpr int kCarDamageNoticeParts = 31;

struct CarDamageBody {
    uint32_t vehicle; // the vehicle's own handle
    uint8_t parts[kCarDamageNoticeParts];
    uint8_t count;
    int32_t sideFlags; // 0x01 right, 0x02 left, then 0x04 front or 0x08 rear
    float strength;
    Vector3 position;
};
static_assert(sizeof(CarDamageBody) == 56);
static_assert(offsetof(CarDamageBody, count) == 35 && offsetof(CarDamageBody, sideFlags) == 36);
static_assert(offsetof(CarDamageBody, position) == 44);

struct MNotifyCarDamage : Hermes::Message {
    MNotifyCarDamage() : Hermes::Message(Hermes::Kinds::kMNotifyCarDamage, 72) {}
    CarDamageBody body{};
};
static_assert(sizeof(MNotifyCarDamage) == 72);

struct GlassDamageBody {
    uint32_t vehicle; // the vehicle's own handle
    uint8_t broken;   // 1 a light or shattered glass, 0 cracked glass
    uint8_t glass;    // 0 a light, 1 glass
    uint8_t zero[2];
    Vector3 direction; // zero
    int32_t bit;       // the light or glass bit
};
static_assert(sizeof(GlassDamageBody) == 24);
static_assert(offsetof(GlassDamageBody, direction) == 8 && offsetof(GlassDamageBody, bit) == 20);

struct MNotifyGlassDamage : Hermes::Message {
    MNotifyGlassDamage() : Hermes::Message(Hermes::Kinds::kMNotifyGlassDamage, 40) {}
    GlassDamageBody body{};
};
static_assert(sizeof(MNotifyGlassDamage) == 40);
