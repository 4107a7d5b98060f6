// Fuzzes the sample description readers: the tagged "PT" and "GSTR" headers
// (with the tag stream read item by item), the audio-word classification and
// sync search, MPEG audio frame headers, chunk search and the 80-bit float.
// The input sits in a buffer of exactly its length, so a read past it is
// caught.
#include "audio/codecs/SampleHeaders.h"

#include "fuzz/AudioCore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace xj::audio::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::AudioCore();
    const std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* p = bytes.data();
    const uint32_t n = uint32_t(size);

    SampleFormat format;
    SampleInfo info;
    SampleLayout layout;
    uint8_t stream = 0;
    if (ParseSampleHeader(0x1000, p, n, &format, &info, &layout, &stream) == 0) {
        if (format.channelCount < 1 || format.channelCount > kMaxSampleChannels) std::abort();
        for (uint32_t i = 0; i < kMaxAuxiliaryData; ++i)
            if (info.auxiliaryData[i] &&
                (info.auxiliaryData[i] < p || info.auxiliaryData[i] + info.auxiliaryLengths[i] > p + n))
                std::abort();
        EstimateByteRate(&format);
    }
    FreeTimeStretchData(&info);
    if (ParseStreamHeader(p, n, &format, &info, &layout) == 0 &&
        (format.channelCount < 1 || format.channelCount > kMaxSampleChannels))
        std::abort();
    FreeTimeStretchData(&info);

    TagReader tags = {p, p + n, 0, 0, nullptr, 0, false};
    for (uint32_t i = 0; i < n && ReadTag(tags); ++i) {
        if (tags.mTag == 0xFD || tags.mTag == 0xFE) continue; // markers carry no data
        if (tags.mData < p || tags.mData + tags.mLength > p + n) std::abort();
    }

    for (uint32_t at = 0; at + 4 <= n; ++at) {
        uint32_t word;
        std::memcpy(&word, p + at, 4);
        ClassifyAudioWord(word);
        MpegFrameInfo frame;
        ParseMpegFrameHeader(p + at, n - at, &frame);
    }
    const uint8_t* sync = FindAudioSync(p, n);
    if (sync && (sync < p || sync + 9 > p + n)) std::abort();
    for (const char* id : {"data", "fmt ", "RIFF"}) {
        const uint8_t* chunk = FindChunk(p, n, id);
        if (chunk && (chunk < p || chunk + 4 > p + n)) std::abort();
    }
    if (n >= 10) ExtendedToDouble(p);
    return 0;
}
