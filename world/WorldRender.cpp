/*
 * Holds two shared values, returned by reference so callers can change them.
 */
#include "world/WorldRender.h"

WorldFogSettingsRecord& WorldFogSettings() {
    static WorldFogSettingsRecord settings{{0, 1000, 0, 0, 0, 0}, 0xFFFFFF};
    return settings;
}

float& WorldRotatingAngle() {
    static float angle = 0.0f;
    return angle;
}
