// Fuzzes the file players: the first byte picks the player (AIFF, WAVE or
// MP3); the rest is the file image, created from memory and played for 100
// mixed frames. Every output sample must be finite, and the player must be
// destroyed cleanly whether it was refused, finished or still playing. The
// same image then goes to the player made from a file stream: its first half
// as the first block, the rest through the format's parser, whose blocks must
// lie within the bytes offered and never be empty unless last.
#include "audio/codecs/legacy/TamselFilePlayers.h"
#include "audio/codecs/legacy/TamselLayer3.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "files/Stream.h"

#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const TamselPlayerOperations* kPlayers[3] = {TamselAiffPlayer(), TamselWavePlayer(), TamselMp3Player()};
    const TamselPlayerOperations* ops = kPlayers[data[0] % 3u];
    // The player reads its image while it plays: a copy of its own size, so
    // that a read past it shows.
    std::vector<uint8_t> image(data + 1, data + size);
    TamselRegisterMpeg();
    if (TamselStart() != 0) std::abort();
    const float sends[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const TamselPlayerParams params{0.8f, 1.0f, 1.0f, sends, -1.0f, 0.0f};
    TamselFilePlayer* player = ops->createFromMemory(&params, image.data(), uint32_t(image.size()));
    std::vector<float> out[6];
    float* pointers[6];
    for (int c = 0; c < 6; ++c) {
        out[c].assign(256, 0.0f);
        pointers[c] = out[c].data();
    }
    for (int frame = 0; frame < 100; ++frame) {
        TamselMix(pointers, 256);
        TamselDeliverQueueEvents();
        for (const auto& o : out)
            for (float v : o)
                if (!std::isfinite(v)) std::abort();
    }
    if (player != nullptr) {
        const int32_t state = TamselPlayerOperationsOf(player)->getState(player);
        if (state != kTamselPlayerRunning && state != kTamselPlayerFinished) std::abort();
        ops->destroy(player);
    }
    // From a file stream (one with nothing to read: the parser is fed here).
    using namespace xj::core::filesys;
    std::vector<uint8_t> ring(4096);
    Stream* stream = Stream::Create(1, ring.data(), uint32_t(ring.size()), 0, nullptr, nullptr);
    if (stream != nullptr) {
        const uint32_t half = uint32_t(image.size() / 2);
        StreamBlock first = {};
        first.size = half;
        first.data = image.data();
        uint32_t consumed = 0;
        player = ops->createFromStream(&params, &first, stream, &consumed, int64_t(image.size()));
        if (player != nullptr) {
            if (consumed > half) std::abort();
            std::vector<uint8_t> rest(image.begin() + consumed, image.end());
            uint32_t at = 0;
            for (int blocks = 0; blocks < 100000 && at <= rest.size(); ++blocks) {
                uint32_t cut = 0;
                const int r = ops->parser(rest.data() + at, uint32_t(rest.size() - at), nullptr, player,
                                          nullptr, nullptr, &cut);
                if (r == kParseWait) break;
                if ((r != kParseBlock && r != kParseLast) || cut > rest.size() - at) std::abort();
                if (r == kParseBlock && cut == 0) std::abort();
                at += cut;
                if (r == kParseLast) break;
            }
            for (int frame = 0; frame < 20; ++frame) {
                TamselMix(pointers, 256);
                TamselDeliverQueueEvents();
            }
            ops->destroy(player);
        }
        Stream::Destroy(stream);
    }
    TamselStop();
    return 0;
}
