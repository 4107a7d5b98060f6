/*
 * Serialises seek records into a byte vector behind an eight-byte header. A terminator is appended
 * to a copy of the records, which then go out either as plain big-endian 32-bit values or through
 * four run coders, one per field, that feed a variable-length integer coder. Decoder data comes
 * last, and its offset is patched into the header once the size before it is known.
 */
#include "audio/codecs/tools/SeekTableWriter.h"

#include <cstddef>

namespace audio_tool {

namespace {

void PutBE32(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v >> 24));
    out->push_back(uint8_t(v >> 16));
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
}

int32_t ValueAt(const SeekRecordSpec& r, uint32_t position) {
    switch (position) {
    case 0:
        return r.byteSize;
    case 1:
        return r.dataSize;
    case 2:
        return r.sampleCount;
    default:
        return r.flag;
    }
}

// One value position's run coder, mirroring the decoder: a hold run when
// the next values repeat, else a step run over the values that change.
struct RunWriter {
    // current starts at 0, so the first delta is the first value itself; left counts the records
    // the present run still covers.
    uint32_t position = 0;
    int32_t current = 0;
    uint32_t left = 0;
    bool step = false;

    // Call once per record in rising order, since the run state carries over. The values 5, 5, 5,
    // 7 code as 2, 5 (hold three, delta 5), nothing for the two repeats, then 0, 2 (one value,
    // delta 2).
    void Emit(const std::vector<SeekRecordSpec>& records, size_t i, std::vector<uint8_t>* out) {
        const size_t n = records.size();
        const int32_t v = ValueAt(records[i], position);
        if (left == 0) {
            auto startsPair = [&](size_t k) {
                return k + 1 < n && ValueAt(records[k], position) == ValueAt(records[k + 1], position);
            };
            if (startsPair(i)) {
                size_t hold = 2;
                while (i + hold < n && ValueAt(records[i + hold], position) == v)
                    ++hold;
                AppendSeekInteger(int32_t(hold) - 1, out);
                step = false;
                left = uint32_t(hold);
            } else {
                size_t run = 1;
                // The run stops before a value that equals its successor, so the repeat gets a
                // hold run: 1, 2, 3, 3 codes as -1, 1, 1 and then 1, 1.
                while (i + run < n && !startsPair(i + run))
                    ++run;
                AppendSeekInteger(run == 1 ? 0 : 1 - int32_t(run), out);
                step = run > 1;
                left = uint32_t(run);
            }
            // Unsigned subtraction wraps where a signed one could overflow.
            AppendSeekInteger(int32_t(uint32_t(v) - uint32_t(current)), out);
        } else if (step) {
            AppendSeekInteger(int32_t(uint32_t(v) - uint32_t(current)), out);
        }
        current = v;
        --left;
    }
};

} // namespace

void AppendSeekInteger(int32_t value, std::vector<uint8_t>* out) {
    const bool negative = value < 0;
    // -1 becomes magnitude 0 with the sign bit set, so zero has a single code and INT32_MIN fits
    // as 2147483647.
    const uint32_t m = negative ? uint32_t(-1 - int64_t(value)) : uint32_t(value);
    const uint32_t s = negative ? 1u : 0u;
    // Each range starts where the shorter one ends, and the first byte tells the length: below
    // 0xC0, up to 0xEF, up to 0xFB, up to 0xFE, then 0xFF. 100 gives raw 8, the bytes C0 08.
    if (m <= 95) {
        out->push_back(uint8_t((m << 1) | s));
    } else if (m <= 6239) {
        const uint32_t raw = ((m - 96) << 1) | s;
        out->push_back(uint8_t(0xC0 | (raw >> 8)));
        out->push_back(uint8_t(raw));
    } else if (m <= 399455) {
        const uint32_t raw = ((m - 6240) << 1) | s;
        out->push_back(uint8_t(0xF0 | (raw >> 16)));
        out->push_back(uint8_t(raw >> 8));
        out->push_back(uint8_t(raw));
    } else if (m <= 25565279) {
        const uint32_t raw = ((m - 399456) << 1) | s;
        out->push_back(uint8_t(0xFC | (raw >> 24)));
        out->push_back(uint8_t(raw >> 16));
        out->push_back(uint8_t(raw >> 8));
        out->push_back(uint8_t(raw));
    } else {
        out->push_back(0xFF);
        PutBE32(out, uint32_t(value));
    }
}

std::vector<uint8_t> WriteSeekTable(bool compact, uint8_t formatLowBits, uint16_t priming,
                                    const std::vector<SeekRecordSpec>& records,
                                    const std::vector<uint8_t>& decoderData) {
    std::vector<SeekRecordSpec> all = records;
    all.push_back({0, 0, -1, 0});
    std::vector<uint8_t> out = {0, uint8_t((compact ? 0x10 : 0x00) | (formatLowBits & 15u)),
                                uint8_t(priming >> 8), uint8_t(priming)};
    PutBE32(&out, 0); // decoder-data offset, filled below
    if (compact) {
        RunWriter writers[4];
        for (uint32_t k = 0; k < 4; ++k)
            writers[k].position = k;
        for (size_t i = 0; i < all.size(); ++i)
            for (RunWriter& w : writers)
                w.Emit(all, i, &out);
    } else {
        for (const SeekRecordSpec& r : all)
            for (uint32_t k = 0; k < 4; ++k)
                PutBE32(&out, uint32_t(ValueAt(r, k)));
    }
    if (!decoderData.empty()) {
        // Padding is added only when decoder data follows; otherwise the offset stays 0.
        while (out.size() % 4)
            out.push_back(0);
        const uint32_t offset = uint32_t(out.size());
        out[4] = uint8_t(offset >> 24);
        out[5] = uint8_t(offset >> 16);
        out[6] = uint8_t(offset >> 8);
        out[7] = uint8_t(offset);
        out.insert(out.end(), decoderData.begin(), decoderData.end());
    }
    return out;
}

} // namespace audio_tool
