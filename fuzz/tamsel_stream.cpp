// Fuzzes the stream channels: the first byte picks the codec (PCM, ADPCM,
// both speech types, MPEG or QzLayer3) and the channel count of a header
// chunk written in front of the rest of the input, which goes through a
// channel on a file stream chunk by chunk. 200 frames are serviced and
// mixed; every output sample must be finite, and the channel must close
// with every block given back.
#include "audio/codecs/SampleHeaders.h"
#include "audio/codecs/legacy/TamselChannels.h"
#include "audio/codecs/legacy/TamselLayer3.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "audio/codecs/legacy/writers/TamselStreamWriter.h"
#include "files/Stream.h"
#include "fuzz/RunFolder.h"
#include "platform/sys/Time.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace xj::core::filesys;

const std::string& Folder() {
    static fuzz::RunFolder folder("fuzz-tamsel-stream");
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const uint8_t kCodecs[6] = {8, 10, 4, 22, 16, 23};
    const uint8_t codec = kCodecs[(data[0] & 7u) % 6u];
    const uint8_t channels = uint8_t(1 + (data[0] >> 3) % 6u);
    std::vector<uint8_t> file;
    tamsel_writer::AppendChunk(file, "SCHl", tamsel_writer::PtHeader(22050, channels, codec, 0x7FFFFFFF));
    file.insert(file.end(), data + 1, data + size);
    {
        std::ofstream out(Folder() + "/input.str", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    TamselRegisterMpeg();
    TamselRegisterQzLayer3();
    if (TamselStart() != 0) std::abort();
    std::vector<uint8_t> ring(1 << 14);
    Stream* stream =
        Stream::Create(4, ring.data(), uint32_t(ring.size()), 2048, TamselStreamChunkSize, nullptr);
    if (stream == nullptr) std::abort();
    const uint32_t bytes = TamselStreamMemorySize(2, 16);
    void* memory = std::aligned_alloc(16, (bytes + 15) & ~15u);
    const TamselStreamStart start = TamselDefaultStreamStart();
    const int channel = TamselStreamOpenOnFileStream(stream, &start, 2, 16, memory, bytes);
    if (channel < 0 || TamselStreamQueue(channel, 0, "input.str", 0, 0) < 0) std::abort();
    std::vector<float> out[6];
    float* pointers[6];
    for (int c = 0; c < 6; ++c) {
        out[c].assign(256, 0.0f);
        pointers[c] = out[c].data();
    }
    for (int frame = 0; frame < 200; ++frame) {
        TamselStreamService();
        TamselMix(pointers, 256);
        TamselDeliverQueueEvents();
        for (const auto& o : out)
            for (float v : o)
                if (!std::isfinite(v)) std::abort();
        if (Stream::GetState(stream) != kStreamIdle) platform::sys::SleepMs(0);
    }
    if (TamselStreamClose(channel) != 0) std::abort();
    // Every block went back: nothing of the stream is held.
    Stream::Stop(stream);
    if (StreamGetFreeSpace(stream) != ring.size()) std::abort();
    Stream::Destroy(stream);
    TamselStop();
    std::free(memory);
    return 0;
}
