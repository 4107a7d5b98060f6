/*
 * Lays out a bank as header, group records, entries, sample offset table and sample data. Write
 * computes every position first, allocates a zeroed buffer once and fills it in place, so fields
 * it skips and padding stay zero. Tone synthesises PCM independently of that, and Click is a
 * preset of it.
 */
#include "audio/game/writers/SpliceBankWriter.h"

#include <cmath>
#include <cstring>

namespace splice_writer {

namespace {

// Never grows the buffer; the caller must have sized it for at + sizeof v.
template <class T> void Put(std::vector<uint8_t>& out, size_t at, T v) {
    std::memcpy(out.data() + at, &v, sizeof v);
}

} // namespace

std::vector<uint8_t> Write(const Bank& bank) {
    size_t entries = 0;
    for (const Group& g : bank.groups)
        entries += g.entries.size();
    const size_t groupsAt = 12, entriesAt = groupsAt + 24 * bank.groups.size();
    const size_t table = entriesAt + 44 * entries;
    const size_t dataStart = table + 4 + 4 * bank.samples.size();
    std::vector<uint32_t> offsets;
    size_t data = 0;
    for (const std::vector<uint8_t>& s : bank.samples) {
        offsets.push_back(uint32_t(data));
        // Rounds each sample up to 4 bytes: sizes 5 and 8 get offsets 0 and 8, 16 bytes in all.
        data += (s.size() + 3) & ~size_t(3);
    }
    std::vector<uint8_t> out(dataStart + data, 0);
    Put(out, 0, bank.version);
    // Length of the group and entry tables without the header: one group of two entries gives 24 +
    // 88 = 112.
    Put(out, 4, uint32_t(table - 12));
    Put(out, 8, uint32_t(bank.groups.size()));
    size_t e = entriesAt;
    for (size_t g = 0; g < bank.groups.size(); ++g) {
        // The count is a single byte, so a group can hold at most 255 entries.
        out[groupsAt + 24 * g + 7] = uint8_t(bank.groups[g].entries.size());
        for (const Entry& entry : bank.groups[g].entries) {
            Put(out, e, entry.sample);
            const float values[10] = {entry.gain,        entry.pitch,  entry.delay,        entry.panScale,
                                      entry.endTime,     entry.fadeIn, entry.fadeOutStart, entry.gainSpread,
                                      entry.pitchSpread, 0.0f};
            std::memcpy(out.data() + e + 4, values, sizeof values);
            e += 44;
        }
    }
    Put(out, table, uint32_t(bank.samples.size()));
    for (size_t i = 0; i < offsets.size(); ++i) {
        Put(out, table + 4 + 4 * i, offsets[i]);
        std::memcpy(out.data() + dataStart + offsets[i], bank.samples[i].data(), bank.samples[i].size());
    }
    return out;
}

std::vector<float> Tone(float hz, float seconds, float level, float decay) {
    // Truncates to whole samples; a zero or negative duration gives an empty result.
    const int n = int(seconds * 48000.0f);
    std::vector<float> pcm(size_t(n > 0 ? n : 0));
    const double w = 2.0 * 3.14159265358979323846 * double(hz) / 48000.0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / 48000.0;
        pcm[size_t(i)] = float(double(level) * std::exp(-double(decay) * t) * std::sin(w * i));
    }
    return pcm;
}

std::vector<float> Click(float hz) {
    // At a decay of 200 the level falls by a factor of e every 5 ms, so it ends near 0.6 * e^-4,
    // about 0.011.
    return Tone(hz, 0.02f, 0.6f, 200.0f);
}

} // namespace splice_writer
