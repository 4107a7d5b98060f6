/*
 * Unpacks the world's fog colour into three floats, copies the six fog values behind them and
 * packs the colour word from those same floats.
 */
#include "car/drawing/FogRecord.h"

#include "world/WorldRender.h"

uint32_t PackFogColour(const float rgb[3]) {
    uint32_t word = 0x80000000u;
    for (int i = 0; i < 3; ++i) {
        const float scaled = rgb[i] * 255.0f;
        // NaN and negatives give 0; anything past 255 stays in its byte.
        const uint32_t channel = scaled >= 255.0f ? 255u : scaled > 0.0f ? uint32_t(scaled) : 0u;
        // Red lands highest, though the settings hold it lowest: a settings colour of 0x000000FF
        // gives red 1.0 and the word 0x80FF0000.
        word |= channel << (16 - 8 * i);
    }
    return word;
}

int FillFogRecord(FogRecordValues& record, const WorldFogSettingsRecord& settings) {
    for (int i = 0; i < 3; ++i)
        record.values[i] = float((settings.colour >> (8 * i)) & 0xFF) / 255.0f;
    for (int i = 0; i < 6; ++i)
        record.values[3 + i] = settings.values[i];
    record.colour = PackFogColour(record.values);
    return 1;
}

int FillFogRecord(FogRecordValues& record) {
    return FillFogRecord(record, WorldFogSettings());
}
